// The engine pass as the driver runs it: the run frame and gParams in, the
// user interface's progress, text and alerts out.
#include "host/Engine.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "engine/FastEnhance.h"
#include "host/Driver.h"
#include "host/Interface.h"
#include "host/Plugin.h"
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

// A host that times its runs (filterhost --timing sets TONQUIL_TIMING) is
// told which engine ran, once for each change: the fast one with its kernels,
// or the plain one and why.
void SayEngine() {
    static const bool wanted = [] {
        const char* v = std::getenv("TONQUIL_TIMING");
        return v && *v && std::string(v) != "0";
    }();
    if (!wanted) return;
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

void PrepareEngine() { PrepareFastEngine(); }
