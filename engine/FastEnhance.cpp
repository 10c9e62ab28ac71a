#include "engine/FastEnhance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#if !defined(__clang__)
// GCC's AVX-512 intrinsics start from undefined registers, which it then
// reports as possibly uninitialised where they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/ColorSpace.h"
#include "engine/FastPyramids.h"
#include "engine/Pyramids.h"

namespace tonquil::engine {

using fast::Plane;

namespace {

// ---------------------------------------------------------------------------
// Bands of rows over the worker threads.

enum class Outcome { Done, Stopped, NoMemory };

struct Runner {
    const std::atomic<uint8_t>* stop = nullptr;
    bool Stopped() const { return stop && stop->load(std::memory_order_relaxed) != 0; }
};

constexpr int kMaxBandRows = 64;

// Each band of the stage runs body(r0, r1, scratch); a band that starts after a
// stop was raised does nothing. Bands are short (a few milliseconds at most) so
// that a stop is seen quickly.
template <class Body>
Outcome ForBands(const Runner& run, int rows, int minRows, Body&& body) {
    if (rows <= 0) return run.Stopped() ? Outcome::Stopped : Outcome::Done;
    const int threads = std::max(1, cv::getNumThreads());
    // A few bands a thread for balance, and bands of at most kMaxBandRows rows
    // so that each takes a few milliseconds even on one thread.
    const int wanted = std::max(threads * 6, (rows + kMaxBandRows - 1) / kMaxBandRows);
    const int bands = std::max(1, std::min(rows / std::max(1, minRows), wanted));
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

const uint8_t* InBytes(const EngineFrame& f, int r) {
    return static_cast<const uint8_t*>(f.in) + size_t(r) * size_t(f.inRowBytes);
}
uint8_t* OutBytes(const EngineFrame& f, int r) { return static_cast<uint8_t*>(f.out) + size_t(r) * size_t(f.outRowBytes); }

// A host may pad 16-bit rows by an odd number of bytes, so that a row's
// samples sit at odd addresses: such a row is read through a copy made with
// memcpy (and written through one), aligned rows are used in place.
template <typename T>
bool AlignedFor(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % alignof(T) == 0;
}

// count samples of type T starting at row, readable as T.
template <typename T>
const T* SamplesAt(const uint8_t* row, size_t count, std::vector<T>& copy) {
    if (AlignedFor<T>(row)) return reinterpret_cast<const T*>(row);
    copy.resize(count);
    std::memcpy(copy.data(), row, count * sizeof(T));
    return copy.data();
}

// Where count samples for row are written: the row itself, or a copy that
// Flush puts in place.
template <typename T>
T* WritableAt(uint8_t* row, size_t count, std::vector<T>& copy) {
    if (AlignedFor<T>(row)) return reinterpret_cast<T*>(row);
    copy.resize(count);
    return copy.data();
}
template <typename T>
void Flush(uint8_t* row, const T* written, size_t count) {
    if (static_cast<const void*>(written) != row) std::memcpy(row, written, count * sizeof(T));
}

#if defined(FAST_X86)
bool UseAvx2() { return fast::ActiveIsa() >= fast::Isa::Avx2; }
bool UseAvx512() { return fast::ActiveIsa() >= fast::Isa::Avx512; }
#endif

// Pixels are handled in spans: the samples of a span are spread into
// per-channel float arrays, the arithmetic runs over the arrays, and the
// results are gathered back into the interleaved row.
constexpr int kSpan = 512;

// min(full, Y0) / full for n pixels, Y0 the BT.601 luminance formed in double.
FAST_BODY void LumaSpanOf(const float* r, const float* g, const float* b, int n, float full, float* out) {
    for (int x = 0; x < n; ++x) {
        const float y0 = float(0.299 * double(r[x]) + 0.587 * double(g[x]) + 0.114 * double(b[x]));
        out[x] = (y0 < full ? y0 : full) / full;
    }
}
FAST_DISPATCH(LumaSpan, LumaSpanOf, (const float* r, const float* g, const float* b, int n, float full, float* out),
              (r, g, b, n, full, out))

// The row of a Gaussian level spread to a finer row's width: out[c] = g[cols[c]].
FAST_BODY void SpreadColumnsOf(const float* g, const int* cols, int n, float* out) {
    for (int c = 0; c < n; ++c) out[c] = g[cols[c]];
}
#if defined(FAST_X86)
FAST_TARGET_AVX512 void SpreadColumnsAvx512(const float* g, const int* cols, int n, float* out) {
    int c = 0;
    for (; c + 16 <= n; c += 16)
        _mm512_storeu_ps(out + c, _mm512_i32gather_ps(_mm512_loadu_si512(cols + c), g, 4));
    SpreadColumnsOf(g, cols + c, n - c, out + c);
}
#endif
void SpreadColumns(const float* g, const int* cols, int n, float* out) {
#if defined(FAST_X86)
    if (fast::ActiveIsa() >= fast::Isa::Avx512) return SpreadColumnsAvx512(g, cols, n, out);
#endif
    SpreadColumnsOf(g, cols, n, out);
}

// Truncation toward zero into 0..hi, NaN to 0 (TruncClamp without branches).
inline int32_t Clamped(double v, double hi) {
    double t = v > 0.0 ? v : 0.0;
    t = t < hi ? t : hi;
    return int32_t(t);
}

// ReconstructPixel over pixels x0..n-1: R, G, B the current samples, y the new
// luminance at sample scale; the new samples go to the int arrays.
void ReconstructSpan(const float* r, const float* g, const float* b, const float* y, int x0, int n,
                     float saturation, double hi, int32_t* outR, int32_t* outG, int32_t* outB) {
    for (int x = x0; x < n; ++x) {
        const float y0 = float(0.299 * double(r[x]) + 0.587 * double(g[x]) + 0.114 * double(b[x]));
        float u = float(0.493 * double(b[x] - y0));
        float v = float(0.877 * double(r[x] - y0));
        u = u * saturation;
        v = v * saturation;
        const double yd = y[x];
        outR[x] = Clamped(yd + double(v) / 0.877, hi);
        outG[x] = Clamped(yd - 0.39393 * double(u) - 0.58081 * double(v), hi);
        outB[x] = Clamped(yd + double(u) / 0.493, hi);
    }
}

#if defined(FAST_X86)
// The same, four pixels at a time, each operation the scalar one lane by lane,
// except that the two quotients are first formed with the reciprocals: where
// that could truncate to another integer (a sum within 1e-6 of one, or beyond
// the range where that bound holds, or NaN) the four pixels are formed again
// with the divisions.
__attribute__((target("avx2"))) void ReconstructSpanAvx2(const float* r, const float* g, const float* b,
                                                         const float* y, int n, float saturation, double hi,
                                                         int32_t* outR, int32_t* outG, int32_t* outB) {
    const __m256d c299 = _mm256_set1_pd(0.299), c587 = _mm256_set1_pd(0.587), c114 = _mm256_set1_pd(0.114);
    const __m256d c493 = _mm256_set1_pd(0.493), c877 = _mm256_set1_pd(0.877);
    const __m256d c39393 = _mm256_set1_pd(0.39393), c58081 = _mm256_set1_pd(0.58081);
    const __m256d invV = _mm256_set1_pd(1.0 / 0.877), invU = _mm256_set1_pd(1.0 / 0.493);
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(hi);
    const __m256d eps = _mm256_set1_pd(1e-6), oneLess = _mm256_set1_pd(1.0 - 1e-6), range = _mm256_set1_pd(1e8);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m128 sat = _mm_set1_ps(saturation);
#define TQ_CLAMPED(v) _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd((v), zero), top))
#define TQ_FRAC(v) _mm256_and_pd(_mm256_sub_pd((v), _mm256_round_pd((v), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)), absMask)
#define TQ_DOUBTFUL(v)                                                                          \
    _mm256_or_pd(_mm256_cmp_pd(_mm256_and_pd((v), absMask), range, _CMP_NLT_UQ),              \
                 _mm256_or_pd(_mm256_cmp_pd(TQ_FRAC(v), eps, _CMP_LT_OQ), _mm256_cmp_pd(TQ_FRAC(v), oneLess, _CMP_GT_OQ)))
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128 rf = _mm_loadu_ps(r + x), gf = _mm_loadu_ps(g + x), bf = _mm_loadu_ps(b + x);
        const __m256d y0d = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c299, _mm256_cvtps_pd(rf)),
                                                        _mm256_mul_pd(c587, _mm256_cvtps_pd(gf))),
                                          _mm256_mul_pd(c114, _mm256_cvtps_pd(bf)));
        const __m128 y0 = _mm256_cvtpd_ps(y0d);
        __m128 u = _mm256_cvtpd_ps(_mm256_mul_pd(c493, _mm256_cvtps_pd(_mm_sub_ps(bf, y0))));
        __m128 v = _mm256_cvtpd_ps(_mm256_mul_pd(c877, _mm256_cvtps_pd(_mm_sub_ps(rf, y0))));
        u = _mm_mul_ps(u, sat);
        v = _mm_mul_ps(v, sat);
        const __m256d yd = _mm256_cvtps_pd(_mm_loadu_ps(y + x)), ud = _mm256_cvtps_pd(u), vd = _mm256_cvtps_pd(v);
        const __m256d sr = _mm256_add_pd(yd, _mm256_mul_pd(vd, invV));
        const __m256d sb = _mm256_add_pd(yd, _mm256_mul_pd(ud, invU));
        const __m256d sg = _mm256_sub_pd(_mm256_sub_pd(yd, _mm256_mul_pd(c39393, ud)), _mm256_mul_pd(c58081, vd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outR + x), TQ_CLAMPED(sr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outG + x), TQ_CLAMPED(sg));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outB + x), TQ_CLAMPED(sb));
        if (_mm256_movemask_pd(_mm256_or_pd(TQ_DOUBTFUL(sr), TQ_DOUBTFUL(sb))))
            ReconstructSpan(r, g, b, y, x, x + 4, saturation, hi, outR, outG, outB);
    }
    ReconstructSpan(r, g, b, y, x, n, saturation, hi, outR, outG, outB);
#undef TQ_CLAMPED
#undef TQ_FRAC
#undef TQ_DOUBTFUL
}

// The same, eight pixels at a time.
FAST_TARGET_AVX512 void ReconstructSpanAvx512(const float* r, const float* g, const float* b, const float* y, int n,
                                              float saturation, double hi, int32_t* outR, int32_t* outG,
                                              int32_t* outB) {
    const __m512d c299 = _mm512_set1_pd(0.299), c587 = _mm512_set1_pd(0.587), c114 = _mm512_set1_pd(0.114);
    const __m512d c493 = _mm512_set1_pd(0.493), c877 = _mm512_set1_pd(0.877);
    const __m512d c39393 = _mm512_set1_pd(0.39393), c58081 = _mm512_set1_pd(0.58081);
    const __m512d invV = _mm512_set1_pd(1.0 / 0.877), invU = _mm512_set1_pd(1.0 / 0.493);
    const __m512d zero = _mm512_setzero_pd(), top = _mm512_set1_pd(hi);
    const __m512d eps = _mm512_set1_pd(1e-6), oneLess = _mm512_set1_pd(1.0 - 1e-6), range = _mm512_set1_pd(1e8);
    const __m256 sat = _mm256_set1_ps(saturation);
#define TQ_CLAMPED(v) _mm512_cvttpd_epi32(_mm512_min_pd(_mm512_max_pd((v), zero), top))
#define TQ_FRAC(v) _mm512_abs_pd(_mm512_sub_pd((v), _mm512_roundscale_pd((v), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)))
#define TQ_DOUBTFUL(v)                                                                                   \
    (_mm512_cmp_pd_mask(_mm512_abs_pd(v), range, _CMP_NLT_UQ) | _mm512_cmp_pd_mask(TQ_FRAC(v), eps, _CMP_LT_OQ) | \
     _mm512_cmp_pd_mask(TQ_FRAC(v), oneLess, _CMP_GT_OQ))
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256 rf = _mm256_loadu_ps(r + x), gf = _mm256_loadu_ps(g + x), bf = _mm256_loadu_ps(b + x);
        const __m512d y0d = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(c299, _mm512_cvtps_pd(rf)),
                                                        _mm512_mul_pd(c587, _mm512_cvtps_pd(gf))),
                                          _mm512_mul_pd(c114, _mm512_cvtps_pd(bf)));
        const __m256 y0 = _mm512_cvtpd_ps(y0d);
        __m256 u = _mm512_cvtpd_ps(_mm512_mul_pd(c493, _mm512_cvtps_pd(_mm256_sub_ps(bf, y0))));
        __m256 v = _mm512_cvtpd_ps(_mm512_mul_pd(c877, _mm512_cvtps_pd(_mm256_sub_ps(rf, y0))));
        u = _mm256_mul_ps(u, sat);
        v = _mm256_mul_ps(v, sat);
        const __m512d yd = _mm512_cvtps_pd(_mm256_loadu_ps(y + x)), ud = _mm512_cvtps_pd(u), vd = _mm512_cvtps_pd(v);
        const __m512d sr = _mm512_add_pd(yd, _mm512_mul_pd(vd, invV));
        const __m512d sb = _mm512_add_pd(yd, _mm512_mul_pd(ud, invU));
        const __m512d sg = _mm512_sub_pd(_mm512_sub_pd(yd, _mm512_mul_pd(c39393, ud)), _mm512_mul_pd(c58081, vd));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outR + x), TQ_CLAMPED(sr));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outG + x), TQ_CLAMPED(sg));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outB + x), TQ_CLAMPED(sb));
        if (TQ_DOUBTFUL(sr) | TQ_DOUBTFUL(sb)) ReconstructSpan(r, g, b, y, x, x + 8, saturation, hi, outR, outG, outB);
    }
    ReconstructSpan(r, g, b, y, x, n, saturation, hi, outR, outG, outB);
#undef TQ_CLAMPED
#undef TQ_FRAC
#undef TQ_DOUBTFUL
}
#endif

// Samples 0..2 of n pixels of stride P spread into float arrays.
template <int P, typename T>
void Spread(const T* __restrict p, int n, float* __restrict r, float* __restrict g, float* __restrict b) {
    for (int x = 0; x < n; ++x) {
        r[x] = float(p[P * x]);
        g[x] = float(p[P * x + 1]);
        b[x] = float(p[P * x + 2]);
    }
}
// New samples 0..2 of n pixels of stride P from the int arrays.
template <int P, typename T>
void Gather(T* __restrict q, int n, const int32_t* __restrict r, const int32_t* __restrict g,
            const int32_t* __restrict b) {
    for (int x = 0; x < n; ++x) {
        q[P * x] = T(r[x]);
        q[P * x + 1] = T(g[x]);
        q[P * x + 2] = T(b[x]);
    }
}

#if defined(FAST_X86)
// Bytes of 3-sample pixels, four pixels a shuffle.
__attribute__((target("avx2"))) void Spread3Avx2(const uint8_t* p, int n, float* r, float* g, float* b) {
    const __m128i mr = _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m128i mg = _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
    const __m128i mb = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    int x = 0;
    for (; x + 6 <= n; x += 4) {  // 16 bytes read, 12 used
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * x));
        _mm_storeu_ps(r + x, _mm_cvtepi32_ps(_mm_shuffle_epi8(v, mr)));
        _mm_storeu_ps(g + x, _mm_cvtepi32_ps(_mm_shuffle_epi8(v, mg)));
        _mm_storeu_ps(b + x, _mm_cvtepi32_ps(_mm_shuffle_epi8(v, mb)));
    }
    Spread<3>(p + 3 * x, n - x, r + x, g + x, b + x);
}

// Values 0..255 of the int arrays into 3-sample pixels, four pixels a shuffle;
// each store reaches 4 bytes into the next pixels, which the next store writes.
__attribute__((target("avx2"))) void Gather3Avx2(uint8_t* q, int n, const int32_t* r, const int32_t* g,
                                                 const int32_t* b) {
    const __m128i mr = _mm_setr_epi8(0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1, -1, -1);
    const __m128i mg = _mm_setr_epi8(-1, 0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1, -1);
    const __m128i mb = _mm_setr_epi8(-1, -1, 0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1);
    int x = 0;
    for (; x + 6 <= n; x += 4) {
        const __m128i vr = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x)), mr);
        const __m128i vg = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x)), mg);
        const __m128i vb = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)), mb);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 3 * x), _mm_or_si128(vr, _mm_or_si128(vg, vb)));
    }
    Gather<3>(q + 3 * x, n - x, r + x, g + x, b + x);
}

// 16-bit samples of 3-sample pixels, eight pixels (three loads) at a time.
__attribute__((target("avx2"))) void Spread3Avx2(const uint16_t* p, int n, float* r, float* g, float* b) {
    // Lanes of each load that hold a channel, and where they go.
    const __m256i rA = _mm256_setr_epi32(0, 3, 6, 0, 0, 0, 0, 0), rB = _mm256_setr_epi32(0, 0, 0, 1, 4, 7, 0, 0),
                  rC = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 2, 5);
    const __m256i gA = _mm256_setr_epi32(1, 4, 7, 0, 0, 0, 0, 0), gB = _mm256_setr_epi32(0, 0, 0, 2, 5, 0, 0, 0),
                  gC = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 3, 6);
    const __m256i bA = _mm256_setr_epi32(2, 5, 0, 0, 0, 0, 0, 0), bB = _mm256_setr_epi32(0, 0, 0, 3, 6, 0, 0, 0),
                  bC = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 4, 7);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const uint16_t* q = p + 3 * x;
        const __m256i A = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
        const __m256i B = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8)));
        const __m256i C = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16)));
        // Lanes of R: A 0 3 6, B 1 4 7, C 2 5; of G: A 1 4 7, B 2 5, C 0 3 6; of B: A 2 5, B 0 3 6, C 1 4 7.
        const __m256i vr = _mm256_blend_epi32(
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(A, rA), _mm256_permutevar8x32_epi32(B, rB), 0x38),
            _mm256_permutevar8x32_epi32(C, rC), 0xC0);
        const __m256i vg = _mm256_blend_epi32(
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(A, gA), _mm256_permutevar8x32_epi32(B, gB), 0x18),
            _mm256_permutevar8x32_epi32(C, gC), 0xE0);
        const __m256i vb = _mm256_blend_epi32(
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(A, bA), _mm256_permutevar8x32_epi32(B, bB), 0x1C),
            _mm256_permutevar8x32_epi32(C, bC), 0xE0);
        _mm256_storeu_ps(r + x, _mm256_cvtepi32_ps(vr));
        _mm256_storeu_ps(g + x, _mm256_cvtepi32_ps(vg));
        _mm256_storeu_ps(b + x, _mm256_cvtepi32_ps(vb));
    }
    Spread<3>(p + 3 * x, n - x, r + x, g + x, b + x);
}
#endif

template <typename T>
void Spread(const T* p, int planes, int n, float* r, float* g, float* b) {
#if defined(FAST_X86)
    if (planes == 3 && UseAvx2()) return Spread3Avx2(p, n, r, g, b);
#endif
    if (planes == 3) return Spread<3>(p, n, r, g, b);
    if (planes == 4) return Spread<4>(p, n, r, g, b);
    for (int x = 0; x < n; ++x, p += planes) {
        r[x] = float(p[0]);
        g[x] = float(p[1]);
        b[x] = float(p[2]);
    }
}

// The luminance of one interleaved row, 0..1.
template <typename T>
void LumaRow(const T* in, int width, int planes, float* out) {
    constexpr float kMax = float(SampleScale<T>::max);
    if (planes == 1) {
        for (int x = 0; x < width; ++x) out[x] = float(in[x]) / kMax;
        return;
    }
    float r[kSpan], g[kSpan], b[kSpan];
    for (int x0 = 0; x0 < width; x0 += kSpan) {
        const int n = std::min(kSpan, width - x0);
        Spread(in + size_t(x0) * size_t(planes), planes, n, r, g, b);
        LumaSpan(r, g, b, n, kMax, out + x0);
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
        float r[kSpan], g[kSpan], b[kSpan], y[kSpan];
        int32_t nr[kSpan], ng[kSpan], nb[kSpan];
        for (int x0 = 0; x0 < width; x0 += kSpan) {
            const int n = std::min(kSpan, width - x0);
            const T* p = in + size_t(x0) * size_t(planes);
            Spread(p, planes, n, r, g, b);
            for (int x = 0; x < n; ++x) y[x] = (lum[x0 + x] + offset) * float(kMax);
#if defined(FAST_X86)
            if (UseAvx512())
                ReconstructSpanAvx512(r, g, b, y, n, saturation, double(kMax), nr, ng, nb);
            else if (UseAvx2())
                ReconstructSpanAvx2(r, g, b, y, n, saturation, double(kMax), nr, ng, nb);
            else
#endif
                ReconstructSpan(r, g, b, y, 0, n, saturation, double(kMax), nr, ng, nb);
            T* q = out + size_t(x0) * size_t(planes);
            if (planes == 3) {
#if defined(FAST_X86)
                if constexpr (sizeof(T) == 1)
                    if (UseAvx2()) {
                        Gather3Avx2(q, n, nr, ng, nb);
                        continue;
                    }
#endif
                Gather<3>(q, n, nr, ng, nb);
            } else {
                for (int x = 0; x < n; ++x, q += planes, p += planes) {
                    q[0] = T(nr[x]);
                    q[1] = T(ng[x]);
                    q[2] = T(nb[x]);
                    for (int c = 3; c < planes; ++c) q[c] = p[c];
                }
            }
        }
    }
    if (opaque)
        for (int x = 0; x < width; ++x) out[size_t(x) * size_t(planes) + size_t(planes - 1)] = T(kMax);
}

// The remap of one luminance row against the nearest samples of the Gaussian
// level (g holds them spread to the row's width): a difference d within sigma
// becomes sign(d) * sigma * table(|d| / sigma).
void RemapSpan(const float* lum, const float* g, int c0, int width, float sigma, const float* table, float* out) {
    for (int c = c0; c < width; ++c) {
        const float gv = g[c];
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

#if defined(FAST_X86)
// The same, eight values at a time: every operation is the scalar one, lane
// by lane (max and min with zero and 1000 take NaN to 0 as the scalar tests do).
__attribute__((target("avx2"))) void RemapRowAvx2(const float* lum, const float* g, int width, float sigma,
                                                  const float* table, float* out) {
    const __m256 vs = _mm256_set1_ps(sigma), k1000 = _mm256_set1_ps(1000.0f), zero = _mm256_setzero_ps();
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    int c = 0;
    for (; c + 8 <= width; c += 8) {
        const __m256 gv = _mm256_loadu_ps(g + c), v = _mm256_loadu_ps(lum + c);
        const __m256 d = _mm256_sub_ps(v, gv);
        const __m256 ad = _mm256_and_ps(d, absMask);
        __m256 p = _mm256_mul_ps(_mm256_div_ps(ad, vs), k1000);
        p = _mm256_min_ps(_mm256_max_ps(p, zero), k1000);
        // Eight loads rather than a gather instruction (slow on many cores).
        alignas(32) int32_t idx[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(idx), _mm256_cvttps_epi32(p));
        const __m256 t = _mm256_setr_ps(table[idx[0]], table[idx[1]], table[idx[2]], table[idx[3]], table[idx[4]],
                                        table[idx[5]], table[idx[6]], table[idx[7]]);
        const __m256 st = _mm256_mul_ps(vs, t);
        const __m256 mapped =
            _mm256_blendv_ps(_mm256_sub_ps(gv, st), _mm256_add_ps(gv, st), _mm256_cmp_ps(d, zero, _CMP_GT_OQ));
        const __m256 keep = _mm256_or_ps(_mm256_cmp_ps(d, zero, _CMP_EQ_OQ), _mm256_cmp_ps(ad, vs, _CMP_NLE_UQ));
        _mm256_storeu_ps(out + c, _mm256_blendv_ps(mapped, v, keep));
    }
    RemapSpan(lum, g, c, width, sigma, table, out);
}

// Sixteen values at a time, the table read with a gather.
FAST_TARGET_AVX512 void RemapRowAvx512(const float* lum, const float* g, int width, float sigma, const float* table,
                                       float* out) {
    const __m512 vs = _mm512_set1_ps(sigma), k1000 = _mm512_set1_ps(1000.0f), zero = _mm512_setzero_ps();
    int c = 0;
    for (; c + 16 <= width; c += 16) {
        const __m512 gv = _mm512_loadu_ps(g + c), v = _mm512_loadu_ps(lum + c);
        const __m512 d = _mm512_sub_ps(v, gv);
        const __m512 ad = _mm512_abs_ps(d);
        __m512 p = _mm512_mul_ps(_mm512_div_ps(ad, vs), k1000);
        p = _mm512_min_ps(_mm512_max_ps(p, zero), k1000);
        const __m512 t = _mm512_i32gather_ps(_mm512_cvttps_epi32(p), table, 4);
        const __m512 st = _mm512_mul_ps(vs, t);
        const __m512 mapped =
            _mm512_mask_blend_ps(_mm512_cmp_ps_mask(d, zero, _CMP_GT_OQ), _mm512_sub_ps(gv, st), _mm512_add_ps(gv, st));
        const __mmask16 keep = _mm512_cmp_ps_mask(d, zero, _CMP_EQ_OQ) | _mm512_cmp_ps_mask(ad, vs, _CMP_NLE_UQ);
        _mm512_storeu_ps(out + c, _mm512_mask_blend_ps(keep, mapped, v));
    }
    RemapSpan(lum, g, c, width, sigma, table, out);
}
#endif

void RemapRow(const float* lum, const float* g, int width, float sigma, const float* table, float* out) {
#if defined(FAST_X86)
    if (UseAvx512()) return RemapRowAvx512(lum, g, width, sigma, table, out);
    if (UseAvx2()) return RemapRowAvx2(lum, g, width, sigma, table, out);
#endif
    RemapSpan(lum, g, 0, width, sigma, table, out);
}

// ---------------------------------------------------------------------------
// The working set: the luminance, its Gaussian levels, the Laplacian levels
// and one pyramid of a remapped image, all in the work buffer.

struct Levels {
    int n = 0;
    Plane lum;
    std::vector<Plane> gauss, lap, pyr;  // index 1..n-1 used
    uint8_t* staging = nullptr;           // merged rows, when they do not fit in the luminance's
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

Levels Layout(uint8_t* base, int w, int h, int n, size_t stagingBytes) {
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
    if (stagingBytes) lv.staging = at;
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
            src.w, src.h, dst, r0, r1, [&](int r, float*) -> const float* { return src.row(r); }, scratch);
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
        // The level's row spread to full width, kept while rows share it.
        thread_local std::vector<float> spread;
        spread.resize(size_t(lum.w));
        int spreadRow = -1;
        fast::DownBand(
            lum.w, lum.h, dst, r0, r1,
            [&](int r, float* out) {
                const int i = std::min(std::max(int(float(r) * sy), 0), g.h - 1);
                if (i != spreadRow) {
                    const float* gr = g.row(i);
                    SpreadColumns(gr, cols.data(), lum.w, spread.data());
                    spreadRow = i;
                }
                RemapRow(lum.row(r), spread.data(), lum.w, sigma, table, out);
                return static_cast<const float*>(out);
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
        thread_local std::vector<T> copy;
        const size_t count = size_t(f.width) * size_t(f.planes);
        for (int r = r0; r < r1; ++r) LumaRow(SamplesAt<T>(InBytes(f, r), count, copy), f.width, f.planes, lv.lum.row(r));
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

// Bytes of one merged row, and whether the merged rows fit in the luminance's
// rows (each luminance row is free once its merged row is formed).
size_t MergedRowBytes(int width, int planes, bool deep) { return size_t(width) * size_t(planes) * (deep ? 2u : 1u); }
bool MergeInPlace(int planes, bool deep) { return size_t(planes) * (deep ? 2u : 1u) <= sizeof(float); }

// Whether the output's pixel rows share bytes with the input's (a host that
// filters in place).
bool Overlapping(const EngineFrame& f) {
    const size_t rowLen = MergedRowBytes(f.width, f.planes, f.deep);
    const auto* in = static_cast<const uint8_t*>(f.in);
    const auto* out = static_cast<const uint8_t*>(f.out);
    const size_t inLen = size_t(f.height - 1) * size_t(f.inRowBytes) + rowLen;
    const size_t outLen = size_t(f.height - 1) * size_t(f.outRowBytes) + rowLen;
    return in < out + outLen && out < in + inLen;
}

// One row of the write-back: the input row's samples (read through a copy
// when misaligned) and the new luminance into the row at dst.
template <typename T>
void WriteRowAt(const EngineFrame& f, int r, uint8_t* dst, const float* lum, float saturation, float offset,
                bool opaque) {
    thread_local std::vector<T> inCopy, outCopy;
    const size_t count = size_t(f.width) * size_t(f.planes);
    T* out = WritableAt<T>(dst, count, outCopy);
    WriteRow(SamplesAt<T>(InBytes(f, r), count, inCopy), out, lum, f.width, f.planes, saturation, offset, opaque);
    Flush(dst, out, count);
}

// The merge: level 0 of the collapse, (lum - pyrUp(gauss 1)) + pyrUp(level 1),
// written back row by row straight into the output. A stop seen during it
// puts the input rows back over the rows already written, so that a stopped
// pass leaves no half-enhanced picture. When the output overlaps the input
// the rows are staged first (in the luminance's own rows, or a region of the
// work buffer) and copied into the output once all are formed, which is not
// stopped.
template <typename T>
Outcome Merge(const EngineFrame& f, const Settings& s, const Runner& run, const Levels* lv) {
    const Runner none;
    if (!lv)  // nothing to enhance (2 planes): the pixels as they came
        return ForBands(none, f.height, kRowsPerBand, [&](int r0, int r1, std::vector<float>&) {
            for (int r = r0; r < r1; ++r) WriteRowAt<T>(f, r, OutBytes(f, r), nullptr, 1.0f, 0.0f, s.opaque);
        });
    const int w = f.width;
    const size_t rowBytes = MergedRowBytes(w, f.planes, f.deep);
    const bool direct = !Overlapping(f);
    auto target = [&](int r) -> uint8_t* {
        if (direct) return OutBytes(f, r);
        return lv->staging ? lv->staging + size_t(r) * rowBytes : reinterpret_cast<uint8_t*>(lv->lum.row(r));
    };
    // Rows written, band by band (each band writes its own rows).
    std::vector<uint8_t> written(direct ? size_t(f.height) : 0);
    Outcome o = ForBands(run, f.height, kRowsPerBand, [&](int r0, int r1, std::vector<float>& scratch) {
        scratch.resize(size_t(w));
        float* res = scratch.data();
        if (lv->n == 1) {
            for (int r = r0; r < r1; ++r) {
                std::memcpy(res, lv->lum.row(r), size_t(w) * sizeof(float));
                WriteRowAt<T>(f, r, target(r), res, s.saturation, s.offset, s.opaque);
            }
        } else {
            thread_local std::vector<float> scratchG, scratchR;
            fast::UpRows upG(lv->gauss[1], w, scratchG);
            fast::UpRows upR(lv->lap[1], w, scratchR);
            for (int r = r0; r < r1; ++r) {
                const float* l = lv->lum.row(r);
                const float* ug = upG.Row(r);
                const float* ur = upR.Row(r);
                for (int c = 0; c < w; ++c) res[c] = (l[c] - ug[c]) + ur[c];
                WriteRowAt<T>(f, r, target(r), res, s.saturation, s.offset, s.opaque);
            }
        }
        if (direct) std::fill(written.begin() + r0, written.begin() + r1, uint8_t(1));
    });
    if (direct) {
        if (o == Outcome::Stopped)
            ForBands(none, f.height, kRowsPerBand, [&](int r0, int r1, std::vector<float>&) {
                for (int r = r0; r < r1; ++r)
                    if (written[size_t(r)]) std::memcpy(OutBytes(f, r), InBytes(f, r), rowBytes);
            });
        return o;
    }
    if (o != Outcome::Done) return o;
    return ForBands(none, f.height, kRowsPerBand, [&](int r0, int r1, std::vector<float>&) {
        for (int r = r0; r < r1; ++r) std::memcpy(OutBytes(f, r), target(r), rowBytes);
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

template <typename T>
Outcome Pass(const EngineFrame& f, const EngineParams& params, const EngineState& state, const EngineHooks& hooks,
             const Settings& s) {
    const Runner run{hooks.stop};
    const bool enhance = f.planes != 2 && f.planes >= 1 && f.width > 0 && f.height > 0;
    Levels lv;
    if (enhance) {
        const size_t staging =
            MergeInPlace(f.planes, f.deep) ? 0 : MergedRowBytes(f.width, f.planes, f.deep) * size_t(f.height);
        lv = Layout(*state.work, f.width, f.height, PyramidLevels(f.height, f.width, s.cap), staging);
        const Outcome o = Build<T>(f, s, EnhanceContextOf(state, hooks), run, lv);
        if (o == Outcome::NoMemory) return o;
        // A stopped build still reports the merge's text, as the plain pass does.
    }
    Text(hooks, "Final Merging");
    if (Stopped(hooks)) return Outcome::Stopped;
    Progress(hooks, 95.0f);
    if (Stopped(hooks)) return Outcome::Stopped;
    if (f.planes < 1 || f.width <= 0) return Outcome::Done;
    return Merge<T>(f, s, run, enhance ? &lv : nullptr);
}

}  // namespace

uint64_t FastWorkBytes(int32_t width, int32_t height, int32_t planes, bool deep) {
    if (width <= 0 || height <= 0) return 64;
    const int n = NaturalLevels(width, height);
    const uint64_t floats = uint64_t(width) * uint64_t(height) + 3 * uint64_t(LevelFloats(width, height, n));
    // Rounding of each plane, the alignment of the base, and room for the
    // plain pass's planar buffer should a pass of that kind share it.
    uint64_t mine = floats * 4 + uint64_t(3 * n + 2) * kAlign;
    if (!MergeInPlace(planes, deep))
        mine += uint64_t(std::max(0, planes)) * uint64_t(width) * uint64_t(height) * (deep ? 2u : 1u);
    const uint64_t planar = uint64_t(std::max(0, planes)) * uint64_t(width) * uint64_t(height) * (deep ? 2u : 1u);
    const uint64_t bytes = std::max(mine, planar);
    return bytes <= uint64_t(SIZE_MAX) ? bytes : 0;
}

namespace {

// The kernel check's outcome per instruction set: 0 not yet, 1 the same, 2 different.
std::atomic<int> sKernelCheck[3];
// Whether the fall-back to the plain engine has been announced.
std::atomic<bool> sFallbackSaid{false};

}  // namespace

void SetKernelCheckForTesting(int outcome) {
    sKernelCheck[int(fast::ActiveIsa())] = outcome;
    sFallbackSaid = false;
}

bool FastKernelsMatchLibrary() {
    std::atomic<int>& state = sKernelCheck[int(fast::ActiveIsa())];
    if (const int known = state.load()) return known == 1;
    const bool match = [] {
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
    state = match ? 1 : 2;
    return match;
}

namespace {

bool KernelsUsable() {
    const bool match = FastKernelsMatchLibrary();
    if (!match) {
        // Said once per process: every pass from now on takes the plain
        // engine, which gives the same bytes many times more slowly.
        if (!sFallbackSaid.exchange(true))
            std::fprintf(stderr,
                         "Tonquil: the fast engine's %s kernels do not give the pyramids of this OpenCV build; "
                         "every pass runs the plain engine (same result, much slower)\n",
                         fast::IsaName(fast::ActiveIsa()));
    }
    return match;
}

// The engine of the last pass: 0 none yet, 1 fast, 2 plain (kernel check),
// 3 plain (the frame), 4 the neutral copy; and the kernels' set of a fast one.
std::atomic<int> sLastEngine{0};
std::atomic<int> sLastIsa{0};

void NoteEngine(int kind) {
    sLastIsa.store(int(fast::ActiveIsa()), std::memory_order_relaxed);
    sLastEngine.store(kind, std::memory_order_relaxed);
}

}  // namespace

std::string LastPassEngine() {
    const std::string kernels = fast::IsaName(fast::Isa(std::clamp(sLastIsa.load(std::memory_order_relaxed), 0, 2)));
    switch (sLastEngine.load(std::memory_order_relaxed)) {
    case 1: return "fast engine, " + kernels + " kernels";
    case 2: return "plain engine: the fast " + kernels + " kernels do not give this OpenCV build's pyramids";
    case 3: return "plain engine: the frame is beyond the fast engine";
    case 4: return "neutral copy";
    default: return "";
    }
}

void PrefaultWork(void* block, size_t bytes) {
    if (!block || !bytes) return;
    constexpr size_t kPage = 4096;
    constexpr size_t kChunk = size_t(2) << 20;  // a large page, faulted by one thread
    auto* base = static_cast<volatile uint8_t*>(block);
    const int chunks = int((bytes + kChunk - 1) / kChunk);
    cv::parallel_for_(cv::Range(0, chunks), [&](const cv::Range& range) {
        for (int c = range.start; c < range.end; ++c) {
            const size_t end = std::min(bytes, size_t(c + 1) * kChunk);
            for (size_t at = size_t(c) * kChunk; at < end; at += kPage) base[at] = 0;
        }
    });
}

void PrepareFastEngine() {
    FastKernelsMatchLibrary();
    const int threads = std::max(1, cv::getNumThreads());
    if (threads > 1) cv::parallel_for_(cv::Range(0, threads), [](const cv::Range&) {}, double(threads));
}

void RunFastEnginePass(const EngineFrame& f, const EngineParams& params, const EngineState& state,
                       const EngineHooks& hooks) {
    // Frames beyond what float positions address exactly, frames without
    // buffers, and library builds whose pyramids differ from these kernels
    // take the plain pass.
    if (!f.in || !f.out || f.width >= (1 << 24) || f.height >= (1 << 24)) {
        NoteEngine(3);
        RunEnginePass(f, params, state, hooks);
        return;
    }
    if (!KernelsUsable()) {
        NoteEngine(2);
        RunEnginePass(f, params, state, hooks);
        return;
    }
    NoteEngine(1);
    if (Stopped(hooks)) return;

    bool copy = params.Alph == 100.0f && params.Percent == 100.0f;
    uint8_t*& work = *state.work;
    if (!copy) {
        if (!work) {
            const uint64_t bytes = FastWorkBytes(f.width, f.height, f.planes, f.deep);
            if (bytes > 0) work = static_cast<uint8_t*>(AllocateWork(hooks, size_t(bytes)));
        }
        if (!work) {
            if (hooks.alert) hooks.alert(hooks.user, "Cannot allocate enough memory!");
            copy = true;
        }
    }

    if (!copy) {
        if (!StartEnhancement(params, state, hooks)) return;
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

    if (copy) {
        NoteEngine(4);
        CopyEngineInput(f);
    }

    if (Stopped(hooks)) return;
    if (hooks.finished) hooks.finished(hooks.user);
    Text(hooks, nullptr);
    Progress(hooks, 100.0f);
}

}  // namespace tonquil::engine
