// The filter's modal main dialog: its controller, its window and the empty
// thread that is started before the first preview worker.
#pragma once

#include <QDialog>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class MyCheckBoxTNQ;
class MyImgButtonTNQ;
class MyPreviewTNQ;
class MySliderTNQ;
class RangeEditControllerTNQ;
class dialogmainTNQ;

// The dialog window: the zoom keys with Ctrl (the platform's Command), F1
// for the manual, Return for OK and Escape for Cancel while no value field
// is being edited. A click anywhere but in the field being edited (or on OK
// and Cancel, which deal with the edit themselves) ends the edit: the field
// applies what was typed.
class MyMainWindowTNQ : public QDialog {
    Q_OBJECT
public:
    explicit MyMainWindowTNQ(dialogmainTNQ* delegate);

    bool acceptsFirstResponder() const { return true; }
    // A Ctrl key-down goes to keyUp; false when the key is not claimed.
    bool performKeyEquivalent(QKeyEvent* e);
    // The zoom shortcuts, acting only with Ctrl held.
    void keyUp(QKeyEvent* e);
    // The widget being edited (a value field with the focus), or null.
    QWidget* FieldBeingEdited() const;

    void reject() override;  // the close box and the platform's Escape

    // A burst of size changes counts as one live resize that ends this long
    // after the last change.
    static constexpr int kLiveResizeEndMs = 200;

protected:
    bool event(QEvent* e) override;
    // Sees the presses of every widget in the window.
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    dialogmainTNQ* delegate_;
    QTimer liveResizeEnd_;
    bool inLiveResize_ = false;
};

// The empty thread that puts the frameworks into multithreaded mode.
struct MyThreadTNQ {
    static void aEmptyThread(void*) {}
    static void Detach();
};

class dialogmainTNQ : public QObject {
    Q_OBJECT
public:
    dialogmainTNQ();
    ~dialogmainTNQ() override;

    // Fields, in the order the dialog keeps them.
    QWidget* previewDisableView = nullptr;
    QWidget* previewDisableView1 = nullptr;
    QWidget* circularProgressor = nullptr;
    uint8_t iLiveResized = 0;
    uint8_t iControlsAreInitialized = 0;
    MyMainWindowTNQ* dialogMainWindow = nullptr;
    QLabel* iProgressL = nullptr;
    QPushButton* iCancelBtn = nullptr;
    QPushButton* iOKBtn = nullptr;
    MyPreviewTNQ* iPreview = nullptr;
    MyPreviewTNQ* iPreview1 = nullptr;
    QProgressBar* iProgress = nullptr;
    QPushButton* iPlusBtn = nullptr;
    QPushButton* iMinusBtn = nullptr;
    QLabel* iScaleLabel = nullptr;
    MyImgButtonTNQ* iAboutBtn = nullptr;
    MyImgButtonTNQ* iHelpBtn = nullptr;
    MyImgButtonTNQ* iQXBtn = nullptr;
    MyCheckBoxTNQ* iTest1 = nullptr;
    MySliderTNQ* iNLayer = nullptr;
    MySliderTNQ* iValue = nullptr;
    MySliderTNQ* iAlpha = nullptr;
    MySliderTNQ* iSaturation = nullptr;
    MySliderTNQ* iBrightness = nullptr;
    // Controls of the form besides the outlets.
    QPushButton* iFitBtn = nullptr;
    QPushButton* iNoZoomBtn = nullptr;

    void awakeFromNib();
    void InitControllers();
    int showWindow();
    void InitSlidersBasic();
    void SetSlidersBasic();
    void EnableSlidersBasic(bool flag);
    void SetProgress(float done, float total);
    void HideShowNewVersion();

    // The window's delegate.
    void windowWillStartLiveResize();
    void windowDidResize();
    QSize windowWillResize(QSize proposed) const;
    void windowDidEndLiveResize();
    void windowWillClose();
    void windowDidBecomeMain() {}

    // The modal run's end. The first end counts: a later OK, Cancel or
    // action changes nothing and starts no pass. A dialog opened from this
    // one (the range or the About dialog) whose run is still going on ends
    // with it, cancelled.
    void stopModalWithCode(int code);
    bool runEnded() const { return runEnded_; }
    // Called by the modal run just before it starts (tests drive the open dialog from here).
    static std::function<void(dialogmainTNQ*)> onModalRunStarts;

    void SetUpControllers() {}
    void AllowToolTips(uint8_t) {}
    void SetUpfCenterEdits(float, float) {}
    void CloseMainDlg();
    void NeedRebuild(uint8_t);

    // The scale label's text for the current ScaleF.
    void ShowScale();
    // How many times the preview was recomputed after a size change.
    int resizeRecomputes = 0;

public slots:
    void fillAlphaPressed(QObject* sender);
    void okPressed(QObject* sender);
    void cancelPressed(QObject* sender);
    void PlusPressed(QObject* sender);
    void MinusPressed(QObject* sender);
    void FitPressed(QObject* sender);
    void NoZoomPressed(QObject* sender);
    void AboutPressed(QObject* sender);
    void HelpPressed(QObject* sender);
    void QXPressed(QObject* sender);
    void AboutEnter(QObject*) {}
    void AboutExit(QObject*) {}

private:
    void StoreParams();
    void ZoomRecompute(int which);
    void ResizeRecompute();
    void LayOutControls();
    void AnchorControls();
    void RememberAnchors();

    QSize designSize_;
    struct Anchor {
        QWidget* w;
        int right;   // distance of the left edge from the right edge, when anchored right
        int bottom;  // distance of the top edge from the bottom edge, when anchored below
        bool toRight, toBottom;
    };
    std::vector<Anchor> anchors_;
    int previewRight_ = 0, previewBottom_ = 0;
    int navRight_ = 0;
    RangeEditControllerTNQ* rangeController_ = nullptr;
    bool runEnded_ = false;
};

// The main dialog controller while a dialog is open, else null.
extern std::atomic<dialogmainTNQ*> dialogMainControl;

// Progress views as the bridge knows them (null while no dialog is open).
extern QProgressBar* _hProgress;
extern QLabel* _hProgressL;
extern QWidget* _CircularProgress;
// While 1, progress-bar updates are ignored.
extern uint8_t _DontDrawProgress;

// Functions of the dialog that nothing calls.
int32_t GetPreviewWidth();
int32_t GetPreviewHeight();
int32_t GetPreviewOffsetX();
int32_t GetPreviewOffsetY();
void SETPROGRESSOR_DLG(float done, float total);
void SetupControllers();
void CloseMainDlg();
void AllowToolTips(int on);
void INITMULTITHREADS();
bool isCursorInsideView(QWidget* view);
void IDSLIDER();
void SetUpfCenterEdits(float, float);
