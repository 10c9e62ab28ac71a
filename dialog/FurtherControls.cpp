// The image view button, the whole-number field, the screen-colour reader
// and the clickable text with its factories.
#include "dialog/FurtherControls.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <cmath>
#include <cstdlib>

#include "dialog/App.h"
#include "dialog/MainDialog.h"
#include "host/Plugin.h"

// ---------------------------------------------------------------- image view

myImageViewTNQ::myImageViewTNQ(QWidget* parent) : QLabel(parent) { finishInitialization(); }

void myImageViewTNQ::finishInitialization() { setMouseTracking(true); }

void myImageViewTNQ::setImage(const QImage& image) { setPixmap(QPixmap::fromImage(image)); }

void myImageViewTNQ::enterEvent(QEnterEvent* e) {
    QLabel::enterEvent(e);
    setCursor(Qt::PointingHandCursor);
}

void myImageViewTNQ::leaveEvent(QEvent* e) {
    QLabel::leaveEvent(e);
    setCursor(Qt::ArrowCursor);
}

// The action goes out on the press itself, for whichever mouse button, without waiting for the
// release.
void myImageViewTNQ::mousePressEvent(QMouseEvent*) { SendActionFrom(this); }

// ---------------------------------------------------------------- integer field

MyTextFieldIntegerTNQ::MyTextFieldIntegerTNQ(QWidget* parent) : ValueFieldTNQ(parent) {}

// Turns the typed text into the stored whole number and reports it. Text that TakeNumber refuses
// leaves the old value and sends nothing.
void MyTextFieldIntegerTNQ::Apply() {
    float v = 0;
    if (!TakeNumber(&v)) return;
    // The fraction is dropped towards zero: 3.9 gives 3 and -3.9 gives -3. The limits are applied
    // as doubles, which hold both ends of the int32_t range exactly, since converting a value
    // beyond them is undefined.
    double t = std::trunc(double(v));
    if (t > 2147483647.0) t = 2147483647.0;
    if (t < -2147483648.0) t = -2147483648.0;
    iValue_ = int32_t(t);
    // The field reports to the main dialog, whatever its own target; with no
    // dialog open there is nobody to tell.
    dialogmainTNQ* dialog = dialogMainControl.load();
    // iValue_ is already set, so the dialog can read the new number while it handles the action.
    if (dialog) SendActionFrom(this, action(), dialog);
}

// Sets value and text together without sending an action, so the program can fill the field
// without reporting a change.
void MyTextFieldIntegerTNQ::setValue(int32_t v) {
    iValue_ = v;
    setText(QString::number(v));
}

// ---------------------------------------------------------------- screen reader

MyScreenReader::MyScreenReader() {
    // Grabbing the screen needs a graphical application. Without one, or when the grab fails, the
    // reader stays without pixels and colorAt answers black.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull()) return;
    Take(shot.toImage());
}

MyScreenReader::MyScreenReader(const QImage& snapshot) { Take(snapshot); }

// Matches the malloc in Take.
MyScreenReader::~MyScreenReader() { std::free(pixels); }

void MyScreenReader::Take(const QImage& image) {
    if (image.isNull()) return;
    // The conversion guarantees 32-bit pixels, so each scan line can be read as QRgb whatever
    // format came in.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const uint64_t w = uint64_t(argb.width()), h = uint64_t(argb.height());
    auto* buf = static_cast<uint8_t*>(std::malloc(size_t(w * h * 4)));
    if (!buf) return;
    for (uint64_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(int(y)));
        // The copy is packed without row padding, top row first, as blue, green, red, alpha;
        // colorAt relies on this layout.
        uint8_t* o = buf + y * w * 4;
        for (uint64_t x = 0; x < w; ++x, o += 4) {
            o[0] = uint8_t(qBlue(row[x]));
            o[1] = uint8_t(qGreen(row[x]));
            o[2] = uint8_t(qRed(row[x]));
            o[3] = uint8_t(qAlpha(row[x]));
        }
    }
    // The fields are set only after the copy is complete, so pixels is either null or matches
    // width and height.
    pixels = buf;
    width = w;
    height = h;
    bpp = 4;
}

// Coordinates outside the snapshot, or a reader without pixels, give black.
void MyScreenReader::colorAt(int32_t x, int32_t y, uint8_t& R, uint8_t& G, uint8_t& B) const {
    R = G = B = 0;
    if (!pixels || bpp < 3 || x < 0 || y < 0 || uint64_t(x) >= width || uint64_t(y) >= height) return;
    // y counts from the bottom while the rows are stored from the top: in a snapshot 100 high, y =
    // 0 reads row 99.
    const uint8_t* p = pixels + ((height - 1 - uint64_t(y)) * width + uint64_t(x)) * bpp;
    R = p[2];
    G = p[1];
    B = p[0];
}

// ---------------------------------------------------------------- clickable text

namespace {
QColor Calibrated(int r, int g, int b) { return QColor(r, g, b); }
}  // namespace

ClickableTextTNQ::ClickableTextTNQ(QWidget* parent) : QLabel(parent) { finishInitialization(); }

// Gives the label its starting look: no frame, no filled background, text not selectable, and
// enabled in the normal colour. Mouse tracking makes move events arrive with no button held, which
// mouseMoveEvent needs to set the hand cursor.
void ClickableTextTNQ::finishInitialization() {
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setEnabled(int8_t(1));
    SetTextColor(basicClickableTextColor());
    isEnable = 1;
    setMouseTracking(true);
}

QColor ClickableTextTNQ::basicClickableTextColor() {
    // The default is made on first use and then kept; a colour given through setNormalColor fills
    // the same slot and takes its place. The other three colours work alike.
    if (!iBasicColor) iBasicColor = Calibrated(0, 53, 241);
    return *iBasicColor;
}

QColor ClickableTextTNQ::trackingClickableTextColor() {
    if (!iTrackingColor) iTrackingColor = Calibrated(255, 0, 0);
    return *iTrackingColor;
}

QColor ClickableTextTNQ::visitedClickableTextColor() {
    if (!iVisitedColor) iVisitedColor = Calibrated(85, 40, 141);
    return *iVisitedColor;
}

QColor ClickableTextTNQ::disableClickableTextColor() {
    if (!iDisabledColor) iDisabledColor = Calibrated(127, 127, 127);
    return *iDisabledColor;
}

void ClickableTextTNQ::SetTextColor(const QColor& c) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, c);
    setPalette(pal);
}

QColor ClickableTextTNQ::textColor() const { return palette().color(QPalette::WindowText); }

// The colour while the pointer is neither over nor pressing the text; it depends on whether a
// click has been completed before.
QColor ClickableTextTNQ::RestingColor() { return beenClicked ? visitedClickableTextColor() : basicClickableTextColor(); }

// Changes the control's own flag and colour, not Qt's enabled state. Mouse events therefore still
// arrive while it is off, and the handlers have to test isEnable themselves.
void ClickableTextTNQ::setEnabled(int8_t flag) {
    isEnable = flag ? 1 : 0;
    SetTextColor(isEnable ? RestingColor() : disableClickableTextColor());
    update();
}

void ClickableTextTNQ::setNormalColor(const QColor& c) {
    iBasicColor = c;
    // Setting the present state again picks the text colour anew, so a changed colour shows at
    // once. The setters below do the same.
    setEnabled(isEnable);
}

void ClickableTextTNQ::setTrackingColor(const QColor& c) {
    iTrackingColor = c;
    setEnabled(isEnable);
}

void ClickableTextTNQ::setVisitedColor(const QColor& c) {
    iVisitedColor = c;
    setEnabled(isEnable);
}

void ClickableTextTNQ::setDisabledColor(const QColor& c) {
    iDisabledColor = c;
    setEnabled(isEnable);
}

void ClickableTextTNQ::setFontSize(float size) {
    QFont f = OSXVersion < 0x1060 ? QApplication::font() : QFont(QStringLiteral("Helvetica"));
    // A size of 0 or less keeps the point size the chosen font already has.
    f.setPointSizeF(size > 0 ? size : f.pointSizeF());
    setFont(f);
}

void ClickableTextTNQ::setAlwaysUnderlined(int8_t mode) {
    iUnderlined = mode;
    update();
}

void ClickableTextTNQ::enterEvent(QEnterEvent* e) {
    QLabel::enterEvent(e);
    if (!isEnable) return;
    isActive = 1;
    // In mode -1 hovering is shown by the tracking colour; in the other modes the colour stays and
    // paintEvent draws a line instead.
    if (iUnderlined == -1) SetTextColor(trackingClickableTextColor());
    update();
}

void ClickableTextTNQ::leaveEvent(QEvent* e) {
    QLabel::leaveEvent(e);
    if (!isEnable) return;
    isActive = 0;
    if (iUnderlined == -1) SetTextColor(RestingColor());
    setCursor(Qt::ArrowCursor);
    update();
}

// While the button is held, the tracking colour shows that a release here would count, and the
// resting colour that it would not.
void ClickableTextTNQ::Track(const QPointF& position) {
    const bool inside = rect().contains(position.toPoint());
    SetTextColor(inside ? trackingClickableTextColor() : RestingColor());
}

void ClickableTextTNQ::mouseMoveEvent(QMouseEvent* e) {
    if (!isEnable) return;
    if (beingClicked) {
        Track(e->position());
        return;
    }
    setCursor(Qt::PointingHandCursor);
}

void ClickableTextTNQ::mousePressEvent(QMouseEvent* e) {
    if (!isEnable || e->button() != Qt::LeftButton) return;
    beingClicked = 1;
    SetTextColor(trackingClickableTextColor());
}

void ClickableTextTNQ::mouseReleaseEvent(QMouseEvent* e) {
    // Only a press that began on this text while enabled raises beingClicked, so a release without
    // one is ignored.
    if (!beingClicked || e->button() != Qt::LeftButton) return;
    Track(e->position());
    beingClicked = 0;
    // Dragging off the text before letting go cancels the click: nothing is sent and the text does
    // not become visited.
    if (!rect().contains(e->position().toPoint())) return;
    beenClicked = 1;
    SetTextColor(visitedClickableTextColor());
    // Sent last, when the pressed and visited flags are final, so the receiver meets a finished
    // state.
    SendActionFrom(this);
}

bool ClickableTextTNQ::underlined() const {
    // Mode 1 underlines with or without the pointer, mode 0 only under the pointer, and mode -1
    // not at all, since its hover sign is the colour.
    return (isActive && iUnderlined != -1) || (!isActive && iUnderlined == 1);
}

void ClickableTextTNQ::paintEvent(QPaintEvent* e) {
    QLabel::paintEvent(e);
    if (!underlined()) return;
    // The line runs under the text as the label draws it.
    const int w = QFontMetrics(font()).horizontalAdvance(text());
    QColor ink;
    // The order matters: disabled outranks pressed, and pressed outranks visited, so a visited
    // text being pressed again gets the tracking colour.
    if (!isEnable)
        ink = disableClickableTextColor();
    else if (beingClicked)
        ink = trackingClickableTextColor();
    else if (beenClicked)
        ink = visitedClickableTextColor();
    else
        ink = basicClickableTextColor();
    QPainter p(this);
    p.setPen(QPen(ink, 1.0));
    // The last pixel row inside the label, so the line is not clipped.
    const int y = height() - 1;
    p.drawLine(2, y, w + 3, y);
}

// ---------------------------------------------------------------- factories

ClickableTextTNQ* CreateTextControl(int32_t x, int32_t y, int32_t width, int32_t height, QWidget* parent,
                                    const char* text, int8_t enabled, int8_t) {
    auto* t = new ClickableTextTNQ(parent);
    t->setGeometry(x, y, width, height);
    t->setText(text ? QString::fromLocal8Bit(text) : QString());
    t->setEnabled(enabled);
    // A child added to a window that is already visible stays hidden until it is shown. Without a
    // parent the control is not shown, and the caller has to delete it.
    if (parent) t->show();
    return t;
}

ClickableTextTNQ* CreateTextControlColored(int32_t x, int32_t y, int32_t width, int32_t height, QWidget* parent,
                                           const char* text, int8_t enabled, int8_t, const QColor& normal,
                                           const QColor& tracking, const QColor& visited, const QColor& disabled,
                                           float fontSize, int8_t underline) {
    ClickableTextTNQ* t = CreateTextControl(x, y, width, height, parent, text, enabled, 0);
    // The colours go in after the control exists with its defaults; each setter recolours it, so
    // the final text colour matches the enabled state given above.
    t->setNormalColor(normal);
    t->setTrackingColor(tracking);
    t->setVisitedColor(visited);
    t->setDisabledColor(disabled);
    t->setFontSize(fontSize);
    t->setAlwaysUnderlined(underline);
    return t;
}

ClickableTextTNQ* CreateTextControlColoredBack(int32_t x, int32_t y, int32_t width, int32_t height, QWidget* parent,
                                               int32_t id, const char* text, int8_t enabled, int8_t unused,
                                               const QColor& normal, const QColor& tracking, const QColor& visited,
                                               const QColor& disabled, float fontSize, int8_t underline,
                                               const QColor& background) {
    ClickableTextTNQ* t = CreateTextControlColored(x, y, width, height, parent, text, enabled, unused, normal,
                                                   tracking, visited, disabled, fontSize, underline);
    // Starts from the palette that already holds the text colour, so only the background changes.
    QPalette pal = t->palette();
    pal.setColor(QPalette::Window, background);
    t->setPalette(pal);
    // finishInitialization turned background filling off; without turning it on here the Window
    // colour would not be painted by the label.
    t->setAutoFillBackground(true);
    t->setID(id);
    return t;
}
