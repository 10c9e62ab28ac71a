// The range dialog of the slider control.
#include "dialog/RangeDialog.h"

#include <QKeyEvent>
#include <QLabel>

#include <iterator>

#include "dialog/Alerts.h"
#include "dialog/App.h"
#include "dialog/ImgButton.h"
#include "settings/Paths.h"
#include "ui_TonquilRange.h"

RangeEditControllerTNQ* rangeEditController = nullptr;

// ---------------------------------------------------------------- field

MyTextFieldRangeTNQ::MyTextFieldRangeTNQ(QWidget* parent) : ValueFieldTNQ(parent) {}

QString MyTextFieldRangeTNQ::StringValue(float v) const { return isInteger == 1 ? FormatInt(v) : FormatFloat2(v); }

void MyTextFieldRangeTNQ::Apply() {
    float v = 0;
    if (!TakeNumber(&v)) return;
    iValue = v;
    setText(StringValue(iValue));
    if (!action_.isEmpty()) TNQSendAction(action_.constData(), target_, this);
}

// ---------------------------------------------------------------- window

MyRangeWindowTNQ::MyRangeWindowTNQ(RangeEditControllerTNQ* delegate, QWidget* parent)
    : QDialog(parent), delegate_(delegate) {
    // The window is brought to the front before its run starts, and a
    // window already shown would not become modal when the run starts.
    setWindowModality(Qt::ApplicationModal);
}

void MyRangeWindowTNQ::reject() {
    if (delegate_) delegate_->windowWillClose();
}

void MyRangeWindowTNQ::keyPressEvent(QKeyEvent* e) {
    // A field being edited keeps Return and Escape for its edit; otherwise
    // Return is OK and Escape is Cancel, whatever has the focus. A held key
    // presses once.
    if (IsFieldKey(e)) {
        e->accept();
        if (e->isAutoRepeat() || !delegate_ || FieldBeingEditedIn(this)) return;
        if (e->key() == Qt::Key_Escape)
            delegate_->CancelPress(delegate_->iCancelBtn);
        else
            delegate_->OKPress(delegate_->iOKBtn);
        return;
    }
    QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------- controller

RangeEditControllerTNQ::RangeEditControllerTNQ(QWidget* parentWindow) {
    rangeEditController = this;
    rangeWindow = new MyRangeWindowTNQ(this, parentWindow);
    Ui::TonquilRange ui;
    ui.setupUi(rangeWindow);
    iOKBtn = ui.iOKBtn;
    iCancelBtn = ui.iCancelBtn;
    iValueL = ui.iValueL;
    iCurRangeL = ui.iCurRangeL;
    iValTypeL = ui.iValTypeL;
    iAllowedRangeL = ui.iAllowedRangeL;
    iValueE = ui.iValueE;
    iCurMinE = ui.iCurMinE;
    iCurMaxE = ui.iCurMaxE;
    // The connections of the form.
    iValueE->setTarget(this);
    iValueE->setAction("iValueEChanged");
    iCurMinE->setTarget(this);
    iCurMinE->setAction("iCurMinEChanged");
    iCurMaxE->setTarget(this);
    iCurMaxE->setAction("iCurMaxEChanged");
    iOKBtn->setTarget(this);
    iOKBtn->setAction("OKPress");
    iCancelBtn->setTarget(this);
    iCancelBtn->setAction("CancelPress");
    // Tab goes through the fields, then the buttons (Space presses them); a
    // click gives a button no focus, so Cancel can see the edit it ends.
    for (MyCheckBoxTNQ* b : {iCancelBtn, iOKBtn}) b->setFocusPolicy(Qt::TabFocus);
    QWidget* tabOrder[] = {iValueE, iCurMinE, iCurMaxE, iCancelBtn, iOKBtn};
    for (size_t i = 1; i < std::size(tabOrder); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    awakeFromNib();
}

RangeEditControllerTNQ::~RangeEditControllerTNQ() {
    if (rangeEditController == this) rangeEditController = nullptr;
    // The window may belong to a parent that is already gone.
    if (rangeWindow && !rangeWindow->parent()) delete rangeWindow;
}

void RangeEditControllerTNQ::awakeFromNib() {
    iOKBtn->setMyCaption(QStringLiteral("OK"));
    iCancelBtn->setMyCaption(QStringLiteral("Cancel"));
}

int32_t RangeEditControllerTNQ::showWindow() {
    // One run at a time: a second one would end the first one's window.
    if (running_) return 0;
    if (rangeWindow) {
        rangeWindow->show();
        rangeWindow->raise();
        rangeWindow->activateWindow();
    }
    if (!widgetBundle) {
        DebugAlert("Error get Bundle with Identifier");
        // No modal run follows: the window does not stay behind on its own.
        if (rangeWindow) rangeWindow->hide();
        return 0;
    }
    SetControllers();
    if (!rangeWindow) return 0;
    // Nobody is editing when the dialog opens.
    if (QWidget* fw = rangeWindow->focusWidget()) fw->clearFocus();
    rangeWindow->setFocus();
    running_ = true;
    runEnded_ = false;
    const int r = rangeWindow->exec();
    running_ = false;
    rangeWindow->hide();
    return r;
}

void RangeEditControllerTNQ::EndRun(int code) {
    if (!running_ || runEnded_ || !rangeWindow) return;
    runEnded_ = true;
    rangeWindow->done(code);
}

void RangeEditControllerTNQ::SetControllers() {
    if (isInteger) {
        iValTypeL->setText(QStringLiteral("Integer"));
        iValueL->setText(FormatInt(CurValue));
        iCurRangeL->setText(FormatInt(CurMin) + ".." + FormatInt(CurMax));
        iAllowedRangeL->setText(FormatInt(AllowedMin) + ".." + FormatInt(AllowedMax));
    } else {
        iValTypeL->setText(QStringLiteral("Float"));
        iValueL->setText(FormatFloat2(CurValue));
        iCurRangeL->setText(FormatFloat2(CurMin) + ".." + FormatFloat2(CurMax));
        iAllowedRangeL->setText(FormatFloat2(AllowedMin) + ".." + FormatFloat2(AllowedMax));
    }
    const float values[3] = {CurValue, CurMin, CurMax};
    MyTextFieldRangeTNQ* fields[3] = {iValueE, iCurMinE, iCurMaxE};
    for (int i = 0; i < 3; ++i) {
        fields[i]->isInteger = isInteger;
        fields[i]->iValue = values[i];
        fields[i]->setText(fields[i]->StringValue(values[i]));
    }
}

void RangeEditControllerTNQ::Corrected(MyTextFieldRangeTNQ* field, float v) {
    field->iValue = v;
    field->setText(field->StringValue(v));
    TNQBeep();
}

void RangeEditControllerTNQ::iValueEChanged(QObject*) {
    const float v = iValueE->iValue;
    if (v < CurMin) {
        Corrected(iValueE, CurMin);
        CurValue = CurMin;
    } else if (v > CurMax) {
        Corrected(iValueE, CurMax);
        CurValue = CurMax;
    } else {
        CurValue = v;
    }
}

void RangeEditControllerTNQ::iCurMinEChanged(QObject*) {
    const float m = iCurMinE->iValue;
    if (m >= CurMax) {
        CurMin = CurMax - 1;
        Corrected(iCurMinE, CurMin);
    } else if (m < AllowedMin) {
        CurMin = AllowedMin;
        Corrected(iCurMinE, CurMin);
    } else if (m >= AllowedMax) {
        CurMin = AllowedMax - 1;
        Corrected(iCurMinE, CurMin);
    } else {
        CurMin = m;
    }
}

void RangeEditControllerTNQ::iCurMaxEChanged(QObject*) {
    const float M = iCurMaxE->iValue;
    if (M <= CurMin) {
        CurMax = CurMin + 1;
        Corrected(iCurMaxE, CurMax);
    } else if (M > AllowedMax) {
        CurMax = AllowedMax;
        Corrected(iCurMaxE, CurMax);
    } else if (M <= AllowedMin) {
        CurMax = AllowedMin + 1;
        Corrected(iCurMaxE, CurMax);
    } else {
        CurMax = M;
    }
}

void RangeEditControllerTNQ::OKPress(QObject*) {
    iValueE->Apply();
    iCurMaxE->Apply();
    iCurMinE->Apply();
    EndRun(1);
}

void RangeEditControllerTNQ::CancelPress(QObject* sender) {
    auto* w = qobject_cast<QWidget*>(sender);
    if (QWidget* field = FieldBeingEditedIn(w ? w->window() : nullptr)) {
        // A field is being edited: the edit is dropped and the dialog stays.
        AbandonEdit(field);
        return;
    }
    EndRun(0);
}

void RangeEditControllerTNQ::windowWillClose() { CancelPress(nullptr); }

int32_t ShowRangeDlg(int32_t isInteger, float& value, float& curMin, float& curMax, float allowedMin,
                     float allowedMax) {
    if (!rangeEditController) new RangeEditControllerTNQ();
    RangeEditControllerTNQ* c = rangeEditController;
    // A run going on keeps the values it edits.
    if (c->running()) return 0;
    c->setIsInteger(uint8_t(isInteger & 0xFF));
    c->setCurValue(value);
    c->setCurMin(curMin);
    c->setCurMax(curMax);
    c->setAllowedMin(allowedMin);
    c->setAllowedMax(allowedMax);
    const int32_t r = c->showWindow();
    if (r != 0) {
        value = c->CurValue;
        curMin = c->CurMin;
        curMax = c->CurMax;
    }
    return r;
}
