// Small controls of the dialog layer: an image view that acts as a button, a
// whole-number field that reports to the main dialog, a reader of screen
// colours and a text that behaves like a link, with factories that make one
// in code.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

#include "dialog/ControlParts.h"
#include "dialog/ValueField.h"

// An image view that sends its action on a press and shows the pointing
// hand while the mouse is over it.
class myImageViewTNQ : public QLabel, public TNQAction {
    Q_OBJECT
public:
    explicit myImageViewTNQ(QWidget* parent = nullptr);

    void finishInitialization();
    void awakeFromNib() {}
    void setImage(const QImage& image);

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
};

// A whole-number field: Return or leaving the field applies the text
// (truncated toward zero) and sends the field's action to the main dialog
// controller when one exists; Escape shows the last value again.
class MyTextFieldIntegerTNQ : public ValueFieldTNQ, public TNQAction {
    Q_OBJECT
public:
    explicit MyTextFieldIntegerTNQ(QWidget* parent = nullptr);

    void Apply();
    void setValue(int32_t v);
    int32_t iValue() const { return iValue_; }
    bool textShouldEndEditing() const { return true; }

protected:
    void ApplyText() override { Apply(); }
    void RestoreText() override { setValue(iValue_); }

private:
    int32_t iValue_ = 0;
};

// A snapshot of the screen and the colour at a screen point.
class MyScreenReader {
public:
    // The primary screen as it is now; no snapshot when it cannot be read
    // (the offscreen platform has no screen to read).
    MyScreenReader();
    // A snapshot given as an image, top row first.
    explicit MyScreenReader(const QImage& snapshot);
    ~MyScreenReader();
    MyScreenReader(const MyScreenReader&) = delete;
    MyScreenReader& operator=(const MyScreenReader&) = delete;

    uint64_t width = 0, height = 0;
    uint64_t bpp = 0;           // bytes a pixel: blue, green, red, alpha
    uint8_t* pixels = nullptr;  // rows top to bottom, width * bpp bytes each

    // The colour at (x, y), y counted upward from the bottom edge; (0, 0, 0)
    // outside the snapshot or without one.
    void colorAt(int32_t x, int32_t y, uint8_t& R, uint8_t& G, uint8_t& B) const;

private:
    void Take(const QImage& image);
};

// A text that behaves like a link: colours for normal, pressed, visited and
// disabled, an underline always, never or under the pointer, and its action
// sent when a click is released over it.
class ClickableTextTNQ : public QLabel, public TNQAction {
    Q_OBJECT
public:
    explicit ClickableTextTNQ(QWidget* parent = nullptr);

    void finishInitialization();
    void awakeFromNib() { setMouseTracking(true); }
    bool acceptsFirstMouse() const { return true; }

    // Enabled for the mouse (the widget itself stays enabled).
    void setEnabled(int8_t flag);
    int8_t clickEnabled() const { return isEnable; }
    void setNormalColor(const QColor& c);
    void setTrackingColor(const QColor& c);
    void setVisitedColor(const QColor& c);
    void setDisabledColor(const QColor& c);
    void setFontSize(float size);
    // 1 always underlined, -1 never (the hover shows the tracking colour
    // instead), any other value underlined under the pointer.
    void setAlwaysUnderlined(int8_t mode);
    void setID(int32_t id) { iID_ = id; }
    int32_t iID() const { return iID_; }

    QColor basicClickableTextColor();
    QColor trackingClickableTextColor();
    QColor visitedClickableTextColor();
    QColor disableClickableTextColor();

    // The colour the text is drawn in now, and whether it is underlined.
    QColor textColor() const;
    bool underlined() const;

    int8_t beingClicked = 0;
    int8_t beenClicked = 0;
    int8_t isActive = 0;

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void SetTextColor(const QColor& c);
    QColor RestingColor();
    void Track(const QPointF& position);

    int32_t iID_ = 0;
    int8_t iUnderlined = 0;
    int8_t isEnable = 1;
    std::optional<QColor> iBasicColor, iTrackingColor, iVisitedColor, iDisabledColor;
};

// Clickable texts made in code and added to `parent` (frames top-down, in
// the parent's coordinates; the text in the system's 8-bit encoding).
ClickableTextTNQ* CreateTextControl(int32_t x, int32_t y, int32_t width, int32_t height, QWidget* parent,
                                    const char* text, int8_t enabled, int8_t unused);
ClickableTextTNQ* CreateTextControlColored(int32_t x, int32_t y, int32_t width, int32_t height, QWidget* parent,
                                           const char* text, int8_t enabled, int8_t unused, const QColor& normal,
                                           const QColor& tracking, const QColor& visited, const QColor& disabled,
                                           float fontSize, int8_t underline);
ClickableTextTNQ* CreateTextControlColoredBack(int32_t x, int32_t y, int32_t width, int32_t height, QWidget* parent,
                                               int32_t id, const char* text, int8_t enabled, int8_t unused,
                                               const QColor& normal, const QColor& tracking, const QColor& visited,
                                               const QColor& disabled, float fontSize, int8_t underline,
                                               const QColor& background);
