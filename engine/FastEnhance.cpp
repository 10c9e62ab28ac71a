#include "engine/FastEnhance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/ColorSpace.h"
#include "engine/FastPyramids.h"
#include "engine/Pyramids.h"

using fast::Plane;

namespace {

// ---------------------------------------------------------------------------
// Bands of rows over the worker threads.

enum class Outcome { Done, Stopped, NoMemory };

struct Runner {
    const std::atomic<uint8_t>* stop = nullptr;
    bool Stopped() const { return stop && stop->load(std::memory_order_relaxed) != 0; }
};

// Each band of the stage runs body(r0, r1, scratch); a band that starts after a
// stop was raised does nothing. Bands are short (a few milliseconds at most) so
// that a stop is seen quickly.
template <class Body>
Outcome ForBands(const Runner& run, int rows, int minRows, Body&& body) {
    if (rows <= 0) return run.Stopped() ? Outcome::Stopped : Outcome::Done;
    const int threads = std::max(1, cv::getNumThreads());
    int bands = std::max(1, std::min(rows / std::max(1, minRows), threads * 6));
    if (threads == 1) bands = std::max(1, std::min(bands, rows / std::max(1, 4 * minRows)));
    std::atomic<bool> noMemory{false};
    auto band = [&](const cv::Range& range) {
        thread_local std::vector<float> scratch;
        for (int b = range.start; b < range.end; ++b) {
            if (run.Stopped() || noMemory.load(std::memory_order_relaxed)) return;
            const int r0 = int(int64_t(rows) * b / bands), r1 = int(int64_t(rows) * (b + 1) / bands);
            try {
                body(r0, r1, scratch);
            } catch (const std::bad_alloc&) {
                noMemory = true;
            }
        }
    };
    if (bands == 1)
        band(cv::Range(0, 1));
    else
        cv::parallel_for_(cv::Range(0, bands), band, double(bands));
    if (noMemory.load()) return Outcome::NoMemory;
    return run.Stopped() ? Outcome::Stopped : Outcome::Done;
}

// ---------------------------------------------------------------------------
// Pixels.

template <typename T>
const T* InRow(const EngineFrame& f, int r) {
    return reinterpret_cast<const T*>(static_cast<const uint8_t*>(f.in) + size_t(r) * size_t(f.inRowBytes));
}
template <typename T>
T* OutRow(const EngineFrame& f, int r) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(f.out) + size_t(r) * size_t(f.outRowBytes));
}

// The luminance of one interleaved row, 0..1.
template <typename T>
void LumaRow(const T* in, int width, int planes, float* out) {
    constexpr float kMax = float(SampleScale<T>::max);
    if (planes == 1) {
        for (int x = 0; x < width; ++x) out[x] = float(in[x]) / kMax;
        return;
    }
    for (int x = 0; x < width; ++x) {
        const T* p = in + size_t(x) * size_t(planes);
        const float y0 = LumaOf(p[0], p[1], p[2]);
        out[x] = std::min(kMax, y0) / kMax;
    }
}

// One output row: the new luminance written back around each pixel's own
// chroma, further planes passed through, the last plane forced to full scale
// when opaque is set.
template <typename T>
void WriteRow(const T* in, T* out, const float* lum, int width, int planes, float saturation, float offset,
              bool opaque) {
    constexpr int32_t kMax = SampleScale<T>::max;
    if (planes == 1) {
        for (int x = 0; x < width; ++x) out[x] = T(TruncClamp((lum[x] + offset) * float(kMax), kMax));
    } else if (planes == 2) {  // no luminance: the samples as they came
        std::memcpy(out, in, size_t(width) * 2 * sizeof(T));
    } else {
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(x) * size_t(planes);
            T r = in[i], g = in[i + 1], b = in[i + 2];
            ReconstructPixel<T>(r, g, b, (lum[x] + offset) * float(kMax), saturation);
            out[i] = r;
            out[i + 1] = g;
            out[i + 2] = b;
            for (int p = 3; p < planes; ++p) out[i + p] = in[i + p];
        }
    }
    if (opaque)
        for (int x = 0; x < width; ++x) out[size_t(x) * size_t(planes) + size_t(planes - 1)] = T(kMax);
}

// The remap of one luminance row against a row of the Gaussian level: a
// difference d within sigma becomes sign(d) * sigma * table(|d| / sigma).
void RemapRow(const float* lum, const float* g, const int* cols, int width, float sigma, const float* table,
              float* out) {
    for (int c = 0; c < width; ++c) {
        const float gv = g[cols[c]];
        const float v = lum[c];
        const float d = v - gv;
        const float ad = std::fabs(d);
        const float p = (ad / sigma) * 1000.0f;
        const int i = (p > 0.0f) ? ((p < 1000.0f) ? int(p) : 1000) : 0;
        const float st = sigma * table[i];
        const float mapped = d > 0.0f ? gv + st : gv - st;
        out[c] = (d == 0.0f || !(ad <= sigma)) ? v : mapped;
    }
}

// ---------------------------------------------------------------------------
// The working set: the luminance, its Gaussian levels, the Laplacian levels
// and one pyramid of a remapped image, all in the work buffer.

struct Levels {
    int n = 0;
    Plane lum;
    std::vector<Plane> gauss, lap, pyr;  // index 1..n-1 used
};

size_t LevelFloats(int w, int h, int n) {
    size_t total = 0;
    for (int k = 1; k < n; ++k) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        total += size_t(w) * size_t(h);
    }
    return total;
}

constexpr size_t kAlign = 64;

size_t Round(size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

Levels Layout(uint8_t* base, int w, int h, int n) {
    Levels lv;
    lv.n = n;
    uint8_t* at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base) + kAlign - 1) / kAlign * kAlign);
    auto take = [&](int pw, int ph) {
        Plane p{reinterpret_cast<float*>(at), pw, ph};
        at += Round(size_t(pw) * size_t(ph) * sizeof(float));
        return p;
    };
    lv.lum = take(w, h);
    lv.gauss.resize(size_t(std::max(n, 1)));
    lv.lap.resize(size_t(std::max(n, 1)));
    lv.pyr.resize(size_t(std::max(n, 1)));
    lv.gauss[0] = lv.lum;
    int pw = w, ph = h;
    for (int k = 1; k < n; ++k) {
        pw = (pw + 1) / 2;
        ph = (ph + 1) / 2;
        lv.gauss[size_t(k)] = take(pw, ph);
        lv.lap[size_t(k)] = take(pw, ph);
        lv.pyr[size_t(k)] = take(pw, ph);
    }
    return lv;
}

// The natural level count of a size: the most levels any cap can ask for.
int NaturalLevels(int w, int h) { return PyramidLevels(h, w, -1); }

// ---------------------------------------------------------------------------
// Stages.

constexpr int kDownRows = 8;   // destination rows per band, at least
constexpr int kRowsPerBand = 16;

Outcome Down(const Runner& run, const Plane& src, const Plane& dst) {
    return ForBands(run, dst.h, kDownRows, [&](int r0, int r1, std::vector<float>& scratch) {
        fast::DownBand(
            src.w, src.h, dst, r0, r1, [&](int r, float* out) { std::memcpy(out, src.row(r), size_t(src.w) * 4); },
            scratch);
    });
}

// The first pyramid step of the level's remapped luminance, without storing
// the remapped image.
Outcome RemapDown(const Runner& run, const Levels& lv, int level, float sigma, const float* table,
                  const Plane& dst) {
    const Plane& lum = lv.lum;
    const Plane& g = lv.gauss[size_t(level)];
    const float sx = float(g.w) / float(lum.w), sy = float(g.h) / float(lum.h);
    std::vector<int> cols(size_t(lum.w));
    for (int c = 0; c < lum.w; ++c) cols[size_t(c)] = std::min(std::max(int(float(c) * sx), 0), g.w - 1);
    return ForBands(run, dst.h, kDownRows, [&](int r0, int r1, std::vector<float>& scratch) {
        fast::DownBand(
            lum.w, lum.h, dst, r0, r1,
            [&](int r, float* out) {
                const int i = std::min(std::max(int(float(r) * sy), 0), g.h - 1);
                RemapRow(lum.row(r), g.row(i), cols.data(), lum.w, sigma, table, out);
            },
            scratch);
    });
}

// fine = fine - pyrUp(coarse), or fine = fine + pyrUp(coarse).
Outcome UpCombine(const Runner& run, const Plane& coarse, const Plane& fine, bool add) {
    return ForBands(run, fine.h, kRowsPerBand, [&](int r0, int r1, std::vector<float>& scratch) {
        fast::UpRows up(coarse, fine.w, scratch);
        for (int r = r0; r < r1; ++r) {
            const float* u = up.Row(r);
            float* f = fine.row(r);
            if (add)
                for (int c = 0; c < fine.w; ++c) f[c] = f[c] + u[c];
            else
                for (int c = 0; c < fine.w; ++c) f[c] = f[c] - u[c];
        }
    });
}

struct Settings {
    int cap = 5;
    float sigma = 1.0f;
    float saturation = 1.0f;
    float offset = 0.0f;
    bool growth = true;
    bool opaque = false;
};

// Everything up to the finest level: the luminance, its Gaussian pyramid, the
// Laplacian levels 1..n-1 collapsed into the reconstructed level 1.
template <typename T>
Outcome Build(const EngineFrame& f, const Settings& s, const EnhanceContext& ctx, const Runner& run,
              Levels& lv) {
    const int n = lv.n;
    Outcome o = ForBands(run, f.height, kRowsPerBand, [&](int r0, int r1, std::vector<float>&) {
        for (int r = r0; r < r1; ++r) LumaRow(InRow<T>(f, r), f.width, f.planes, lv.lum.row(r));
    });
    if (o != Outcome::Done) return o;
    for (int k = 1; k < n; ++k)
        if ((o = Down(run, lv.gauss[size_t(k - 1)], lv.gauss[size_t(k)])) != Outcome::Done) return o;

    // Level l's pyramid of its remapped luminance, up to level top.
    auto remappedPyramid = [&](int level, float sigma, int top, const Plane& last) {
        Outcome r = RemapDown(run, lv, level, sigma, ctx.table, top == 1 ? last : lv.pyr[1]);
        for (int k = 2; k <= top && r == Outcome::Done; ++k)
            r = Down(run, lv.pyr[size_t(k - 1)], k == top ? last : lv.pyr[size_t(k)]);
        return r;
    };

    // The top level: the last level of its remapped pyramid as it is (the
    // finest level never needs a remap: its Gaussian level is the luminance).
    if (n >= 2 && (o = remappedPyramid(n - 1, s.sigma, n - 1, lv.lap[size_t(n - 1)])) != Outcome::Done) return o;
    if (run.Stopped()) return Outcome::Stopped;

    for (int l = n - 2; l >= 0; --l) {
        float sigmaL = s.sigma;
        if (n >= 3) {
            const float t = float(n - 2 - l) / float(n - 2);
            if (ctx.progress)
                ctx.progress(ctx.user, ctx.progressStart + t * ((ctx.progressMax - 5.0f) - ctx.progressStart),
                             100.0f);
            if (s.growth) sigmaL = float((1.0 + 2.5 * double(t)) * double(s.sigma));
        }
        if (l >= 1) {
            if ((o = remappedPyramid(l, sigmaL, l + 1, lv.pyr[size_t(l + 1)])) != Outcome::Done) return o;
            // lap l = pyr l - pyrUp(pyr l+1), formed in place of pyr l and moved.
            const Plane& fine = lv.pyr[size_t(l)];
            if ((o = UpCombine(run, lv.pyr[size_t(l + 1)], fine, false)) != Outcome::Done) return o;
            std::swap(lv.lap[size_t(l)], lv.pyr[size_t(l)]);
        }
        if (run.Stopped()) return Outcome::Stopped;
    }
    // Collapse down to level 1; level 0 is formed row by row in the merge.
    for (int k = n - 2; k >= 1; --k)
        if ((o = UpCombine(run, lv.lap[size_t(k + 1)], lv.lap[size_t(k)], true)) != Outcome::Done) return o;
    return Outcome::Done;
}

// The merge: level 0 of the collapse, (lum - pyrUp(gauss 1)) + pyrUp(level 1),
// written back into the output row by row. A started merge is not stopped.
template <typename T>
Outcome Merge(const EngineFrame& f, const Settings& s, const Levels* lv) {
    const Runner none;
    return ForBands(none, f.height, kRowsPerBand, [&](int r0, int r1, std::vector<float>& scratch) {
        if (!lv) {  // nothing to enhance (2 planes): the pixels as they came
            for (int r = r0; r < r1; ++r)
                WriteRow(InRow<T>(f, r), OutRow<T>(f, r), nullptr, f.width, f.planes, 1.0f, 0.0f, s.opaque);
            return;
        }
        const int w = f.width;
        if (lv->n == 1) {
            for (int r = r0; r < r1; ++r)
                WriteRow(InRow<T>(f, r), OutRow<T>(f, r), lv->lum.row(r), w, f.planes, s.saturation, s.offset,
                         s.opaque);
            return;
        }
        thread_local std::vector<float> scratchG, scratchR;
        fast::UpRows upG(lv->gauss[1], w, scratchG);
        fast::UpRows upR(lv->lap[1], w, scratchR);
        scratch.resize(size_t(w));
        float* res = scratch.data();
        for (int r = r0; r < r1; ++r) {
            const float* l = lv->lum.row(r);
            const float* ug = upG.Row(r);
            for (int c = 0; c < w; ++c) res[c] = l[c] - ug[c];
            const float* ur = upR.Row(r);
            for (int c = 0; c < w; ++c) res[c] = res[c] + ur[c];
            WriteRow(InRow<T>(f, r), OutRow<T>(f, r), res, w, f.planes, s.saturation, s.offset, s.opaque);
        }
    });
}

// ---------------------------------------------------------------------------
// Reports, as the plain pass makes them.

bool Stopped(const EngineHooks& h) { return h.stop && h.stop->load(std::memory_order_relaxed) != 0; }

void Progress(const EngineHooks& h, float done) {
    if (h.progress) h.progress(h.user, done, 100.0f);
}

void Text(const EngineHooks& h, const char* text) {
    if (h.text) h.text(h.user, text);
}

float Exponent(float alph) {
    if (!(alph >= 0.0f)) alph = 0.0f;
    if (alph > 200.0f) alph = 200.0f;
    return (200.0f - alph) / 100.0f;
}

// The neutral copy: one block when both buffers have the same rows.
void CopyInput(const EngineFrame& f) {
    if (!f.in || !f.out || f.height <= 0) return;
    if (f.inRowBytes == f.outRowBytes) {
        std::memcpy(f.out, f.in, size_t(f.outRowBytes) * size_t(f.height));
        return;
    }
    const size_t rowLen = size_t(std::max(0, f.width)) * size_t(std::max(0, f.planes)) * (f.deep ? 2u : 1u);
    for (int32_t y = 0; y < f.height; ++y)
        std::memcpy(static_cast<uint8_t*>(f.out) + size_t(y) * size_t(f.outRowBytes),
                    static_cast<const uint8_t*>(f.in) + size_t(y) * size_t(f.inRowBytes), rowLen);
}

template <typename T>
Outcome Pass(const EngineFrame& f, const EngineParams& params, const EngineState& state, const EngineHooks& hooks,
             const Settings& s) {
    const Runner run{hooks.stop};
    const bool enhance = f.planes != 2 && f.planes >= 1 && f.width > 0 && f.height > 0;
    Levels lv;
    if (enhance) {
        lv = Layout(*state.work, f.width, f.height, PyramidLevels(f.height, f.width, s.cap));
        EnhanceContext ctx;
        ctx.table = state.table;
        ctx.progressStart = *state.progressStart;
        ctx.progressMax = *state.progressMax;
        ctx.progress = hooks.progress;
        ctx.user = hooks.user;
        ctx.stop = hooks.stop;
        const Outcome o = Build<T>(f, s, ctx, run, lv);
        if (o == Outcome::NoMemory) return o;
        // A stopped build still reports the merge's text, as the plain pass does.
    }
    Text(hooks, "Final Merging");
    if (Stopped(hooks)) return Outcome::Stopped;
    Progress(hooks, 95.0f);
    if (Stopped(hooks)) return Outcome::Stopped;
    if (f.planes < 1 || f.width <= 0) return Outcome::Done;
    return Merge<T>(f, s, enhance ? &lv : nullptr);
}

}  // namespace

uint64_t FastWorkBytes(int32_t width, int32_t height, int32_t planes, bool deep) {
    if (width <= 0 || height <= 0) return 64;
    const int n = NaturalLevels(width, height);
    const uint64_t floats = uint64_t(width) * uint64_t(height) + 3 * uint64_t(LevelFloats(width, height, n));
    // Rounding of each plane, the alignment of the base, and room for the
    // plain pass's planar buffer should a pass of that kind share it.
    const uint64_t mine = floats * 4 + uint64_t(3 * n + 2) * kAlign;
    const uint64_t planar = uint64_t(std::max(0, planes)) * uint64_t(width) * uint64_t(height) * (deep ? 2u : 1u);
    const uint64_t bytes = std::max(mine, planar);
    return bytes <= uint64_t(SIZE_MAX) ? bytes : 0;
}

bool FastKernelsMatchLibrary() {
    static const bool match = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        const int sizes[][2] = {{1, 1}, {2, 3}, {5, 1}, {1, 6}, {17, 9}, {40, 21}, {131, 67}, {64, 64}};
        for (auto& sz : sizes) {
            cv::Mat src(sz[1], sz[0], CV_32F);
            for (size_t i = 0; i < src.total(); ++i) src.ptr<float>()[i] = u(rng);
            const Plane s{src.ptr<float>(), src.cols, src.rows};
            cv::Mat down((src.rows + 1) / 2, (src.cols + 1) / 2, CV_32F), mine(down.size(), CV_32F);
            cv::pyrDown(src, down, down.size(), cv::BORDER_REFLECT_101);
            fast::PyrDown(s, {mine.ptr<float>(), mine.cols, mine.rows});
            if (std::memcmp(down.data, mine.data, down.total() * sizeof(float)) != 0) return false;
            for (int oddRows = 0; oddRows < 2; ++oddRows)
                for (int oddCols = 0; oddCols < 2; ++oddCols) {
                    const cv::Size size(2 * src.cols - oddCols, 2 * src.rows - oddRows);
                    cv::Mat up, myUp(size, CV_32F);
                    cv::pyrUp(src, up, size, cv::BORDER_REFLECT_101);
                    fast::PyrUp(s, {myUp.ptr<float>(), myUp.cols, myUp.rows});
                    if (std::memcmp(up.data, myUp.data, up.total() * sizeof(float)) != 0) return false;
                }
        }
        return true;
    }();
    return match;
}

void RunFastEnginePass(const EngineFrame& f, const EngineParams& params, const EngineState& state,
                       const EngineHooks& hooks) {
    // Frames beyond what float positions address exactly, and library builds
    // whose pyramids differ from these kernels, take the plain pass.
    if (!FastKernelsMatchLibrary() || f.width >= (1 << 24) || f.height >= (1 << 24)) {
        RunEnginePass(f, params, state, hooks);
        return;
    }
    if (Stopped(hooks)) return;

    bool copy = params.Alph == 100.0f && params.Percent == 100.0f;
    uint8_t*& work = *state.work;
    if (!copy) {
        if (!work) {
            const uint64_t bytes = FastWorkBytes(f.width, f.height, f.planes, f.deep);
            if (bytes > 0) work = static_cast<uint8_t*>(hooks.allocate ? hooks.allocate(size_t(bytes))
                                                                         : std::malloc(size_t(bytes)));
        }
        if (!work) {
            if (hooks.alert) hooks.alert(hooks.user, "Cannot allocate enough memory!");
            copy = true;
        }
    }

    if (!copy) {
        Progress(hooks, 10.0f);
        if (Stopped(hooks)) return;
        Text(hooks, "Make Laplacian Pyramids");
        Progress(hooks, 15.0f);
        *state.progressStart = 15.0f;
        *state.progressMax = 95.0f;
        if (Stopped(hooks)) return;

        const float exponent = Exponent(params.Alph);
        if (!(exponent == *state.alphaOld)) {
            FillPowerTable(state.table, exponent);
            *state.alphaOld = exponent;
        }
        Settings s;
        s.cap = params.NLys;
        s.sigma = (params.Sgma / 10.0f) / 5.0f;
        s.saturation = params.Strt / 100.0f;
        s.offset = params.Brtn / 500.0f;
        s.growth = params.Tst1 != 0;
        s.opaque = params.MakeOpaque != 0;
        const Outcome o = f.deep ? Pass<uint16_t>(f, params, state, hooks, s) : Pass<uint8_t>(f, params, state, hooks, s);
        if (o == Outcome::Stopped) return;
        if (o == Outcome::NoMemory) {
            if (hooks.alert) hooks.alert(hooks.user, "Cannot allocate enough memory!");
            copy = true;
        }
    }

    if (copy) CopyInput(f);

    if (Stopped(hooks)) return;
    if (hooks.finished) hooks.finished(hooks.user);
    Text(hooks, nullptr);
    Progress(hooks, 100.0f);
}
