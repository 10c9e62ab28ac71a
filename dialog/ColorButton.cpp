// The colour swatch button.
#include "dialog/ColorButton.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

#include "host/ColorServices.h"

namespace {

// Draws a clickable colour swatch and lets the user change its colour through the host's picker.
// The colour is held as three floats in 0..1, which enter through SetColor8 and leave packed
// through getIntColor. A left press sinks the hidden push button that serves as pressed state and
// style source; the release lifts it, runs the picker and, if that succeeds, stores the colour,
// repaints and sends the action. Painting reads the same state: enabled, hovered, transparent and
// pressed decide the face, the swatch size and the outline.
QColor Device(float r, float g, float b) { return QColor::fromRgbF(r, g, b, 1.0f); }

// The outline of a rectangle `width` pixels wide, inside its edges.
void Outline(QPainter& p, const QRect& r, const QColor& c, int width) {
    if (r.width() <= 0 || r.height() <= 0) return;
    // The strips are held to half the shorter side, rounded up, so opposite ones can meet or
    // overlap but not leave the rectangle. With a height of 3 and a width of 5 asked for, w is 2:
    // rows 0-1 and 1-2 are filled.
    const int w = std::max(1, std::min({width, (r.width() + 1) / 2, (r.height() + 1) / 2}));
    p.fillRect(QRect(r.left(), r.top(), r.width(), w), c);
    // QRect::bottom() is the last row inside the rectangle, not the one past it, hence the + 1.
    p.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), c);
    p.fillRect(QRect(r.left(), r.top(), w, r.height()), c);
    p.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), c);
}

const QColor kGrey = QColor::fromRgbF(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f);

// A component 0..1 as 0..255, truncated and masked to 8 bits.
int32_t Whole255(float c) { return int32_t(c * 255.0f) & 0xFF; }

}  // namespace

MyColorButtonTNQ::MyColorButtonTNQ(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    iAlreadyLaunched = 0;
    // The button has no parent and is not shown; it keeps the down flag and gives the style
    // something to draw from. The unique_ptr owns it.
    iButton = std::make_unique<QPushButton>();
    iButton->setText(QString());
    iButton->setFlat(true);  // square, without a shadow
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
    isActive = 0;
    iWidth = frame.width();
    iHeight = frame.height();
    // The enabled swatch has a margin of 5 pixels, the disabled one 13 across and 8 down, so it
    // looks smaller. A 40 x 30 frame gives 30 x 20 and 14 x 14.
    ColorRect = QRect(5, 5, iWidth - 10, iHeight - 10);
    DisableColorRect = QRect(13, 8, iWidth - 26, iHeight - 16);
}

// Defined here, where QPushButton is a complete type, because destroying the unique_ptr needs one.
MyColorButtonTNQ::~MyColorButtonTNQ() = default;

void MyColorButtonTNQ::awakeFromNib() {
    isEnabled_ = 1;
    isActive = 0;
    iLockDraw = 0;
    setMouseTracking(true);
}

void MyColorButtonTNQ::SetColor8(float red, float green, float blue) {
    // Components outside 0..1 (or not numbers) are held to it.
    auto unit = [](float c) { return c >= 0.0f ? std::min(c, 1.0f) : 0.0f; };
    iRed = unit(red);
    iGreen = unit(green);
    iBlue = unit(blue);
    update();
}

// Red is in the lowest byte, then green, then blue; the top byte is ignored. 0xFF8000 gives red 0,
// green 128/255 and blue 1.
void MyColorButtonTNQ::SetColor(int32_t packed) {
    SetColor8(float(packed & 0xFF) / 255.0f, float((packed >> 8) & 0xFF) / 255.0f,
              float((packed >> 16) & 0xFF) / 255.0f);
}

// Fractions are cut off, not rounded: three components of 0.5 give 127 each, so 0x7F7F7F.
int32_t MyColorButtonTNQ::getIntColor() const {
    return Whole255(iRed) | (Whole255(iGreen) << 8) | (Whole255(iBlue) << 16);
}

void MyColorButtonTNQ::setTransparent(int8_t on) {
    _transparent = on;
    update();
}

void MyColorButtonTNQ::setEnabled(uint8_t on) {
    isEnabled_ = on;
    if (iCaption) {
        QPalette pal = iCaption->palette();
        pal.setColor(QPalette::WindowText, on ? Qt::black : Qt::gray);
        iCaption->setPalette(pal);
    }
    update();
}

void MyColorButtonTNQ::setCaption(QLabel* caption) {
    iCaption = caption;
    // Applying the current state again gives the new caption its matching text colour at once.
    setEnabled(isEnabled_);
}

void MyColorButtonTNQ::AllowToolTip(uint8_t on) { iToolTip.Allow(this, on != 0); }

bool MyColorButtonTNQ::pressed() const { return iButton->isDown(); }

void MyColorButtonTNQ::mouseEntered() {
    if (!isEnabled_) return;
    isActive = 1;
    repaint();
}

void MyColorButtonTNQ::mouseExited() {
    if (!isEnabled_) return;
    isActive = 0;
    repaint();
}

void MyColorButtonTNQ::enterEvent(QEnterEvent*) { mouseEntered(); }
void MyColorButtonTNQ::leaveEvent(QEvent*) { mouseExited(); }

void MyColorButtonTNQ::mousePressEvent(QMouseEvent* e) {
    if (!isEnabled_ || e->button() != Qt::LeftButton) return;
    iButton->setDown(true);
    repaint();
}

void MyColorButtonTNQ::mouseReleaseEvent(QMouseEvent* e) {
    if (!isEnabled_ || e->button() != Qt::LeftButton) return;
    iButton->setDown(false);
    // While a picker or the action it led to is still running, a further release lifts the button
    // but opens no second picker.
    if (iAlreadyLaunched) return;
    iAlreadyLaunched = 1;
    int16_t r = int16_t(iRed * 255.0f), g = int16_t(iGreen * 255.0f), b = int16_t(iBlue * 255.0f);
    // On success the colour is taken from what r, g and b now hold; otherwise the old colour stays
    // and no action is sent.
    if (PSDColorPicker(r, g, b)) {
        SetColor8(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f);
        repaint();
        // Sent after the colour is stored, so a receiver that calls getIntColor gets the new one.
        sendAction();
    }
    iAlreadyLaunched = 0;
}

void MyColorButtonTNQ::DrawChessboardRect(QPainter& p, const QRect& swatch, int8_t enable, float red, float green,
                                          float blue) {
    if (swatch.width() <= 0 || swatch.height() <= 0) return;
    // Made at the first swatch's size and kept.
    if (iBitmap.isNull()) iBitmap = QImage(swatch.width(), swatch.height(), QImage::Format_RGB888);
    if (iBitmap.isNull()) return;
    const int dark = enable ? 210 : 230;
    // The bitmap keeps its first size while the swatch may differ, so the loops stop at the
    // smaller of the two and stay inside the scan lines.
    const int w = std::min(swatch.width(), iBitmap.width()), h = std::min(swatch.height(), iBitmap.height());
    for (int y = 0; y < h; ++y) {
        uchar* line = iBitmap.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // Cells are 6 pixels square. At (0, 0) the sum is 0 and the pixel dark; at (6, 0) it
            // is 1 and the pixel white.
            const uchar v = uchar(((x / 6 + y / 6) % 2) ? 255 : dark);
            line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = v;
        }
    }
    p.drawImage(swatch, iBitmap);
    Outline(p, swatch, Device(red, green, blue), 1);
}

void MyColorButtonTNQ::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.save();
    QStyleOptionButton face;
    // initFrom copies the hidden button's own geometry and state, so rect and state must be set
    // after it to describe this widget.
    face.initFrom(iButton.get());
    face.rect = rect();
    face.features = QStyleOptionButton::Flat;
    face.state = QStyle::State_Enabled | (iButton->isDown() ? QStyle::State_Sunken : QStyle::State_Raised);
    style()->drawControl(QStyle::CE_PushButtonBevel, &face, &p, iButton.get());

    const bool enabled = isEnabled_ != 0;
    const QRect swatch = enabled ? ColorRect : DisableColorRect;
    if (_transparent) {
        if (enabled)
            DrawChessboardRect(p, swatch, 1, 0, 0, 0);
        else
            DrawChessboardRect(p, swatch, 0, 128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f);
    } else {
        // The outline is derived from the fill so that it shows against it: the inverse while
        // hovered, half of that otherwise. A red of 0.2 gives 0.8 or 0.4.
        p.fillRect(swatch, Device(iRed, iGreen, iBlue));
        if (!enabled)
            Outline(p, swatch, kGrey, 1);
        else if (isActive)
            Outline(p, swatch, Device(1 - iRed, 1 - iGreen, 1 - iBlue), 2);
        else
            Outline(p, swatch, Device((1 - iRed) * 0.5f, (1 - iGreen) * 0.5f, (1 - iBlue) * 0.5f), 1);
    }
    p.restore();
}
