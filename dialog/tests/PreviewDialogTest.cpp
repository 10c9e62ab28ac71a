// The preview in the open dialog: the zoom geometry, the order of stop,
// request, frame reset and start for every change of region, the bitmap a
// quick zoom ends with, and a region the host refuses.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dialog/Alerts.h"
#include "dialog/Bridge.h"
#include "dialog/MainDialog.h"
#include "dialog/Preview.h"
#include "dialog/tests/DialogTestSupport.h"
#include "filterhost/Host.h"
#include "host/Driver.h"
#include "host/Plugin.h"
#include "host/Rects.h"
#include "host/Testing.h"

namespace {

struct Event {
    std::string what;     // "request" or "pass"
    bool noWorker = false;  // request: no pass alive
    bool freshFrame = false;  // pass: the frame was reset since the last pass
    int32_t width = 0, height = 0;
};

std::mutex gEventsMutex;
std::vector<Event> gEvents;
std::atomic<bool> gHoldPasses{false};
std::atomic<bool> gRefuseNextRequest{false};
std::atomic<int> gPassesDone{0};
std::atomic<int> gPassesEntered{0};
AdvanceStateProc gHostAdvance = nullptr;

void Record(Event e) {
    std::lock_guard<std::mutex> lock(gEventsMutex);
    gEvents.push_back(std::move(e));
}

std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(gEventsMutex);
    return gEvents;
}

void ClearEvents() {
    std::lock_guard<std::mutex> lock(gEventsMutex);
    gEvents.clear();
}

OSErr WatchedAdvance() {
    Event e;
    e.what = "request";
    e.noWorker = _DoFilterHandle.load() == nullptr;
    Record(e);
    if (gRefuseNextRequest.exchange(false)) {
        // The host refuses and leaves the buffers of the last region.
        return memFullErr;
    }
    return gHostAdvance();
}

// A pass that inverts the input, held while a test asks.
void InvertingPass() {
    Event e;
    e.what = "pass";
    e.freshFrame = _byteW == nullptr;
    e.width = _width;
    e.height = _height;
    Record(e);
    ++gPassesEntered;
    if (!_byteW) _byteW = static_cast<uint8_t*>(std::malloc(16));
    while (gHoldPasses.load() && !_NeedBreak.load()) std::this_thread::yield();
    if (_NeedBreak.load()) return;
    const int32_t n = _width * _planes;
    for (int32_t y = 0; y < _height; ++y)
        for (int32_t x = 0; x < n; ++x)
            _byte[size_t(y) * size_t(_rowbytes) + size_t(x)] = uint8_t(255 - _byte1[size_t(y) * size_t(_rowbytes1) + size_t(x)]);
    ++gPassesDone;
}

fh::Document Pattern(int32_t w, int32_t h) {
    fh::Document d = fh::MakeDocument(plugInModeRGBColor, w, h, false);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) d.row(y)[size_t(x) * 3 + c] = uint8_t((x * 7 + y * 13 + c * 50) & 0xFF);
    return d;
}

// Every request was made with no pass alive; the first pass after a request
// ran on a freshly reset frame (a pass stopped before it began leaves none),
// and the last request got its pass.
void ExpectOrder(const std::vector<Event>& ev, int requests) {
    int seen = 0;
    bool afterRequest = false;
    for (size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].what == "request") {
            ++seen;
            EXPECT_TRUE(ev[i].noWorker) << "request " << i << " made while a pass was alive";
            afterRequest = true;
        } else if (afterRequest) {
            EXPECT_TRUE(ev[i].freshFrame) << "pass " << i << " ran on the frame of an older request";
            afterRequest = false;
        }
    }
    EXPECT_EQ(seen, requests);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().what, "pass");
}

class PreviewDialog : public ::testing::Test {
protected:
    void SetUp() override {
        _NeedBreak = 0;
        SetPassEngineForTesting(InvertingPass);
        ClearEvents();
        gHoldPasses = false;
        gRefuseNextRequest = false;
        SetAlertSink([](const std::string&, bool) { return false; });
    }
    void TearDown() override {
        dialogmainTNQ::onModalRunStarts = nullptr;
        SetPassEngineForTesting(nullptr);
        SetAlertSink(nullptr);
        gHoldPasses = false;
    }
    // Runs the dialog on the document; `drive` runs inside the modal run,
    // and the dialog is cancelled after it.
    void RunDialog(const fh::Document& doc, const std::function<void(dialogmainTNQ*)>& drive) {
        bool drove = false;
        dialogmainTNQ::onModalRunStarts = [&](dialogmainTNQ* d) {
            QTimer::singleShot(0, d, [&, d] {
                gHostAdvance = host.record().advanceState;
                host.record().advanceState = WatchedAdvance;
                drive(d);
                host.record().advanceState = gHostAdvance;
                drove = true;
                d->cancelPressed(nullptr);
            });
        };
        host.SetEntryPoint(PluginMain);
        host.document = doc;
        host.playInfo = plugInDialogDisplay;
        const fh::Host::Outcome o = host.RunFilter();
        EXPECT_EQ(o.result, userCanceledErr);
        EXPECT_TRUE(drove);
    }
    fh::Host host;
};

// Waits until the main preview shows the finished result of its last request.
bool ShowsResult(MyPreviewTNQ* p) {
    return dialogtest::WaitFor(
        [p] { return p->shownRequest() == p->currentRequest() && p->shownStage() == 1; }, 10000);
}

TEST_F(PreviewDialog, EveryRegionChangeStopsRequestsResetsStarts) {
    RunDialog(Pattern(1600, 1200), [&](dialogmainTNQ* d) {
        MyPreviewTNQ* p = d->iPreview;
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(ShowsResult(p));
        ClearEvents();

        // Zoom out, fit, 1:1.
        d->MinusPressed(nullptr);
        EXPECT_EQ(host.record().inputRate, Fixed(ScaleF * 65536.0f));
        d->FitPressed(nullptr);
        EXPECT_FLOAT_EQ(ScaleF, scaleFactor);
        d->NoZoomPressed(nullptr);
        EXPECT_FLOAT_EQ(ScaleF, 1.0f);
        ASSERT_TRUE(ShowsResult(p));
        std::vector<Event> ev = Events();
        ExpectOrder(ev, 3);

        // A parameter change: a new pass on the same frame, no request.
        ClearEvents();
        const int before = gPassesDone.load();
        d->fillAlphaPressed(nullptr);
        ASSERT_TRUE(dialogtest::WaitFor([&] { return gPassesDone.load() > before; }, 10000));
        ASSERT_TRUE(ShowsResult(p));
        ev = Events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].what, "pass");
        EXPECT_FALSE(ev[0].freshFrame);

        // A pan of the main preview by more than a pixel.
        ClearEvents();
        const int32_t i0 = p->Starti, j0 = p->Startj;
        const QPoint c(p->width() / 2, p->height() / 2);
        QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, c);
        QTest::mouseMove(p, c + QPoint(-30, -20));
        QTest::mouseRelease(p, Qt::LeftButton, Qt::NoModifier, c + QPoint(-40, -25));
        EXPECT_EQ(p->Starti, i0 + 40);
        EXPECT_EQ(p->Startj, j0 + 25);
        ASSERT_TRUE(ShowsResult(p));
        ExpectOrder(Events(), 1);

        // A click on the main preview requests nothing.
        ClearEvents();
        QTest::mouseClick(p, Qt::LeftButton, Qt::NoModifier, c);
        EXPECT_TRUE(Events().empty());

        // A navigator click centres the main region on it, on release.
        if (MyPreviewTNQ* n = d->iPreview1) {
            ClearEvents();
            QTest::mouseClick(n, Qt::LeftButton, Qt::NoModifier, QPoint(n->width() / 2, n->height() / 2));
            ASSERT_TRUE(ShowsResult(p));
            ExpectOrder(Events(), 1);
        }

        // A size change of the window.
        ClearEvents();
        d->dialogMainWindow->resize(d->dialogMainWindow->size() + QSize(40, 30));
        dialogtest::WaitFor([&] { return !Events().empty(); }, 5000);
        ASSERT_TRUE(ShowsResult(p));
        ev = Events();
        const int resizeRequests =
            int(std::count_if(ev.begin(), ev.end(), [](const Event& e) { return e.what == "request"; }));
        EXPECT_GE(resizeRequests, 1);
        ExpectOrder(ev, resizeRequests);
    });
}

TEST_F(PreviewDialog, QuickZoomEndsWithTheNewestResult) {
    const fh::Document doc = Pattern(1600, 1200);
    RunDialog(doc, [&](dialogmainTNQ* d) {
        MyPreviewTNQ* p = d->iPreview;
        ASSERT_TRUE(ShowsResult(p));
        // Two zoom steps while the first pass is still working.
        gHoldPasses = true;
        d->MinusPressed(nullptr);
        d->MinusPressed(nullptr);
        const uint64_t last = p->currentRequest();
        gHoldPasses = false;
        ASSERT_TRUE(ShowsResult(p));
        EXPECT_EQ(p->shownRequest(), last);
        // The bitmap is the inverted region of the last request.
        const QImage img = p->bitmap();
        ASSERT_FALSE(img.isNull());
        const int k = int(ScaleF);
        const int32_t x0 = p->Starti * k, y0 = p->Startj * k;
        for (const QPoint q : {QPoint(0, 0), QPoint(5, 3), QPoint(img.width() - 1, img.height() - 1)}) {
            const uint8_t* src = doc.row(y0 + q.y() * k) + size_t(x0 + q.x() * k) * 3;
            const QRgb px = img.pixel(q);
            EXPECT_EQ(qRed(px), 255 - src[0]) << q.x() << "," << q.y();
            EXPECT_EQ(qGreen(px), 255 - src[1]);
            EXPECT_EQ(qBlue(px), 255 - src[2]);
        }
    });
}

TEST_F(PreviewDialog, NavigatorDragLeavesTheRunningPassItsOrigin) {
    RunDialog(Pattern(1600, 1200), [&](dialogmainTNQ* d) {
        MyPreviewTNQ* p = d->iPreview;
        MyPreviewTNQ* n = d->iPreview1;
        ASSERT_NE(n, nullptr);
        ASSERT_TRUE(ShowsResult(p));
        d->MinusPressed(nullptr);  // a level where the navigator can move the region
        ASSERT_TRUE(ShowsResult(p));
        const int32_t i0 = GetPreviewStarti(), j0 = GetPreviewStartj();
        // A pass is at work while the navigator is dragged.
        gHoldPasses = true;
        const int entered = gPassesEntered.load();
        d->fillAlphaPressed(nullptr);
        ASSERT_TRUE(dialogtest::WaitFor([&] { return gPassesEntered.load() > entered; }));
        ClearEvents();
        QTest::mousePress(n, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        QTest::mouseMove(n, QPoint(n->width() - 3, n->height() - 3));
        // The pass keeps the origin it started with; the drag moves only the
        // origin the user asks for.
        EXPECT_EQ(GetPreviewStarti(), i0);
        EXPECT_EQ(GetPreviewStartj(), j0);
        EXPECT_NE(p->OriginI, i0);
        EXPECT_TRUE(Events().empty());
        QTest::mouseRelease(n, Qt::LeftButton, Qt::NoModifier, QPoint(n->width() - 3, n->height() - 3));
        gHoldPasses = false;
        ASSERT_TRUE(ShowsResult(p));
        ExpectOrder(Events(), 1);
        EXPECT_EQ(GetPreviewStarti(), p->OriginI);
        EXPECT_NE(GetPreviewStarti(), i0);
    });
}

TEST_F(PreviewDialog, RefusedRegionKeepsTheLastBitmap) {
    RunDialog(Pattern(800, 600), [&](dialogmainTNQ* d) {
        MyPreviewTNQ* p = d->iPreview;
        ASSERT_TRUE(ShowsResult(p));
        const QImage before = p->bitmap();
        const uint64_t shown = p->shownRequest();
        const int passes = gPassesDone.load();
        ClearEvents();
        gRefuseNextRequest = true;
        d->FitPressed(nullptr);
        EXPECT_TRUE(p->requestFailed());
        // No pass ran on buffers the host did not deliver.
        const std::vector<Event> ev = Events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].what, "request");
        EXPECT_EQ(gPassesDone.load(), passes);
        EXPECT_EQ(p->shownRequest(), shown);
        EXPECT_EQ(p->bitmap(), before);
        ASSERT_NE(d->iProgressL, nullptr);
        EXPECT_TRUE(dialogtest::WaitFor([&] { return d->iProgressL->text() == kPreviewRequestFailedText; }));
        // The next region is delivered again.
        d->NoZoomPressed(nullptr);
        EXPECT_FALSE(p->requestFailed());
        EXPECT_TRUE(ShowsResult(p));
    });
}

}  // namespace
