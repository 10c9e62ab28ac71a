#include "engine/FastPyramids.h"

#include <algorithm>
#include <atomic>

namespace tonquil::engine::fast {

Isa HostIsa() {
#if defined(FAST_X86)
    static const Isa isa = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
            return Isa::Avx512;
        if (__builtin_cpu_supports("avx2")) return Isa::Avx2;
        return Isa::Base;
    }();
    return isa;
#else
    return Isa::Base;
#endif
}

namespace {
std::atomic<int> gIsa{-1};
}

Isa ActiveIsa() {
    const int v = gIsa.load(std::memory_order_relaxed);
    return v < 0 ? HostIsa() : Isa(v);
}

Isa SetIsa(Isa wanted) {
    const Isa isa = std::min(wanted, HostIsa());
    gIsa.store(int(isa), std::memory_order_relaxed);
    return isa;
}

const char* IsaName(Isa isa) {
    switch (isa) {
    case Isa::Avx512: return "avx512";
    case Isa::Avx2: return "avx2";
#if defined(__aarch64__)
    default: return "neon";  // the baseline of 64-bit ARM: its kernels are vectorised for NEON
#else
    default: return "base";
#endif
    }
}

namespace {

// The library's vector bodies run over blocks of this many values; values
// outside whole blocks take its scalar formulas.
constexpr int kLanes = 4;

// a * b + c as the library forms it: one fused operation on 64-bit ARM, whose
// vector multiply-add is fused and whose compiler fuses a product into the sum
// it feeds in the library's scalar formulas too (the first product of a sum,
// as written); a product and a sum on x86-64, whose baseline has no fused one.
FAST_BODY float MulAdd(float a, float b, float c) {
#if defined(__aarch64__)
    return __builtin_fmaf(a, b, c);
#else
    return a * b + c;
#endif
}

}  // namespace

int Reflect101(int p, int n) {
    if (n == 1) return 0;
    while (p < 0 || p >= n) {
        if (p < 0) p = -p;
        if (p >= n) p = 2 * n - 2 - p;
    }
    return p;
}

DownRow::DownRow(int sw, int dw) : sw_(sw), dw_(dw) {
    width0_ = std::min((sw - 2 - 1) / 2 + 1, dw);
    for (int x = 0; x <= 6; ++x) {
        tabL_[x] = Reflect101(x - 2, sw);
        tabR_[x] = Reflect101(x + width0_ * 2 - 2, sw);
    }
    // The vector body starts at 1 and covers whole blocks below width0.
    const int n = std::max(0, width0_ - 1);
    vecEnd_ = 1 + (n / kLanes) * kLanes;
}

namespace {

// Values x0..x1-1 of the horizontal pyrDown by the library's vector formula.
FAST_BODY void DownBodyOf(const float* src, float* row, int x0, int x1) {
    for (int x = x0; x < x1; ++x) {
        const float* s = src + 2 * x - 2;
        row[x] = MulAdd(s[2], 6.0f, MulAdd(s[1] + s[3], 4.0f, s[0] + s[4]));
    }
}
FAST_DISPATCH(DownBody, DownBodyOf, (const float* src, float* row, int x0, int x1), (src, row, x0, x1))

}  // namespace

void DownRow::Run(const float* src, float* row) const {
    row[0] = MulAdd(src[tabL_[2]], 6.0f, (src[tabL_[1]] + src[tabL_[3]]) * 4.0f) + src[tabL_[0]] + src[tabL_[4]];
    if (dw_ == 1) return;
    DownBody(src, row, 1, vecEnd_);
    int x = std::max(1, vecEnd_);
    for (; x < width0_; ++x) {
        const float* s = src + 2 * x - 2;
        row[x] = MulAdd(s[2], 6.0f, (s[1] + s[3]) * 4.0f) + s[0] + s[4];
    }
    for (int k = 0; x < dw_; ++x, ++k)
        row[x] = MulAdd(src[tabR_[k + 2]], 6.0f, (src[tabR_[k + 1]] + src[tabR_[k + 3]]) * 4.0f) + src[tabR_[k]] +
                 src[tabR_[k + 4]];
}

namespace {

FAST_BODY void DownColumnOf(const float* const rows[5], float* dst, int dw) {
    const float* r0 = rows[0];
    const float* r1 = rows[1];
    const float* r2 = rows[2];
    const float* r3 = rows[3];
    const float* r4 = rows[4];
    constexpr float kScale = 1.0f / 256.0f;
    const int vecEnd = (dw / kLanes) * kLanes;
    int x = 0;
    for (; x < vecEnd; ++x)
        dst[x] = MulAdd((r1[x] + r3[x]) + r2[x], 4.0f, (r0[x] + r4[x]) + (r2[x] + r2[x])) * kScale;
    for (; x < dw; ++x) dst[x] = (MulAdd(r2[x], 6.0f, (r1[x] + r3[x]) * 4.0f) + r0[x] + r4[x]) * kScale;
}

FAST_BODY void UpRowHOf(const float* src, int sw, float* row) {
    if (sw == 1) {
        row[0] = row[1] = src[0] * 8;
        return;
    }
    row[0] = MulAdd(src[0], 6.0f, src[1] * 2.0f);
    row[1] = (src[0] + src[1]) * 4;
    const int last = sw - 1;
    row[2 * last] = MulAdd(src[last], 7.0f, src[last - 1]);
    row[2 * last + 1] = src[last] * 8;
    for (int x = 1; x < last; ++x) {
        row[2 * x] = MulAdd(src[x], 6.0f, src[x - 1]) + src[x + 1];
        row[2 * x + 1] = (src[x] + src[x + 1]) * 4;
    }
}

FAST_BODY void UpColumnOf(const float* r0, const float* r1, const float* r2, bool odd, float* dst, int dw) {
    constexpr float kScale = 1.0f / 64.0f;
    if (!odd) {  // the vector body and the scalar tail alike
        for (int x = 0; x < dw; ++x) dst[x] = (MulAdd(r1[x], 6.0f, r0[x]) + r2[x]) * kScale;
        return;
    }
    constexpr float kScale4 = 1.0f / 16.0f;
    const int vecEnd = (dw / kLanes) * kLanes;
    int x = 0;
    for (; x < vecEnd; ++x) dst[x] = kScale4 * (r1[x] + r2[x]);
    for (; x < dw; ++x) dst[x] = ((r1[x] + r2[x]) * 4.0f) * kScale;
}

}  // namespace

FAST_DISPATCH(DownColumn, DownColumnOf, (const float* const rows[5], float* dst, int dw), (rows, dst, dw))
FAST_DISPATCH(UpRowH, UpRowHOf, (const float* src, int sw, float* row), (src, sw, row))
FAST_DISPATCH(UpColumn, UpColumnOf, (const float* r0, const float* r1, const float* r2, bool odd, float* dst, int dw),
              (r0, r1, r2, odd, dst, dw))

int UpSourceRow(int sy, int sh) { return Reflect101(sy * 2, sh * 2) / 2; }

UpRows::UpRows(const Plane& src, int dw, std::vector<float>& scratch)
    : src_(src), dw_(dw), step_(size_t(2 * src.w + 8)), key_{INT32_MIN, INT32_MIN, INT32_MIN} {
    scratch.resize(3 * step_ + size_t(dw) + 8);
    ring_ = scratch.data();
    out_ = ring_ + 3 * step_;
}

const float* UpRows::Source(int sy) {
    const int slot = ((sy % 3) + 3) % 3;
    float* r = ring_ + size_t(slot) * step_;
    if (key_[slot] != sy) {
        UpRowH(src_.row(UpSourceRow(sy, src_.h)), src_.w, r);
        key_[slot] = sy;
    }
    return r;
}

const float* UpRows::Row(int r) {
    const int y = r >> 1;
    const float* a = Source(y - 1);
    const float* b = Source(y);
    const float* c = Source(y + 1);
    UpColumn(a, b, c, (r & 1) != 0, out_, dw_);
    return out_;
}

void PyrDown(const Plane& src, const Plane& dst) {
    std::vector<float> scratch;
    DownBand(
        src.w, src.h, dst, 0, dst.h,
        [&](int r, float*) -> const float* { return src.row(r); }, scratch);
}

void PyrUp(const Plane& src, const Plane& dst) {
    std::vector<float> scratch;
    UpRows up(src, dst.w, scratch);
    for (int r = 0; r < dst.h; ++r) {
        const float* row = up.Row(r);
        std::copy(row, row + dst.w, dst.row(r));
    }
}

}  // namespace tonquil::engine::fast
