// Parts the picker, the dial and the further controls share: companion
// controls that mirror a value, a stepper that sends its action to a target,
// the coloured border of their value fields, kept tool tips and the
// two-decimal text of a value.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <cstdint>

#include "dialog/Slider.h"
#include "dialog/ValueField.h"

#include <functional>

class QPainter;
class QRect;
class QTimer;
class QWidget;

// A control's action: the receiver (followed, not owned; it may go away)
// and the selector, sent with the control as sender.
class TNQAction {
public:
    void setTarget(QObject* t) { target_ = t; }
    QObject* target() const { return target_; }
    void setAction(const char* selector) { action_ = selector ? QByteArray(selector) : QByteArray(); }
    const char* action() const { return action_.isEmpty() ? nullptr : action_.constData(); }
    // False without a selector, a target or such a slot.
    bool SendActionFrom(QObject* sender, const char* selector, QObject* target) const;
    bool SendActionFrom(QObject* sender) const { return SendActionFrom(sender, action(), target_); }

private:
    QPointer<QObject> target_;
    QByteArray action_;
};

// (Re)starts a control's one-shot commit timer: a pending one is dropped,
// and `fire` runs once `ms` after the last start unless `owner` is gone.
void RestartCommitTimer(QObject* owner, QPointer<QTimer>& slot, int ms, std::function<void()> fire);

// A companion control: any object that holds a float through the property
// "floatValue" (a plain object keeps it as a dynamic property). A null
// companion reads as 0 and takes nothing.
float CompanionFloatValue(const QObject* companion);
void SetCompanionFloatValue(QObject* companion, float v);

// "%0.2f" of v; a value that rounds to zero is written "0.00", never "-0.00".
QString FormatValue2(float v);

// The coloured border of a value field: 0 none, 2 blue, any other value red;
// a 1-point outline of `r`.
void StrokeCustomBorder(QPainter& p, const QRect& r, int32_t border);

// The bezel border box of the picker and the dial, along the edge of `r`.
void DrawBorderBox(QPainter& p, const QRect& r);

// A widget's tool tip switched off (kept aside) and on again.
struct KeptToolTip {
    QString text;
    bool kept = false;
    void Allow(QWidget* w, bool on);
};

// A stepper that sends its action to its target with itself as sender: at
// every step while held (isScrolled 1) and once more when released
// (isScrolled 0). A Control-click steps like a plain click.
class ActionStepperTNQ : public MyStepperTNQ, public TNQAction {
    Q_OBJECT
public:
    explicit ActionStepperTNQ(QWidget* parent = nullptr);

    bool acceptsFirstResponder() const { return false; }
    float floatValue() const { return float(doubleValue()); }
    void setFloatValue(float v) { setDoubleValue(v); }

protected:
    void mousePressEvent(QMouseEvent* e) override;
};

// A value field with the optional coloured border (0 none, 2 blue, else red).
class BorderedFieldTNQ : public ValueFieldTNQ {
public:
    using ValueFieldTNQ::ValueFieldTNQ;
    void setCustomBorder(int32_t border);
    int32_t customBorder() const { return customBorder_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int32_t customBorder_ = 0;
};
