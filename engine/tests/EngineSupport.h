// Helpers of the engine tests: fixture pictures and one product pass over
// them with its own process-wide state.
#pragma once

#include <atomic>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/RunFrame.h"
#include "engine/Enhance.h"
#include "engine/Pyramids.h"

namespace enginetest {

using namespace tonquil::engine;

// An interleaved picture with padded rows: smooth gradients, a few edges and
// noise, so that every level of a pyramid has something to work on.
struct Picture {
    int width = 0, height = 0, planes = 0, pad = 0;
    int bytesPerSample = 1;
    std::vector<uint8_t> bytes;
    int rowBytes() const { return width * planes * bytesPerSample + pad; }
};

inline Picture MakePicture(int width, int height, int planes, int pad, uint32_t seed) {
    Picture p;
    p.width = width;
    p.height = height;
    p.planes = planes;
    p.pad = pad;
    p.bytes.assign(size_t(p.rowBytes()) * size_t(height), 0);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.bytes.data() + size_t(y) * size_t(p.rowBytes());
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < planes; ++c) {
                int v = (x * 255) / std::max(1, width - 1) / 2 + (y * 255) / std::max(1, height - 1) / 3;
                v += ((x / 4 + y / 3 + c) % 2) ? 40 : 0;
                v += int(rng() % 31) - 15 + c * 17;
                row[size_t(x) * planes + c] = uint8_t(std::clamp(v, 0, 255));
            }
        for (int i = width * planes; i < p.rowBytes(); ++i) row[i] = uint8_t(0xA5 ^ i);
    }
    return p;
}

// One fixture of an oracle table: a picture's size, planes and row padding,
// and the parameters of the pass.
struct Case {
    int width, height, planes, pad;
    tonquil::engine::EngineParams params;
    uint32_t seed = 0;  // of the fixture picture
};

inline std::string Describe(const Case& c) {
    std::ostringstream s;
    s << c.width << "x" << c.height << "x" << c.planes << " pad " << c.pad << " NLys " << c.params.NLys << " Sgma "
      << c.params.Sgma << " Alph " << c.params.Alph << " Tst1 " << int(c.params.Tst1) << " Strt " << c.params.Strt
      << " Brtn " << c.params.Brtn << " opaque " << int(c.params.MakeOpaque);
    return s.str();
}

// A short name for the case at `index` of its table (letters, digits and
// underscores, as a parameterised test's name wants); Describe gives the rest.
inline std::string Identifier(const Case& c, size_t index) {
    return "c" + std::to_string(index) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
           std::to_string(c.planes) + "_pad" + std::to_string(c.pad);
}

// The record with the given values, the rest at their defaults.
inline tonquil::engine::EngineParams Params(int32_t nlys, float sgma, float alph, uint8_t tst1, float strt = 100.0f,
                           float brtn = 0.0f, uint8_t opaque = 0) {
    tonquil::engine::EngineParams r{};
    r.NLys = nlys;
    r.MakeOpaque = opaque;
    r.Tst1 = tst1;
    r.Sgma = sgma;
    r.Alph = alph;
    r.Percent = 100.0f;
    r.Strt = strt;
    r.Brtn = brtn;
    return r;
}

// The product core with state of its own and recorded reports.
struct ProductRun {
    uint8_t* work = nullptr;
    float table[kPTableSize] = {};
    float alphaOld = -1.0f;
    float progressStart = 0.0f, progressMax = 100.0f;
    std::atomic<uint8_t> stop{0};
    std::vector<std::pair<float, float>> progress;
    std::vector<std::string> texts;
    std::vector<std::string> alerts;
    int finished = 0;
    // Called at each progress report (a test may raise the stop flag there).
    std::function<void(float)> onProgress;
    void* (*allocate)(size_t) = nullptr;
    // The core that runs the pass (the fast core's tests put theirs here).
    void (*pass)(const EngineFrame&, const EngineParams&, const EngineState&, const EngineHooks&) = RunEnginePass;

    ProductRun() = default;
    ProductRun(const ProductRun&) = delete;
    ~ProductRun() { std::free(work); }
    void FreeWork() {
        std::free(work);
        work = nullptr;
    }

    void Pass(const void* in, int inRowBytes, void* out, int outRowBytes, int width, int height, int planes,
              const tonquil::engine::EngineParams& params, bool deep = false) {
        EngineFrame f;
        f.in = in;
        f.out = out;
        f.width = width;
        f.height = height;
        f.planes = planes;
        f.inRowBytes = inRowBytes;
        f.outRowBytes = outRowBytes;
        f.deep = deep;
        EngineState s;
        s.work = &work;
        s.table = table;
        s.alphaOld = &alphaOld;
        s.progressStart = &progressStart;
        s.progressMax = &progressMax;
        EngineHooks h;
        h.user = this;
        h.progress = [](void* u, float d, float t) {
            auto* self = static_cast<ProductRun*>(u);
            self->progress.push_back({d, t});
            if (self->onProgress) self->onProgress(d);
        };
        h.text = [](void* u, const char* t) { static_cast<ProductRun*>(u)->texts.push_back(t ? t : "<null>"); };
        h.finished = [](void* u) { ++static_cast<ProductRun*>(u)->finished; };
        h.alert = [](void* u, const char* t) { static_cast<ProductRun*>(u)->alerts.push_back(t); };
        h.stop = &stop;
        h.allocate = allocate;
        pass(f, params, s, h);
    }
};

}  // namespace enginetest
