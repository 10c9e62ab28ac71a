// The rotary angle control, its value field and its stepper.
#include "dialog/Rotor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "dialog/App.h"
#include "dialog/Slider.h"

namespace {
constexpr double kPi = 3.141592;
constexpr double kToDegreesNegative = -57.29579143313326;
}  // namespace

// ---------------------------------------------------------------- value field

MyRotorTextFieldTNQ::MyRotorTextFieldTNQ(QWidget* parent) : BorderedFieldTNQ(parent) {}

void MyRotorTextFieldTNQ::Apply() {
    MyRotorTNQ* owner = iOwner;
    // Text that still shows the dial's value applies nothing: leaving the
    // field does not round the angle to its two decimals.
    if (owner && text() == owner->StringValue(owner->iValue())) return;
    float v = 0;
    if (!TakeNumber(&v)) return;
    iValue = v;
    if (!owner || v == owner->iValue()) return;
    owner->ApplyValue(v);
    if (MyRotorStepperTNQ* s = owner->iStepper()) s->setFloatValue(owner->AlphaW());
    // The text stays as typed.
    owner->sendAction();
}

void MyRotorTextFieldTNQ::RestoreText() {
    if (MyRotorTNQ* owner = iOwner) setText(owner->StringValue(owner->iValue()));
}

// ---------------------------------------------------------------- the dial

MyRotorTNQ::MyRotorTNQ(QWidget* parent) : QWidget(parent) { Construct(); }

MyRotorTNQ::MyRotorTNQ(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    Construct();
}

MyRotorTNQ::~MyRotorTNQ() {
    if (iText_) iText_->setOwner(nullptr);
}

void MyRotorTNQ::Construct() {
    iValue_ = iAlpha_ = AlphaW_ = 0;
    Digree_ = 0;
    iEnabled = 1;
    isScrolled = 0;

    iText_ = new MyRotorTextFieldTNQ(this);
    iText_->setOwner(this);
    iText_->setFont(SmallControlFont(iText_->font()));
    iText_->setText(StringValue(iValue_));
    iText_->setCustomBorder(0);

    iStepper_ = new MyRotorStepperTNQ(this);
    iStepper_->setIncrement(1.0);
    iStepper_->setMaxValue(360.0);
    iStepper_->setMinValue(0);
    iStepper_->setValueWraps(true);
    iStepper_->setDoubleValue(iValue_);
    iStepper_->setTarget(this);
    iStepper_->setAction("StepperChanged");
    LayOut();
}

void MyRotorTNQ::LayOut() {
    // The parts sit centred inside the circle (frames as the platform places
    // them, origin bottom-left, turned top-down).
    iWidth = width();
    iHeight = height();
    const int tx = (iWidth - 63) / 2, ty = (iHeight - 22) / 2;
    const int top = iHeight - (ty + 22);
    if (iText_) iText_->setGeometry(tx, top, 50, 22);
    if (iStepper_) iStepper_->setGeometry(tx + 52, top, 13, 22);
}

void MyRotorTNQ::resizeEvent(QResizeEvent*) { LayOut(); }

void MyRotorTNQ::awakeFromNib() {
    iDrawBorder = 1;
    SetBackgroundColor(225, 225, 225);
}

float MyRotorTNQ::ApplyValue(float v) {
    iValue_ = iAlpha_ = v;
    Digree_ = int32_t(std::trunc(v / 360.0f));
    AlphaW_ = v - 360.0f * float(Digree_);
    if (!isScrolled) SetCompanionFloatValue(Alpha, v);
    update();
    return v;
}

void MyRotorTNQ::SetValue(float v) {
    ApplyValue(v);
    if (iText_) iText_->setText(StringValue(v));
    if (iStepper_) iStepper_->setFloatValue(AlphaW_);
}

void MyRotorTNQ::MoveBlick(float x, float y) {
    const float W = float(iWidth), H = float(iHeight);
    const float px = std::clamp(x, 0.0f, W);
    const float py = std::clamp(H - y, 0.0f, H);  // counted from the top
    const float cx = float(iWidth >> 1), cy = float(iHeight >> 1);
    const float old = AlphaW_;
    float angle;
    if (py == cy) {
        angle = px < cx ? 270.0f : 90.0f;
    } else {
        double a = std::atan(double(px - cx) / double(py - cy)) * kToDegreesNegative;
        if (py > cy)
            a += 180.0;
        else if (px < cx)
            a += 360.0;
        angle = float(a);
    }
    AlphaW_ = angle;
    // Crossing the top clockwise adds a turn, counter-clockwise removes one.
    if (old > 300.0f && angle < 90.0f) ++Digree_;
    if (old < 90.0f && angle > 300.0f) --Digree_;
    const float total = angle + 360.0f * float(Digree_);
    iAlpha_ = iValue_ = total;
    if (!isScrolled) SetCompanionFloatValue(Alpha, total);
    if (iText_) iText_->setText(StringValue(iValue_));
    if (iStepper_) iStepper_->setFloatValue(AlphaW_);
    update();
}

void MyRotorTNQ::SetEnable(uint8_t on) {
    iEnabled = on ? 1 : 0;
    if (iText_) iText_->setEnabled(iEnabled != 0);
    if (iStepper_) iStepper_->setEnabled(iEnabled != 0);
    update();
}

void MyRotorTNQ::setCustomBorder(int32_t border) {
    if (iText_) iText_->setCustomBorder(border);
}

void MyRotorTNQ::SetBackgroundColor(int32_t red, int32_t green, int32_t blue) {
    BackBrushColorRed = red;
    BackBrushColorGreen = green;
    BackBrushColorBlue = blue;
}

void MyRotorTNQ::CheckDoubleClick() {
    if (timesIsBroken == 0) sendAction();
}

void MyRotorTNQ::StepperChanged(QObject*) {
    if (!iStepper_ || !iStepper_->isEnabled()) return;
    const float v = iStepper_->floatValue();
    ApplyValue(v);
    if (iText_) iText_->setText(StringValue(v));
    if (iStepper_->isScrolled) return;
    // Clicks in a burst send once, after the last.
    isRecentlyClicked = 1;
    RestartCommitTimer(this, stepperTimer, kStepperActionDelayMs, [this] { CheckStepperTimer(); });
}

void MyRotorTNQ::CheckStepperTimer() {
    sendAction();
    isRecentlyClicked = 0;
}

void MyRotorTNQ::TextFieldChanged(QObject*) {
    if (iText_) iText_->setText(StringValue(iText_->iValue));
}

// ---------------------------------------------------------------- mouse

void MyRotorTNQ::PointAt(const QPointF& qtPosition) {
    MoveBlick(float(qtPosition.x()), float(iHeight - qtPosition.y()));
}

void MyRotorTNQ::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !iEnabled) return;
    // The second press of a double click: the default, and no drag.
    isScrolled = 0;
    timesIsBroken = 1;
    SetValue(DefaultValue_);
    sendAction();
}

void MyRotorTNQ::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !iEnabled) return;
    // The press point itself is not applied; the first drag or the release is.
    isScrolled = 1;
}

void MyRotorTNQ::mouseMoveEvent(QMouseEvent* e) {
    if (!isScrolled || !(e->buttons() & Qt::LeftButton)) return;
    PointAt(e->position());
}

void MyRotorTNQ::mouseReleaseEvent(QMouseEvent* e) {
    if (!isScrolled || e->button() != Qt::LeftButton) return;
    PointAt(e->position());
    isScrolled = 0;
    PointAt(e->position());  // now the companion takes the angle too
    timesIsBroken = 0;
    ++pendingClicks_;
    QTimer::singleShot(kSliderActionDelayMs, this, [this] {
        --pendingClicks_;
        CheckDoubleClick();
    });
}

// ---------------------------------------------------------------- drawing

void MyRotorTNQ::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (iDrawBorder) DrawBorderBox(p, rect());
    const double d = double(std::min(iWidth, iHeight) - 20);
    if (d <= 0) return;
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = iEnabled ? QColor::fromRgbF(0.35f, 0.35f, 0.5f) : QColor::fromRgbF(0.75f, 0.75f, 0.75f);
    p.setPen(QPen(ink, 1.0));
    p.setBrush(Qt::NoBrush);
    // Bottom-up squares and points turned top-down.
    const double left = (iWidth - d) / 2, bottom = (iHeight - d) / 2;
    p.drawEllipse(QRectF(left, iHeight - (bottom + d), d, d));
    const int r = int(d / 2);
    const double a = double(iAlpha_) * kPi / 180.0;
    const int cx = iWidth >> 1, cy = iHeight >> 1;
    const int mx = int(cx + r * std::sin(a));
    const int myUp = int(cy + r * std::cos(a));
    const double my = double(iHeight - myUp);
    p.drawLine(QPointF(mx, my - 5), QPointF(mx, my + 5));
    p.drawLine(QPointF(mx - 5, my), QPointF(mx + 5, my));
    p.drawEllipse(QRectF(mx - 5, my - 5, 10, 10));
}
