// The dialogs' image button, check box (also their plain push buttons) and
// tiled banner.
#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Bundle.h"

class QPushButton;

// The PNG `name` from the bundle's resources; a null image when it is missing.
QImage LoadBundleImage(BundleRef bundle, const char* name);

// A button drawn from PNG images: push (0), toggle (1), image states (2) or
// animated (3); it sends its action on mouse-up wherever the mouse is released.
class MyImgButtonTNQ : public QWidget {
    Q_OBJECT
public:
    explicit MyImgButtonTNQ(QWidget* parent = nullptr);
    ~MyImgButtonTNQ() override;

    void awakeFromNib();

    void SetImages(BundleRef bundle, const char* pas, const char* act, const char* down, const char* dis);
    void SetImages2(BundleRef bundle, const char* pas, const char* act, const char* down, const char* dis);
    void SetImagesArray(BundleRef bundle, int n, const QStringList& names);
    void SetImagesArrayFade(BundleRef bundle, int n, const QStringList& names);
    void releaseFrames();
    void releaseFramesFade();

    void setType(int type) { iType = type; }
    int type() const { return iType; }
    void setEnabled(bool flag);
    bool isEnabled() const { return isEnable != 0; }
    uint8_t isFaded() const { return isFaded_; }
    int state() const;
    void setState(int state);

    void setTarget(QObject* t) { _target = t; }
    QObject* target() const { return _target; }
    void setAction(const char* sel) { _action = sel ? QByteArray(sel) : QByteArray(); }
    void setActionEnter(const char* enter, const char* exit) {
        _actionEnter = enter ? QByteArray(enter) : QByteArray();
        _actionExit = exit ? QByteArray(exit) : QByteArray();
    }
    bool sendAction(const char* selector, QObject* target);
    bool sendAction();

    void SetJustCheck(bool on) { iJustCheck = on; }
    void SetAnimateShort(bool on) { iAnimateShort = on; }
    void setIOnlyImg(bool on) { iOnlyImg_ = on; }
    bool iOnlyImg() const { return iOnlyImg_; }
    void setColorChanged(bool on) { iColorChanged = on; }
    bool colorChanged() const { return iColorChanged; }
    void AllowToolTip(bool on);
    void launchAnimation();
    void killAnimation();
    int LastInd() const { return 0; }
    void setDontDrawBorder(bool on) { dontDrawBorder_ = on; }

    // State for tests and the dialogs.
    int iState = 1;        // 0 active, 1 passive, 2 down
    int curFrame = 0;
    int curFrameFade = 0;
    int iNFrames = 0, iNFramesFade = 0;
    bool timerRunning() const { return iTimer != nullptr; }
    // The image the button draws now (null when none).
    QImage CurrentImage() const;
    bool highlighted() const;

    // The mouse entering and leaving (also what the pointer's hover does).
    void mouseEntered();
    void mouseExited();
    void timerEvent();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void StartTimer();
    void StopTimer();

    QPointer<QObject> _target;
    QByteArray _action, _actionEnter, _actionExit;
    int iType = 0;
    int8_t isEnable = 0;
    // What setEnabled last made it, which its drawing follows: while its
    // own action runs the button ignores the mouse but keeps its look.
    int8_t shownEnabled_ = 0;
    bool iColorChanged = false;
    uint8_t isFaded_ = 0;
    bool iAnimateShort = false;
    std::unique_ptr<QPushButton> iButton;  // holds the on/off state and the highlight
    QImage iImgPas, iImgAct, iImgDown, iImgDissable;
    QImage iImgPas2, iImgAct2, iImgDown2, iImgDissable2;
    std::vector<QImage> iFrames, iFramesFade;
    bool iJustCheck = false;
    QString iToolTip;
    bool iToolTipSaved = false;
    bool iOnlyImg_ = false;
    bool dontDrawBorder_ = false;
    QTimer* iTimer = nullptr;
};

// Creates an image button with that frame in `parent`.
MyImgButtonTNQ* CreateImgControl(int x, int y, int width, int height, QWidget* parent, int type, bool enabled);

// A button that flips its state and sends its action on mouse-up wherever
// the mouse is released; a check box, or with the push style a push button
// with a centred caption of its own; an optional coloured border. It takes
// no focus unless its dialog gives it a focus policy; with the focus, Space
// presses it as a click does.
class MyCheckBoxTNQ : public QAbstractButton {
    Q_OBJECT
public:
    enum BezelStyle { CheckBox = 0, Push = 1 };
    explicit MyCheckBoxTNQ(QWidget* parent = nullptr);

    void setMyCaption(const QString& caption);
    QString MyCaption() const { return caption_; }
    void setAligmentCorrect(float dx) { AligmentCorrect = dx; }
    void setCustomBorder(int border);
    void setBezelStyle(BezelStyle s) { bezel_ = s; update(); }
    BezelStyle bezelStyle() const { return bezel_; }
    int state() const { return isChecked() ? 1 : 0; }
    void setState(int s) { setChecked(s != 0); }

    void setTarget(QObject* t) { _target = t; }
    QObject* target() const { return _target; }
    void setAction(const char* sel) { _action = sel ? QByteArray(sel) : QByteArray(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    // The end of a click or of a Space press: the state flips and the
    // action is sent.
    void Activate();

    QString caption_;
    bool hasCaption_ = false;
    QFont captionFont_;
    float AligmentCorrect = 0;
    int customBorder = 0;
    BezelStyle bezel_ = CheckBox;
    QPointer<QObject> _target;
    QByteArray _action;
};

// A banner repeating the image banner_middle from left to right.
class TileableImgTNQ : public QWidget {
    Q_OBJECT
public:
    explicit TileableImgTNQ(QWidget* parent = nullptr);
    void Initialize();
    // The tile as loaded (tests give their own).
    void setTile(const QImage& img);
    int iImgWidth = 0, iImgHeight = 0;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage iImg;
};
