/*
 * Runs one pass over a frame: interleaved samples are split into a planar work buffer, enhanced
 * there by ProcessUpdamplesCV, and merged into the output. Neutral settings or a memory shortage
 * lead to a plain copy of the input instead. The work block, power table, last exponent and
 * progress range live behind the pointers in EngineState, so they carry over to later passes.
 * StartEnhancement has to run before EnhanceContextOf, which copies the progress range it sets.
 * The stop flag is polled between steps, and a stopped pass returns without calling the finished
 * hook.
 */
#include "engine/Enhance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <opencv2/core.hpp>

#include "engine/ColorSpace.h"
#include "engine/Pyramids.h"

namespace tonquil::engine {

namespace {

// Samples are read and written through memcpy: a host may pad 16-bit rows by
// an odd number of bytes, so that a row's samples sit at odd addresses.
template <typename T>
T LoadSample(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
template <typename T>
void StoreSample(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// Planes lie one after another without row padding. With width 4, height 2 and 3 planes, the
// sample of plane 1 at x=2, y=1 goes to 1*8 + 4 + 2 = 14 and comes from sample 2*3 + 1 = 7 of its
// row. Null buffers and empty sizes are ignored, which RunEnginePass relies on.
template <typename T>
void Split(T* planar, const uint8_t* interleaved, int32_t rowBytes, int32_t width, int32_t height, int32_t planes) {
    if (!planar || !interleaved || height < 1 || width < 1) return;
    const size_t planeSize = size_t(width) * size_t(height);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = interleaved + size_t(y) * size_t(rowBytes);
        const size_t base = size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x)
            for (int32_t p = 0; p < planes; ++p)
                planar[size_t(p) * planeSize + base + size_t(x)] =
                    LoadSample<T>(row + (size_t(x) * size_t(planes) + size_t(p)) * sizeof(T));
    }
}

// Inverse of Split. Row padding in the output is left untouched.
template <typename T>
void Merge(const T* planar, uint8_t* interleaved, int32_t rowBytes, int32_t width, int32_t height, int32_t planes,
           bool opaque) {
    if (!planar || !interleaved || height < 1 || width < 1) return;
    const size_t planeSize = size_t(width) * size_t(height);
    // With opaque set the last plane is not taken from the planar data: of 4 planes, 0..2 are
    // copied here and plane 3 is filled below. A single plane is then filled entirely.
    const int32_t last = opaque ? planes - 1 : planes;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = interleaved + size_t(y) * size_t(rowBytes);
        const size_t base = size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x)
            for (int32_t p = 0; p < last; ++p)
                StoreSample<T>(row + (size_t(x) * size_t(planes) + size_t(p)) * sizeof(T),
                               planar[size_t(p) * planeSize + base + size_t(x)]);
    }
    if (!opaque || planes < 1) return;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = interleaved + size_t(y) * size_t(rowBytes);
        for (int32_t x = 0; x < width; ++x)
            StoreSample<T>(row + (size_t(x) * size_t(planes) + size_t(planes - 1)) * sizeof(T), T(SampleScale<T>::max));
    }
}

// The neutral copy: one block when both buffers have the same rows, else
// row by row over the pixels.
void CopyInput(const EngineFrame& f) {
    if (!f.in || !f.out || f.height <= 0) return;
    // Equal strides let padding be copied along with the pixels; different strides limit each copy
    // to rowLen, so neither row is overrun.
    if (f.inRowBytes == f.outRowBytes) {
        std::memcpy(f.out, f.in, size_t(f.outRowBytes) * size_t(f.height));
        return;
    }
    const size_t rowLen = size_t(std::max(0, f.width)) * size_t(std::max(0, f.planes)) * (f.deep ? 2u : 1u);
    for (int32_t y = 0; y < f.height; ++y)
        std::memcpy(static_cast<uint8_t*>(f.out) + size_t(y) * size_t(f.outRowBytes),
                    static_cast<const uint8_t*>(f.in) + size_t(y) * size_t(f.inRowBytes), rowLen);
}

// Relaxed order is enough because only the flag's own value matters here.
bool Stopped(const EngineHooks& h) { return h.stop && h.stop->load(std::memory_order_relaxed) != 0; }

void Progress(const EngineHooks& h, float done) {
    if (h.progress) h.progress(h.user, done, 100.0f);
}

void Text(const EngineHooks& h, const char* text) {
    if (h.text) h.text(h.user, text);
}

// The detail exponent from the record's value, kept within 0..200.
float Exponent(float alph) {
    // Written as a negated test so that NaN also becomes 0.
    if (!(alph >= 0.0f)) alph = 0.0f;
    if (alph > 200.0f) alph = 200.0f;
    // 0 gives 2.0, 50 gives 1.5, 100 gives 1.0 (a straight line) and 200 gives 0.
    return (200.0f - alph) / 100.0f;
}

bool OutOfMemory(const cv::Exception& e) { return e.code == cv::Error::StsNoMem; }

}  // namespace

void CopyEngineInput(const EngineFrame& frame) { CopyInput(frame); }

void* AllocateWork(const EngineHooks& h, size_t bytes) {
    // malloc(0) may return null, which the caller would report as a memory shortage.
    if (bytes == 0) bytes = 1;
    return h.allocate ? h.allocate(bytes) : std::malloc(bytes);
}

EnhanceContext EnhanceContextOf(const EngineState& state, const EngineHooks& hooks) {
    EnhanceContext ctx;
    ctx.table = state.table;
    ctx.progressStart = *state.progressStart;
    ctx.progressMax = *state.progressMax;
    ctx.progress = hooks.progress;
    ctx.user = hooks.user;
    ctx.stop = hooks.stop;
    return ctx;
}

// False means a stop was seen, and the caller must then leave without writing output. Both stop
// checks come before the table is touched, so its contents and the remembered exponent stay in
// step.
bool StartEnhancement(const EngineParams& params, const EngineState& state, const EngineHooks& hooks) {
    Progress(hooks, 10.0f);
    if (Stopped(hooks)) return false;
    Text(hooks, "Make Laplacian Pyramids");
    Progress(hooks, 15.0f);
    *state.progressStart = 15.0f;
    *state.progressMax = 95.0f;
    if (Stopped(hooks)) return false;
    const float exponent = Exponent(params.Alph);
    // Refilled only when the exponent changes, since the table outlives the pass.
    if (!(exponent == *state.alphaOld)) {
        FillPowerTable(state.table, exponent);
        *state.alphaOld = exponent;
    }
    return true;
}

void SplitPlanes(uint8_t* planar, const uint8_t* interleaved, int32_t rowBytes, int32_t width, int32_t height,
                 int32_t planes) {
    Split(planar, interleaved, rowBytes, width, height, planes);
}
void SplitPlanes(uint16_t* planar, const uint8_t* interleaved, int32_t rowBytes, int32_t width, int32_t height,
                 int32_t planes) {
    Split(planar, interleaved, rowBytes, width, height, planes);
}
void MergePlanes(const uint8_t* planar, uint8_t* interleaved, int32_t rowBytes, int32_t width, int32_t height,
                 int32_t planes, bool opaque) {
    Merge(planar, interleaved, rowBytes, width, height, planes, opaque);
}
void MergePlanes(const uint16_t* planar, uint8_t* interleaved, int32_t rowBytes, int32_t width, int32_t height,
                 int32_t planes, bool opaque) {
    Merge(planar, interleaved, rowBytes, width, height, planes, opaque);
}

void RunEnginePass(const EngineFrame& f, const EngineParams& params, const EngineState& state,
                   const EngineHooks& hooks) {
    if (Stopped(hooks)) return;

    bool copy = params.Alph == 100.0f && params.Percent == 100.0f;
    const int32_t width = std::max(0, f.width), height = std::max(0, f.height), planes = std::max(0, f.planes);
    const auto* in = static_cast<const uint8_t*>(f.in);
    auto* out = static_cast<uint8_t*>(f.out);
    // A reference, so a block allocated here is kept in the state for later passes; this function
    // never frees it.
    uint8_t*& work = *state.work;

    if (!copy) {
        // An existing block is reused as it is, so it must already be large enough for this frame
        // and sample depth.
        if (!work) {
            // Counted in 64 bits: 50000 x 50000 x 4 samples at 16 bits need 20,000,000,000 bytes,
            // beyond a 32-bit size_t. A size that does not fit leaves work null and takes the
            // alert path.
            const uint64_t samples = uint64_t(planes) * uint64_t(height) * uint64_t(width);
            const uint64_t bytes = samples * (f.deep ? 2u : 1u);
            if (bytes <= uint64_t(SIZE_MAX)) work = static_cast<uint8_t*>(AllocateWork(hooks, size_t(bytes)));
        }
        if (f.deep)
            SplitPlanes(reinterpret_cast<uint16_t*>(work), in, f.inRowBytes, width, height, planes);
        else
            SplitPlanes(work, in, f.inRowBytes, width, height, planes);
        if (!work) {
            if (hooks.alert) hooks.alert(hooks.user, "Cannot allocate enough memory!");
            copy = true;
        }
    }

    if (!copy) {
        if (!StartEnhancement(params, state, hooks)) return;

        const EnhanceContext ctx = EnhanceContextOf(state, hooks);
        // An Sgma of 50 gives 1.0; a Brtn of 50 gives an offset of 0.1.
        const float sigma = (params.Sgma / 10.0f) / 5.0f;
        const float offset = params.Brtn / 500.0f;
        const int cap = params.NLys;
        bool failed = false;
        try {
            if (f.deep)
                ProcessUpdamplesCV(reinterpret_cast<uint16_t*>(work), width, height, planes, cap, sigma, params.Strt,
                                   params.Tst1, offset, ctx);
            else
                ProcessUpdamplesCV(work, width, height, planes, cap, sigma, params.Strt, params.Tst1, offset, ctx);
        } catch (const std::bad_alloc&) {
            failed = true;
        } catch (const cv::Exception& e) {
            // Only memory shortages fall back to the copy; other OpenCV errors go on to the
            // caller.
            if (!OutOfMemory(e)) throw;
            failed = true;
        }
        if (failed) {
            if (hooks.alert) hooks.alert(hooks.user, "Cannot allocate enough memory!");
            // The output has not been written yet, so the copy still starts from the original
            // input.
            copy = true;
        } else {
            Text(hooks, "Final Merging");
            if (Stopped(hooks)) return;
            Progress(hooks, 95.0f);
            // Last chance to stop with the output untouched; the merge itself runs to its end.
            if (Stopped(hooks)) return;
            if (f.deep)
                MergePlanes(reinterpret_cast<const uint16_t*>(work), out, f.outRowBytes, width, height, planes,
                            params.MakeOpaque != 0);
            else
                MergePlanes(work, out, f.outRowBytes, width, height, planes, params.MakeOpaque != 0);
        }
    }

    if (copy) CopyInput(f);

    if (Stopped(hooks)) return;
    if (hooks.finished) hooks.finished(hooks.user);
    // The text hook must accept null here.
    Text(hooks, nullptr);
    Progress(hooks, 100.0f);
}

}  // namespace tonquil::engine
