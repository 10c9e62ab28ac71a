// The filter driver: direct passes with host progress and abort, the preview
// worker and its stop protocol, the frame reset, and the thread layer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/Interface.h"
#include "host/Engine.h"
#include "host/Driver.h"
#include "host/Plugin.h"
#include "host/Testing.h"
#include "host/Thread.h"

namespace {

// Waits for a condition with a deadline (never a fixed sleep).
bool WaitFor(const std::function<bool()>& cond, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

std::vector<std::pair<int32_t, int32_t>> gProgress;
int gAbortPolls = 0;
std::function<bool(int poll, int32_t lastDone)> gAbortWhen;

void HostProgress(int32_t done, int32_t total) { gProgress.push_back({done, total}); }
Boolean HostAbort() {
    ++gAbortPolls;
    const int32_t last = gProgress.empty() ? -1 : gProgress.back().first;
    return (gAbortWhen && gAbortWhen(gAbortPolls, last)) ? 1 : 0;
}

// A fake engine for the worker tests: what it saw and how it behaves.
std::atomic<int> gEntered{0}, gLeft{0}, gInFlight{0}, gMaxInFlight{0};
std::atomic<bool> gRelease{false};
std::atomic<bool> gAfterBridge{false};
std::vector<uint8_t> gOutputAtEntry;
std::function<void()> gBody;

void FakeEngine() {
    const int now = ++gInFlight;
    int seen = gMaxInFlight.load();
    while (now > seen && !gMaxInFlight.compare_exchange_weak(seen, now)) {}
    ++gEntered;
    struct Leave {
        ~Leave() {
            --gInFlight;
            ++gLeft;
        }
    } leave;
    if (gBody) gBody();
}

class Driver : public ::testing::Test {
protected:
    void SetUp() override {
        savedRecord = gFilterRecord;
        savedParams = gParams;
        savedResult = gResult;
        savedDialog = DialogActive;
        gProgress.clear();
        gAbortPolls = 0;
        gAbortWhen = nullptr;
        gEntered = gLeft = gInFlight = gMaxInFlight = 0;
        gRelease = false;
        gAfterBridge = false;
        gBody = nullptr;
        alerts.clear();
        SetAlertSink([this](const std::string& t, bool) {
            alerts.push_back(t);
            return false;
        });
        ResetBridgeRecord();
        params = ParamsRecord{};
        SetParameterDefaults(&params);
        params.Reserve = 10;
        params.Percent = 100;
        gParams = &params;
        gResult = &result;
        result = 1234;
        _NeedBreak = 0;
    }
    void TearDown() override {
        DoBreak();
        EngineDelete();
        SetPassEngineForTesting(nullptr);
        gBody = nullptr;
        DialogActive = savedDialog;
        gFilterRecord = savedRecord;
        gParams = savedParams;
        gResult = savedResult;
        SetAlertSink(nullptr);
        _NeedBreak = 0;
        _PreviewRenderedOnce = 0;
        _PreviewPresented = 0;
    }

    // A filter record over interleaved buffers with padded rows.
    void Frame(int w, int h, int planes, int depth = 8, int16_t mode = 3, int pad = 3) {
        const int bps = depth / 8;
        rec = FilterRecord{};
        rec.planes = int16_t(planes);
        rec.imageMode = mode;
        rec.depth = depth;
        rec.filterRect = rec.inRect = rec.outRect = Rect{0, 0, int16_t(h), int16_t(w)};
        rec.inRowBytes = rec.outRowBytes = w * planes * bps + pad;
        in.assign(size_t(rec.inRowBytes) * h, 0);
        for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t((i * 37 + (i / rec.inRowBytes) * 11) % 251);
        out.assign(in.size(), 0xC3);
        rec.inData = in.data();
        rec.outData = out.data();
        rec.progressProc = HostProgress;
        rec.abortProc = HostAbort;
        gFilterRecord = &rec;
    }

    // The bytes of the pixels of a row (padding aside) agree.
    bool RowsEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int rowLen) const {
        const int h = rec.outRect.bottom - rec.outRect.top;
        for (int y = 0; y < h; ++y)
            if (std::memcmp(a.data() + size_t(y) * rec.outRowBytes, b.data() + size_t(y) * rec.inRowBytes, rowLen))
                return false;
        return true;
    }

    FilterRecord rec{};
    std::vector<uint8_t> in, out;
    ParamsRecord params{};
    int16_t result = 0;
    std::vector<std::string> alerts;
    FilterRecord* savedRecord = nullptr;
    ParamsRecord* savedParams = nullptr;
    int16_t* savedResult = nullptr;
    int32_t savedDialog = 0;
};

// ---------------------------------------------------------------- direct passes

TEST_F(Driver, DirectPassEnhancesAndReportsToTheHost) {
    DialogActive = 0;
    Frame(48, 40, 3);
    DoFilter();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(RowsEqual(out, in, 48 * 3));
    const std::vector<std::pair<int32_t, int32_t>> expect = {{10, 100}, {15, 100}, {15, 100}, {40, 100}, {65, 100},
                                                             {90, 100}, {95, 100}, {100, 100}, {0, 100}};
    EXPECT_EQ(gProgress, expect);
    EXPECT_EQ(gAbortPolls, int(expect.size()));  // every value is a multiple of 5
    // The padding of the output rows is not written.
    for (int y = 0; y < 40; ++y)
        for (int i = 48 * 3; i < rec.outRowBytes; ++i) ASSERT_EQ(out[size_t(y) * rec.outRowBytes + i], 0xC3);
    EXPECT_EQ(_byteW, nullptr);  // freed after the pass
    EXPECT_EQ(_byte, nullptr);
    EXPECT_EQ(_byte1, nullptr);
}

// Prepare allocates the work block of a large frame and maps it in the
// background; the direct pass over that frame takes it, a pass over another
// frame does not, and the block is released after the pass.
TEST_F(Driver, PreparedWorkBlockServesThePassOfItsFrame) {
    DialogActive = 0;
    uint8_t* seen = nullptr;
    SetPassEngineForTesting(FakeEngine);
    gBody = [&] { seen = _byteW; };
    struct Row {
        int passWidth;
        bool taken;
    } rows[] = {{1024, true}, {1000, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.passWidth);
        Frame(1024, 1024, 3, 16);
        PrepareWork();
        uint8_t* const prepared = _byteW;
        ASSERT_NE(prepared, nullptr);
        rec.outRect.right = int16_t(r.passWidth);
        seen = reinterpret_cast<uint8_t*>(uintptr_t(1));
        DoFilter();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(seen, r.taken ? prepared : nullptr);
        EXPECT_EQ(_byteW, nullptr);
    }
    // The dialog's first preview frame releases the block; the buffer a
    // preview pass then allocates is not taken for the final pass.
    Frame(1024, 1024, 3);
    PrepareWork();
    ASSERT_NE(_byteW, nullptr);
    DialogActive = 1;
    AdvancedState();
    EXPECT_EQ(_byteW, nullptr);
    _byteW = static_cast<uint8_t*>(std::malloc(64));  // a preview frame's buffer
    DialogActive = 0;
    seen = reinterpret_cast<uint8_t*>(uintptr_t(1));
    DoFilter();
    EXPECT_EQ(seen, nullptr);

    Frame(200, 100, 3);  // small frames are left to the pass
    PrepareWork();
    EXPECT_EQ(_byteW, nullptr);
}

TEST_F(Driver, HostAbortEndsThePassCancelled) {
    DialogActive = 0;
    struct Row {
        int32_t at;
        bool outputWritten;
    } rows[] = {{10, false}, {40, false}, {95, false}, {0, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.at);
        Frame(48, 40, 3);
        gProgress.clear();
        gAbortPolls = 0;
        // The last poll of a pass comes with its final progress 0, after 100.
        gAbortWhen = [&](int, int32_t last) { return last == r.at && (r.at != 0 || gProgress.size() > 1); };
        DoFilter();
        EXPECT_EQ(result, userCanceledErr);
        EXPECT_EQ(!RowsEqual(out, std::vector<uint8_t>(out.size(), 0xC3), 48 * 3), r.outputWritten);
        EXPECT_EQ(gProgress.back().first, r.at);
    }
}

TEST_F(Driver, EmptyFrameCopiesNothingAndSucceeds) {
    DialogActive = 0;
    Frame(5, 0, 3);
    rec.inData = rec.outData = nullptr;
    DoFilter();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(Driver, RefusedModeCopiesAndSucceeds) {
    DialogActive = 0;
    Frame(9, 7, 1, 8, 2);  // indexed colour
    DoFilter();
    EXPECT_EQ(alerts, std::vector<std::string>{"Wrong Image mode!\r\n Image should be RGB or CMYK"});
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(RowsEqual(out, in, 9));
}

TEST_F(Driver, MissingBuffersRunNoPass) {
    DialogActive = 0;
    Frame(9, 7, 3);
    rec.inData = nullptr;
    result = -108;  // the host's refusal of the request stands
    DoFilter();
    EXPECT_EQ(result, -108);
    EXPECT_TRUE(gProgress.empty());
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xC3));
}

TEST_F(Driver, SixteenBitDirectPassUsesFullRows) {
    DialogActive = 0;
    Frame(30, 20, 3, 16, 11, 4);
    for (size_t i = 0; i + 1 < in.size(); i += 2) {
        const uint16_t v = uint16_t((i * 97) % 32769);
        std::memcpy(&in[i], &v, 2);
    }
    params.Alph = 100;  // neutral: the output is the input, row for row
    DoFilter();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, in);
    params.Alph = 150;
    out.assign(out.size(), 0);
    DoFilter();
    EXPECT_EQ(result, 0);
    // Every sample of every row was written, and within the 16-bit scale.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30 * 3; ++x) {
            uint16_t v;
            std::memcpy(&v, &out[size_t(y) * rec.outRowBytes + 2 * x], 2);
            ASSERT_LE(v, 32768);
        }
    EXPECT_FALSE(RowsEqual(out, in, 30 * 3 * 2));
}

// ---------------------------------------------------------------- the preview worker

TEST_F(Driver, FirstPassAfterAResetCopiesBeforeTheWorkerStarts) {
    DialogActive = 1;
    Frame(20, 10, 4, 16, 11);  // 16-bit rows: the copy must cover them in full
    SetPassEngineForTesting(FakeEngine);
    gBody = [] {
        gOutputAtEntry.assign(static_cast<uint8_t*>(gFilterRecord->outData),
                              static_cast<uint8_t*>(gFilterRecord->outData) +
                                  size_t(gFilterRecord->outRowBytes) * (gFilterRecord->outRect.bottom));
    };
    AdvancedState();
    EXPECT_EQ(_planes, 4);
    EXPECT_EQ(_rowbytes, 20 * 4);
    EXPECT_EQ(_widthIn, 20);
    EXPECT_EQ(_heightIn, 10);
    DoFilter();
    ASSERT_TRUE(WaitFor([] { return gLeft.load() == 1 && _PreviewRenderedOnce.load(); }));
    EXPECT_TRUE(RowsEqual(gOutputAtEntry, in, 20 * 4 * 2));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetBridgeRecord().rasterCalls, 1);

    // The second pass of the frame leaves the output to the worker.
    out.assign(out.size(), 0x5A);
    DoFilter();
    ASSERT_TRUE(WaitFor([] { return gLeft.load() == 2; }));
    EXPECT_EQ(gOutputAtEntry, std::vector<uint8_t>(out.size(), 0x5A));
}

TEST_F(Driver, StopAfterAFinishedPassReturnsAtOnce) {
    DialogActive = 1;
    Frame(20, 10, 3);
    SetPassEngineForTesting(FakeEngine);
    AdvancedState();
    DoFilter();
    ASSERT_TRUE(WaitFor([] { return gLeft.load() == 1; }));
    ASSERT_TRUE(WaitFor([] {
        uint32_t code = 0;
        GetExitCodeThread(_DoFilterHandle.load(), &code);
        return code == 1;
    }));
    // A finished worker is joined without the stop: the flag stays down and
    // nothing is told to the interface.
    const BridgeRecord before = GetBridgeRecord();
    DoBreak();
    EXPECT_EQ(_NeedBreak.load(), 0);
    EXPECT_EQ(_DoFilterHandle.load(), nullptr);
    EXPECT_EQ(GetBridgeRecord().marqueePosts, before.marqueePosts);
    // With no worker at all the flag is left as it was.
    _NeedBreak = 1;
    DoBreak();
    EXPECT_EQ(_NeedBreak.load(), 1);
}

TEST_F(Driver, StopMidPassLeavesTheOutputAndJoinsTheWorker) {
    DialogActive = 1;
    Frame(20, 10, 3);
    SetPassEngineForTesting(FakeEngine);
    gBody = [] {
        while (!_NeedBreak.load()) std::this_thread::yield();
        // A polite engine returns at its poll without writing.
    };
    AdvancedState();
    DoFilter();
    ASSERT_TRUE(WaitFor([] { return gEntered.load() == 1; }));
    const std::vector<uint8_t> shown = out;  // the first-preview copy
    const int rasters = GetBridgeRecord().rasterCalls;
    DoBreak();
    EXPECT_EQ(gLeft.load(), 1);  // joined before DoBreak returned
    EXPECT_EQ(_DoFilterHandle.load(), nullptr);
    EXPECT_EQ(_NeedBreak.load(), 1);  // stays raised until the next pass
    EXPECT_EQ(out, shown);
    EXPECT_EQ(result, userCanceledErr);
    EXPECT_EQ(GetBridgeRecord().rasterCalls, rasters);
    EXPECT_EQ(_PreviewRenderedOnce.load(), 1);
}

TEST_F(Driver, RealEngineStoppedMidPassWritesNothing) {
    DialogActive = 1;
    Frame(600, 400, 3);
    params.NLys = 10;
    AdvancedState();
    DoFilter();
    // The levels have begun (or the whole pass is over: it ends by posting 0).
    ASSERT_TRUE(WaitFor([] { return GetBridgeRecord().mostDone >= 15.0f; }));
    DoBreak();
    EXPECT_EQ(_DoFilterHandle.load(), nullptr);
    if (result == userCanceledErr) {
        // Stopped before the merge: the output still holds the first-preview copy.
        EXPECT_TRUE(RowsEqual(out, in, 600 * 3));
    } else {
        // The pass outran the stop; then it finished in full.
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(RowsEqual(out, in, 600 * 3));
    }
    // The next pass clears the flag and renders.
    DoFilter();
    ASSERT_TRUE(WaitFor([] {
        uint32_t code = 0;
        GetExitCodeThread(_DoFilterHandle.load(), &code);
        return code == 1;
    }, 60));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(RowsEqual(out, in, 600 * 3));
    EXPECT_EQ(GetBridgeRecord().enableCalls, 1);
}

TEST_F(Driver, EngineThatNeverPollsIsEndedAtItsNextBridgeCall) {
    DialogActive = 1;
    Frame(20, 10, 3);
    SetPassEngineForTesting(FakeEngine);
    gBody = [] {
        // Busy beyond the stop's wait, never looking at the stop flag.
        while (!ThreadCancelRequested()) std::this_thread::yield();
        SETPROGRESSOR(50, 100);
        gAfterBridge = true;
    };
    AdvancedState();
    DoFilter();
    ASSERT_TRUE(WaitFor([] { return gEntered.load() == 1; }));
    DoBreak();
    EXPECT_EQ(gLeft.load(), 1);
    EXPECT_FALSE(gAfterBridge.load());
    EXPECT_EQ(_DoFilterHandle.load(), nullptr);
    EXPECT_EQ(result, userCanceledErr);
}

TEST_F(Driver, OneWorkerAtATime) {
    DialogActive = 1;
    Frame(20, 10, 3);
    SetPassEngineForTesting(FakeEngine);
    gBody = [] {
        for (int i = 0; i < 2000 && !_NeedBreak.load(); ++i) std::this_thread::yield();
    };
    AdvancedState();
    for (int i = 0; i < 25; ++i) {
        DoFilter();
        ASSERT_TRUE(WaitFor([i] { return gEntered.load() == i + 1; }));
    }
    DoBreak();
    EXPECT_EQ(gMaxInFlight.load(), 1);
    EXPECT_EQ(gEntered.load(), gLeft.load());
    EXPECT_EQ(gEntered.load(), 25);
}

TEST_F(Driver, FrameResetStopsTheWorkerAndFreesTheWorkBuffer) {
    DialogActive = 1;
    Frame(40, 30, 3, 8, 4);
    AdvancedState();
    EXPECT_EQ(_SOURCECMYKMODE, 1);
    DoFilter();
    ASSERT_TRUE(WaitFor([] { return _PreviewRenderedOnce.load() != 0; }, 60));
    DoBreak();
    EXPECT_NE(_byteW, nullptr);  // kept across the passes of a frame
    ResetBridgeRecord();
    AdvancedState();
    EXPECT_EQ(_byteW, nullptr);
    EXPECT_EQ(_PreviewRenderedOnce.load(), 0);
    EXPECT_EQ(_PreviewPresented.load(), 0);
    const BridgeRecord r = GetBridgeRecord();
    EXPECT_EQ(r.lastDone, 5.0f);
    EXPECT_EQ(r.progressPosts, 2);
}

TEST_F(Driver, PreviewOriginIsTakenFromTheMainPreview) {
    DialogActive = 1;
    Frame(20, 10, 3);
    SetPassEngineForTesting(FakeEngine);
    SetHeadlessPreviewStart(7, 3);
    AdvancedState();
    EXPECT_EQ(Starti, 7);
    EXPECT_EQ(Startj, 3);
    SetHeadlessPreviewStart(9, 4);
    DoFilter();
    ASSERT_TRUE(WaitFor([] { return gLeft.load() == 1; }));
    EXPECT_EQ(Starti, 9);
    EXPECT_EQ(Startj, 4);
    SetHeadlessPreviewStart(0, 0);
    DoBreak();
    DialogActive = 0;
    ScaleF = 3.0f;
    SetPassEngineForTesting(FakeEngine);
    DoFilter();
    EXPECT_EQ(ScaleF, 1.0f);
    EXPECT_EQ(Starti, 0);
}

// ---------------------------------------------------------------- the thread layer

std::atomic<bool> gGo{false};
void* WaitForGo(void*) {
    while (!gGo.load()) {
        ThreadTestCancel();
        std::this_thread::yield();
    }
    return nullptr;
}

TEST(ThreadLayer, WaitTerminateAndClose) {
    gGo = false;
    HANDLE h = CreateThread(nullptr, 0, WaitForGo, nullptr, 0, nullptr);
    ASSERT_NE(h, nullptr);
    uint32_t code = 9;
    EXPECT_EQ(GetExitCodeThread(h, &code), 1);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(WaitForSingleObject(h, 5), WAIT_TIMEOUT);
    gGo = true;
    EXPECT_EQ(WaitForSingleObject(h, 60000), WAIT_OBJECT_0);
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(CloseHandle(h), 1);

    // A thread asked to end leaves at its next cancellation point.
    gGo = false;
    h = CreateThread(nullptr, 0, WaitForGo, nullptr, 0, nullptr);
    EXPECT_EQ(TerminateThread(h, 0), 1);
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(CloseHandle(h), 1);

    // A running thread's handle may be closed; the thread goes on and ends.
    gGo = false;
    h = CreateThread(nullptr, 0, WaitForGo, nullptr, 0, nullptr);
    EXPECT_EQ(CloseHandle(h), 1);
    gGo = true;

    EXPECT_EQ(GetExitCodeThread(nullptr, &code), 1);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(WaitForSingleObject(nullptr, 10), WAIT_FAILED);
    EXPECT_EQ(CloseHandle(nullptr), 1);
    EXPECT_EQ(WaitForSingleObject1(nullptr, 10), 0);
    // Outside a thread of the layer the cancellation point does nothing.
    EXPECT_NO_THROW(ThreadTestCancel());
    EXPECT_FALSE(ThreadCancelRequested());
}

}  // namespace
