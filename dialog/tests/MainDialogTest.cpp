// The main dialog as the host runs it: Start opens it, the test drives the
// open dialog with mouse and key events, and the host sees OK or Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DialogTestSupport.h"
#include "MainDialogFixture.h"
#include "dialog/Alerts.h"
#include "dialog/Bridge.h"
#include "dialog/ImgButton.h"
#include "dialog/MainDialog.h"
#include "dialog/Preview.h"
#include "dialog/RangeDialog.h"
#include "dialog/Slider.h"
#include "filterhost/Document.h"
#include "filterhost/Host.h"
#include "host/Driver.h"
#include "host/Engine.h"
#include "host/EntryVariants.h"
#include "host/Interface.h"
#include "host/Plugin.h"
#include "host/Testing.h"
#include "platform/Files.h"
#include "settings/Paths.h"

using dialogtest::Gradient;
using dialogtest::MainDialog;
using dialogtest::PassDone;
using dialogtest::WaitFor;

namespace {

QString Label(dialogmainTNQ* d) { return d->iScaleLabel->text(); }

// Nothing in this program installs the dialog's side of the interface seam:
// creating the application (the test environment did) put it there, as for
// any program that links the dialog library, so that the entry point opens
// the dialog (the test below).
TEST(DialogLibrary, ItsApplicationPutsTheDialogBehindTheSeam) {
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    // The headless interface has no application to offer.
    EXPECT_TRUE(EnsureInterfaceApplication());
}

TEST_F(MainDialog, OpensWithTheStoredValuesAndCancelReturnsCancelled) {
    const fh::Host::Outcome out = Run([](dialogmainTNQ* d) {
        EXPECT_TRUE(d->dialogMainWindow->isVisible());
        EXPECT_EQ(d->iNLayer->Value(), 5);
        EXPECT_EQ(d->iNLayer->iText->text(), "5");
        EXPECT_EQ(d->iValue->Value(), 50);
        EXPECT_EQ(d->iValue->iText->text(), "50.00");
        EXPECT_EQ(d->iAlpha->Value(), 150);
        EXPECT_EQ(d->iSaturation->Value(), 100);
        EXPECT_EQ(d->iBrightness->Value(), 0);
        EXPECT_EQ(d->iTest1->state(), 1);
        EXPECT_TRUE(d->iSaturation->iSlider->isEnabled());
        // The allowed ranges of the set-up table.
        EXPECT_FALSE(d->iNLayer->iUseRange());
        EXPECT_EQ(d->iValue->iAllowedMax(), 500);
        EXPECT_FALSE(d->iAlpha->iUseRange());
        EXPECT_EQ(d->iBrightness->iAllowedMin(), -500);
        // Nobody is editing: the window holds the focus.
        EXPECT_EQ(d->dialogMainWindow->FieldBeingEdited(), nullptr);
        // It opens at 1:1.
        EXPECT_EQ(Label(d), "100%");
        EXPECT_EQ(ScaleF, 1.0f);
        QTest::mouseClick(d->iCancelBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(out.result, -128);
    EXPECT_EQ(dialogMainControl.load(), nullptr);
    EXPECT_EQ(DialogActive, 0);
}

// A picture large enough that Prepare made its work block ready: Cancel
// leaves neither the block nor the thread that mapped it behind.
TEST_F(MainDialog, CancelOnALargePictureKeepsNoWorkBlock) {
    host.document = Gradient(plugInModeRGBColor, 1100, 1000);
    const fh::Host::Outcome out = Run([](dialogmainTNQ* d) { QTest::mouseClick(d->iCancelBtn, Qt::LeftButton); });
    EXPECT_TRUE(opened);
    EXPECT_EQ(out.result, -128);
    EXPECT_FALSE(WorkPrepared());
    EXPECT_EQ(_byteW, nullptr);
}

TEST_F(MainDialog, GrayscaleDocumentKeepsSaturationDisabled) {
    host.document = Gradient(plugInModeGrayScale, 200, 150);
    Run([](dialogmainTNQ* d) {
        EXPECT_FALSE(d->iSaturation->iSlider->isEnabled());
        EXPECT_FALSE(d->iSaturation->iText->isEnabled());
        EXPECT_TRUE(d->iValue->iSlider->isEnabled());
        d->EnableSlidersBasic(true);
        EXPECT_FALSE(d->iSaturation->iSlider->isEnabled());
        EnableGlobal(true);
        EXPECT_FALSE(d->iSaturation->iStepper->isEnabled());
    });
}

TEST_F(MainDialog, ZoomStepsLabelsAndButtonStates) {
    // 3000 x 3000 into the 600 x 640 preview: fit factor 5.
    host.document = Gradient(plugInModeRGBColor, 3000, 3000);
    Run([this](dialogmainTNQ* d) {
        ASSERT_EQ(d->iPreview->width(), 600);
        ASSERT_EQ(d->iPreview->height(), 640);
        EXPECT_EQ(scaleFactor, 5.0f);
        EXPECT_EQ(AddScale, 4.0f);  // the first request placed the zoom at 1:1
        QTest::mouseClick(d->iFitBtn, Qt::LeftButton);
        EXPECT_EQ(AddScale, 0.0f);
        EXPECT_EQ(ScaleF, 5.0f);
        EXPECT_EQ(Label(d), "20%");
        EXPECT_FALSE(d->iMinusBtn->isEnabled());
        EXPECT_TRUE(d->iPlusBtn->isEnabled());
        const char* labels[] = {"25%", "33%", "50%", "100%"};
        for (int i = 0; i < 4; ++i) {
            QTest::mouseClick(d->iPlusBtn, Qt::LeftButton);
            EXPECT_EQ(Label(d), labels[i]) << i;
            EXPECT_TRUE(d->iMinusBtn->isEnabled());
            EXPECT_EQ(d->iPlusBtn->isEnabled(), i < 3) << i;
        }
        EXPECT_EQ(AddScale, 4.0f);  // clamped at scaleFactor - 1
        // The Ctrl key at the limit does nothing: the button is disabled.
        QTest::keyClick(d->dialogMainWindow, Qt::Key_Equal, Qt::ControlModifier);
        EXPECT_EQ(AddScale, 4.0f);
        EXPECT_EQ(Label(d), "100%");
        QTest::keyClick(d->dialogMainWindow, Qt::Key_Minus, Qt::ControlModifier);
        EXPECT_EQ(Label(d), "50%");
        EXPECT_EQ(host.record().inputRate, 2 * 65536);
        QTest::keyClick(d->dialogMainWindow, Qt::Key_0, Qt::ControlModifier);
        EXPECT_EQ(Label(d), "20%");
        // Fit again from the fit: it recomputes all the same.
        const uint64_t before = d->iPreview->currentRequest();
        QTest::keyClick(d->dialogMainWindow, Qt::Key_0, Qt::KeypadModifier | Qt::ControlModifier);
        EXPECT_GT(d->iPreview->currentRequest(), before);
        QTest::keyClick(d->dialogMainWindow, Qt::Key_1, Qt::ControlModifier);
        EXPECT_EQ(Label(d), "100%");
        EXPECT_FALSE(d->iPlusBtn->isEnabled());
        EXPECT_TRUE(d->iMinusBtn->isEnabled());
        // Without Ctrl the keys are no zoom.
        QTest::keyClick(d->dialogMainWindow, Qt::Key_Minus);
        EXPECT_EQ(Label(d), "100%");
        // The zoom keys work while a value field is being edited, and the edit goes on.
        MyTextFieldTNQ* f = d->iValue->iText;
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, "3");
        QTest::keyClick(f, Qt::Key_0, Qt::ControlModifier);
        EXPECT_EQ(Label(d), "20%");
        EXPECT_EQ(d->dialogMainWindow->FieldBeingEdited(), f);
        EXPECT_EQ(f->text(), "3");
        d->okPressed(nullptr);
    });
}

TEST_F(MainDialog, SmallImageHasOneZoomLevel) {
    host.document = Gradient(plugInModeRGBColor, 300, 200);
    Run([](dialogmainTNQ* d) {
        EXPECT_EQ(scaleFactor, 1.0f);
        QTest::mouseClick(d->iFitBtn, Qt::LeftButton);
        EXPECT_FALSE(d->iPlusBtn->isEnabled());
        EXPECT_FALSE(d->iMinusBtn->isEnabled());
        QTest::mouseClick(d->iNoZoomBtn, Qt::LeftButton);
        EXPECT_FALSE(d->iPlusBtn->isEnabled());
        EXPECT_FALSE(d->iMinusBtn->isEnabled());
        EXPECT_EQ(Label(d), "100%");
    });
}

TEST_F(MainDialog, OkAfterAFreshGestureAppliesIt) {
    // A stepper click and a typed value, OK at once: neither action has been sent.
    const fh::Host::Outcome out = Run([](dialogmainTNQ* d) {
        MyStepperTNQ* st = d->iNLayer->iStepper;
        QTest::mouseClick(st, Qt::LeftButton, {}, QPoint(st->width() / 2, 3));
        EXPECT_EQ(d->iNLayer->iText->text(), "6");
        EXPECT_EQ(gParams->NLys, 5);
        MyTextFieldTNQ* f = d->iBrightness->iText;
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, "12.5");
        EXPECT_EQ(gParams->Brtn, 0.0f);
        QTest::mouseClick(d->iOKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(RecordedInt("NLys"), 6);
    EXPECT_EQ(RecordedFloat("Brtn"), 12.5);
    EXPECT_EQ(RecordedFloat("Sgma"), 50.0);
}

TEST_F(MainDialog, CancelDropsPendingGestures) {
    const fh::Host::Outcome out = Run([](dialogmainTNQ* d) {
        MyStepperTNQ* st = d->iNLayer->iStepper;
        QTest::mouseClick(st, Qt::LeftButton, {}, QPoint(st->width() / 2, 3));
        QTest::keyClick(d->dialogMainWindow, Qt::Key_Escape);
    });
    EXPECT_EQ(out.result, -128);
    // The last-used values in the registry are what they were.
    EXPECT_FALSE(host.recorded.has_value());
}

TEST_F(MainDialog, ParameterChangeStoresAllSixAndRecomputes) {
    Run([](dialogmainTNQ* d) {
        ASSERT_TRUE(WaitFor(PassDone, 20000));
        d->iValue->SetValue(30);  // shown, not sent
        d->iTest1->setState(1);
        QTest::mouseClick(d->iTest1, Qt::LeftButton);  // the check box sends the action
        EXPECT_EQ(gParams->Tst1, 0);
        EXPECT_EQ(gParams->Sgma, 30.0f);  // every control's value goes in
        EXPECT_EQ(gParams->NLys, 5);
        ASSERT_TRUE(WaitFor(PassDone, 20000));
        d->okPressed(nullptr);
    });
    EXPECT_EQ(RecordedInt("Tst1"), 0);
    EXPECT_EQ(RecordedFloat("Sgma"), 30.0);
}

TEST_F(MainDialog, ReturnAndEscapeWithAndWithoutAFieldBeingEdited) {
    const fh::Host::Outcome out = Run([](dialogmainTNQ* d) {
        MyTextFieldTNQ* f = d->iValue->iText;
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, "70");
        // In the field Return applies, ends the edit and the dialog stays.
        QTest::keyClick(f, Qt::Key_Return);
        EXPECT_EQ(gParams->Sgma, 70.0f);
        EXPECT_TRUE(d->dialogMainWindow->isVisible());
        EXPECT_EQ(d->dialogMainWindow->FieldBeingEdited(), nullptr);
        // Cancel while the field is edited only ends the edit.
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, "80");
        QTest::mouseClick(d->iCancelBtn, Qt::LeftButton);
        EXPECT_TRUE(d->dialogMainWindow->isVisible());
        EXPECT_EQ(f->text(), "70.00");
        EXPECT_EQ(d->dialogMainWindow->FieldBeingEdited(), nullptr);
        EXPECT_EQ(gParams->Sgma, 70.0f);
        // Now Return on the window presses OK.
        QTest::keyClick(d->dialogMainWindow, Qt::Key_Return);
        EXPECT_FALSE(d->dialogMainWindow->isVisible());
    });
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(RecordedFloat("Sgma"), 70.0);
}

TEST_F(MainDialog, ClickingElsewhereEndsTheEdit) {
    // A click on the preview, on another control's slider or on the panel
    // ends the edit as leaving the field does: the typed value is applied and
    // the window's keys and a single Cancel work again.
    const fh::Host::Outcome out = Run([](dialogmainTNQ* d) {
        MyMainWindowTNQ* w = d->dialogMainWindow;
        QPoint panel;
        for (int y = 5; y < w->height() && panel.isNull(); y += 7)
            for (int x = 5; x < w->width(); x += 7)
                if (!w->childAt(x, y)) {
                    panel = QPoint(x, y);
                    break;
                }
        ASSERT_FALSE(panel.isNull());
        struct Target {
            const char* name;
            QWidget* widget;
            QPoint at;
        } targets[] = {
            {"preview", d->iPreview, d->iPreview->rect().center()},
            {"slider", d->iAlpha->iSlider, QPoint(4, d->iAlpha->iSlider->height() / 2)},
            {"panel", w, panel},
        };
        float typed = 20;
        for (const Target& t : targets) {
            SCOPED_TRACE(t.name);
            MyTextFieldTNQ* f = d->iValue->iText;
            f->setFocus();
            f->selectAll();
            typed += 3;
            QTest::keyClicks(f, QString::number(int(typed)));
            ASSERT_EQ(w->FieldBeingEdited(), f);
            QTest::mouseClick(t.widget, Qt::LeftButton, {}, t.at);
            EXPECT_EQ(w->FieldBeingEdited(), nullptr);
            EXPECT_EQ(gParams->Sgma, typed);
            EXPECT_EQ(f->text(), d->iValue->StringValue(typed));
            ASSERT_TRUE(WaitFor(PassDone, 20000));
        }
        // One Cancel click closes the dialog.
        QTest::mouseClick(d->iCancelBtn, Qt::LeftButton);
        EXPECT_FALSE(w->isVisible());
    });
    EXPECT_EQ(out.result, -128);
}

TEST_F(MainDialog, DiagnosticLinesGoToTheSystemLogOnly) {
    // Standard error is a file for the run: none of the dialog's traces may
    // reach it; the system log gets them.
    std::vector<std::string> logged;
    std::mutex logMutex;
    SetSystemLogSink([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(logMutex);
        logged.push_back(line);
    });
    char path[] = "/tmp/dialog-stderr-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(fd, 2);
    Run([](dialogmainTNQ* d) {
        ASSERT_TRUE(WaitFor(PassDone, 20000));
        QTest::mouseClick(d->iTest1, Qt::LeftButton);
        d->iAboutBtn->mouseEntered();
        d->dialogMainWindow->resize(940, 800);
        ASSERT_TRUE(WaitFor(PassDone, 20000));
        d->okPressed(nullptr);
    });
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    SetSystemLogSink(nullptr);
    std::ifstream in(path);
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::close(fd);
    std::remove(path);
    for (const char* line : {"InitSlidersBasic>>>", "fillAlphaPressed", "MyImgButton mouseEntered>>>", "OSXVersion=0x"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(err.find(line), std::string::npos) << err;
        std::lock_guard<std::mutex> lock(logMutex);
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                                [&](const std::string& l) { return l.rfind(line, 0) == 0; }));
    }
}

TEST_F(MainDialog, CloseBoxIsCancelAlsoWhileEditing) {
    const fh::Host::Outcome out = Run([](dialogmainTNQ* d) {
        MyTextFieldTNQ* f = d->iAlpha->iText;
        f->setFocus();
        QTest::keyClicks(f, "9");
        d->dialogMainWindow->close();
    });
    EXPECT_EQ(out.result, -128);
}

TEST_F(MainDialog, ResizeLaysOutAndRecomputesOnceAtTheEnd) {
    Run([](dialogmainTNQ* d) {
        MyMainWindowTNQ* w = d->dialogMainWindow;
        EXPECT_EQ(d->windowWillResize(QSize(500, 400)), QSize(900, 790));
        EXPECT_EQ(d->windowWillResize(QSize(1000, 800)), QSize(1000, 800));
        EXPECT_EQ(w->minimumSize(), QSize(900, 790));
        const int before = d->resizeRecomputes;
        for (int step = 1; step <= 5; ++step) w->resize(900 + 40 * step, 790 + 20 * step);
        ASSERT_TRUE(WaitFor([&] { return w->size() == QSize(1100, 890); }));
        // The controls follow every step ...
        EXPECT_EQ(d->iPreview->width(), 800);
        EXPECT_EQ(d->iPreview->height(), 740);
        const int c = d->iPreview->x() + d->iPreview->width() / 2;
        EXPECT_EQ(d->iCancelBtn->x(), c - 179);
        EXPECT_EQ(d->iOKBtn->x(), c + 181 - d->iOKBtn->width());
        EXPECT_EQ(d->iMinusBtn->x(), c - 59);
        EXPECT_EQ(d->iPlusBtn->x(), c + 61 - d->iPlusBtn->width());
        EXPECT_EQ(d->iScaleLabel->x(), c - 24);
        EXPECT_EQ(d->iProgress->x(), d->iPreview->x() + 22);
        EXPECT_EQ(d->iProgress->width(), 2 * (d->iPreview->width() / 2) - 56);
        EXPECT_EQ(d->iOKBtn->y(), 700 + 100);  // kept at its distance from the bottom
        EXPECT_EQ(d->iPreview1->x(), 620 + 200);
        // ... and the preview is recomputed once, when the resize has ended.
        EXPECT_TRUE(WaitFor([&] { return d->resizeRecomputes > before; }));
        EXPECT_EQ(d->resizeRecomputes, before + 1);
        EXPECT_EQ(d->iLiveResized, 0);
        EXPECT_EQ(d->iPreview->iWidth, 800);
    });
}

TEST_F(MainDialog, ProgressReportedAfterAStopNeverArrives) {
    Run([](dialogmainTNQ* d) {
        ASSERT_TRUE(WaitFor(PassDone, 20000));
        DoBreak();
        _NeedBreak = 1;
        // What the stopped worker posted before the stop may still arrive.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        const BridgeRecord before = GetBridgeRecord();
        d->iProgress->setValue(1234);
        SETPROGRESSOR(5, 10);
        SETPROGRESSTEXT("should not show");
        QCoreApplication::processEvents();
        EXPECT_EQ(GetBridgeRecord().progressPosts, before.progressPosts);
        EXPECT_EQ(d->iProgress->value(), 1234);
        EXPECT_NE(d->iProgressL->text(), "should not show");
        // With the stop flag down a worker's report reaches the dialog.
        _NeedBreak = 0;
        std::thread worker([] {
            SETPROGRESSOR(5, 10);
            SETPROGRESSTEXT("halfway");
        });
        worker.join();
        EXPECT_TRUE(WaitFor([&] { return d->iProgressL->text() == "halfway"; }));
        EXPECT_EQ(d->iProgress->value(), 5000);
        std::thread([] { SETPROGRESSTEXT(nullptr); }).join();
        EXPECT_TRUE(WaitFor([&] { return d->iProgressL->text().isEmpty(); }));
    });
}

TEST_F(MainDialog, BusyIndicatorDisablesAndEnablesTheDialogTogether) {
    Run([](dialogmainTNQ* d) {
        ASSERT_TRUE(WaitFor(PassDone, 20000));
        DoBreak();
        _NeedBreak = 0;
        std::thread([] { SETMARQUEE(true); }).join();
        ASSERT_TRUE(WaitFor([&] { return d->circularProgressor->isVisible(); }));
        EXPECT_FALSE(d->iPlusBtn->isEnabled());
        EXPECT_FALSE(d->iMinusBtn->isEnabled());
        EXPECT_FALSE(d->iValue->iSlider->isEnabled());
        EXPECT_FALSE(d->iTest1->isEnabled());
        EXPECT_EQ(d->iPreview->enable(), 0);
        EXPECT_EQ(d->dialogMainWindow->minimumSize(), d->dialogMainWindow->maximumSize());  // no resizing
        std::thread([] { SETMARQUEE(false); }).join();
        ASSERT_TRUE(WaitFor([&] { return !d->circularProgressor->isVisible(); }));
        EXPECT_TRUE(d->iPlusBtn->isEnabled());
        EXPECT_TRUE(d->iValue->iSlider->isEnabled());
        EXPECT_EQ(d->dialogMainWindow->minimumSize(), QSize(900, 790));
        EXPECT_GT(d->dialogMainWindow->maximumSize().width(), 10000);
        // With the stop flag raised nothing is posted.
        _NeedBreak = 1;
        std::thread([] { SETMARQUEE(true); }).join();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_FALSE(d->circularProgressor->isVisible());
        _NeedBreak = 0;
    });
}

TEST_F(MainDialog, AlertFromAnotherThreadShowsOnTheMainThread) {
    Run([this](dialogmainTNQ*) {
        std::atomic<bool> returned{false};
        QThread* main = QThread::currentThread();
        QThread* shownOn = nullptr;
        SetAlertSink([&](const std::string& text, bool) {
            shownOn = QThread::currentThread();
            std::lock_guard<std::mutex> lock(alertMutex);
            alerts.push_back(text);
            return false;
        });
        std::thread worker([&] {
            DebugAlert("Cannot allocate enough memory!");
            returned = true;
        });
        worker.join();  // it came back without waiting for the box
        EXPECT_TRUE(returned);
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> lock(alertMutex);
            return !alerts.empty() && alerts.back() == "Cannot allocate enough memory!";
        }));
        EXPECT_EQ(shownOn, main);
    });
}

TEST_F(MainDialog, OpeningTwiceMakesANewController) {
    dialogmainTNQ* first = nullptr;
    Run([&](dialogmainTNQ* d) { first = d; });
    ASSERT_NE(first, nullptr);
    host.document = Gradient(plugInModeRGBColor, 120, 80);
    bool second = false;
    Run([&](dialogmainTNQ* d) {
        second = true;
        EXPECT_EQ(dialogMainControl.load(), d);
        EXPECT_NE(rangeEditController, nullptr);
    });
    EXPECT_TRUE(second);
    EXPECT_EQ(dialogMainControl.load(), nullptr);
}

TEST_F(MainDialog, ScreenshotOfTheOpenDialogIsNotBlank) {
    std::string error;
    ASSERT_TRUE(fh::LoadDocument(std::string(TONQUIL_SAMPLES_DIR) + "/fruits.jpg", fh::ModeOption::Auto, &host.document,
                                 &error))
        << error;
    Run([](dialogmainTNQ* d) {
        ASSERT_TRUE(WaitFor([&] { return d->iPreview->enable() != 0; }, 30000));
        QCoreApplication::processEvents();
        const QImage shot = d->dialogMainWindow->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), QSize(900, 790));
        const QString dir = QStringLiteral(TONQUIL_BUILD_DIR) + "/test-output";
        QDir().mkpath(dir);
        ASSERT_TRUE(shot.save(dir + "/dialog.png"));
        // Many colours: the preview's gradient, the controls and their captions.
        std::set<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 200u);
        // The preview shows the photo, not a plain fill.
        std::set<QRgb> inPreview;
        const QRect r(d->iPreview->mapTo(d->dialogMainWindow, QPoint(0, 0)), d->iPreview->size());
        for (int y = r.top(); y < r.bottom(); y += 4)
            for (int x = r.left(); x < r.right(); x += 4) inPreview.insert(shot.pixel(x, y));
        EXPECT_GT(inPreview.size(), 500u);
    });
}

TEST_F(MainDialog, EntryVariantRunsTheSameDialog) {
    host.SetEntryPoint(&PluginMainCocoa);
    const BundleRef bundle = pluginBundle;
    // OK applies the filter with the dialog's values.
    fh::Host::Outcome out = Run([](dialogmainTNQ* d) {
        EXPECT_TRUE(DialogActive);
        QTest::mouseClick(d->iOKBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(RecordedFloat("Sgma"), 50.0);
    EXPECT_EQ(DialogActive, 0);
    // Cancel is cancelled.
    out = Run([](dialogmainTNQ* d) { d->cancelPressed(nullptr); });
    EXPECT_TRUE(opened);
    EXPECT_EQ(out.result, -128);
    // A mode the dialog does not take: the alert, and no dialog.
    host.document = fh::MakeDocument(plugInModeGray16, 40, 30, false);
    alerts.clear();
    out = Run([](dialogmainTNQ*) { ADD_FAILURE() << "a dialog for a refused mode"; });
    EXPECT_FALSE(opened);
    EXPECT_EQ(out.result, -128);
    EXPECT_EQ(alerts, std::vector<std::string>{"This Mode is Not Supported by the Plug-in"});
    pluginBundle = cocoaBundle = bundle;
}

}  // namespace
