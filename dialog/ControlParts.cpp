// Parts shared by the picker, the dial and the further controls.
#include "dialog/ControlParts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "dialog/App.h"

// Small services that several controls share: sending a named action to a target, delaying a
// commit, exchanging a value with a companion object, formatting numbers and drawing borders. The
// stepper turns its stepped signal into an action through SendActionFrom, and the bordered field
// paints itself first and then strokes its border on top. Without a selector nothing is sent and
// the result is false.
bool TNQAction::SendActionFrom(QObject* sender, const char* selector, QObject* target) const {
    if (!selector) return false;
    return TNQSendAction(selector, target, sender);
}

// Each call discards the pending timer and starts a full wait, so a burst of changes calls fire
// once, ms after the last of them.
void RestartCommitTimer(QObject* owner, QPointer<QTimer>& slot, int ms, std::function<void()> fire) {
    if (slot) {
        slot->stop();
        // deleteLater and not delete, since this may run from inside that timer's own timeout.
        slot->deleteLater();
    }
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    // With owner as the context object the connection ends when owner is destroyed, so fire is not
    // called for a dead control.
    QObject::connect(timer, &QTimer::timeout, owner, [timer, fire = std::move(fire)] {
        timer->deleteLater();
        fire();
    });
    slot = timer;
    timer->start();
}

// The value travels as a Qt property, so the companion's class need not be known. A missing
// companion or property reads as 0.
float CompanionFloatValue(const QObject* companion) {
    if (!companion) return 0.0f;
    return companion->property("floatValue").toFloat();
}

void SetCompanionFloatValue(QObject* companion, float v) {
    if (companion) companion->setProperty("floatValue", QVariant::fromValue(v));
}

QString FormatValue2(float v) {
    QString s = FormatFloat2(v);
    // A small negative value such as -0.004 can round to a zero that still carries its sign.
    if (s == QLatin1String("-0.00")) s = QStringLiteral("0.00");
    return s;
}

void StrokeCustomBorder(QPainter& p, const QRect& r, int32_t border) {
    if (border == 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(border == 2 ? QColor(0, 0, 255) : QColor(255, 0, 0), 1.0));
    // With a one-pixel pen drawRect covers one column and row more than the rectangle's size, so
    // it is shrunk by one to stay inside.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.restore();
}

void DrawBorderBox(QPainter& p, const QRect& r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QColor(150, 150, 150));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(QColor(250, 250, 250));
    p.drawLine(r.left() + 1, r.top() + 1, r.right() - 1, r.top() + 1);
    p.drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom() - 1);
    p.restore();
}

void KeptToolTip::Allow(QWidget* w, bool on) {
    if (!w) return;
    if (!on) {
        text = w->toolTip();
        // Raised only when there was a text to keep, so allowing tips later does not overwrite one
        // with an empty string.
        kept = !text.isEmpty();
        w->setToolTip(QString());
    } else if (kept) {
        w->setToolTip(text);
    }
}

ActionStepperTNQ::ActionStepperTNQ(QWidget* parent) : MyStepperTNQ(nullptr) {
    setParent(parent);
    connect(this, &MyStepperTNQ::stepped, this, [this] { SendActionFrom(this); });
}

void ActionStepperTNQ::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier)) {
        // A Control-click is passed on as a plain left click: same position and buttons, with only
        // the Control modifier removed.
        QMouseEvent plain(e->type(), e->position(), e->scenePosition(), e->globalPosition(), e->button(),
                          e->buttons(), e->modifiers() & ~Qt::ControlModifier);
        MyStepperTNQ::mousePressEvent(&plain);
        return;
    }
    MyStepperTNQ::mousePressEvent(e);
}

void BorderedFieldTNQ::setCustomBorder(int32_t border) {
    customBorder_ = border;
    update();
}

void BorderedFieldTNQ::paintEvent(QPaintEvent* e) {
    // The base class paints first, so the border lies over the field; its painter must also have
    // ended before another opens on this widget.
    ValueFieldTNQ::paintEvent(e);
    if (customBorder_ == 0) return;
    QPainter p(this);
    StrokeCustomBorder(p, rect(), customBorder_);
}
