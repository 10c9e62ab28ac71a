// A colour swatch button: a square button face with a rectangle of the
// current colour (or a grey checkerboard standing for "transparent") whose
// outline answers the mouse; a click opens the host's colour picker, and a
// picked colour becomes the swatch's and sends the action.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "dialog/ControlParts.h"

class QLabel;
class QPainter;
class QPushButton;

class MyColorButtonTNQ : public QWidget, public TNQAction {
    Q_OBJECT
public:
    // The button with frame `frame` in its parent, disabled until setEnabled
    // (or awakeFromNib) enables it; the colour starts black.
    explicit MyColorButtonTNQ(const QRect& frame, QWidget* parent = nullptr);
    ~MyColorButtonTNQ() override;

    // As a dialog resource leaves it: enabled, not hovered, drawing unlocked.
    void awakeFromNib();

    // The colour, 0..1 each (held to that range); redraws and sends nothing.
    void SetColor8(float red, float green, float blue);
    // Red in bits 0-7, green in 8-15, blue in 16-23.
    void SetColor(int32_t packed);
    int32_t getIntColor() const;
    float Red() const { return iRed; }
    float Green() const { return iGreen; }
    float Blue() const { return iBlue; }

    // The checkerboard in place of the colour.
    void setTransparent(int8_t on);
    int8_t transparent() const { return _transparent; }
    // The caption, when there is one, turns black or grey with it.
    void setEnabled(uint8_t on);
    bool isEnabled() const { return isEnabled_ != 0; }
    void setLockDraw(int8_t on) { iLockDraw = on; }
    int8_t lockDraw() const { return iLockDraw; }
    // Off: keeps the current tool tip and shows none; on: shows the kept one.
    void AllowToolTip(uint8_t on);
    // The caption label beside the button (may be none).
    void setCaption(QLabel* caption);

    // The action (setTarget, setAction: TNQAction) with the button as the
    // sender; false without a selector.
    bool sendAction(const char* selector, QObject* target) { return SendActionFrom(this, selector, target); }
    bool sendAction() { return SendActionFrom(this); }
    bool acceptsFirstMouse() const { return true; }

    // The mouse entering and leaving the button (what the hover events do).
    void mouseEntered();
    void mouseExited();

    // The checkerboard swatch into `swatch`, outlined in the colour given:
    // 6 x 6 cells of 255 and 210 (enabled) or 230 (disabled) grey.
    void DrawChessboardRect(QPainter& p, const QRect& swatch, int8_t enable, float red, float green, float blue);

    // State, as the dialogs and tests see it.
    bool hovered() const { return isActive != 0; }
    bool pickerOpen() const { return iAlreadyLaunched != 0; }
    bool pressed() const;
    QRect colorRect() const { return ColorRect; }
    QRect disabledColorRect() const { return DisableColorRect; }
    // The checkerboard as last drawn (null before the first).
    const QImage& chessboard() const { return iBitmap; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    int8_t isActive = 0;
    int8_t iLockDraw = 0;
    int8_t iAlreadyLaunched = 0;
    uint8_t isEnabled_ = 0;
    float iRed = 0, iGreen = 0, iBlue = 0;
    int32_t iWidth = 0, iHeight = 0;
    QRect ColorRect, DisableColorRect;
    std::unique_ptr<QPushButton> iButton;  // draws the face and its pressed look; not a child
    KeptToolTip iToolTip;
    QPointer<QLabel> iCaption;
    QImage iBitmap;
    int8_t _transparent = 0;
};
