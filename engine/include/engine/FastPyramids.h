// Row kernels of the 5-tap Gaussian pyramid steps for single-channel float
// images, giving the same values as the library's pyrDown and pyrUp with the
// reflect-101 border: the same sums in the same order, including the order the
// library uses in its vector body and its scalar head and tail. They work on
// bands of destination rows, so that a stage can be split over threads and a
// source row can be produced on the fly (the remap feeds pyrDown this way).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Row kernels are built for the baseline, for AVX2 and for AVX-512, and one
// set is picked at run time (fast::SetIsa); all give the same values: no
// contraction, and the same operations lane by lane at every vector width.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define FAST_X86 1
#define FAST_BODY static inline __attribute__((always_inline))
#define FAST_TARGET_AVX2 __attribute__((target("avx2")))
#define FAST_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))
// name(params) calling body(args) in a version for each instruction set.
#define FAST_DISPATCH(name, body, params, args)                   \
    FAST_TARGET_AVX512 void name##Avx512 params { body args; }    \
    FAST_TARGET_AVX2 void name##Avx2 params { body args; }        \
    void name##Base params { body args; }                         \
    void name params {                                            \
        switch (fast::ActiveIsa()) {                              \
        case fast::Isa::Avx512: return name##Avx512 args;         \
        case fast::Isa::Avx2: return name##Avx2 args;             \
        default: return name##Base args;                          \
        }                                                         \
    }
#else
#define FAST_BODY static inline
#define FAST_DISPATCH(name, body, params, args) \
    void name params { body args; }
#endif

namespace tonquil::engine::fast {

// Instruction sets of the kernels, in increasing order.
enum class Isa : int { Base = 0, Avx2 = 1, Avx512 = 2 };

// The widest set this processor runs.
Isa HostIsa();
// The set the kernels use now (HostIsa() unless set).
Isa ActiveIsa();
// Uses wanted, or the widest set below it that this processor runs; returns
// the set now in use. Meant to be changed between passes, not during one.
Isa SetIsa(Isa wanted);
const char* IsaName(Isa isa);

}  // namespace tonquil::engine::fast

namespace tonquil::engine::fast {

// A continuous single-channel float image: element (r, c) at r * w + c.
struct Plane {
    float* data = nullptr;
    int w = 0, h = 0;
    float* row(int r) const { return data + size_t(r) * size_t(w); }
};

// Reflect-101 index of p within 0..n-1 (n >= 1).
int Reflect101(int p, int n);

// The horizontal half of pyrDown for one source row of width sw into dw
// values (dw = (sw + 1) / 2 or sw / 2).
class DownRow {
public:
    DownRow(int sw, int dw);
    void Run(const float* src, float* row) const;
    int sw() const { return sw_; }
    int dw() const { return dw_; }

private:
    int sw_, dw_, width0_, vecEnd_;
    int tabL_[7], tabR_[7];
};

// The vertical half of pyrDown: five horizontally filtered rows (source rows
// 2y-2 .. 2y+2) to destination row y.
void DownColumn(const float* const rows[5], float* dst, int dw);

// The horizontal half of pyrUp for one source row of width sw into dw values
// (dw = 2 sw or 2 sw - 1); row must hold 2 sw values.
void UpRowH(const float* src, int sw, float* row);
// The vertical half of pyrUp: destination row r from the horizontally filtered
// source rows r/2 - 1, r/2 and r/2 + 1 (border-interpolated).
void UpColumn(const float* r0, const float* r1, const float* r2, bool odd, float* dst, int dw);
// Source row of pyrUp's vertical ring for logical row sy of a source of sh rows.
int UpSourceRow(int sy, int sh);

// Destination rows y0..y1-1 of pyrDown(src) into dst, with source rows given
// by a callback: fill(r, buffer) returns source row r (0 <= r < sh, sw values),
// either a row of its own or the buffer, filled.
// scratch is resized as needed.
template <class Fill>
void DownBand(int sw, int sh, const Plane& dst, int y0, int y1, Fill&& fill, std::vector<float>& scratch);

// Rows of pyrUp(src) at destination width dw, one at a time (rows asked for
// in increasing order reuse the filtered source rows).
class UpRows {
public:
    UpRows(const Plane& src, int dw, std::vector<float>& scratch);
    // Destination row r; valid until the next call.
    const float* Row(int r);

private:
    const float* Source(int sy);
    Plane src_;
    int dw_;
    size_t step_;
    float* ring_;
    float* out_;
    int key_[3];
};

// Whole-image forms on the calling thread, for checks against the library.
void PyrDown(const Plane& src, const Plane& dst);
void PyrUp(const Plane& src, const Plane& dst);

// ---------------------------------------------------------------------------

template <class Fill>
void DownBand(int sw, int sh, const Plane& dst, int y0, int y1, Fill&& fill, std::vector<float>& scratch) {
    if (y0 >= y1) return;
    const int dw = dst.w;
    const DownRow h(sw, dw);
    const size_t step = size_t(dw + 8);
    scratch.resize(size_t(sw) + 5 * step);
    float* srcRow = scratch.data();
    float* ring = srcRow + sw;
    int key[5] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    auto rowOf = [&](int sy) -> const float* {
        const int slot = ((sy % 5) + 5) % 5;
        float* r = ring + size_t(slot) * step;
        if (key[slot] != sy) {
            h.Run(fill(Reflect101(sy, sh), srcRow), r);
            key[slot] = sy;
        }
        return r;
    };
    for (int y = y0; y < y1; ++y) {
        const float* rows[5];
        for (int k = 0; k < 5; ++k) rows[k] = rowOf(2 * y - 2 + k);
        DownColumn(rows, dst.row(y), dw);
    }
}

}  // namespace tonquil::engine::fast
