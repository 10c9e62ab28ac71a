// The list control and its scroller.
#include "dialog/List.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "dialog/App.h"

QImage _FolderIconImg;
QImage _BackIconImg;

namespace {

// Positions of the scroller's bar between top and bottom.
constexpr int kScrollerSteps = 1000000;

double Limit01(double v) { return std::clamp(v, 0.0, 1.0); }

// Plus-darker compositing of a premultiplied source pixel over a
// premultiplied destination pixel: max(0, S + D - 1) for opaque colours, and
// the plain source or destination where the other one is transparent.
inline QRgb PlusDarker(QRgb s, QRgb d) {
    const int sa = qAlpha(s), da = qAlpha(d);
    const int ra = sa + da - (sa * da + 127) / 255;
    auto channel = [&](int sc, int dc) { return std::max(0, ra - ((da - dc) + (sa - sc))); };
    return qRgba(channel(qRed(s), qRed(d)), channel(qGreen(s), qGreen(d)), channel(qBlue(s), qBlue(d)), ra);
}

}  // namespace

// ---------------------------------------------------------------- scroller

MyListScrollerTNQ::MyListScrollerTNQ(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    setTracking(true);
    setSingleStep(1);
    connect(this, &QAbstractSlider::actionTriggered, this, &MyListScrollerTNQ::Action);
    Show();
}

void MyListScrollerTNQ::setDoubleValue(double v) { setDoubleValue(v, knob_); }

void MyListScrollerTNQ::setKnobProportion(double p) { setDoubleValue(value_, p); }

void MyListScrollerTNQ::setDoubleValue(double v, double knob) {
    value_ = std::isfinite(v) ? Limit01(v) : 0.0;
    knob_ = std::isfinite(knob) ? Limit01(knob) : 0.0;
    Show();
}

void MyListScrollerTNQ::Show() {
    const QSignalBlocker block(this);
    showing_ = true;
    // The knob's share of the bar is pageStep / (range + pageStep).
    const double k = std::min(knob_, 0.999);
    setRange(0, kScrollerSteps);
    setPageStep(std::max(1, int(std::lround(k * kScrollerSteps / (1.0 - k)))));
    setValue(int(std::lround(value_ * kScrollerSteps)));
    showing_ = false;
}

void MyListScrollerTNQ::Action(int action) {
    if (showing_) return;
    switch (action) {
        case SliderSingleStepAdd: hit_ = IncrementLine; break;
        case SliderSingleStepSub: hit_ = DecrementLine; break;
        case SliderPageStepAdd: hit_ = IncrementPage; break;
        case SliderPageStepSub: hit_ = DecrementPage; break;
        case SliderMove: hit_ = Knob; break;
        default: hit_ = NoPart; break;
    }
    if (hit_ == Knob) {
        // The knob follows the mouse; its place is the new value.
        value_ = double(sliderPosition()) / kScrollerSteps;
    } else {
        // Arrows and the track do not move the scroller on their own: the
        // list decides the new value.
        setSliderPosition(int(std::lround(value_ * kScrollerSteps)));
    }
    emit partHit();
}

void MyListScrollerTNQ::wheelEvent(QWheelEvent* e) {
    // The wheel over the scroller scrolls the list.
    e->ignore();
}

// ---------------------------------------------------------------- list

MyListTNQ::MyListTNQ(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setFocusPolicy(Qt::StrongFocus);
    const int s = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    iClipWidth_ = iScrollWidth_ = std::max(0, frame.width() - s);
    iClipHeight_ = std::max(0, frame.height() - kLineHeight);

    iScroller = new MyListScrollerTNQ(this);
    iScroller->setGeometry(iClipWidth_, kLineHeight, s, iClipHeight_);
    iScroller->setEnabled(true);
    connect(iScroller, &MyListScrollerTNQ::partHit, this, &MyListTNQ::ScrollerChanged);

    iHeader = new QPushButton(this);
    iHeader->setGeometry(0, 0, frame.width(), kLineHeight);
    iHeader->setFont(SmallControlFont(font()));
    iHeader->setFocusPolicy(Qt::NoFocus);
    iHeader->setStyleSheet(QStringLiteral(
        "QPushButton { text-align: left; padding: 0 0 0 4px; border: 1px solid palette(mid); "
        "background: palette(button); }"));
    iHeader->setEnabled(false);
    // A click on the title bar is the title bar's, never a click on a line.
    iHeader->setAttribute(Qt::WA_NoMousePropagation);

    CreateImage(0, nullptr);
}

MyListTNQ::~MyListTNQ() = default;

void MyListTNQ::CreateImage(int32_t count, const char* const* lines) {
    // The lines are copied: the caller may free its strings at once, and a
    // resize draws them again.
    iLines_.clear();
    if (lines && count > 0) {
        iLines_.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) iLines_.emplace_back(lines[i] ? lines[i] : "");
    }
    iCount_ = int32_t(iLines_.size());

    const int64_t whole = int64_t(kLineHeight) * iCount_;
    const bool scrolling = whole > iClipHeight_;
    iScrollHeight_ = int32_t(std::min<int64_t>(std::max<int64_t>(whole, iClipHeight_), INT32_MAX));
    iOffset_ = 0;
    iScroller->setDoubleValue(0, iScrollHeight_ > 0 ? double(iClipHeight_) / iScrollHeight_ : 1.0);
    iScroller->setEnabled(scrolling);

    // The list picture, drawn top-down at the screen's resolution.
    const qreal dpr = devicePixelRatioF();
    iScrollImage_ = QImage(QSize(iScrollWidth_, iScrollHeight_) * dpr, QImage::Format_ARGB32_Premultiplied);
    if (!iScrollImage_.isNull()) {
        iScrollImage_.setDevicePixelRatio(dpr);
        iScrollImage_.fill(Qt::white);
        QPainter p(&iScrollImage_);
        p.setFont(SmallControlFont(font()));
        p.setPen(Qt::black);
        for (int32_t i = 0; i < iCount_; ++i) {
            const std::string& line = iLines_[size_t(i)];
            int x = 5;
            const char* text = line.c_str();
            if (text[0] == '\t') {
                // A folder entry: an icon, when there is one, and the text indented.
                ++text;
                const QImage& icon = std::string(text) == ".." ? _BackIconImg : _FolderIconImg;
                if (!icon.isNull()) p.drawImage(QRect(5, kLineHeight * i - 1, 16, 16), icon);
                x = 24;
            }
            p.drawText(QRect(x, kLineHeight * i, std::max(0, iScrollWidth_ - x), kLineHeight),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromLocal8Bit(text));
        }
    }

    // The selection band: one line high, a gradient at 45 degrees.
    iSelectImage_ = QImage(QSize(iScrollWidth_, kLineHeight) * dpr, QImage::Format_ARGB32_Premultiplied);
    if (!iSelectImage_.isNull()) {
        iSelectImage_.setDevicePixelRatio(dpr);
        QPainter p(&iSelectImage_);
        // Along the 45-degree axis from the bottom-left corner, ending where
        // the perpendicular meets the top-right corner.
        const double span = (iScrollWidth_ + kLineHeight) / 2.0;
        QLinearGradient g(QPointF(0, kLineHeight), QPointF(span, kLineHeight - span));
        g.setColorAt(0.0, QColor::fromRgbF(0.3f, 0.7f, 1.0f));
        g.setColorAt(0.35, QColor::fromRgbF(0.3f, 0.6f, 1.0f));
        g.setColorAt(0.77, QColor::fromRgbF(0.2f, 0.2f, 1.0f));
        g.setColorAt(1.0, QColor::fromRgbF(0.0f, 0.4f, 1.0f));
        p.fillRect(QRect(0, 0, iScrollWidth_, kLineHeight), g);
    }
    update();
}

void MyListTNQ::SetTitle(const QString& title) { iHeader->setText(title); }

QString MyListTNQ::Title() const { return iHeader->text(); }

void MyListTNQ::SetSelected(int32_t line) {
    iSelected_ = line;
    update();
}

void MyListTNQ::Resizing() {
    iClipHeight_ = std::max(0, height() - kLineHeight);
    const QRect sg = iScroller->geometry();
    iScroller->setGeometry(sg.x(), kLineHeight, sg.width(), iClipHeight_);
    const QRect hg = iHeader->geometry();
    iHeader->setGeometry(hg.x(), 0, hg.width(), hg.height());
    const std::vector<std::string> lines = iLines_;
    std::vector<const char*> ptrs;
    ptrs.reserve(lines.size());
    for (const std::string& l : lines) ptrs.push_back(l.c_str());
    CreateImage(int32_t(ptrs.size()), ptrs.data());
}

void MyListTNQ::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (std::max(0, height() - kLineHeight) != iClipHeight_) Resizing();
}

int32_t MyListTNQ::ScrollOffset() const {
    const double range = std::max(0, iScrollHeight_ - iClipHeight_);
    // A thousandth of a pixel keeps a float position from losing a whole row.
    return int32_t(std::trunc(range * Limit01(iOffset_) + 1e-3));
}

void MyListTNQ::LimitOffset() { iOffset_ = float(Limit01(iOffset_)); }

QImage MyListTNQ::ListAreaImage() const {
    const qreal dpr = devicePixelRatioF();
    QImage area(QSize(iClipWidth_, iClipHeight_) * dpr, QImage::Format_ARGB32_Premultiplied);
    if (area.isNull()) return area;
    area.setDevicePixelRatio(dpr);
    area.fill(Qt::white);
    const int32_t off = ScrollOffset();
    if (!iScrollImage_.isNull()) {
        QPainter p(&area);
        p.drawImage(QPointF(0, -off), iScrollImage_);
    }
    drawSelection(area, off);
    return area;
}

void MyListTNQ::drawSelection(QImage& area, int32_t off) const {
    // Only a line of the list has a band.
    if (iSelected_ < 0 || iSelected_ >= iCount_ || iSelectImage_.isNull()) return;
    const int64_t t = int64_t(kLineHeight) * iSelected_;
    if (t + kLineHeight < off || t >= int64_t(off) + iClipHeight_) return;
    // The band's rows from r in the list area; a line cut by the top edge
    // shows only its lower part.
    const qreal dpr = area.devicePixelRatio();
    const int r = int(std::lround(double(t - off) * dpr));
    const int bandRows = iSelectImage_.height();
    const int width = std::min(area.width(), iSelectImage_.width());
    const int from = std::max(0, r), to = std::min(area.height(), r + bandRows);
    for (int y = from; y < to; ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(iSelectImage_.constScanLine(y - r));
        QRgb* d = reinterpret_cast<QRgb*>(area.scanLine(y));
        for (int x = 0; x < width; ++x) d[x] = PlusDarker(s[x], d[x]);
    }
}

void MyListTNQ::paintEvent(QPaintEvent*) {
    LimitOffset();
    QPainter p(this);
    p.drawImage(ListArea().topLeft(), ListAreaImage());
}

bool MyListTNQ::sendAction(const char* selector, QObject* target) {
    if (!isEnable || !selector || !*selector) return false;
    return TNQSendAction(selector, target, this);
}

bool MyListTNQ::sendAction() { return sendAction(action(), _target); }

void MyListTNQ::ScrollerChanged() {
    if (!isEnable) return;
    double v = iScroller->doubleValue();
    switch (iScroller->hitPart()) {
        case MyListScrollerTNQ::DecrementPage: v -= 0.2; break;
        case MyListScrollerTNQ::IncrementPage: v += 0.2; break;
        case MyListScrollerTNQ::DecrementLine:
            if (iCount_ > 0) v -= 1.0 / iCount_;
            break;
        case MyListScrollerTNQ::IncrementLine:
            if (iCount_ > 0) v += 1.0 / iCount_;
            break;
        case MyListScrollerTNQ::Knob:
            iOffset_ = float(v);
            update();
            return;
        default: return;
    }
    // Limited when drawn; the scroller keeps its own value within 0..1.
    iOffset_ = float(v);
    iScroller->setDoubleValue(v);
    update();
}

void MyListTNQ::ScrollBy(double pixels) {
    const double v = Limit01(iScroller->doubleValue() + pixels / std::max(1, iScrollHeight_ - iClipHeight_));
    iOffset_ = float(v);
    iScroller->setDoubleValue(v);
    iScroller->repaint();
}

void MyListTNQ::wheelEvent(QWheelEvent* e) {
    if (!isEnable || !iScroller->isEnabled() || iCount_ <= 0) {
        e->ignore();
        return;
    }
    // One wheel notch is one line of the platform's wheel delta.
    const double delta = e->angleDelta().y() / 120.0;
    const double v = Limit01(iScroller->doubleValue() - delta / iCount_);
    iOffset_ = float(v);
    iScroller->setDoubleValue(v);
    update();
    iScroller->repaint();
    e->accept();
}

void MyListTNQ::keyPressEvent(QKeyEvent* e) {
    // The arrows act on release; their presses go no further.
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void MyListTNQ::keyReleaseEvent(QKeyEvent* e) {
    const bool arrow = e->key() == Qt::Key_Up || e->key() == Qt::Key_Down;
    if (!arrow || e->isAutoRepeat()) {
        QWidget::keyReleaseEvent(e);
        return;
    }
    e->accept();
    if (iCount_ < 1 || !isEnable) return;
    const int32_t off = ScrollOffset();
    if (e->key() == Qt::Key_Up) {
        iSelected_ = iSelected_ <= 0 ? 0 : iSelected_ - 1;
        if (int64_t(kLineHeight) * iSelected_ <= off) ScrollBy(-kLineHeight);
    } else {
        iSelected_ = std::min(iSelected_ + 1, iCount_ - 1);
        if (int64_t(kLineHeight) * iSelected_ + kLineHeight >= int64_t(off) + iClipHeight_) ScrollBy(kLineHeight);
    }
    update();
    if (iSelected_ >= 0) sendAction();
}

void MyListTNQ::mousePressEvent(QMouseEvent* e) {
    // Taken so that the release comes here; the release selects.
    e->accept();
}

void MyListTNQ::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !isEnable) return;
    if (iCount_ <= 0) {
        iSelected_ = -1;
        update();
        return;
    }
    // The distance below the list area's top edge, from the top of the list
    // picture, in whole lines (truncated toward zero).
    const double d = e->position().y() - kLineHeight;
    const double below = std::clamp(std::trunc(double(ScrollOffset()) + d), double(INT32_MIN), double(INT32_MAX));
    const int32_t row = int32_t(below) / kLineHeight;
    if (row >= iCount_) return;  // under the last line: the selection stays
    iSelected_ = row;
    if (row >= 0) {
        update();
        sendAction();
    }
}
