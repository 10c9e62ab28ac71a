// The composite parameter control: a slider part, a value field, a stepper
// and a border, one float value inside a current range (and an optional
// allowed range the range dialog edits). It sends its action once per
// completed gesture.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include "dialog/ValueField.h"

#include <cstdint>
#include <vector>

class QLabel;
class MySliderTNQ;

// Seconds a gesture waits before its action is sent.
constexpr int kSliderActionDelayMs = 400;
constexpr int kStepperActionDelayMs = 500;

// The slider part: a float value between a lower and an upper limit, with
// tick marks above the bar; with tick-mark values only it stops at the ticks.
class MySliderSmallTNQ : public QSlider {
    Q_OBJECT
public:
    explicit MySliderSmallTNQ(MySliderTNQ* owner);

    uint8_t isScrolled = 0;     // mouse tracking is in progress
    int32_t timesIsBroken = 0;  // 1 when a second click arrived

    void setMinValue(double v);
    void setMaxValue(double v);
    double minValue() const { return min_; }
    double maxValue() const { return max_; }
    void setDoubleValue(double v);
    double doubleValue() const { return value_; }
    void setNumberOfTickMarks(int n);
    int numberOfTickMarks() const { return ticks_; }
    void setAllowsTickMarkValuesOnly(bool on);
    bool allowsTickMarkValuesOnly() const { return tickOnly_; }

    // The single-click timer: sends the part's action once more unless a
    // second click came.
    void CheckDoubleClick();
    // Pending single-click timers (OK commits them, Cancel drops them).
    bool HasPendingTimer() const;
    void DropPendingTimers();

    void rightMouseDown();

signals:
    void partChanged();  // the part's action (SliderChanged of the owner)

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void Resync();
    void PositionChanged(int pos);
    int Steps() const;

    MySliderTNQ* owner_;
    double min_ = 0, max_ = 100, value_ = 0;
    int ticks_ = 10;
    bool tickOnly_ = false;
    bool doubleClick_ = false;
    bool tracking_ = false;
    std::vector<QPointer<QTimer>> timers_;
};

// The stepper: up and down arrows that step a value by its increment inside
// its limits, repeating while held.
class MyStepperTNQ : public QWidget {
    Q_OBJECT
public:
    explicit MyStepperTNQ(MySliderTNQ* owner);

    uint8_t isScrolled = 0;

    void setMinValue(double v) { min_ = v; setDoubleValue(value_); }
    void setMaxValue(double v) { max_ = v; setDoubleValue(value_); }
    double minValue() const { return min_; }
    double maxValue() const { return max_; }
    void setIncrement(double v) { inc_ = v; }
    void setValueWraps(bool w) { wraps_ = w; }
    void setDoubleValue(double v);
    double doubleValue() const { return value_; }

    void rightMouseDown();

signals:
    void stepped();  // the stepper's action (StepperChanged of the owner)

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    QSize sizeHint() const override { return QSize(13, 22); }

private:
    void Step();

    MySliderTNQ* owner_;
    double min_ = 0, max_ = 100, inc_ = 1, value_ = 0;
    bool wraps_ = false;
    int direction_ = 0;  // +1 up, -1 down while held
    QTimer repeat_;
};

// The value field of the control: Return applies what was typed, Escape
// restores the shown value; ending the edit applies as well.
class MyTextFieldTNQ : public ValueFieldTNQ {
    Q_OBJECT
public:
    explicit MyTextFieldTNQ(QWidget* parent = nullptr);

    float iValue = 0;               // the number last parsed by Apply
    MySliderTNQ* iOwner = nullptr;  // not owned

    void setOwner(MySliderTNQ* owner) { iOwner = owner; }
    void setValue(float v) { iValue = v; }
    // Reads the text and hands a differing value to the owner; with
    // sendAction false the owner takes it without sending its action.
    void Apply(bool sendAction = true);

protected:
    void ApplyText() override { Apply(); }
    void RestoreText() override;
};

class MySliderTNQ : public QWidget {
    Q_OBJECT
public:
    explicit MySliderTNQ(QWidget* parent = nullptr);
    ~MySliderTNQ() override;

    void SetRange(float min, float max);
    void SetAllowedRange(float lo, float hi);
    void setDefaultValue(float v) { DefaultValue_ = v; }
    float DefaultValue() const { return DefaultValue_; }
    void SetLineType();
    void setIsInteger(uint8_t on) { isInteger_ = on; }
    uint8_t isInteger() const { return isInteger_; }
    void SetValue(float v);
    float Value() const { return Value_; }
    void Value(float v) { Value_ = v; }
    float ApplyValue(float v);
    QString StringValue(float v) const;
    void SetEnable(uint8_t on);

    void setTarget(QObject* target) { _target = target; }
    QObject* target() const { return _target; }
    void setAction(const char* selector) { _action = selector ? QByteArray(selector) : QByteArray(); }
    const char* action() const { return _action.isEmpty() ? nullptr : _action.constData(); }
    bool sendAction(const char* selector, QObject* target);
    bool sendAction();

    void rightMouseDown();
    void SetRedBorder(int32_t kind);
    void linkCaption(QLabel* caption) { iCaption = caption; }
    void Change(QObject*) {}
    bool textShouldEndEditing() const { return true; }

    float Max() const { return Max_; }
    void setMax(float v) { Max_ = v; }
    float Min() const { return Min_; }
    void setMin(float v) { Min_ = v; }
    bool iUseRange() const { return iUseRange_ != 0; }
    float iAllowedMin() const { return iAllowedMin_; }
    float iAllowedMax() const { return iAllowedMax_; }
    int8_t iType() const { return iType_; }

    MySliderSmallTNQ* iSlider = nullptr;
    MyTextFieldTNQ* iText = nullptr;
    MyStepperTNQ* iStepper = nullptr;
    QLabel* iCaption = nullptr;

    // A gesture whose action is still waiting (its timer has not fired, or
    // the field holds typed text): it takes effect now without the action.
    // True when the value changed.
    bool CommitPending();
    // Forgets waiting gestures; the value stays as last sent.
    void DropPending();
    bool HasPending() const;

public slots:
    void Reset(QObject* sender = nullptr);
    void SliderChanged();
    void StepperChanged();
    void TextFieldChanged();
    void CheckStepperTimer();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void LayOut();

    QPointer<QObject> _target;
    QByteArray _action;
    uint8_t isRecentlyClicked = 0;
    QPointer<QTimer> stepperTimer;
    int8_t iUseRange_ = 0;
    float iAllowedMin_ = 0, iAllowedMax_ = 0;
    int8_t iType_ = 0;
    uint8_t isInteger_ = 0;
    float Max_ = 100.0f, Min_ = 0.0f, Value_ = 0.0f, DefaultValue_ = 0.0f;
    QColor borderColor_{178, 178, 178};
};
