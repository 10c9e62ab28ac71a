// The light-direction picker: a shaded sphere that picks a light direction
// as an azimuth and an elevation (or, in cross-hair mode, a point of the
// square -100..100), with its value fields and steppers. The picture the
// sphere can wear is loaded once per dialog set-up into a process-wide texture.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

#include "dialog/ControlParts.h"
#include "dialog/ValueField.h"
#include "platform/Bundle.h"

class QLabel;
class MyBlickTNQ;

// The picker's texture: kBlickPictureSize x kBlickPictureSize pixels, R, G,
// B a pixel, rows top to bottom; null until InitPicture found a picture.
constexpr int kBlickPictureSize = 72;
constexpr int kBlickPictureBytes = kBlickPictureSize * kBlickPictureSize * 3;
extern uint8_t* _MacBlickByte;

// A value field of the picker: Return applies, Escape shows the picker's
// current value again, leaving the field applies.
class MyBlickTextFieldTNQ : public BorderedFieldTNQ {
    Q_OBJECT
public:
    explicit MyBlickTextFieldTNQ(QWidget* parent = nullptr);

    float iValue = 0;  // the number last parsed by Apply

    void Apply();
    void setOwner(MyBlickTNQ* owner) { iOwner = owner; }
    MyBlickTNQ* owner() const { return iOwner; }
    void setValue(float v) { iValue = v; }
    void AllowToolTip(bool on);

protected:
    void ApplyText() override { Apply(); }
    void RestoreText() override;

private:
    // The picker's value this field shows: an angle, or in cross-hair mode
    // a coordinate of the point.
    static float ShownValue(const MyBlickTNQ* owner, bool first);

    QPointer<MyBlickTNQ> iOwner;
    KeptToolTip iToolTip;
};

// A stepper of the picker; a dialog resource makes the picker its target
// with the action SteppersChanged.
class MyBlickStepperTNQ : public ActionStepperTNQ {
    Q_OBJECT
public:
    using ActionStepperTNQ::ActionStepperTNQ;
};

class MyBlickTNQ : public QWidget, public TNQAction {
    Q_OBJECT
public:
    explicit MyBlickTNQ(QWidget* parent = nullptr);
    // A picker with that frame, as a dialog resource places it.
    explicit MyBlickTNQ(const QRect& frame, QWidget* parent = nullptr);
    ~MyBlickTNQ() override;

    // Loads the picture "blick" of the bundle into the texture. A missing
    // picture, one that cannot be read or one smaller than 72 x 72 leaves no
    // texture (the plain sphere is drawn). True when a texture was loaded.
    static bool InitPicture(BundleRef bundle);

    // What a dialog resource does after creating the picker and connecting
    // its outlets: small fonts for the fields, the border, the grey
    // background, the steppers' range.
    void awakeFromNib();

    void SetValues(float azimuth, float elevation);
    void SetCrossHairValues(float x, float y);
    void GetCrossHairValues(float& x, float& y) const;
    // Points the picker at (x, y), view coordinates with y upward from the
    // bottom edge.
    void MoveBlick(float x, float y);

    float AlphaValue() const { return _Alpha; }
    float iBetaValue() const { return _Beta; }
    void SetAlphaValue(float v) { _Alpha = v; }
    void SetBetaValue(float v) { _Beta = v; }
    QString StringValue(float v) const;
    void SetCrossHair(uint8_t on) { isCrossHair_ = on ? 1 : 0; }
    int8_t isCrossHair() const { return isCrossHair_; }
    void SetEnable(uint8_t on);
    int8_t Enable() const { return iEnabled; }
    void SetBackgroundColor(int32_t red, int32_t green, int32_t blue);
    void SetDrawBorder(int8_t on) { iDrawBorder = on; }
    void setCustomBorder(int32_t border);
    void SetBlickSize(float size);
    float BlickSize() const { return iBlickSize; }
    void AllowToolTip(bool on);
    bool textShouldEndEditing() const { return true; }
    void EditsChanged(QObject*) {}

    bool sendAction(const char* selector, QObject* target) { return SendActionFrom(this, selector, target); }
    bool sendAction() { return SendActionFrom(this); }

    // Outlets, connected as a dialog resource would.
    QPointer<QObject> Alpha;  // mirrors the first value
    QPointer<QObject> Beta;   // mirrors the second value
    void setAlphaBlickE(MyBlickTextFieldTNQ* f) { iAlphaBlickE_ = f; }
    void setBetaBlickE(MyBlickTextFieldTNQ* f) { iBetaBlickE_ = f; }
    void setAlphaBlickS(MyBlickStepperTNQ* s) { iAlphaBlickS_ = s; }
    void setBetaBlickS(MyBlickStepperTNQ* s) { iBetaBlickS_ = s; }
    void setAlphaEditL(QLabel* l) { hAlphaEditL = l; }
    void setBetaEditL(QLabel* l) { hBetaEditL = l; }
    MyBlickTextFieldTNQ* iAlphaBlickE() const { return iAlphaBlickE_; }
    MyBlickTextFieldTNQ* iBetaBlickE() const { return iBetaBlickE_; }
    MyBlickStepperTNQ* iAlphaBlickS() const { return iAlphaBlickS_; }
    MyBlickStepperTNQ* iBetaBlickS() const { return iBetaBlickS_; }

    uint8_t isScrolled = 0;  // a drag is being tracked
    int8_t iActive = 0;      // the mouse is over the picker
    int32_t iWidth = 0, iHeight = 0;
    float Digree = 0;  // whole turns of the azimuth
    float AlphaW = 0;  // the raw angle of the last pointed position

    // Whether the frame holds a sphere at all: a frame of 15 points or less
    // has no bitmap to draw and takes no clicks.
    bool HasSphere() const { return iWidth >= 2 && iHeight >= 2; }
    // Renders the bitmap for the current state (what a redraw shows).
    QImage Render() const;

public slots:
    void SteppersChanged(QObject* sender);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void Construct();
    void TakeFrameSize();
    void ShowPair(float first, float second, bool steppersToo);
    void PointAt(const QPointF& qtPosition);

    float iBlickSize = 1.0f;
    int8_t iEnabled = 1;
    int8_t isCrossHair_ = 0;
    int8_t iDrawBorder = 0;
    float _Alpha = 0, _Beta = 0;
    int32_t BackBrushColorRed = 0, BackBrushColorGreen = 0, BackBrushColorBlue = 0;
    KeptToolTip iToolTip;
    QPointer<MyBlickTextFieldTNQ> iAlphaBlickE_, iBetaBlickE_;
    QPointer<MyBlickStepperTNQ> iAlphaBlickS_, iBetaBlickS_;
    QPointer<QLabel> hAlphaEditL, hBetaEditL;
};
