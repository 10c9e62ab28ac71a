// Parts shared by the picker, the dial and the further controls.
#include "dialog/ControlParts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariant>
#include <QWidget>

#include "dialog/App.h"

float CompanionFloatValue(const QObject* companion) {
    if (!companion) return 0.0f;
    return companion->property("floatValue").toFloat();
}

void SetCompanionFloatValue(QObject* companion, float v) {
    if (companion) companion->setProperty("floatValue", QVariant::fromValue(v));
}

QString FormatValue2(float v) {
    QString s = FormatFloat2(v);
    if (s == QLatin1String("-0.00")) s = QStringLiteral("0.00");
    return s;
}

void StrokeCustomBorder(QPainter& p, const QRect& r, int32_t border) {
    if (border == 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(border == 2 ? QColor(0, 0, 255) : QColor(255, 0, 0), 1.0));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.restore();
}

void KeptToolTip::Allow(QWidget* w, bool on) {
    if (!w) return;
    if (!on) {
        text = w->toolTip();
        kept = !text.isEmpty();
        w->setToolTip(QString());
    } else if (kept) {
        w->setToolTip(text);
    }
}

ActionStepperTNQ::ActionStepperTNQ(QWidget* parent) : MyStepperTNQ(nullptr) {
    setParent(parent);
    connect(this, &MyStepperTNQ::stepped, this, [this] {
        if (!action_.isEmpty()) TNQSendAction(action_.constData(), target_, this);
    });
}

void ActionStepperTNQ::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier)) {
        QMouseEvent plain(e->type(), e->position(), e->scenePosition(), e->globalPosition(), e->button(),
                          e->buttons(), e->modifiers() & ~Qt::ControlModifier);
        MyStepperTNQ::mousePressEvent(&plain);
        return;
    }
    MyStepperTNQ::mousePressEvent(e);
}
