// The rotary angle control: a dial with a marker at the current angle that
// the user drags around (counting whole turns, so the angle runs past 360 and
// below 0), with a value field and a wrapping stepper inside the circle. It
// sends its action once per completed gesture.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

#include "dialog/ControlParts.h"
#include "dialog/ValueField.h"

class QTimer;
class MyRotorTNQ;

// The dial's value field: Return applies what was typed, Escape shows the
// dial's value again, leaving the field applies.
class MyRotorTextFieldTNQ : public BorderedFieldTNQ {
    Q_OBJECT
public:
    explicit MyRotorTextFieldTNQ(QWidget* parent = nullptr);

    float iValue = 0;  // the number last parsed by Apply

    void Apply();
    void setOwner(MyRotorTNQ* owner) { iOwner = owner; }
    void setValue(float v) { iValue = v; }

protected:
    void ApplyText() override { Apply(); }
    void RestoreText() override;

private:
    QPointer<MyRotorTNQ> iOwner;
};

// The dial's stepper: 0 to 360 in steps of 1, wrapping at both ends.
class MyRotorStepperTNQ : public ActionStepperTNQ {
    Q_OBJECT
public:
    using ActionStepperTNQ::ActionStepperTNQ;
};

class MyRotorTNQ : public QWidget, public TNQAction {
    Q_OBJECT
public:
    explicit MyRotorTNQ(QWidget* parent = nullptr);
    // A dial with that frame, as a dialog resource places it.
    explicit MyRotorTNQ(const QRect& frame, QWidget* parent = nullptr);
    ~MyRotorTNQ() override;

    // What a dialog resource does after creating the dial: the border and
    // the grey background.
    void awakeFromNib();

    // Sets the angle and the parts; sends no action.
    void SetValue(float v);
    // Stores the angle (whole turns and the angle within the turn) and
    // returns it unchanged.
    float ApplyValue(float v);
    float iValue() const { return iValue_; }
    float iAlpha() const { return iAlpha_; }
    float AlphaW() const { return AlphaW_; }
    int32_t Digree() const { return Digree_; }
    QString StringValue(float v) const { return FormatValue2(v); }
    // Takes the angle of the point (x, y), dial coordinates with y upward
    // from the bottom edge: 0 at the top, growing clockwise.
    void MoveBlick(float x, float y);

    void SetEnable(uint8_t on);
    int8_t Enabled() const { return iEnabled; }
    void setCustomBorder(int32_t border);
    void SetBackgroundColor(int32_t red, int32_t green, int32_t blue);
    void SetDrawBorder(int8_t on) { iDrawBorder = on; }

    bool sendAction(const char* selector, QObject* target) { return SendActionFrom(this, selector, target); }
    bool sendAction() { return SendActionFrom(this); }

    float DefaultValue() const { return DefaultValue_; }
    void setDefaultValue(float v) { DefaultValue_ = v; }
    MyRotorTextFieldTNQ* iText() const { return iText_; }
    void setIText(MyRotorTextFieldTNQ* t) { iText_ = t; }
    MyRotorStepperTNQ* iStepper() const { return iStepper_; }
    void setIStepper(MyRotorStepperTNQ* s) { iStepper_ = s; }

    // An optional companion control that is given the total angle.
    QPointer<QObject> Alpha;

    int8_t isScrolled = 0;      // a drag is in progress
    int32_t timesIsBroken = 0;  // 1 after a double click
    int32_t iWidth = 0, iHeight = 0;
    // Whether a gesture's action is still waiting for its timer.
    bool HasPending() const { return pendingClicks_ > 0 || isRecentlyClicked != 0; }

public slots:
    void CheckDoubleClick();
    void StepperChanged(QObject* sender = nullptr);
    void TextFieldChanged(QObject* sender = nullptr);
    void CheckStepperTimer();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void Construct();
    void LayOut();
    void PointAt(const QPointF& qtPosition);

    float iValue_ = 0, iAlpha_ = 0, AlphaW_ = 0;
    int32_t Digree_ = 0;
    QPointer<QTimer> stepperTimer;
    uint8_t isRecentlyClicked = 0;
    int8_t iEnabled = 1;
    int8_t iDrawBorder = 0;
    int32_t BackBrushColorRed = 0, BackBrushColorGreen = 0, BackBrushColorBlue = 0;
    QPointer<MyRotorTextFieldTNQ> iText_;
    QPointer<MyRotorStepperTNQ> iStepper_;
    int pendingClicks_ = 0;
    float DefaultValue_ = 0;
};
