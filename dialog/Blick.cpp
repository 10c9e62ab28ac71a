// The light-direction picker, its value fields and steppers, and the
// picture it can wear.
//
// Angles: the azimuth is counted counter-clockwise from the right of the
// sphere's centre (screen y upward), the elevation from the picture plane (0
// at the rim, 90 at the centre). Cross-hair mode edits a point of the square
// -100..100 (x to the right, y downward) whose edge maps onto the rim.
#include "dialog/Blick.h"

#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dialog/App.h"
#include "dialog/ImgButton.h"
#include "platform/Files.h"

// Turns mouse drags, typed numbers and stepper clicks into a light direction held in _Alpha and
// _Beta, in degrees, and draws a sphere lit from there. The fields show those angles or, in
// cross-hair mode, the matching point of the square, which GetCrossHairValues derives and
// SetCrossHairValues converts back. A drag runs from mousePressEvent through MoveBlick to
// mouseReleaseEvent, which sends the action; field edits and stepper clicks send it too.
// _MacBlickByte is one picture shared by the pickers; while it is null, Render shades the sphere
// in grey.
uint8_t* _MacBlickByte = nullptr;

namespace {

// The constants every angle formula of the picker uses.
constexpr double kPi = 3.141592;
constexpr double kRightAngle = 1.570796;
constexpr double kToRadians = kPi / 180.0;
constexpr double kToDegrees = 180.0 / kPi;

// The bitmap lies this far inside the view on every side.
constexpr int kInset = 7;

// Angles within a quarter turn, folded about 45 degrees: the factor that
// stretches the disc of radius 100 onto the square.
double SquareFold(double azimuthDegrees) {
    // The square is symmetric, so the sign is dropped. Up to 45 degrees the factor is the cosine,
    // above that the sine: 1 along the axes, about 0.707 on the diagonals. 30 and 60 both give
    // 0.866, and 120 folds to 30 first.
    const double a = std::fabs(azimuthDegrees);
    const double t = a - std::trunc(a / 90.0) * 90.0;
    const double tr = t * kToRadians;
    return t > 45.0 ? std::cos(kRightAngle - tr) : std::cos(tr);
}

// Negative zero compares equal to zero, so this strips its sign. MoveBlick negates its sum and
// would otherwise store -0 for a point straight to the right.
float PositiveZero(float v) { return v == 0.0f ? 0.0f : v; }

uint8_t Clamp255(double v) {
    // Written as a negated comparison so that NaN also ends up as 0; converting NaN or an
    // out-of-range double to uint8_t is undefined.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return uint8_t(v);
}

}  // namespace

// ---------------------------------------------------------------- texture

bool MyBlickTNQ::InitPicture(BundleRef bundle) {
    // The old picture goes first, so after a failed load the pointer is null and Render falls back
    // to grey instead of reading freed memory.
    delete[] _MacBlickByte;
    _MacBlickByte = nullptr;
    QImage img = LoadBundleImage(bundle, "blick");
    if (img.isNull()) {
        SystemLogLine("the picker's picture blick.png is missing or unreadable");
        return false;
    }
    if (img.width() < kBlickPictureSize || img.height() < kBlickPictureSize) {
        SystemLogLine("the picker's picture is " + std::to_string(img.width()) + "x" + std::to_string(img.height()) +
                      ", smaller than " + std::to_string(kBlickPictureSize) + "x" + std::to_string(kBlickPictureSize));
        return false;
    }
    // Whatever the file's sample depth or colour type, the texture takes its
    // red, green and blue at 8 bits.
    img = img.convertToFormat(QImage::Format_RGB888);
    if (img.isNull()) return false;
    _MacBlickByte = new uint8_t[kBlickPictureBytes];
    // Copied row by row because QImage may pad its scan lines while the texture is packed. A
    // larger picture is cropped to its top left corner, not scaled.
    for (int y = 0; y < kBlickPictureSize; ++y)
        std::memcpy(_MacBlickByte + size_t(y) * kBlickPictureSize * 3, img.constScanLine(y), kBlickPictureSize * 3);
    return true;
}

// ---------------------------------------------------------------- value field

MyBlickTextFieldTNQ::MyBlickTextFieldTNQ(QWidget* parent) : BorderedFieldTNQ(parent) {}

// Takes the typed number into the picker. A field that is neither of the owner's two, or has no
// owner, just keeps the number in iValue.
void MyBlickTextFieldTNQ::Apply() {
    MyBlickTNQ* owner = iOwner;
    const bool first = owner && owner->iAlphaBlickE() == this;
    const bool second = owner && !first && owner->iBetaBlickE() == this;
    // Text that still shows the picker's value applies nothing: leaving a
    // field neither rounds the value to its two decimals nor sends.
    if ((first || second) && text() == owner->StringValue(ShownValue(owner, first))) return;
    float v = 0;
    if (!TakeNumber(&v)) return;
    iValue = v;
    if (!first && !second) return;
    // Both angles depend on both coordinates, so the pair is read, one half replaced and the whole
    // point converted back.
    if (owner->isCrossHair()) {
        float x = 0, y = 0;
        owner->GetCrossHairValues(x, y);
        (first ? x : y) = v;
        owner->SetCrossHairValues(x, y);
    } else if (first) {
        // Catches text that differs but means the same number, such as 10 for 10.00; nothing is
        // sent then.
        if (v == owner->AlphaValue()) return;
        owner->SetAlphaValue(v);
        if (MyBlickStepperTNQ* s = owner->iAlphaBlickS()) s->setFloatValue(v);
    } else {
        if (v == owner->iBetaValue()) return;
        owner->SetBetaValue(v);
        if (MyBlickStepperTNQ* s = owner->iBetaBlickS()) s->setFloatValue(v);
    }
    owner->update();
    owner->sendAction();
}

float MyBlickTextFieldTNQ::ShownValue(const MyBlickTNQ* owner, bool first) {
    if (owner->isCrossHair()) {
        float x = 0, y = 0;
        owner->GetCrossHairValues(x, y);
        return first ? x : y;
    }
    return first ? owner->AlphaValue() : owner->iBetaValue();
}

// Puts the picker's present value back over whatever was typed. A field other than the owner's
// first is treated as the second.
void MyBlickTextFieldTNQ::RestoreText() {
    MyBlickTNQ* owner = iOwner;
    if (!owner) return;
    setText(owner->StringValue(ShownValue(owner, owner->iAlphaBlickE() == this)));
}

void MyBlickTextFieldTNQ::AllowToolTip(bool on) { iToolTip.Allow(this, on); }

// ---------------------------------------------------------------- the picker

MyBlickTNQ::MyBlickTNQ(QWidget* parent) : QWidget(parent) { Construct(); }

MyBlickTNQ::MyBlickTNQ(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    Construct();
}

MyBlickTNQ::~MyBlickTNQ() = default;

void MyBlickTNQ::Construct() {
    iActive = 0;
    isCrossHair_ = 0;
    _Alpha = CompanionFloatValue(Alpha);
    _Beta = CompanionFloatValue(Beta);
    Digree = _Alpha / 360.0f;
    AlphaW = _Alpha - Digree * 360.0f;
    iEnabled = 1;
    isScrolled = 0;
    iBlickSize = 1.0f;
    setMouseTracking(true);
    TakeFrameSize();
    setCustomBorder(0);
}

void MyBlickTNQ::TakeFrameSize() {
    // The frame as the dialog gives it; a resource sets it after creation.
    iWidth = width() - 2 * kInset;
    iHeight = height() - 2 * kInset;
}

void MyBlickTNQ::resizeEvent(QResizeEvent*) { TakeFrameSize(); }

void MyBlickTNQ::awakeFromNib() {
    if (iAlphaBlickE_) {
        const QFont small = SmallControlFont(iAlphaBlickE_->font());
        iAlphaBlickE_->setFont(small);
        if (iBetaBlickE_) iBetaBlickE_->setFont(small);
    }
    iDrawBorder = 1;
    SetBackgroundColor(225, 225, 225);
    if (iAlphaBlickS_) {
        for (MyBlickStepperTNQ* s : {iAlphaBlickS_.data(), iBetaBlickS_.data()}) {
            if (!s) continue;
            // Ten full turns either way; a stepper's value is stored as it stands, not folded into
            // one turn.
            s->setMinValue(-3600);
            s->setMaxValue(3600);
        }
    }
}

QString MyBlickTNQ::StringValue(float v) const { return FormatValue2(v); }

// The second field and stepper are reached only when the first of their kind exists. MoveBlick
// passes false because it sets the steppers itself.
void MyBlickTNQ::ShowPair(float first, float second, bool steppersToo) {
    if (iAlphaBlickE_) {
        iAlphaBlickE_->setText(StringValue(first));
        if (iBetaBlickE_) iBetaBlickE_->setText(StringValue(second));
    }
    if (steppersToo && iAlphaBlickS_) {
        iAlphaBlickS_->setFloatValue(first);
        if (iBetaBlickS_) iBetaBlickS_->setFloatValue(second);
    }
}

// Stores the angles and refreshes the controls without sending the action; callers that act for
// the user send it themselves. The angles must be stored before the conversion, since
// GetCrossHairValues reads them.
void MyBlickTNQ::SetValues(float azimuth, float elevation) {
    _Alpha = PositiveZero(azimuth);
    _Beta = PositiveZero(elevation);
    float first = _Alpha, second = _Beta;
    if (isCrossHair_) GetCrossHairValues(first, second);
    ShowPair(first, second, true);
    update();
}

// y is negated because the square counts it downward and the azimuth runs counter-clockwise. For
// (50, 50) the azimuth is -45 and the factor 0.707, which gives (35.4, 35.4), a radius of 50 and
// an elevation of 60. The corner (100, 100) lands on the rim, at elevation 0.
void MyBlickTNQ::SetCrossHairValues(float x, float y) {
    const double azimuth = std::atan2(-double(y), double(x)) * kToDegrees;
    const double f = SquareFold(azimuth);
    const double fx = double(x) * f, fy = double(y) * f;
    const double s = fx * fx + fy * fy;
    // This is the arc cosine of radius / 100. The max keeps the root real for points beyond the
    // square: (200, 0) gives elevation 0.
    const double elevation = std::atan2(std::sqrt(std::max(0.0, 10000.0 - s)), std::sqrt(s)) * kToDegrees;
    SetValues(float(azimuth), float(elevation));
}

// The inverse of SetCrossHairValues: azimuth -45 and elevation 60 give a radius of 50, then (35.4,
// 35.4), and dividing by 0.707 returns (50, 50).
void MyBlickTNQ::GetCrossHairValues(float& x, float& y) const {
    const double r = std::cos(double(_Beta) * kToRadians) * 100.0;
    const double a = double(_Alpha) * kToRadians;
    double px = std::cos(a) * r, py = -r * std::sin(a);
    const double f = SquareFold(_Alpha);
    if (f != 0.0) {
        px /= f;
        py /= f;
    }
    // A coordinate just below zero is written as zero.
    auto tidy = [](double v) { return (v >= -0.0099 && v <= 0.0) ? 0.0f : float(v); };
    x = tidy(px);
    y = tidy(py);
}

void MyBlickTNQ::MoveBlick(float x, float y) {
    if (!HasSphere()) return;
    // Clamping to the bitmap lets a drag go on outside the view, with the point held at the edge.
    const float px = std::clamp(x - float(kInset), 0.0f, float(iWidth));
    const float py = std::clamp(y - float(kInset), 0.0f, float(iHeight));
    const float cx = float(iWidth / 2), cy = float(iHeight / 2);

    // Distance from the centre as a share of the half width; the clamp gives points beyond the rim
    // elevation 0. In a bitmap 100 wide, a point 25 from the centre gives 0.5 and so 60 degrees.
    double d = std::sqrt(double(cx - px) * double(cx - px) + double(cy - py) * double(cy - py)) / double(cx);
    d = std::clamp(d, -1.0, 1.0);
    _Beta = float(std::acos(d) * kToDegrees);

    // On the centre line the quotient below would divide by zero, so its two directions are set
    // directly.
    if (py == cy) {
        AlphaW = px >= cx ? 0.0f : 180.0f;
    } else {
        // AlphaW runs clockwise and is negated further down. Here y points up: 10 right and 10 up
        // gives 45 - 90 = -45. 10 right and 10 down gives -45 - 90 + 180 = 45; the half turn is
        // needed because the quotient cannot tell opposite directions apart.
        double w = std::atan(double(px - cx) / double(py - cy)) * kToDegrees - 90.0;
        if (py < cy) w += 180.0;
        AlphaW = float(w);
    }
    // A light direction has no turns: the counter keeps the value it was
    // made with, and the azimuth stays within -180 .. 180.
    _Alpha = PositiveZero(-(Digree * 360.0f + AlphaW));

    float first = _Alpha, second = _Beta;
    if (isCrossHair_) GetCrossHairValues(first, second);
    if (!isScrolled) SetCompanionFloatValue(Alpha, first);
    ShowPair(first, second, false);
    if (iAlphaBlickS_) {
        // The steppers get the angles even while the fields show a point, because SteppersChanged
        // stores a stepper's value straight into an angle.
        iAlphaBlickS_->setFloatValue(_Alpha);
        if (iBetaBlickS_) iBetaBlickS_->setFloatValue(_Beta);
    }
    update();
}

// For the picker itself this is just a flag, which the press, enter and leave handlers test and
// Render uses to draw it muted.
void MyBlickTNQ::SetEnable(uint8_t on) {
    iEnabled = on ? 1 : 0;
    for (MyBlickTextFieldTNQ* f : {iAlphaBlickE_.data(), iBetaBlickE_.data()})
        if (f) f->setEnabled(iEnabled != 0);
    for (QLabel* l : {hAlphaEditL.data(), hBetaEditL.data()}) {
        if (!l) continue;
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, iEnabled ? Qt::black : Qt::gray);
        l->setPalette(pal);
    }
    update();
}

// Does not ask for a repaint; the colour shows with the next one. Render clamps the components to
// 0..255.
void MyBlickTNQ::SetBackgroundColor(int32_t red, int32_t green, int32_t blue) {
    BackBrushColorRed = red;
    BackBrushColorGreen = green;
    BackBrushColorBlue = blue;
}

void MyBlickTNQ::setCustomBorder(int32_t border) {
    if (iAlphaBlickE_) iAlphaBlickE_->setCustomBorder(border);
    if (iBetaBlickE_) iBetaBlickE_->setCustomBorder(border);
}

void MyBlickTNQ::SetBlickSize(float size) {
    iBlickSize = size;
    update();
}

void MyBlickTNQ::AllowToolTip(bool on) {
    iToolTip.Allow(this, on);
    if (iAlphaBlickE_) iAlphaBlickE_->AllowToolTip(on);
    if (iBetaBlickE_) iBetaBlickE_->AllowToolTip(on);
}

void MyBlickTNQ::SteppersChanged(QObject* sender) {
    if (!iAlphaBlickS_) return;
    auto* stepper = qobject_cast<MyBlickStepperTNQ*>(sender);
    auto take = [&](MyBlickTextFieldTNQ* field, float& angle, QObject* outlet) {
        const float v = stepper->floatValue();
        if (field) {
            field->setText(StringValue(v));
            // Drawn at once, so the number keeps up while a stepper is held down.
            field->repaint();
        }
        angle = v;
        SetCompanionFloatValue(outlet, v);
    };
    if (stepper && stepper == iAlphaBlickS_)
        take(iAlphaBlickE_, _Alpha, Alpha);
    else if (stepper && stepper == iBetaBlickS_)
        take(iBetaBlickE_, _Beta, Beta);
    update();
    // A held stepper sends once, when it is released.
    if (!(stepper && stepper->isScrolled)) sendAction();
}

// ---------------------------------------------------------------- mouse

void MyBlickTNQ::PointAt(const QPointF& qtPosition) {
    // Bottom-up view coordinates, as MoveBlick takes them.
    MoveBlick(float(qtPosition.x()), float(height() - qtPosition.y()));
}

void MyBlickTNQ::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !iEnabled || !HasSphere()) return;
    // The press itself is not pointed at; the first drag or the release is.
    isScrolled = 1;
}

// Qt delivers the second press of a quick pair as a double click; without this, a drag begun with
// it would be ignored.
void MyBlickTNQ::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void MyBlickTNQ::mouseMoveEvent(QMouseEvent* e) {
    // Mouse tracking also reports moves with no button down; those must not turn the light.
    if (!isScrolled || !(e->buttons() & Qt::LeftButton)) return;
    PointAt(e->position());
}

void MyBlickTNQ::mouseReleaseEvent(QMouseEvent* e) {
    if (!isScrolled || e->button() != Qt::LeftButton) return;
    // Cleared before PointAt, because MoveBlick writes Alpha's companion value only outside a
    // drag. The other order would leave the final azimuth unwritten.
    isScrolled = 0;
    PointAt(e->position());
    sendAction();
}

void MyBlickTNQ::enterEvent(QEnterEvent*) {
    if (!iEnabled) return;
    iActive = 1;
    repaint();
}

void MyBlickTNQ::leaveEvent(QEvent*) {
    if (!iEnabled) return;
    iActive = 0;
    repaint();
}

// ---------------------------------------------------------------- rendering

QImage MyBlickTNQ::Render() const {
    if (!HasSphere()) return QImage();
    QImage img(iWidth, iHeight, QImage::Format_RGB888);
    const int hw = iWidth / 2, hh = iHeight / 2;
    const double R = double(std::min(hw, hh));
    const double bg[3] = {double(BackBrushColorRed), double(BackBrushColorGreen), double(BackBrushColorBlue)};
    const uint8_t bg8[3] = {Clamp255(bg[0]), Clamp255(bg[1]), Clamp255(bg[2])};

    // The light vector: x to the right, y down the rows, z towards the viewer.
    const double a = (90.0 + double(_Alpha)) * kToRadians, b = double(_Beta) * kToRadians;
    // The added quarter turn makes lx the cosine of the azimuth and ly its negated sine, so
    // azimuth 90 lights the sphere from the top.
    double lx = std::sin(a) * std::cos(b), ly = std::cos(a) * std::cos(b), lz = std::sin(b);
    double len = std::sqrt(lx * lx + ly * ly + lz * lz);
    if (len == 0.0) len = 1.0;
    lx /= len, ly /= len, lz /= len;

    const uint8_t* texture = _MacBlickByte;
    // Maps the half width to 95 percent of 36 texels: the left end of the middle row reads column
    // 1, the centre 36, the right end 70.
    const double k = 36.0 / double(hw) * 0.95;
    const bool enabled = iEnabled != 0;

    // Runs over 2 * hh + 1 rows. With an odd height that fits exactly; with an even one, such as
    // 100, the last row is 100 and is skipped. The columns work alike, so no pixel of the
    // uninitialised image is left unset.
    for (int y = -hh; y <= hh; ++y) {
        const int row = hh + y;
        if (row < 0 || row >= iHeight) continue;
        uint8_t* line = img.scanLine(row);
        for (int x = -hw; x <= hw; ++x) {
            const int col = hw + x;
            if (col < 0 || col >= iWidth) continue;
            uint8_t* px = line + 3 * col;
            const double r2 = double(x) * x + double(y) * y;
            if (r2 > R * R) {
                std::memcpy(px, bg8, 3);
                continue;
            }
            const double z = std::sqrt(R * R - r2);
            // At the rim z is 0; dividing by 1 instead keeps the normal finite and nearly flat.
            const double zd = z == 0.0 ? 1.0 : z;
            double nx = x / zd, ny = y / zd, nz = 1.0;
            const double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= nl, ny /= nl, nz /= nl;
            const double s = std::max(0.0, nx * lx + ny * ly + nz * lz);
            const double c = s * s * s;
            double g, p;
            if (isCrossHair_) {
                // A lower exponent widens the highlight while the mouse is over the picker.
                p = std::pow(c, iActive ? 4.0 : 6.0);
                g = p * 150.0;
            } else {
                g = (std::pow(c, 20.0) + c) * 205.0 + 50.0;
                p = c * c;  // the highlight mixed over the picture
            }
            // Halves the contrast around middle grey, so 50 becomes 89. g matters only without a
            // texture; with one, p does the shading.
            if (!enabled) g = (g - 128.0) * 0.5 + 128.0;
            double colour[3];
            if (!texture) {
                const double v = std::clamp(g, 0.0, 255.0);
                colour[0] = colour[1] = colour[2] = std::trunc(v);
            } else {
                const int tr = std::clamp(int(std::trunc(k * y + 36.0)), 0, kBlickPictureSize - 1);
                const int tc = std::clamp(int(std::trunc(k * x + 36.0)), 0, kBlickPictureSize - 1);
                const uint8_t* t = texture + (size_t(tr) * kBlickPictureSize + size_t(tc)) * 3;
                // Disabled, the green sample serves for all three channels, which turns the
                // picture grey.
                const double texel[3] = {double(enabled ? t[0] : t[1]), double(t[1]), double(enabled ? t[2] : t[1])};
                for (int ch = 0; ch < 3; ++ch)
                    colour[ch] = std::clamp(std::trunc(p * 255.0 + (1.0 - p) * texel[ch]), 0.0, 255.0);
            }
            // The rim fades into the background.
            const double e = z / 11.0;
            // The fade covers the part where the sphere stands less than 11 pixels high; for a
            // radius of 50 that is roughly the outermost pixel.
            for (int ch = 0; ch < 3; ++ch) {
                if (e >= 1.0)
                    px[ch] = uint8_t(colour[ch]);
                else if (e <= 0.0)
                    px[ch] = bg8[ch];
                else
                    px[ch] = Clamp255((1.0 - e) * bg[ch] + e * colour[ch]);
            }
        }
    }

    if (isCrossHair_) {
        // The factor 0.99 holds the mark just inside the rim. With R and hw 50, azimuth 0 and
        // elevation 60, r is 24.75 and mx 75.
        const double r = 0.99 * R * std::cos(b);
        const double al = double(_Alpha) * kToRadians;
        const int mx = int(std::trunc(hw + r * std::cos(al) + 0.5));
        const int my = int(std::trunc(hh - r * std::sin(al) + 0.5));
        const uint8_t ink = enabled ? 0 : 127;
        auto mark = [&](int cx, int cy) {
            // Near the rim the arms, three pixels long, can reach past the bitmap; those pixels
            // are dropped.
            if (cx < 0 || cy < 0 || cx >= iWidth || cy >= iHeight) return;
            uint8_t* q = img.scanLine(cy) + 3 * cx;
            q[0] = q[1] = q[2] = ink;
        };
        for (int d = -3; d <= 3; ++d) {
            mark(mx, my + d);
            mark(mx + d, my);
        }
    }
    return img;
}

void MyBlickTNQ::paintEvent(QPaintEvent*) {
    if (!HasSphere()) return;
    QPainter p(this);
    if (iDrawBorder) DrawBorderBox(p, rect());
    // iWidth is the width less two insets, so this comes to kInset, which serves for both
    // directions.
    const int o = int((width() - iWidth) * 0.5);
    p.drawImage(QPoint(o, o), Render());
}
