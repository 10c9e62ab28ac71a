// The main dialog: set-up of the controls, the opening sequence, the modal
// run, the parameter change, OK and Cancel, zoom, resize and clean-up.
#include "dialog/MainDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <thread>

#include "dialog/About.h"
#include "dialog/AboutDialog.h"
#include "dialog/AboutHooks.h"
#include "dialog/Alerts.h"
#include "dialog/App.h"
#include "dialog/Blick.h"
#include "dialog/Bridge.h"
#include "dialog/ImgButton.h"
#include "dialog/Preview.h"
#include "dialog/RangeDialog.h"
#include "dialog/Slider.h"
#include "engine/Parameters.h"
#include "host/Driver.h"
#include "host/Plugin.h"
#include "platform/Files.h"
#include "settings/Paths.h"
#include "settings/update/Update.h"
#include "ui_Tonquil.h"

// Builds the modal dialog and runs it from opening to clean-up. ShowDialogMain makes a controller,
// which creates the window, wires the controls and, in showWindow, prepares both previews and
// blocks in exec until OK or Cancel ends the run. A new zoom or size follows one path: stop the
// running pass with DoBreak, change the shared state (ScaleF, AddScale, the request), start a new
// pass, then rebuild the bitmaps. dialogMainControl lets the free functions at the end find the
// open dialog, and runEnded_ turns late events away once the run is over.
std::atomic<dialogmainTNQ*> dialogMainControl{nullptr};
// This pointer and the two below borrow widgets of the form. InitControllers fills them and
// showWindow sets them back to null after the run, because the widgets die with the window.
QProgressBar* _hProgress = nullptr;
QLabel* _hProgressL = nullptr;
QWidget* _CircularProgress = nullptr;
// While this is not 0, SetProgress draws nothing. showWindow raises it for the opening sequence,
// so the first passes do not move the bar.
uint8_t _DontDrawProgress = 0;
// Optional hook, called with the controller after the window is shown and just before exec blocks.
std::function<void(dialogmainTNQ*)> dialogmainTNQ::onModalRunStarts;

namespace {

// Diagnostic lines go to the system log, never to a user's terminal.
void Log(const char* line) { SystemLogLine(line); }

// The cover laid over a preview until its first result.
void MakeCover(QWidget* cover, double alpha) {
    if (!cover) return;
    cover->setAttribute(Qt::WA_StyledBackground, true);
    // Clicks and drags go through the cover to the preview beneath it.
    cover->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    const QColor c = cover->palette().color(QPalette::Window);
    // The colour is the window's own, so the cover looks like a veil. An alpha of 0.5 gives
    // int(127.5) = 127 on the 0 to 255 scale.
    cover->setStyleSheet(QStringLiteral("background-color: rgba(%1, %2, %3, %4);")
                             .arg(c.red())
                             .arg(c.green())
                             .arg(c.blue())
                             .arg(int(alpha * 255)));
    cover->raise();
}

}  // namespace

// ---------------------------------------------------------------- thread

void MyThreadTNQ::Detach() {
    std::thread t(&MyThreadTNQ::aEmptyThread, nullptr);
    // Destroying a std::thread that is still joinable ends the program, so the thread is let go
    // before t leaves scope.
    t.detach();
}

// ---------------------------------------------------------------- window

MyMainWindowTNQ::MyMainWindowTNQ(dialogmainTNQ* delegate) : QDialog(nullptr), delegate_(delegate) {
    // The window is shown before its run starts, and a window already shown
    // would not become modal when the run starts.
    setWindowModality(Qt::ApplicationModal);
    // The window takes no focus of its own, and a click gives none of its
    // parts but a value field the focus; a click on them ends a value field's
    // edit through the filter below.
    setFocusPolicy(Qt::NoFocus);
    // The filter sits on the application because a click goes to the child widget it hits, and the
    // window itself would not see it.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    // resizeEvent restarts this timer with each new size, so it fires once no resize has come for
    // kLiveResizeEndMs. That is how the end of a drag on the window's edge is recognised.
    liveResizeEnd_.setSingleShot(true);
    liveResizeEnd_.setInterval(kLiveResizeEndMs);
    connect(&liveResizeEnd_, &QTimer::timeout, this, [this] {
        inLiveResize_ = false;
        if (delegate_) delegate_->windowDidEndLiveResize();
    });
}

QWidget* MyMainWindowTNQ::FieldBeingEdited() const { return FieldBeingEditedIn(const_cast<MyMainWindowTNQ*>(this)); }

// A key pressed with Control counts as handled even when keyUp has no case for it, so
// keyPressEvent passes none of them on.
bool MyMainWindowTNQ::performKeyEquivalent(QKeyEvent* e) {
    if (!(e->modifiers() & Qt::ControlModifier)) return false;
    keyUp(e);
    return true;
}

// Plus and Minus obey the enabled state of their buttons, which marks the ends of the zoom range.
// Fit and one to one have no such limit and run each time.
void MyMainWindowTNQ::keyUp(QKeyEvent* e) {
    if (!(e->modifiers() & Qt::ControlModifier) || !delegate_) return;
    dialogmainTNQ* d = dialogMainControl.load();
    if (!d) return;
    switch (e->key()) {
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            if (d->iPlusBtn && d->iPlusBtn->isEnabled()) d->PlusPressed(this);
            break;
        case Qt::Key_Minus:
            if (d->iMinusBtn && d->iMinusBtn->isEnabled()) d->MinusPressed(this);
            break;
        case Qt::Key_0:
            d->FitPressed(this);
            break;
        case Qt::Key_1:
            d->NoZoomPressed(this);
            break;
        default:
            break;
    }
}

// Accepting the ShortcutOverride tells Qt to deliver the key as an ordinary key press instead of
// matching it against shortcuts. The zoom keys then arrive in keyPressEvent.
bool MyMainWindowTNQ::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->modifiers() & Qt::ControlModifier) {
            switch (k->key()) {
                case Qt::Key_Equal:
                case Qt::Key_Plus:
                case Qt::Key_Minus:
                case Qt::Key_0:
                case Qt::Key_1:
                    e->accept();
                    return true;
                default:
                    break;
            }
        }
    }
    return QDialog::event(e);
}

// Watches mouse presses to end the edit of a value field. It returns false on each path, so the
// clicked widget still gets its press.
bool MyMainWindowTNQ::eventFilter(QObject* watched, QEvent* e) {
    const QEvent::Type t = e->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // The filter sees the whole application; widgets of other windows, such as a nested dialog,
    // are left alone.
    if (!w || w->window() != this) return false;
    QWidget* field = FieldBeingEdited();
    if (!field || w == field || field->isAncestorOf(w)) return false;
    if (delegate_) {
        // OK and Cancel must find the field still being edited: cancelPressed abandons just the
        // edit in that case, and taking the focus here would end the edit before it could look.
        for (QWidget* own : {static_cast<QWidget*>(delegate_->iOKBtn), static_cast<QWidget*>(delegate_->iCancelBtn)})
            if (own && (w == own || own->isAncestorOf(w))) return false;
    }
    // The window takes the focus: the field applies its text as it does
    // when it is left, and the window's keys work again.
    setFocus(Qt::MouseFocusReason);
    return false;
}

void MyMainWindowTNQ::keyPressEvent(QKeyEvent* e) {
    // The Control keys come first, so the zoom works even while a value field is being edited.
    if (performKeyEquivalent(e)) {
        e->accept();
        return;
    }
    // Whatever has the focus (the window, a button, the check box), Return
    // is OK and Escape is Cancel; a value field keeps them for its edit. A
    // held key presses once.
    if (delegate_ && !FieldBeingEdited()) {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            e->accept();
            if (!e->isAutoRepeat()) delegate_->okPressed(delegate_->iOKBtn);
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            e->accept();
            if (!e->isAutoRepeat()) delegate_->cancelPressed(delegate_->iCancelBtn);
            return;
        }
    }
    // Not QDialog's own: Return and Escape have been dealt with above.
    QWidget::keyPressEvent(e);
}

void MyMainWindowTNQ::keyReleaseEvent(QKeyEvent* e) {
    // Once per press: a held key's repeats come up too.
    if (e->key() == Qt::Key_F1 && !e->isAutoRepeat()) ShowHelp(777);
    QDialog::keyReleaseEvent(e);
}

void MyMainWindowTNQ::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    if (!delegate_) return;
    // The first layout of a window has no valid old size and a hidden window is not being dragged,
    // so neither starts a live resize.
    if (isVisible() && e->oldSize().isValid() && e->oldSize() != e->size()) {
        if (!inLiveResize_) {
            inLiveResize_ = true;
            // This runs before windowDidResize below, which reads iLiveResized: the first step of
            // a drag is then already treated as live and starts no recompute.
            delegate_->windowWillStartLiveResize();
        }
        liveResizeEnd_.start();
    }
    delegate_->windowDidResize();
}

// QDialog's own reject would close the window at once. Going through the controller stops the pass
// and the sliders' pending actions first.
void MyMainWindowTNQ::reject() {
    if (delegate_) delegate_->windowWillClose();
}

void MyMainWindowTNQ::closeEvent(QCloseEvent* e) {
    // A pending timer would otherwise report the end of a resize for a window that is closing.
    liveResizeEnd_.stop();
    // When the run has ended through done, the window is already hidden, so the close does not
    // cancel a second time.
    if (isVisible() && delegate_) delegate_->windowWillClose();
    e->accept();
}

// ---------------------------------------------------------------- controller

dialogmainTNQ::dialogmainTNQ() {
    // While this is 0, windowDidResize and windowDidEndLiveResize place controls but start no
    // recompute, as the previews are not ready.
    iControlsAreInitialized = 0;
    // From here on the free functions at the end of the file act on this object, even while the
    // form is still being built.
    dialogMainControl = this;
    if (!pluginBundle) pluginBundle = BundleGetWithIdentifier(kTonquilBundleIdentifier);

    // The form: the window and its outlets.
    dialogMainWindow = new MyMainWindowTNQ(this);
    // This object lives just as long as the constructor, so the widget pointers are copied into
    // members. The widgets themselves stay with the window.
    Ui::Tonquil ui;
    ui.setupUi(dialogMainWindow);
    previewDisableView = ui.previewDisableView;
    previewDisableView1 = ui.previewDisableView1;
    circularProgressor = ui.circularProgressor;
    iProgressL = ui.iProgressL;
    iCancelBtn = ui.iCancelBtn;
    iOKBtn = ui.iOKBtn;
    iPreview = ui.iPreview;
    iPreview1 = ui.iPreview1;
    iProgress = ui.iProgress;
    iPlusBtn = ui.iPlusBtn;
    iMinusBtn = ui.iMinusBtn;
    iScaleLabel = ui.iScaleLabel;
    iAboutBtn = ui.iAboutBtn;
    iHelpBtn = ui.iHelpBtn;
    iQXBtn = ui.iQXBtn;
    iTest1 = ui.iTest1;
    iNLayer = ui.iNLayer;
    iValue = ui.iValue;
    iAlpha = ui.iAlpha;
    iSaturation = ui.iSaturation;
    iBrightness = ui.iBrightness;
    iFitBtn = ui.iFitBtn;
    iNoZoomBtn = ui.iNoZoomBtn;
    iNLayer->linkCaption(ui.iNLayerCaption);
    iValue->linkCaption(ui.iValueCaption);
    iAlpha->linkCaption(ui.iAlphaCaption);
    iSaturation->linkCaption(ui.iSaturationCaption);
    iBrightness->linkCaption(ui.iBrightnessCaption);

    // The form's connections.
    connect(iOKBtn, &QPushButton::clicked, this, [this] { okPressed(iOKBtn); });
    // The button is passed as the sender because cancelPressed uses its window to look for a field
    // being edited.
    connect(iCancelBtn, &QPushButton::clicked, this, [this] { cancelPressed(iCancelBtn); });
    connect(iPlusBtn, &QPushButton::clicked, this, [this] { PlusPressed(iPlusBtn); });
    connect(iMinusBtn, &QPushButton::clicked, this, [this] { MinusPressed(iMinusBtn); });
    connect(iFitBtn, &QPushButton::clicked, this, [this] { FitPressed(iFitBtn); });
    connect(iNoZoomBtn, &QPushButton::clicked, this, [this] { NoZoomPressed(iNoZoomBtn); });
    iTest1->setTarget(this);
    iTest1->setAction("fillAlphaPressed");
    // Tab goes down the controls, the value fields first, then along the
    // buttons below the preview; a click gives none of the buttons the focus
    // (a click on OK or Cancel while a field is edited deals with the edit).
    iTest1->setFocusPolicy(Qt::TabFocus);
    QWidget* tabOrder[] = {iNLayer->iText, iValue->iText, iAlpha->iText, iSaturation->iText, iBrightness->iText,
                           iTest1,         iFitBtn,       iNoZoomBtn,    iCancelBtn,          iMinusBtn,
                           iPlusBtn,       iOKBtn};
    // Qt chains two widgets per call, so the pairs must be linked from first to last, each one
    // starting where the previous one ended.
    for (size_t i = 1; i < std::size(tabOrder); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // The range dialog of the same form.
    rangeController_ = new RangeEditControllerTNQ(dialogMainWindow);
    // The form's About controller: a new one with every opening, whose
    // captions follow the update flags of this moment.
    LoadAboutController();

    // The form's size must be stored before RememberAnchors, which measures distances from its
    // right and bottom edges.
    designSize_ = dialogMainWindow->size();
    RememberAnchors();
    awakeFromNib();
}

dialogmainTNQ::~dialogmainTNQ() {
    // The pointer is cleared just when it still names this object, so a controller created later
    // would keep its place.
    if (dialogMainControl.load() == this) dialogMainControl = nullptr;
    // The range controller was built on the window, so it goes first.
    delete rangeController_;
    delete dialogMainWindow;
}

void dialogmainTNQ::awakeFromNib() {
    // InitControllers shows the scale as soon as ScaleF is above 0; with 1 the label starts at
    // 100%.
    ScaleF = 1.0f;
    MyThreadTNQ::Detach();
    InitControllers();
}

void dialogmainTNQ::InitControllers() {
    // A form without the plus button is taken as having no controls to set up.
    if (!iPlusBtn) return;
    _hProgress = iProgress;
    _hProgressL = iProgressL;
    _CircularProgress = circularProgressor;
    // The light-direction picker's picture, for any picker a form may hold.
    MyBlickTNQ::InitPicture(pluginBundle);
    if (ScaleF > 0) ShowScale();

    // About, Help and cross-promotion buttons.
    if (iAboutBtn) {
        iAboutBtn->setType(2);
        HideShowNewVersion();
        iAboutBtn->setEnabled(true);
        iAboutBtn->setTarget(this);
        iAboutBtn->setAction("AboutPressed");
        iAboutBtn->setActionEnter("AboutEnter", "AboutExit");
    }
    if (iHelpBtn) {
        // About and the cross-promotion button are lined up with Help's row here, so without a
        // Help button they stay where the form put them.
        if (iAboutBtn) iAboutBtn->move(106, iHelpBtn->y());
        if (iQXBtn) iQXBtn->setGeometry(iQXBtn->x(), iHelpBtn->y() - 1, iQXBtn->width(), 17);
        iHelpBtn->setType(2);
        iHelpBtn->SetImages(pluginBundle, "help_passive", "help_active", "help_passive", nullptr);
        iHelpBtn->setEnabled(true);
        iHelpBtn->setTarget(this);
        iHelpBtn->setAction("HelpPressed");
    }
    if (iQXBtn) {
        iQXBtn->setType(2);
        iQXBtn->SetImages(pluginBundle, "QX_passive", "QX_active", "QX_passive", nullptr);
        iQXBtn->setEnabled(true);
        iQXBtn->setTarget(this);
        iQXBtn->setAction("QXPressed");
    }
    // The buttons have just been moved, so the anchors taken in the constructor are replaced.
    // Otherwise the first resize would put them back at the form's places.
    RememberAnchors();
}

void dialogmainTNQ::HideShowNewVersion() { HideShowNewVersionHook(this); }

// Prepares the previews and sliders, blocks in the modal run and returns the code given to done: 1
// after OK, 0 after Cancel. The clean-up below exec releases the engine and the buffers, so a
// caller can rely on no pass running afterwards.
int dialogmainTNQ::showWindow() {
    iLiveResized = 0;
    if (!dialogMainWindow) {
        DebugAlert("Cannot load dialog from Xib");
        return 0;
    }
    dialogMainWindow->setMouseTracking(true);
    LayersInit();
    _DontDrawProgress = 1;
    _SOURCECMYKMODE = (gFilterRecord && (gFilterRecord->imageMode == plugInModeCMYKColor || gFilterRecord->imageMode == plugInModeCMYK64)) ? 1 : 0;
    // -1 asks SetupFilterRecordForProxy to replace it by scaleFactor - 1, which gives ScaleF 1.
    // The dialog therefore opens at one to one, whatever the fit factor is.
    AddScale = -1.0f;
    ScaleF = 1.0f;
    InitializeUnderlied();
    CreateWholePixtureForPreview1();
    if (iPreview) {
        if (iPreview1) {
            iPreview1->SetPreview(iPreview);
            // The style must be set before Initialize, which builds the navigator's picture for
            // style 1 and starts a host request and a pass for the main view.
            iPreview1->SetStyle(1);
            MakeCover(previewDisableView1, 0.5);
            iPreview1->setDisableView(previewDisableView1);
            iPreview1->Initialize();
        }
        iPreview->SetPreview1(iPreview1);
        MakeCover(previewDisableView, 0.5);
        iPreview->setDisableView(previewDisableView);
        iPreview->Initialize();
        // The navigator is drawn again because its frame depends on the main preview's size,
        // origin and ScaleF, which its Initialize has just settled.
        if (iPreview1) {
            iPreview1->SetupFilterRecordForProxyAll();
            iPreview1->RasterBuffer();
            iPreview1->display();
        }
        iPreview->allocCrossHairs(0);
    }
    InitSlidersBasic();
    SetSlidersBasic();
    _DontDrawProgress = 0;
    // Set once previews and sliders are ready: from here a change of the window's size recomputes
    // the preview.
    iControlsAreInitialized = 1;

    // No value field is being edited when the dialog opens.
    dialogMainWindow->show();
    if (QWidget* fw = dialogMainWindow->focusWidget()) fw->clearFocus();
    dialogMainWindow->setFocus();
    dialogMainWindow->raise();
    dialogMainWindow->activateWindow();
    // Must be cleared before the hook and exec, because OK, Cancel, zoom and slider actions return
    // at once while it is true.
    runEnded_ = false;
    if (onModalRunStarts) onModalRunStarts(this);
    const int code = dialogMainWindow->exec();
    // Covers a run that ended without stopModalWithCode, so that events arriving during the
    // clean-up start no new pass.
    runEnded_ = true;

    // The worker uses the engine, the preview buffers, the previews and the
    // host's buffers: it is stopped and joined before any of them goes.
    DoBreak();
    dialogMainWindow->hide();
    iControlsAreInitialized = 0;
    // The engine and the buffers go after DoBreak has joined the worker that reads them.
    EngineDelete();
    FreePreviewBuffers();
    _hProgress = nullptr;
    _hProgressL = nullptr;
    _CircularProgress = nullptr;
    DialogActive = 0;
    return code;
}

void dialogmainTNQ::InitSlidersBasic() {
    Log("InitSlidersBasic>>>");
    using namespace tonquil::engine;
    // Each slider's span when the dialog opens; the parameter table gives the
    // default, whether it is a whole number and the widest range, which the
    // range dialog reaches where it is wider than the span.
    struct Setup {
        MySliderTNQ* s;
        ParameterIndex parameter;
        float min, max;
    };
    const Setup table[] = {
        {iNLayer, kLevels, 2, 10},
        {iValue, kToneRange, 1, 100},
        {iAlpha, kDetail, 0, 200},
        {iSaturation, kSaturation, 0, 200},
        {iBrightness, kBrightness, -50, 100},
    };
    for (const Setup& t : table) {
        if (!t.s) continue;
        const ParameterInfo& p = kParameters[t.parameter];
        t.s->SetRange(t.min, t.max);
        // The wider range is passed on just where the table exceeds the span. With a span of 1 to
        // 100 and a parameter allowed up to 250, the slider still moves over 1 to 100, while 250
        // stays within the allowed range.
        if (p.lo < t.min || p.hi > t.max) t.s->SetAllowedRange(float(p.lo), float(p.hi));
        t.s->setDefaultValue(float(p.def));
        t.s->SetLineType();
        t.s->setIsInteger(p.whole ? 1 : 0);
        t.s->setTarget(this);
        t.s->setAction("fillAlphaPressed");
    }
}

void dialogmainTNQ::SetSlidersBasic() {
    // Without parameters the sliders keep what they show, but they are enabled all the same.
    if (gParams) {
        if (iNLayer) iNLayer->SetValue(float(gParams->NLys));
        if (iValue) iValue->SetValue(gParams->Sgma);
        if (iAlpha) iAlpha->SetValue(gParams->Alph);
        if (iSaturation) iSaturation->SetValue(gParams->Strt);
        if (iBrightness) iBrightness->SetValue(gParams->Brtn);
        if (iTest1) iTest1->setState(gParams->Tst1);
    }
    EnableSlidersBasic(true);
}

void dialogmainTNQ::EnableSlidersBasic(bool flag) {
    for (MySliderTNQ* s : {iNLayer, iValue, iAlpha, iBrightness})
        if (s) s->SetEnable(flag);
    // A greyscale picture has no colour to saturate, so that slider stays disabled even when flag
    // is true.
    const bool gray = gFilterRecord && gFilterRecord->imageMode == plugInModeGrayScale;
    if (iSaturation) iSaturation->SetEnable(flag && !gray);
    if (iTest1) iTest1->setEnabled(flag);
}

void dialogmainTNQ::SetProgress(float done, float total) {
    if (!iProgress || _DontDrawProgress) return;
    // A total of 0 counts as no progress, which avoids a division by zero; the clamp keeps a done
    // beyond the total at the end of the bar. 1 of 3 becomes 3333 of 10000.
    const double frac = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
    iProgress->setMaximum(10000);
    iProgress->setValue(int(frac * 10000.0));
    // repaint draws at once, where update would wait for the event loop while the main thread may
    // be busy computing.
    iProgress->repaint();
}

// Copies the controls into gParams, the reverse of SetSlidersBasic. A control the form lacks
// leaves its parameter unchanged. The level count is cut to a whole number, so 3.9 would be stored
// as 3.
void dialogmainTNQ::StoreParams() {
    if (!gParams) return;
    gParams->Tst1 = iTest1 ? uint8_t(iTest1->state()) : gParams->Tst1;
    if (iNLayer) gParams->NLys = int32_t(iNLayer->Value());
    if (iValue) gParams->Sgma = iValue->Value();
    if (iAlpha) gParams->Alph = iAlpha->Value();
    if (iSaturation) gParams->Strt = iSaturation->Value();
    if (iBrightness) gParams->Brtn = iBrightness->Value();
}

void dialogmainTNQ::fillAlphaPressed(QObject*) {
    if (runEnded_) return;
    Log("fillAlphaPressed");
    // The pass is stopped before gParams changes, so it cannot work with a mixture of old and new
    // values.
    DoBreak();
    StoreParams();
    UPDATE();
}

void dialogmainTNQ::stopModalWithCode(int code) {
    if (runEnded_) return;
    // Set before the nested runs are ended, so whatever they trigger on the way out finds this run
    // already over and cannot end it twice.
    runEnded_ = true;
    // A nested run sits on top of this one: this run can end only once it has.
    if (rangeEditController && rangeEditController->running()) rangeEditController->EndRun(0);
    if (aboutController && aboutController->running()) aboutController->CancelPress(nullptr);
    if (dialogMainWindow) dialogMainWindow->done(code);
}

void dialogmainTNQ::okPressed(QObject*) {
    if (runEnded_) return;
    DoBreak();
    // Gestures whose action still waits take effect now, without a pass of
    // their own: the final pass uses them.
    for (MySliderTNQ* s : {iNLayer, iValue, iAlpha, iSaturation, iBrightness})
        if (s) s->CommitPending();
    // This has to follow CommitPending: otherwise a gesture still waiting would be missing from
    // the parameters of the final pass.
    StoreParams();
    ClickStopConnect();
    stopModalWithCode(1);
}

// Has two meanings: with a value field being edited it abandons just that edit, otherwise it ends
// the run with 0. StoreParams is not called, so gParams keeps what the last change wrote.
void dialogmainTNQ::cancelPressed(QObject* sender) {
    if (runEnded_) return;
    auto* w = qobject_cast<QWidget*>(sender);
    if (QWidget* field = FieldBeingEditedIn(w ? w->window() : nullptr)) {
        // Only the edit is abandoned: the field shows its value again and the
        // dialog stays open with its preview pass going on.
        AbandonEdit(field);
        return;
    }
    DoBreak();
    // A gesture still waiting is thrown away, where OK would have applied it.
    for (MySliderTNQ* s : {iNLayer, iValue, iAlpha, iSaturation, iBrightness})
        if (s) s->DropPending();
    ClickStopConnect();
    stopModalWithCode(0);
}

void dialogmainTNQ::windowWillClose() { cancelPressed(nullptr); }

// Ends the run from outside. Unlike Cancel it ignores an edit in progress and reports through
// gResult as well as through the code 0.
void dialogmainTNQ::CloseMainDlg() {
    DoBreak();
    ClickStopConnect();
    if (gResult) *gResult = -128;
    stopModalWithCode(0);
}

void dialogmainTNQ::NeedRebuild(uint8_t) {
    SetUpControllers();
    if (iPreview) iPreview->SetDrawCrossHair(0);
    IDSLIDER();
}

void dialogmainTNQ::ShowScale() {
    // ScaleF is the reduction, so the percentage is its inverse, cut to a whole number: ScaleF 1
    // shows 100%, 2 shows 50% and 3 shows 33%.
    if (iScaleLabel && ScaleF > 0) iScaleLabel->setText(QString::number(int(100.0f / ScaleF)) + "%");
}

// which: 0 plus, 1 minus, 2 fit, 3 one to one.
void dialogmainTNQ::ZoomRecompute(int which) {
    if (runEnded_) return;
    // The pass reads the scale and the request, so it must have ended before either changes.
    DoBreak();
    // AddScale counts zoom steps up from the fitted view, and ScaleF becomes scaleFactor -
    // AddScale. With scaleFactor 4, AddScale 0 gives ScaleF 4 (25%), 1 gives 3 (33%), 2 gives 2
    // (50%) and 3 gives 1 (100%), where Plus is disabled.
    if (which == 0) {
        AddScale += 1;
        if (iMinusBtn && !iMinusBtn->isEnabled()) iMinusBtn->setEnabled(true);
        if (AddScale >= scaleFactor - 1) {
            AddScale = scaleFactor - 1;
            if (iPlusBtn) iPlusBtn->setEnabled(false);
        }
    } else if (which == 1) {
        AddScale -= 1;
        if (iPlusBtn && !iPlusBtn->isEnabled()) iPlusBtn->setEnabled(true);
        // Step 0 is the whole picture in view; below it there is nothing to reach, so Minus is
        // disabled.
        if (AddScale <= 0) {
            AddScale = 0;
            if (iMinusBtn) iMinusBtn->setEnabled(false);
        }
    }
    if (iPreview) {
        // RasterBuffer reduces the preview size to the region delivered. The full view size is put
        // back before the request: a fitted picture 750 wide in a view of 800 would otherwise
        // limit the next zoom to 750 as well.
        iPreview->setPreviewHeight(iPreview->iHeight);
        iPreview->setPreviewWidth(iPreview->iWidth);
    }
    if (which == 2) {
        scaleFactor = iPreview ? PreviewFitFactor(int32_t(iPreview->PreviewWidth), int32_t(iPreview->PreviewHeight)) : 1.0f;
        AddScale = 0;
    } else if (which == 3) {
        ScaleF = 1.0f;
        AddScale = -1;
    }
    if (iPreview) iPreview->SetupFilterRecordForProxy();
    AdvancedState();
    // The buttons are set after the request, because SetupFilterRecordForProxy decides the final
    // scaleFactor and ScaleF. If the picture fits at factor 1, both end up disabled.
    if (which == 2) {
        if (iMinusBtn) iMinusBtn->setEnabled(false);
        if (iPlusBtn) iPlusBtn->setEnabled(ScaleF != 1.0f);
    } else if (which == 3) {
        if (iPlusBtn) iPlusBtn->setEnabled(false);
        if (iMinusBtn) iMinusBtn->setEnabled(scaleFactor != 1.0f);
    }
    DoFilter();
    if (iPreview) {
        iPreview->RasterBuffer();
        iPreview->display();
    }
    // The navigator's frame shows the region of the main view, so it is redrawn with each zoom.
    if (iPreview1) {
        iPreview1->SetupFilterRecordForProxyAll();
        iPreview1->RasterBuffer();
        iPreview1->display();
    }
    ShowScale();
    if (dialogMainWindow) dialogMainWindow->setCursor(Qt::ArrowCursor);
}

void dialogmainTNQ::PlusPressed(QObject*) { ZoomRecompute(0); }
void dialogmainTNQ::MinusPressed(QObject*) { ZoomRecompute(1); }
void dialogmainTNQ::FitPressed(QObject*) { ZoomRecompute(2); }
void dialogmainTNQ::NoZoomPressed(QObject*) { ZoomRecompute(3); }

void dialogmainTNQ::AboutPressed(QObject*) { AboutPressedHook(this); }
void dialogmainTNQ::HelpPressed(QObject*) { HelpPressedHook(this); }
void dialogmainTNQ::QXPressed(QObject*) { QXPressedHook(this); }

// ---------------------------------------------------------------- size

QSize dialogmainTNQ::windowWillResize(QSize proposed) const {
    // Raises each side to its minimum separately: a proposal of 800 by 1000 becomes 900 by 1000.
    return QSize(std::max(900, proposed.width()), std::max(790, proposed.height()));
}

void dialogmainTNQ::windowWillStartLiveResize() { iLiveResized = 1; }

void dialogmainTNQ::windowDidEndLiveResize() {
    iLiveResized = 0;
    // Only an open dialog recomputes (the end of a resize may come late).
    if (OSXVersion >= 0x1060 && iControlsAreInitialized) ResizeRecompute();
}

void dialogmainTNQ::ResizeRecompute() {
    if (runEnded_) return;
    ++resizeRecomputes;
    DoBreak();
    // ReInitialize takes the view's new size, makes the request and starts the pass. The navigator
    // follows because its frame depends on that size.
    if (iPreview) iPreview->ReInitialize();
    if (iPreview1) {
        iPreview1->SetupFilterRecordForProxyAll();
        iPreview1->RasterBuffer();
        iPreview1->display();
    }
    // A new view size can change the fit factor, so both buttons are set from the new values.
    if (iMinusBtn) iMinusBtn->setEnabled(scaleFactor > 1);
    if (iPlusBtn) iPlusBtn->setEnabled(ScaleF != 1.0f);
    ShowScale();
}

void dialogmainTNQ::windowDidResize() {
    char line[64];
    std::snprintf(line, sizeof line, "OSXVersion=0x%x iLiveResized=%d", unsigned(OSXVersion), int(iLiveResized));
    Log(line);
    // The preview gets its new geometry first, because ResizeRecompute reads the view's size.
    AnchorControls();
    // During a live resize the controls just move; the costly recompute waits for
    // windowDidEndLiveResize.
    if ((OSXVersion < 0x1060 || iLiveResized == 0) && iControlsAreInitialized == 1) {
        if (dialogMainWindow) dialogMainWindow->repaint();
        ResizeRecompute();
    }
    LayOutControls();
}

void dialogmainTNQ::RememberAnchors() {
    if (!dialogMainWindow || !iPreview) return;
    anchors_.clear();
    const int W = designSize_.width(), H = designSize_.height();
    for (QObject* o : dialogMainWindow->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Separate windows are not part of the layout, and the preview and its cover change size
        // instead of moving, so AnchorControls handles them by themselves.
        if (!w || w->isWindow() || w == iPreview || w == previewDisableView) continue;
        const QRect g = w->geometry();
        // Stores the distance from the window's right and bottom edges, and whether the control
        // lies beyond the preview on that side. In a form 900 wide, a control at x 700 keeps the
        // distance 200 and moves to 800 when the window grows to 1000.
        Anchor a{w, W - g.x(), H - g.y(), g.x() >= iPreview->geometry().right(), g.y() >= iPreview->geometry().bottom()};
        anchors_.push_back(a);
    }
    if (iPreview) {
        // The width the window needs besides the preview. With a form of 900 and a preview of 600
        // this is 300, so a window of 1000 gives a preview of 700.
        previewRight_ = W - iPreview->geometry().width();
        previewBottom_ = H - iPreview->geometry().height();
    }
}

// The sizes and places the form gives for the window's current size.
void dialogmainTNQ::AnchorControls() {
    if (!dialogMainWindow || !iPreview) return;
    const int W = dialogMainWindow->width(), H = dialogMainWindow->height();
    const QRect pg = iPreview->geometry();
    // The size stays at least 1, even when the window is smaller than the margins.
    const QRect np(pg.x(), pg.y(), std::max(1, W - previewRight_), std::max(1, H - previewBottom_));
    iPreview->setGeometry(np);
    if (previewDisableView) previewDisableView->setGeometry(np);
    for (const Anchor& a : anchors_) {
        QPoint p = a.w->pos();
        if (a.toRight) p.setX(W - a.right);
        if (a.toBottom) p.setY(H - a.bottom);
        a.w->move(p);
    }
}

void dialogmainTNQ::LayOutControls() {
    if (!iPreview) return;
    const QRect f = iPreview->geometry();
    // The centre of the preview, from which the row of buttons is measured. With px 20 and a width
    // of 600, c is 320: Cancel starts at 141 and OK ends at 501. These x places replace the ones
    // AnchorControls gave.
    const int px = f.x(), hw = f.width() / 2, c = px + hw;
    auto setX = [](QWidget* w, int x) {
        if (!w) return;
        w->move(x, w->y());
        w->update();
    };
    if (iOKBtn) setX(iOKBtn, c + 181 - iOKBtn->width());
    setX(iCancelBtn, c - 179);
    if (iPlusBtn) setX(iPlusBtn, c + 61 - iPlusBtn->width());
    setX(iMinusBtn, c - 59);
    setX(iScaleLabel, c - 24);
    for (QWidget* w : {static_cast<QWidget*>(iProgress), static_cast<QWidget*>(iProgressL)}) {
        if (!w) continue;
        // The bar starts 22 pixels inside the preview. A width of 600 gives 544, and a very narrow
        // preview gives 0 instead of a negative width.
        w->setGeometry(px + 22, w->y(), std::max(0, 2 * hw - 56), w->height());
        w->update();
    }
    if (dialogMainWindow) dialogMainWindow->update();
}

// ---------------------------------------------------------------- functions

uint8_t ShowDialogMain() {
    auto* controller = new dialogmainTNQ();
    const int r = controller->showWindow();
    // The dialog is gone: nothing posted later reaches it.
    dialogMainControl = nullptr;
    delete controller;
    // The caller gets the low byte of the run's code: 1 for OK, 0 for Cancel or a window that
    // could not be loaded.
    return uint8_t(r & 0xFF);
}

int32_t GetPreviewWidth() {
    // The pointer is loaded once and then tested, so the test and the use see the same value.
    // Without a dialog or a preview the four getters answer 0.
    dialogmainTNQ* d = dialogMainControl.load();
    return d && d->iPreview ? int32_t(d->iPreview->PreviewWidth) : 0;
}

int32_t GetPreviewHeight() {
    dialogmainTNQ* d = dialogMainControl.load();
    return d && d->iPreview ? int32_t(d->iPreview->PreviewHeight) : 0;
}

int32_t GetPreviewOffsetX() {
    dialogmainTNQ* d = dialogMainControl.load();
    return d && d->iPreview ? int32_t(d->iPreview->iPreviewOffsetX) : 0;
}

int32_t GetPreviewOffsetY() {
    dialogmainTNQ* d = dialogMainControl.load();
    return d && d->iPreview ? int32_t(d->iPreview->iPreviewOffsetY) : 0;
}

void SETPROGRESSOR_DLG(float done, float total) {
    // Progress reported while no dialog is open is dropped.
    if (dialogmainTNQ* d = dialogMainControl.load()) d->SetProgress(done, total);
}

void SetupControllers() {
    if (dialogmainTNQ* d = dialogMainControl.load()) d->SetUpControllers();
}

void CloseMainDlg() {
    if (dialogmainTNQ* d = dialogMainControl.load()) d->CloseMainDlg();
}

void AllowToolTips(int on) {
    if (dialogmainTNQ* d = dialogMainControl.load()) d->AllowToolTips(uint8_t(on & 0xFF));
}

void INITMULTITHREADS() { MyThreadTNQ::Detach(); }

bool isCursorInsideView(QWidget* view) {
    if (!view) return false;
    // The pointer's screen position is turned into the view's own coordinates. Just the rectangle
    // is tested, so a view that is covered or hidden can still answer true.
    return view->rect().contains(view->mapFromGlobal(QCursor::pos()));
}

void IDSLIDER() { UPDATE(); }

void SetUpfCenterEdits(float, float) {}
