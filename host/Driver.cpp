/*
 * Runs the filter over the host's buffers, either directly on the calling thread or, while the
 * dialog is active, on a worker thread for the preview. DoFilter stops the previous worker, binds
 * the frame globals to the filter record and starts DoFilterProc, which runs the engine and
 * reports through gResult. The worker reads those globals without a lock, so they may change only
 * after DoBreak has ended it. _NeedBreak is the shared stop request, and AdvancedState resets the
 * frame and preview state.
 */
#include "host/Driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "host/Background.h"
#include "host/Engine.h"
#include "host/Interface.h"
#include "host/Plugin.h"
#include "host/Rects.h"

// Set when DoFilter starts a worker and cleared by DoBreak, which also closes it.
std::atomic<HANDLE> _DoFilterHandle{nullptr};

namespace {

void SetResult(int16_t r) {
    if (gResult) *gResult = r;
}

// Only the low byte counts, and a depth of 0 is read as 8 bits.
int32_t RecordDepth() {
    const int32_t d = gFilterRecord->depth & 0xFF;
    return d ? d : 8;
}

// Nulling _byteW allows repeated calls, which a direct pass makes when it frees both before and
// after the engine.
void FreeWork() {
    ForgetPreparedWork();
    std::free(_byteW);
    _byteW = nullptr;
}

}  // namespace

// Copies row by row because the two buffers may have different row strides. A row of 100 pixels, 3
// planes and 16 bits is 100 * 3 * 2 = 600 bytes. It relies on the frame set by BindFrameToRecord.
void CopyInputToOutput() {
    if (!gFilterRecord) return;
    const auto* in = static_cast<const uint8_t*>(gFilterRecord->inData);
    auto* out = static_cast<uint8_t*>(gFilterRecord->outData);
    if (!in || !out || _height <= 0 || _width <= 0 || _planes <= 0) return;
    const size_t rowLen = size_t(_width) * size_t(_planes) * (_Deep ? 2u : 1u);
    for (int32_t y = 0; y < _height; ++y)
        std::memcpy(out + size_t(y) * size_t(gFilterRecord->outRowBytes),
                    in + size_t(y) * size_t(gFilterRecord->inRowBytes), rowLen);
}

void RunEnginePass() { doEngine(); }

// Needs a non-null record, which the caller checks. DoFilter calls it before its own tests, since
// they use the sizes set here.
void BindFrameToRecord() {
    _Deep = RecordDepth() == 16;
    const VRect out = GetOutRect();
    _width = RectWidth(out);
    _height = RectHeight(out);
    _planes = gFilterRecord->planes;
    _rowbytes = gFilterRecord->outRowBytes;
    _rowbytes1 = gFilterRecord->inRowBytes;
    _ImageMode = gFilterRecord->imageMode;
}

// A preview takes its origin from the dialog and leaves ScaleF as it is; a direct pass works at
// full size from the corner.
void TakePassOrigin() {
    if (DialogActive) {
        Starti = GetPreviewStarti();
        Startj = GetPreviewStartj();
    } else {
        ScaleF = 1.0f;
        Starti = Startj = 0;
    }
}

// Tests the stop flag again after the progress call, so a stop that arrives during that call still
// counts as a cancel.
bool EndPass() {
    bool ok = false;
    if (!_NeedBreak.load()) {
        SETPROGRESSOR(0, 100);
        ok = !_NeedBreak.load();
    }
    SetResult(ok ? 0 : userCanceledErr);
    return ok;
}

void DoFilter() {
    DoBreak();
    // Cleared only once the old worker is gone; any earlier and that worker could miss its stop
    // request.
    _NeedBreak = 0;
    if (!gFilterRecord) return;
    BindFrameToRecord();

    if (!ImageModeAccepted(gFilterRecord->imageMode)) {
        DebugAlert("Wrong Image mode!\r\n Image should be RGB or CMYK");
        // An unaccepted mode passes the image through unchanged and reports success.
        CopyInputToOutput();
        SetResult(0);
        return;
    }
    // No pass on buffers the host did not deliver (a refused request leaves
    // its error in the result slot).
    const bool empty = _width <= 0 || _height <= 0;
    if (!empty && (!gFilterRecord->inData || !gFilterRecord->outData)) return;

    if (DialogActive) {
        // Until a first preview has finished, the unfiltered input stands in as output while the
        // worker runs.
        if (!_PreviewRenderedOnce.load()) {
            CopyInputToOutput();
            SetResult(0);
        }
        _DoFilterHandle = CreateThread(nullptr, 0, DoFilterProc, nullptr, 0, nullptr);
        return;
    }
    DoFilterProc(nullptr);
}

// Body of both kinds of pass. The dialog state is read once, so the pass cleans up in the mode it
// started in. Exceptions are turned into result codes here instead of leaving the function.
void* DoFilterProc(void*) {
    const bool dialog = DialogActive != 0;
    try {
        auto* in = static_cast<uint8_t*>(gFilterRecord->inData);
        auto* outData = static_cast<uint8_t*>(gFilterRecord->outData);
        TakePassOrigin();
        // A direct pass keeps a block prepared for its frame; any other (a preview's) is released.
        if (!dialog &&
            !TakePreparedWork(RectWidth(GetOutRect()), RectHeight(GetOutRect()), gFilterRecord->planes, _Deep != 0))
            FreeWork();
        _byte = outData;
        _byte1 = in;
        if (!_NeedBreak.load()) {
            // A worker only reads the frame: DoFilter filled it before the
            // worker started, and the main thread reads it (the preview's
            // rasterising) while the worker runs.
            if (!dialog) {
                const VRect out = GetOutRect();
                _width = RectWidth(out);
                _height = RectHeight(out);
                _planes = gFilterRecord->planes;
                _rowbytes = gFilterRecord->outRowBytes;
            }
            RunEnginePass();
        }
        // A preview leaves _byteW allocated; EngineDelete frees it later.
        if (!dialog) FreeWork();
        _byte = _byte1 = nullptr;
        const bool ok = EndPass();
        // Only a pass that was not stopped is drawn, but the flag below is set either way.
        if (ok && dialog) RASTERPREVIEW();
        _PreviewRenderedOnce = 1;
    } catch (const ThreadCancelled&) {
        // Ended at a cancellation point while being stopped.
        SetResult(userCanceledErr);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "filter pass: out of memory\n");
        // The throw skipped the normal cleanup, so each handler repeats it for a direct pass.
        if (!dialog) FreeWork();
        _byte = _byte1 = nullptr;
        SetResult(memFullErr);
        _PreviewRenderedOnce = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "filter pass failed: %s\n", e.what());
        if (!dialog) FreeWork();
        _byte = _byte1 = nullptr;
        SetResult(filterBadParameters);
        _PreviewRenderedOnce = 1;
    } catch (...) {
        std::fprintf(stderr, "filter pass failed\n");
        if (!dialog) FreeWork();
        _byte = _byte1 = nullptr;
        SetResult(filterBadParameters);
        _PreviewRenderedOnce = 1;
    }
    return nullptr;
}

// Stops the worker in steps: ask, wait, then force. On return the handle is closed and null, so
// the frame globals can be rewritten.
void DoBreak() {
    HANDLE h = _DoFilterHandle.load();
    // Starts at 1 so that a call which writes nothing counts as finished, as does any other
    // nonzero code; only 0 leads to the stop steps.
    uint32_t code = 1;
    GetExitCodeThread(h, &code);
    if (code != 0) {
        CloseHandle(h);
        _DoFilterHandle = nullptr;
        return;
    }
    _NeedBreak = 1;
    SETMARQUEE(false);
    const int32_t r = WaitForSingleObject(h, kStopWaitMs);
    // Forced only after kStopWaitMs has run out or the wait itself failed, giving the pass time to
    // see _NeedBreak and clean up.
    if (r == WAIT_TIMEOUT || r == WAIT_FAILED) TerminateThread(h, 0);
    CloseHandle(h);
    _DoFilterHandle = nullptr;
    SETMARQUEE(false);
    SETPROGRESSTEXT(nullptr);
}

void EngineDelete() {
    _byte = _byte1 = nullptr;
    FreeWork();
}

// Prepares a fresh frame before any pass. The worker must be stopped before EngineDelete frees the
// work buffer it may be using, and the sizes and origin must be in place before CropBackground
// samples with them.
void AdvancedState() {
    const bool dialog = DialogActive != 0;
    TakePassOrigin();
    _PreviewRenderedOnce = 0;
    _PreviewPresented = 0;
    SETPROGRESSOR(0, 100);
    if (dialog) DoBreak();
    EngineDelete();
    if (gFilterRecord) {
        const VRect out = GetOutRect();
        _width = RectWidth(out);
        _height = RectHeight(out);
        // The reset frame has four 8-bit planes, so a width of 100 gives 400 row bytes;
        // BindFrameToRecord later puts in the record's own values.
        _planes = 4;
        _SOURCECMYKMODE = gFilterRecord->imageMode == plugInModeCMYKColor || gFilterRecord->imageMode == plugInModeCMYK64;
        _Deep = (gFilterRecord->depth & 0xFF) == 16;
        _rowbytes = _width * 4;
        const VRect f = GetFilterRect();
        _widthIn = RectWidth(f);
        _heightIn = RectHeight(f);
    }
    _byte = _byte1 = nullptr;
    SETPROGRESSOR(5, 100);
    if (dialog) CropBackground();
}

void UpdateProgressEng(int32_t done, int32_t total) {
    if (!gFilterRecord) return;
    if (gFilterRecord->progressProc) gFilterRecord->progressProc(done, total);
    // Polls the host for an abort only when done is a multiple of 5: at 0, 5 and 10, but not at 7.
    // The request only sets the flag; the pass has to notice it.
    if (done % 5 == 0 && gFilterRecord->abortProc && gFilterRecord->abortProc()) _NeedBreak = 1;
}

// A cancellation point for preview workers only; a direct pass runs on the caller's thread and
// skips it.
void TEST_THREAD_CANCEL() {
    if (DialogActive) ThreadTestCancel();
}
