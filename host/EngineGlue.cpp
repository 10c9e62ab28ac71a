// The engine pass as the driver runs it: the run frame and gParams in, the
// user interface's progress, text and alerts out.
#include "host/Engine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "engine/FastEnhance.h"
#include "host/Driver.h"
#include "host/Interface.h"
#include "host/Plugin.h"
#include "host/Rects.h"
#include "platform/Memory.h"

using namespace tonquil::engine;

namespace {

void BridgeProgress(void*, float done, float total) { SETPROGRESSOR(done, total); }
void BridgeText(void*, const char* text) { SETPROGRESSTEXT(text); }
void BridgeAlert(void*, const char* text) { DebugAlert(text); }

// The first finished result of a preview frame uncovers the previews.
void FirstResult(void*) {
    if (DialogActive && _PreviewPresented.load() == 0) {
        _PreviewPresented = 1;
        EnablePreview();
    }
}

// A direct pass names the engine that ran on standard error, once for each
// change in the process: the fast one with its kernels, or the plain one and
// why (a host that times its runs shows the line; filterhost --timing does).
void SayEngine() {
    if (DialogActive) return;
    static std::mutex lock;
    static std::string said;
    const std::string now = LastPassEngine();
    const std::lock_guard<std::mutex> hold(lock);
    if (now.empty() || now == said) return;
    said = now;
    std::fprintf(stderr, "engine: %s\n", now.c_str());
}

}  // namespace

EngineParams EngineParamsOf(const ParamsRecord& r) {
    EngineParams p;
    p.NLys = r.NLys;
    p.Sgma = r.Sgma;
    p.Alph = r.Alph;
    p.Percent = r.Percent;
    p.Strt = r.Strt;
    p.Brtn = r.Brtn;
    p.Tst1 = r.Tst1;
    p.MakeOpaque = r.MakeOpaque;
    return p;
}

void doEngine() {
    FinishPreparingWork();
    if (_NeedBreak.load() || !gParams) return;
    EngineFrame frame;
    frame.in = _byte1;
    frame.out = _byte;
    frame.width = _width;
    frame.height = _height;
    frame.planes = _planes;
    frame.inRowBytes = _rowbytes1;
    frame.outRowBytes = _rowbytes;
    frame.deep = _Deep != 0;

    _PassParams = EngineParamsOf(*gParams);

    EngineState state;
    state.work = &_byteW;
    state.table = _PTable;
    state.alphaOld = &_alphaOld;
    state.progressStart = &_ProgressStart;
    state.progressMax = &_ProgressMax;

    EngineHooks hooks;
    hooks.progress = BridgeProgress;
    hooks.text = BridgeText;
    hooks.finished = FirstResult;
    hooks.alert = BridgeAlert;
    hooks.stop = &_NeedBreak;
    hooks.allocate = AllocateLarge;
    RunFastEnginePass(frame, _PassParams, state, hooks);
    SayEngine();
}

void PrepareEngine() {
    PrepareFastEngine();
    PrepareWork();
}

namespace {

// The frame the prepared block is for, and the thread mapping it.
struct Prepared {
    int32_t width = 0, height = 0, planes = 0;
    bool deep = false;
    bool ready = false;
};

// The prepared block's state, guarded by its lock: the preview worker's pass
// and the main thread may ask at once. When the plug-in is unloaded (or the
// process ends) no mapping thread is left to be destroyed while it can still
// be joined, and a block no pass took is released.
struct PreparedWork {
    std::mutex lock;
    Prepared frame;
    std::thread prefault;

    // The mapping runs on the engine's worker threads, whose machinery the
    // engine's set-up makes ready here: objects of static storage end in the
    // reverse order they were made, so this one ends (and joins the mapping)
    // while those threads still exist.
    PreparedWork() { PrepareFastEngine(); }
    ~PreparedWork() {
        const std::lock_guard<std::mutex> hold(lock);
        Release();
    }

    void Join() {
        if (prefault.joinable()) prefault.join();
    }
    // Under the lock: joins the mapping thread and releases the block unless
    // a pass took it (the work buffer is then the pass's).
    void Release() {
        Join();
        if (frame.ready) {
            std::free(_byteW);
            _byteW = nullptr;
        }
        frame = Prepared{};
    }
};

// Made by the first Prepare of a large frame; until then nothing is prepared.
std::atomic<PreparedWork*> gPrepared{nullptr};

PreparedWork& MakePrepared() {
    static PreparedWork work;
    gPrepared = &work;
    return work;
}

// Below this many pixels the pass's own first touch costs little.
constexpr int64_t kPrepareFrom = int64_t(1) << 20;

}  // namespace

void FinishPreparingWork() {
    PreparedWork* w = gPrepared.load();
    if (!w) return;
    const std::lock_guard<std::mutex> hold(w->lock);
    w->Join();
}

void ForgetPreparedWork() {
    PreparedWork* w = gPrepared.load();
    if (!w) return;
    const std::lock_guard<std::mutex> hold(w->lock);
    w->Join();
    w->frame = Prepared{};
}

void ReleasePreparedWork() noexcept {
    PreparedWork* w = gPrepared.load();
    if (!w) return;
    try {
        const std::lock_guard<std::mutex> hold(w->lock);
        w->Release();
    } catch (const std::system_error&) {
        // The lock cannot be taken or the thread joined: nothing is changed.
    }
}

bool WorkPrepared() {
    PreparedWork* w = gPrepared.load();
    if (!w) return false;
    const std::lock_guard<std::mutex> hold(w->lock);
    return w->frame.ready || w->prefault.joinable();
}

void PrepareWork() {
    // A block prepared before (Prepare called again) never outlives its frame.
    ReleasePreparedWork();
    if (!gFilterRecord) return;
    const VRect r = GetFilterRect();
    const int32_t width = RectWidth(r), height = RectHeight(r), planes = gFilterRecord->planes;
    const bool deep = (gFilterRecord->depth & 0xFF) == 16;
    if (width <= 0 || height <= 0 || planes <= 0 || int64_t(width) * int64_t(height) < kPrepareFrom) return;
    const uint64_t bytes = FastWorkBytes(width, height, planes, deep);
    if (bytes == 0) return;
    PreparedWork& w = MakePrepared();
    const std::lock_guard<std::mutex> hold(w.lock);
    std::free(_byteW);
    _byteW = static_cast<uint8_t*>(AllocateLarge(size_t(bytes)));
    if (!_byteW) return;  // the pass tries again and says so when it cannot
    w.frame = Prepared{width, height, planes, deep, true};
    uint8_t* block = _byteW;
    try {
        w.prefault = std::thread([block, bytes] { PrefaultWork(block, size_t(bytes)); });
    } catch (const std::system_error&) {
        // No thread to spare: the pass maps the pages as it goes.
    } catch (const std::bad_alloc&) {
        // Likewise.
    }
}

bool TakePreparedWork(int32_t width, int32_t height, int32_t planes, bool deep) {
    PreparedWork* w = gPrepared.load();
    if (!w) return false;
    const std::lock_guard<std::mutex> hold(w->lock);
    w->Join();
    const Prepared p = w->frame;
    w->frame = Prepared{};
    return p.ready && _byteW && p.width == width && p.height == height && p.planes == planes && p.deep == deep;
}
