// The main dialog's modal run: every way it ends, with and without a range
// or About dialog open on top of it, and those dialogs as runs nested inside
// it that leave the main dialog inert while they last.
//
// Events sent to a window (QTest's QWindow overloads) go the way a person's
// do, through the platform's modal blocking. Events sent to a widget reach it
// even while another dialog is modal; the tests use them to end the main
// dialog while a nested dialog is open, as code (the host closing the dialog)
// can.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "DialogTestSupport.h"
#include "MainDialogFixture.h"
#include "dialog/AboutDialog.h"
#include "dialog/ImgButton.h"
#include "dialog/MainDialog.h"
#include "dialog/RangeDialog.h"
#include "dialog/Slider.h"
#include "filterhost/Document.h"
#include "host/Driver.h"
#include "host/Plugin.h"
#include "host/Testing.h"
#include "settings/update/Update.h"

using dialogtest::WaitFor;

namespace {

// A preview pass that lasts until it is stopped, so that a pass is running
// whenever the dialog ends; the final pass (on the host's thread) returns at
// once.
std::thread::id gHostThread;
std::atomic<int> gPreviewPasses{0};
std::atomic<bool> gPassRunning{false};

void PassUntilStopped() {
    if (std::this_thread::get_id() == gHostThread) return;
    ++gPreviewPasses;
    gPassRunning = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!_NeedBreak.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    gPassRunning = false;
}

// What runs inside the About dialog's run when the main dialog opens it.
std::function<void(AboutControllerTNQ*)> gInAbout;

void DriveAbout(AboutControllerTNQ* c) {
    QTimer::singleShot(0, c, [c] {
        if (gInAbout) gInAbout(c);
        if (c->running()) c->aboutWindow->done(0);
    });
}

// Runs `script` inside the range dialog's run once it shows; a run the
// script has not ended is cancelled.
void WhenRangeDialogRuns(std::function<void(RangeEditControllerTNQ*)> script) {
    QTimer::singleShot(0, [script] {
        ASSERT_TRUE(WaitFor([] {
            return rangeEditController && rangeEditController->running() && rangeEditController->rangeWindow->isVisible();
        }));
        RangeEditControllerTNQ* c = rangeEditController;
        EXPECT_TRUE(WaitFor([c] { return c->rangeWindow->isActiveWindow(); }));
        script(c);
        c->EndRun(0);
    });
}

// A click as a person makes it: through the window, at the widget's centre
// or at `at` in the widget.
QPoint InWindow(QWidget* w, QPoint at) { return w->mapTo(w->window(), at.x() < 0 ? w->rect().center() : at); }
void ClickInWindow(QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPoint at = QPoint(-1, -1)) {
    QTest::mouseClick(w->window()->windowHandle(), button, {}, InWindow(w, at));
}

// A person's right click on a slider, which opens its range dialog on the
// press: `script` runs inside the range dialog's run, after the button has
// come up again over the (then blocked) main dialog.
void RightClickIntoRangeDialog(MySliderTNQ* slider, std::function<void(RangeEditControllerTNQ*)> script) {
    QWindow* main = slider->window()->windowHandle();
    const QPoint p = InWindow(slider->iSlider, QPoint(10, 5));
    WhenRangeDialogRuns([main, p, script](RangeEditControllerTNQ* rc) {
        QTest::mouseRelease(main, Qt::RightButton, {}, p);
        script(rc);
    });
    QTest::mousePress(main, Qt::RightButton, {}, p);
}

void KeyInWindow(QWidget* w, Qt::Key key) { QTest::keyClick(w->window()->windowHandle(), key); }

class ModalRun : public dialogtest::MainDialog {
protected:
    void SetUp() override {
        MainDialog::SetUp();
        gHostThread = std::this_thread::get_id();
        gPreviewPasses = 0;
        gPassRunning = false;
        SetPassEngineForTesting(&PassUntilStopped);
        AboutControllerTNQ::onModalRunStarts = &DriveAbout;
        gUpdateFlags = {0, 0};
    }
    void TearDown() override {
        // A worker a failing run left behind is stopped before anything goes.
        DoBreak();
        SetPassEngineForTesting(nullptr);
        AboutControllerTNQ::onModalRunStarts = nullptr;
        gInAbout = nullptr;
        MainDialog::TearDown();
    }
};

TEST_F(ModalRun, RangeDialogLeavesTheMainDialogInertWhileItRuns) {
    const fh::Host::Outcome out = Run([](dialogmainTNQ* d) {
        MyMainWindowTNQ* w = d->dialogMainWindow;
        const int checked = d->iTest1->state();
        RightClickIntoRangeDialog(d->iSaturation, [&](RangeEditControllerTNQ* rc) {
            EXPECT_EQ(QApplication::activeModalWidget(), static_cast<QWidget*>(rc->rangeWindow));
            // The check box, a value field, OK and Cancel take no click and
            // the window no key.
            ClickInWindow(d->iTest1);
            EXPECT_EQ(d->iTest1->state(), checked);
            ClickInWindow(d->iValue->iText);
            QTest::keyClick(w->windowHandle(), '7');
            KeyInWindow(w, Qt::Key_Return);
            EXPECT_EQ(d->iValue->iText->text(), "50.00");
            EXPECT_EQ(gParams->Sgma, 50.0f);
            ClickInWindow(d->iCancelBtn);
            ClickInWindow(d->iOKBtn);
            KeyInWindow(w, Qt::Key_Escape);
            KeyInWindow(w, Qt::Key_Return);
            EXPECT_FALSE(d->runEnded());
            EXPECT_TRUE(w->isVisible());
            // A right click on another slider opens nothing: the range
            // dialog stays, with the saturation's range.
            ClickInWindow(d->iBrightness->iSlider, Qt::RightButton, QPoint(10, 5));
            EXPECT_TRUE(rc->running());
            EXPECT_TRUE(rc->rangeWindow->isVisible());
            EXPECT_EQ(rc->CurMax, 200.0f);
            // Nor does one that reaches the slider anyway (code can send
            // one): the run goes on with the values it edits.
            QTest::mouseClick(d->iBrightness->iSlider, Qt::RightButton, {}, QPoint(10, 5));
            EXPECT_TRUE(rc->running());
            EXPECT_TRUE(rc->rangeWindow->isVisible());
            EXPECT_EQ(rc->CurMax, 200.0f);
            EXPECT_EQ(d->iBrightness->Max(), 100.0f);
            ClickInWindow(rc->iCancelBtn);
            EXPECT_FALSE(rc->rangeWindow->isVisible());
        });
        EXPECT_EQ(d->iSaturation->Max(), 200.0f);
        EXPECT_EQ(d->iTest1->state(), checked);
        EXPECT_FALSE(d->runEnded());
        // Once it has closed the main dialog takes its keys again.
        KeyInWindow(w, Qt::Key_Escape);
        EXPECT_TRUE(d->runEnded());
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(out.result, -128);
}

TEST_F(ModalRun, RangeDialogAcceptedChangesTheControlAndRecomputes) {
    const fh::Host::Outcome out = Run([](dialogmainTNQ* d) {
        ASSERT_TRUE(WaitFor([] { return gPassRunning.load(); }));
        const int passes = gPreviewPasses;
        RightClickIntoRangeDialog(d->iSaturation, [](RangeEditControllerTNQ* rc) {
            rc->iCurMaxE->setFocus();
            rc->iCurMaxE->selectAll();
            QTest::keyClicks(rc->iCurMaxE, "300");
            ClickInWindow(rc->iOKBtn);
        });
        EXPECT_EQ(d->iSaturation->Max(), 300.0f);
        EXPECT_TRUE(WaitFor([&] { return gPreviewPasses > passes; }));
        ClickInWindow(d->iOKBtn);
    });
    EXPECT_EQ(out.result, 0);
    EXPECT_FALSE(gPassRunning);
}

// How a case ends the main dialog, and what is open on top of it then.
struct EndCase {
    const char* name;
    enum Nested { kNone, kRange, kAbout } nested;
    std::function<void(dialogmainTNQ*)> end;
    int16_t result;
};

std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.name; }

class ModalRunEnds : public ModalRun, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ModalRunEnds, WorkerIsJoinedBeforeTheDialogReturnsAndNothingLaterStartsAPass) {
    const EndCase& k = GetParam();
    int passesAtEnd = -1;
    bool nestedWasOpen = false;
    const fh::Host::Outcome out = Run([&](dialogmainTNQ* d) {
        // A pass is running when the dialog ends.
        ASSERT_TRUE(WaitFor([] { return gPassRunning.load(); }));
        auto endIt = [&] {
            k.end(d);
            EXPECT_TRUE(d->runEnded());
            passesAtEnd = gPreviewPasses;
        };
        switch (k.nested) {
            case EndCase::kNone:
                endIt();
                break;
            case EndCase::kRange:
                WhenRangeDialogRuns([&](RangeEditControllerTNQ* rc) {
                    nestedWasOpen = true;
                    // A new range typed and applied, then the main dialog
                    // ends; the range dialog's OK comes after that.
                    rc->iCurMaxE->setFocus();
                    rc->iCurMaxE->selectAll();
                    QTest::keyClicks(rc->iCurMaxE, "300");
                    QTest::keyClick(rc->iCurMaxE, Qt::Key_Return);
                    endIt();
                    EXPECT_FALSE(rc->rangeWindow->isVisible());
                    QTest::mouseClick(rc->iOKBtn, Qt::LeftButton);
                });
                QTest::mouseClick(d->iSaturation->iSlider, Qt::RightButton, {}, QPoint(10, 5));
                EXPECT_FALSE(rangeEditController->running());
                // The range dialog ended as cancelled: the control is as it was.
                EXPECT_EQ(d->iSaturation->Max(), 200.0f);
                break;
            case EndCase::kAbout:
                gInAbout = [&](AboutControllerTNQ* c) {
                    nestedWasOpen = c->aboutWindow->isVisible();
                    endIt();
                    EXPECT_FALSE(c->aboutWindow->isVisible());
                };
                QTest::mouseClick(d->iAboutBtn, Qt::LeftButton);
                EXPECT_FALSE(aboutController->running());
                break;
        }
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(nestedWasOpen, k.nested != EndCase::kNone);
    EXPECT_EQ(out.result, k.result);
    // The pass was stopped and its worker joined before the dialog freed
    // what it uses, and nothing after the end started another.
    EXPECT_FALSE(gPassRunning);
    EXPECT_EQ(_DoFilterHandle.load(), nullptr);
    EXPECT_EQ(gPreviewPasses, passesAtEnd);
    EXPECT_EQ(DialogActive, 0);
}

void ClickOk(dialogmainTNQ* d) { QTest::mouseClick(d->iOKBtn, Qt::LeftButton); }
void ClickCancel(dialogmainTNQ* d) { QTest::mouseClick(d->iCancelBtn, Qt::LeftButton); }
void PressReturn(dialogmainTNQ* d) { KeyInWindow(d->dialogMainWindow, Qt::Key_Return); }
void PressEscape(dialogmainTNQ* d) { KeyInWindow(d->dialogMainWindow, Qt::Key_Escape); }
void CloseBox(dialogmainTNQ* d) { d->dialogMainWindow->close(); }
void HostCloses(dialogmainTNQ*) { CloseMainDlg(); }

INSTANTIATE_TEST_SUITE_P(
    EveryEnd, ModalRunEnds,
    ::testing::Values(EndCase{"OkButton", EndCase::kNone, ClickOk, 0},
                      EndCase{"CancelButton", EndCase::kNone, ClickCancel, -128},
                      EndCase{"ReturnKey", EndCase::kNone, PressReturn, 0},
                      EndCase{"EscapeKey", EndCase::kNone, PressEscape, -128},
                      EndCase{"CloseBox", EndCase::kNone, CloseBox, -128},
                      EndCase{"HostCloses", EndCase::kNone, HostCloses, -128},
                      EndCase{"CancelWhileRangeDialogOpen", EndCase::kRange, ClickCancel, -128},
                      EndCase{"OkWhileRangeDialogOpen", EndCase::kRange, ClickOk, 0},
                      EndCase{"CloseBoxWhileRangeDialogOpen", EndCase::kRange, CloseBox, -128},
                      EndCase{"HostClosesWhileRangeDialogOpen", EndCase::kRange, HostCloses, -128},
                      EndCase{"CancelWhileAboutOpen", EndCase::kAbout, ClickCancel, -128},
                      EndCase{"HostClosesWhileAboutOpen", EndCase::kAbout, HostCloses, -128}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The sequence on the bundled photo with the real engine: the range dialog's
// OK after the main dialog's Cancel. Before, it started a pass that the
// dialog's clean-up then freed the memory of.
TEST_F(ModalRun, RangeDialogOkAfterCancelOnThePhotoStartsNoPass) {
    SetPassEngineForTesting(nullptr);
    std::string error;
    ASSERT_TRUE(fh::LoadDocument(std::string(TONQUIL_SAMPLES_DIR) + "/fruits.jpg", fh::ModeOption::Auto, &host.document,
                                 &error))
        << error;
    const fh::Host::Outcome out = Run([&](dialogmainTNQ* d) {
        WhenRangeDialogRuns([&](RangeEditControllerTNQ* rc) {
            QTest::mouseClick(d->iCancelBtn, Qt::LeftButton);
            QTest::mouseClick(rc->iOKBtn, Qt::LeftButton);
        });
        QTest::mouseClick(d->iSaturation->iSlider, Qt::RightButton, {}, QPoint(10, 5));
    });
    EXPECT_EQ(out.result, -128);
    EXPECT_EQ(_DoFilterHandle.load(), nullptr);
}

}  // namespace
