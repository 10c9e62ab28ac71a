// The composite parameter control and its parts.
#include "dialog/Slider.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

#include "dialog/App.h"
#include "dialog/ControlParts.h"
#include "dialog/RangeDialog.h"

namespace {

// A click on the bar moves the knob to the click, as the platform's sliders do.
class JumpClickStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// Positions of the bar in free mode.
constexpr int kFreeSteps = 10000;

bool ControlHeld(const QInputEvent* e) { return (e->modifiers() & Qt::ControlModifier) != 0; }

}  // namespace

// ---------------------------------------------------------------- slider part

MySliderSmallTNQ::MySliderSmallTNQ(MySliderTNQ* owner) : QSlider(Qt::Horizontal, owner), owner_(owner) {
    auto* style = new JumpClickStyle;
    style->setParent(this);
    setStyle(style);
    setFocusPolicy(Qt::NoFocus);  // never the first responder
    setTickPosition(QSlider::TicksAbove);
    setTracking(true);
    Resync();
    connect(this, &QSlider::valueChanged, this, &MySliderSmallTNQ::PositionChanged);
}

int MySliderSmallTNQ::Steps() const { return tickOnly_ ? std::max(1, ticks_ - 1) : kFreeSteps; }

void MySliderSmallTNQ::Resync() {
    const QSignalBlocker block(this);
    const int steps = Steps();
    setRange(0, steps);
    setSingleStep(1);
    setPageStep(std::max(1, steps / 10));
    setTickInterval(ticks_ > 1 ? std::max(1, steps / (ticks_ - 1)) : 0);
    setTickPosition(ticks_ > 0 ? QSlider::TicksAbove : QSlider::NoTicks);
    const double span = max_ - min_;
    const int pos = span > 0 ? int(std::lround((value_ - min_) / span * steps)) : 0;
    setValue(std::clamp(pos, 0, steps));
}

void MySliderSmallTNQ::PositionChanged(int pos) {
    const double span = max_ - min_;
    value_ = min_ + (span > 0 ? span * double(pos) / double(Steps()) : 0.0);
    if (pos == Steps()) value_ = max_;
    emit partChanged();
}

void MySliderSmallTNQ::setMinValue(double v) {
    min_ = v;
    value_ = std::max(value_, min_);
    Resync();
}

void MySliderSmallTNQ::setMaxValue(double v) {
    max_ = v;
    value_ = std::min(value_, max_);
    Resync();
}

void MySliderSmallTNQ::setDoubleValue(double v) {
    value_ = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
    Resync();
}

void MySliderSmallTNQ::setNumberOfTickMarks(int n) {
    ticks_ = std::max(0, n);
    Resync();
}

void MySliderSmallTNQ::setAllowsTickMarkValuesOnly(bool on) {
    tickOnly_ = on;
    if (tickOnly_ && ticks_ > 1) {
        const double span = max_ - min_;
        const double step = span / double(ticks_ - 1);
        if (step > 0) value_ = min_ + std::round((value_ - min_) / step) * step;
    }
    Resync();
}

void MySliderSmallTNQ::rightMouseDown() {
    if (isEnabled() && owner_) owner_->rightMouseDown();
}

void MySliderSmallTNQ::mousePressEvent(QMouseEvent* e) {
    if (!isEnabled()) return;
    if (IsSecondaryClick(e)) {
        rightMouseDown();
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    isScrolled = 1;
    tracking_ = true;
    QSlider::mousePressEvent(e);
}

void MySliderSmallTNQ::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double click: tracked like the first, reset on release.
    if (!isEnabled() || e->button() != Qt::LeftButton || ControlHeld(e)) return;
    doubleClick_ = true;
    isScrolled = 1;
    tracking_ = true;
    QSlider::mousePressEvent(e);
}

void MySliderSmallTNQ::mouseReleaseEvent(QMouseEvent* e) {
    if (!tracking_) return;
    QSlider::mouseReleaseEvent(e);
    tracking_ = false;
    isScrolled = 0;
    if (doubleClick_) {
        doubleClick_ = false;
        timesIsBroken = 1;
        if (owner_) owner_->Reset(owner_);
        return;
    }
    timesIsBroken = 0;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(kSliderActionDelayMs);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        timer->deleteLater();
        timers_.erase(std::remove(timers_.begin(), timers_.end(), QPointer<QTimer>(timer)), timers_.end());
        CheckDoubleClick();
    });
    timers_.push_back(timer);
    timer->start();
}

void MySliderSmallTNQ::CheckDoubleClick() {
    if (timesIsBroken == 0) emit partChanged();
}

bool MySliderSmallTNQ::HasPendingTimer() const {
    for (const auto& t : timers_)
        if (t && t->isActive()) return true;
    return false;
}

void MySliderSmallTNQ::DropPendingTimers() {
    for (auto& t : timers_)
        if (t) {
            t->stop();
            t->deleteLater();
        }
    timers_.clear();
}

void MySliderSmallTNQ::wheelEvent(QWheelEvent* e) {
    // The wheel is no gesture of this control.
    e->ignore();
}

// ---------------------------------------------------------------- stepper

MyStepperTNQ::MyStepperTNQ(MySliderTNQ* owner) : QWidget(owner), owner_(owner) {
    setFocusPolicy(Qt::NoFocus);
    repeat_.setInterval(100);
    connect(&repeat_, &QTimer::timeout, this, [this] {
        repeat_.setInterval(100);
        Step();
    });
}

void MyStepperTNQ::setDoubleValue(double v) {
    value_ = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
    update();
}

void MyStepperTNQ::rightMouseDown() {
    if (isEnabled() && owner_) owner_->rightMouseDown();
}

void MyStepperTNQ::Step() {
    double v = value_ + direction_ * inc_;
    if (v > max_) v = wraps_ ? min_ : max_;
    if (v < min_) v = wraps_ ? max_ : min_;
    value_ = v;
    update();
    emit stepped();
}

void MyStepperTNQ::mousePressEvent(QMouseEvent* e) {
    if (!isEnabled()) return;
    if (IsSecondaryClick(e)) {
        rightMouseDown();
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    isScrolled = 1;
    direction_ = e->position().y() < height() / 2.0 ? 1 : -1;
    Step();
    repeat_.start(500);  // held: repeats after a pause
}

void MyStepperTNQ::mouseReleaseEvent(QMouseEvent* e) {
    if (!isScrolled) return;
    repeat_.stop();
    direction_ = 0;
    isScrolled = 0;
    emit stepped();
}

void MyStepperTNQ::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QColor(170, 170, 170));
    p.setBrush(isEnabled() ? QColor(250, 250, 250) : QColor(235, 235, 235));
    p.drawRoundedRect(r, 3, 3);
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    const QColor arrow = isEnabled() ? QColor(60, 60, 60) : QColor(160, 160, 160);
    p.setPen(Qt::NoPen);
    p.setBrush(arrow);
    const double cx = r.center().x(), h = r.height() / 2;
    QPainterPath up;
    up.moveTo(cx - 3, h * 0.7);
    up.lineTo(cx + 3, h * 0.7);
    up.lineTo(cx, h * 0.3);
    up.closeSubpath();
    QPainterPath down;
    down.moveTo(cx - 3, h + h * 0.3);
    down.lineTo(cx + 3, h + h * 0.3);
    down.lineTo(cx, h + h * 0.7);
    down.closeSubpath();
    p.drawPath(up);
    p.drawPath(down);
}

// ---------------------------------------------------------------- value field

MyTextFieldTNQ::MyTextFieldTNQ(QWidget* parent) : ValueFieldTNQ(parent) {}

void MyTextFieldTNQ::Apply(bool sendAction) {
    MySliderTNQ* owner = iOwner;
    // The value the control holds, as it is shown: nothing to apply.
    if (owner && text() == owner->StringValue(owner->Value())) return;
    float v = 0;
    if (!TakeNumber(&v)) return;
    // A whole-number control applies the whole number it shows.
    if (owner && owner->isInteger() == 1) v = std::trunc(v);
    iValue = v;
    if (!owner) return;
    if (v == owner->Value()) {
        setText(owner->StringValue(v));
        return;
    }
    v = owner->ApplyValue(v);
    setText(owner->StringValue(v));
    if (owner->iSlider) owner->iSlider->setDoubleValue(v);
    if (owner->iStepper) owner->iStepper->setDoubleValue(v);
    if (sendAction) owner->sendAction();
}

void MyTextFieldTNQ::RestoreText() {
    if (iOwner) setText(iOwner->StringValue(iOwner->Value()));
}

// ---------------------------------------------------------------- the control

MySliderTNQ::MySliderTNQ(QWidget* parent) : QWidget(parent) {
    iSlider = new MySliderSmallTNQ(this);
    iSlider->setNumberOfTickMarks(10);
    iSlider->setMaxValue(Max_);
    iSlider->setMinValue(Min_);
    iSlider->setDoubleValue(Value_);
    connect(iSlider, &MySliderSmallTNQ::partChanged, this, &MySliderTNQ::SliderChanged);

    iText = new MyTextFieldTNQ(this);
    iText->setOwner(this);
    QFont small = font();
    small.setPointSizeF(std::max(8.0, small.pointSizeF() - 1.0));
    iText->setFont(small);
    iText->setText(StringValue(Value_));
    QPalette pal = iText->palette();
    pal.setColor(QPalette::Text, Qt::black);
    iText->setPalette(pal);
    iText->setFocusPolicy(Qt::StrongFocus);

    iStepper = new MyStepperTNQ(this);
    iStepper->setIncrement(1.0);
    iStepper->setMaxValue(Max_);
    iStepper->setMinValue(Min_);
    iStepper->setDoubleValue(Value_);
    iStepper->setValueWraps(false);
    connect(iStepper, &MyStepperTNQ::stepped, this, &MySliderTNQ::StepperChanged);
    LayOut();
}

MySliderTNQ::~MySliderTNQ() {
    // The parts go with the control: nothing they do on the way reaches it.
    if (iText) iText->setOwner(nullptr);
    _target = nullptr;
}

void MySliderTNQ::LayOut() {
    // Frames as the platform places them (origin bottom-left), turned top-down.
    const int W = width(), H = height();
    auto place = [H](QWidget* w, double x, double y, double wd, double ht) {
        w->setGeometry(int(x), int(H - (y + ht)), std::max(0, int(wd)), std::max(0, int(ht)));
    };
    if (iType_ == 0) {
        place(iSlider, 6, 1, W - 12.0, 22);
        place(iText, 7, H - 29, W - 29.0, 22);
        place(iStepper, W - 20, H - 29, 13, 22);
    } else {
        const int t = int(double(W) - 69.0);
        place(iSlider, 4, -7, t - 8.0, 35);
        place(iText, t, 0, 48, 22);
        place(iStepper, W - 17, 0, 13, 22);
    }
}

void MySliderTNQ::resizeEvent(QResizeEvent*) { LayOut(); }

void MySliderTNQ::SetRange(float min, float max) {
    Max_ = max;
    Min_ = min;
    if (iSlider) {
        iSlider->setMaxValue(Max_);
        iSlider->setMinValue(Min_);
        const double spanF = double(max) - double(min);
        const long span = long(std::trunc(spanF));
        if (span >= 2 && span <= 19) {
            iSlider->setNumberOfTickMarks(int(span) + 1);
            iSlider->setAllowsTickMarkValuesOnly(true);
        }
    }
    if (iStepper) {
        iStepper->setMaxValue(Max_);
        iStepper->setMinValue(Min_);
    }
}

void MySliderTNQ::SetAllowedRange(float lo, float hi) {
    iUseRange_ = 1;
    iAllowedMin_ = lo;
    iAllowedMax_ = hi;
    if (iAllowedMin_ > Min_) iAllowedMin_ = Min_;
    if (Max_ > iAllowedMax_) iAllowedMax_ = Max_;
    if (iText) {
        QPalette pal = iText->palette();
        pal.setColor(QPalette::Text, Qt::blue);
        iText->setPalette(pal);
    }
}

void MySliderTNQ::SetLineType() {
    iType_ = 1;
    LayOut();
    update();
}

float MySliderTNQ::ApplyValue(float v) {
    const float lo = iUseRange_ ? iAllowedMin_ : Min_;
    const float hi = iUseRange_ ? iAllowedMax_ : Max_;
    float a = std::min(hi, v);
    if (lo > a) a = lo;
    Value_ = a;
    return a;
}

void MySliderTNQ::SetValue(float v) {
    if (iUseRange_) {
        bool changed = false;
        if (v > Max_) {
            Max_ = v;
            changed = true;
            if (Max_ > iAllowedMax_) Max_ = iAllowedMax_;
        }
        if (v < Min_) {
            Min_ = v;
            changed = true;
            if (Min_ < iAllowedMin_) Min_ = iAllowedMin_;
        }
        if (changed) SetRange(Min_, Max_);
    }
    const float a = ApplyValue(v);
    if (iSlider) iSlider->setDoubleValue(a);
    if (iText) iText->setText(StringValue(a));
    if (iStepper) iStepper->setDoubleValue(a);
}

QString MySliderTNQ::StringValue(float v) const { return isInteger_ == 1 ? FormatInt(v) : FormatFloat2(v); }

void MySliderTNQ::SetEnable(uint8_t on) {
    if (iText) iText->setEnabled(on);
    if (iSlider) iSlider->setEnabled(on);
    if (iStepper) iStepper->setEnabled(on);
    if (iCaption) {
        QPalette pal = iCaption->palette();
        pal.setColor(QPalette::WindowText, on ? Qt::black : Qt::gray);
        iCaption->setPalette(pal);
    }
}

bool MySliderTNQ::sendAction(const char* selector, QObject* target) {
    if (!selector) return false;
    return TNQSendAction(selector, target, this);
}

bool MySliderTNQ::sendAction() { return sendAction(action(), _target); }

void MySliderTNQ::Reset(QObject*) {
    // The default as far as the current range reaches: a range the user has
    // narrowed stays as it is.
    SetValue(std::clamp(DefaultValue_, std::min(Min_, Max_), std::max(Min_, Max_)));
    sendAction();
}

void MySliderTNQ::rightMouseDown() {
    if (iSlider && !iSlider->isEnabled()) return;
    if (!iUseRange_) return;
    float value = Value_, min = Min_, max = Max_;
    if (ShowRangeDlg(isInteger_, value, min, max, iAllowedMin_, iAllowedMax_) != 0) {
        SetRange(min, max);
        SetValue(value);
        sendAction();
    }
}

void MySliderTNQ::SliderChanged() {
    if (!iSlider) return;
    const float v = float(iSlider->doubleValue());
    if (iText) iText->setText(StringValue(v));
    if (iStepper) iStepper->setDoubleValue(v);
    if (iSlider->isScrolled) return;
    Value_ = v;
    sendAction();
}

void MySliderTNQ::StepperChanged() {
    if (!iStepper || !iStepper->isEnabled()) return;
    const float a = ApplyValue(float(iStepper->doubleValue()));
    if (iSlider) iSlider->setDoubleValue(a);
    if (iText) {
        iText->setText(StringValue(a));
        iText->repaint();
    }
    if (iSlider) iSlider->repaint();
    Value_ = a;
    if (iStepper->isScrolled) return;
    isRecentlyClicked = 1;
    RestartCommitTimer(this, stepperTimer, kStepperActionDelayMs, [this] { CheckStepperTimer(); });
}

void MySliderTNQ::CheckStepperTimer() {
    sendAction();
    isRecentlyClicked = 0;
}

void MySliderTNQ::TextFieldChanged() {
    if (iText) iText->setText(StringValue(Value_));
}

void MySliderTNQ::SetRedBorder(int32_t kind) {
    if (kind == 2)
        borderColor_ = QColor(0, 0, 255);
    else if (kind == 1)
        borderColor_ = QColor(255, 0, 0);
    else
        borderColor_ = QColor(178, 178, 178);
    update();
}

bool MySliderTNQ::HasPending() const {
    if (isRecentlyClicked && stepperTimer && stepperTimer->isActive()) return true;
    if (iSlider && iSlider->HasPendingTimer() && iSlider->timesIsBroken == 0) return true;
    if (iText && iText->window()->focusWidget() == iText && iText->text() != StringValue(Value_)) return true;
    return false;
}

bool MySliderTNQ::CommitPending() {
    const float before = Value_;
    if (isRecentlyClicked && stepperTimer) {
        stepperTimer->stop();
        stepperTimer->deleteLater();
        isRecentlyClicked = 0;
    }
    if (iSlider && iSlider->HasPendingTimer()) {
        const bool broken = iSlider->timesIsBroken != 0;
        iSlider->DropPendingTimers();
        if (!broken) Value_ = float(iSlider->doubleValue());
    }
    if (iText && iText->window()->focusWidget() == iText) iText->Apply(false);
    return Value_ != before;
}

void MySliderTNQ::DropPending() {
    if (stepperTimer) {
        stepperTimer->stop();
        stepperTimer->deleteLater();
    }
    isRecentlyClicked = 0;
    if (iSlider) iSlider->DropPendingTimers();
    // The parts show the value last sent again.
    if (iSlider) iSlider->setDoubleValue(Value_);
    if (iStepper) iStepper->setDoubleValue(Value_);
    if (iText) iText->setText(StringValue(Value_));
}

void MySliderTNQ::paintEvent(QPaintEvent*) {
    if (iType_ != 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(borderColor_);
    pen.setWidthF(1.25);
    p.setPen(pen);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 1.0, 1.0);
}

void MySliderTNQ::mousePressEvent(QMouseEvent* e) {
    if (IsSecondaryClick(e)) {
        rightMouseDown();
        return;
    }
    QWidget::mousePressEvent(e);
}
