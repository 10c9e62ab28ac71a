// The range dialog of a slider control: the value, the current range and, for
// reference, the allowed range, each corrected into its limits with a beep.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include "dialog/ValueField.h"

#include <cstdint>

class QLabel;
class MyCheckBoxTNQ;
class RangeEditControllerTNQ;

// A number field of the range dialog: Return applies, Escape restores the
// value last applied.
class MyTextFieldRangeTNQ : public ValueFieldTNQ {
    Q_OBJECT
public:
    explicit MyTextFieldRangeTNQ(QWidget* parent = nullptr);

    float iValue = 0;
    QObject* iOwner = nullptr;  // not read
    uint8_t isInteger = 0;

    QString StringValue(float v) const;
    void Apply();

    void setTarget(QObject* t) { target_ = t; }
    void setAction(const char* selector) { action_ = selector; }

protected:
    void ApplyText() override { Apply(); }
    void RestoreText() override { setText(StringValue(iValue)); }

private:
    QPointer<QObject> target_;
    QByteArray action_;
};

// The range dialog's window; its delegate hears of the close box.
class MyRangeWindowTNQ : public QDialog {
    Q_OBJECT
public:
    explicit MyRangeWindowTNQ(RangeEditControllerTNQ* delegate, QWidget* parent = nullptr);
    void reject() override;  // close box
protected:
    void keyPressEvent(QKeyEvent* e) override;
private:
    RangeEditControllerTNQ* delegate_;
};

class RangeEditControllerTNQ : public QObject {
    Q_OBJECT
public:
    explicit RangeEditControllerTNQ(QWidget* parentWindow = nullptr);
    ~RangeEditControllerTNQ() override;

    MyRangeWindowTNQ* rangeWindow = nullptr;
    MyCheckBoxTNQ* iOKBtn = nullptr;
    MyCheckBoxTNQ* iCancelBtn = nullptr;
    QLabel* iValueL = nullptr;
    QLabel* iCurRangeL = nullptr;
    QLabel* iValTypeL = nullptr;
    QLabel* iAllowedRangeL = nullptr;
    MyTextFieldRangeTNQ* iValueE = nullptr;
    MyTextFieldRangeTNQ* iCurMinE = nullptr;
    MyTextFieldRangeTNQ* iCurMaxE = nullptr;

    float CurMax = 0, CurMin = 0, CurValue = 0, AllowedMin = 0, AllowedMax = 0;
    uint8_t isInteger = 0;

    void setIsInteger(uint8_t v) { isInteger = v; }
    void setCurValue(float v) { CurValue = v; }
    void setCurMin(float v) { CurMin = v; }
    void setCurMax(float v) { CurMax = v; }
    void setAllowedMin(float v) { AllowedMin = v; }
    void setAllowedMax(float v) { AllowedMax = v; }

    void awakeFromNib();
    // 1 OK, 0 cancelled or not shown. A run is modal: the main dialog takes
    // no click and no key while it lasts. Asked again while it runs (no
    // person can, the main dialog being blocked), it answers 0 at once.
    int32_t showWindow();
    bool running() const { return running_; }
    // Ends the modal run with `code`; the first end counts, a later OK or
    // Cancel changes nothing. Nothing happens while no run is going on.
    void EndRun(int code);
    void SetControllers();
    void windowWillClose();

public slots:
    void iValueEChanged(QObject* sender);
    void iCurMinEChanged(QObject* sender);
    void iCurMaxEChanged(QObject* sender);
    void OKPress(QObject* sender);
    void CancelPress(QObject* sender);

private:
    void Corrected(MyTextFieldRangeTNQ* field, float v);

    bool running_ = false;
    bool runEnded_ = false;
};

// The controller in use: the last one made.
extern RangeEditControllerTNQ* rangeEditController;

// Runs the range dialog for one control. A nonzero result writes the edited
// value and range back into the references and is returned.
int32_t ShowRangeDlg(int32_t isInteger, float& value, float& curMin, float& curMax, float allowedMin,
                     float allowedMax);
