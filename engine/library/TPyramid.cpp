/*
 * Holds an image as a stack of float planes, all of the full frame size, and splits it into detail
 * levels that can be blended and summed back. MakeLaplacianPyramid2 drives the build: the source
 * goes into level 0, further levels are blurs of the one below, and differences between a remapped
 * and a plain stack become the detail. MergeTroPyramids mixes two stacks through a mask, and
 * Pyramid2Layers adds the levels up into bytes. These operations take width and height from the
 * run frame, so a pyramid must match it, and they give up part way, without a result code, once
 * the shared stop flag is set.
 */
#include "engine/library/TPyramid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/ColorSpace.h"
#include "engine/RunFrame.h"
#include "engine/library/GaussianBlur.h"

namespace tonquil::imagelib {

namespace {

// Samples are kept within plus or minus one million. Floats hold whole numbers of that size
// exactly, so the values TruncBig yields lose nothing. A NaN fails both comparisons in ClampBig
// and passes through unchanged.
constexpr float kLimit = 1000000.0f;

float ClampBig(float v) { return v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v); }
float TruncBig(float v) { return std::trunc(ClampBig(v)); }

// Relaxed order is enough because the flag only asks the loops to end; they read no other data on
// the strength of it.
bool Stopped() { return _NeedBreak.load(std::memory_order_relaxed) != 0; }

// A valid pyramid of the run frame's size: the operations walk W x H samples
// a plane with W and H from the run frame.
bool FitsFrame(const TPyramid* p) {
    return p && p->valid && p->levels >= 1 && p->width == _width && p->height == _height && _width > 0 &&
           _height > 0;
}

size_t PlaneSamples() { return size_t(_width) * size_t(_height); }

// The curve's magnitude for a difference of length ad.
float Magnitude(float ad, float sigma, float alpha, float beta) {
    // Both branches give sigma at ad == sigma, so the curve has no step there. With sigma 16 and
    // alpha 0.5 a difference of 4 becomes 16 * sqrt(0.25) = 8; with sigma 10 and beta 0.5 a
    // difference of 50 becomes 10 + 0.5 * 40 = 30.
    if (ad <= sigma) return sigma * powf(ad / sigma, alpha);
    return sigma + beta * (ad - sigma);
}

}  // namespace

// ---------------------------------------------------------------- TPyramid

size_t TPyramid::LevelSamples() const {
    if (width <= 0 || height <= 0 || planes <= 0) return 0;
    // The limit is counted in floats and each division comes before its multiplication, so neither
    // the products here nor the later byte count can wrap. A result of 0 stands for a bad size or
    // one too large.
    const size_t limit = std::numeric_limits<size_t>::max() / sizeof(float);
    size_t n = size_t(width);
    if (n > limit / size_t(height)) return 0;
    n *= size_t(height);
    if (n > limit / size_t(planes)) return 0;
    return n * size_t(planes);
}

// A failed allocation turns valid back to false; the null buffer stays in the list, which the
// destructor's free accepts. Levels start uninitialised, so they must be written before they are
// read.
TPyramid::TPyramid(int w, int h, const unsigned char*, int p, int count)
    : width(w), height(h), planes(p), levels(count) {
    if (count < 1 || LevelSamples() == 0) return;
    valid = true;
    levelList.reserve(size_t(count));
    for (int l = 0; l < count; ++l) {
        float* buffer = static_cast<float*>(std::malloc(LevelSamples() * sizeof(float)));
        levelList.push_back(buffer);
        if (!buffer) {
            valid = false;
            break;
        }
    }
}

TPyramid::~TPyramid() {
    for (float* buffer : levelList) std::free(buffer);
}

void TPyramid::MinusBytes(int k, float* out) const {
    // The top level has nothing above it to subtract, so the last usable k is levels - 2. The
    // caller's buffer must hold LevelSamples() floats.
    if (!valid || !out || k < 0 || k >= levels - 1) return;
    const float* a = levelList[size_t(k)];
    const float* b = levelList[size_t(k) + 1];
    const size_t n = LevelSamples();
    for (size_t i = 0; i < n; ++i) out[i] = ClampBig(a[i] - b[i]);
}

// Drops or adds levels at the top end and keeps the lower ones. The count moves with the list one
// step at a time, so the two still agree when an allocation fails half way. Added levels hold no
// defined values until written.
void TPyramid::Resize(int count) {
    if (!valid) return;
    if (count < 1) count = 1;
    while (levels > count) {
        std::free(levelList.back());
        levelList.back() = nullptr;
        levelList.pop_back();
        --levels;
    }
    while (levels < count) {
        float* buffer = static_cast<float*>(std::malloc(LevelSamples() * sizeof(float)));
        if (!buffer) {
            valid = false;
            return;
        }
        levelList.push_back(buffer);
        ++levels;
    }
}

// ---------------------------------------------------------------- building

void CopySource2G0(TPyramid* p, const unsigned char* source, int rowStride) {
    if (!FitsFrame(p) || !source || Stopped()) return;
    const size_t W = size_t(_width), H = size_t(_height), plane = W * H;
    float* level0 = p->Level(0);
    for (size_t y = 0; y < H; ++y) {
        for (size_t x = 0; x < W; ++x)
            for (size_t c = 0; c < size_t(p->planes); ++c)
                level0[c * plane + y * W + x] = float(source[c * plane + y * size_t(rowStride) + x]);
        if (Stopped()) return;
    }
}

void MakeGausianPyramid(TPyramid* p, float sigma, const unsigned char* source, int, int count) {
    if (!FitsFrame(p) || !source || Stopped()) return;
    if (count == -1 || count > p->levels) count = p->levels;
    if (count < 2) return;
    // The window: the float 2 * sigma + 1 truncated; what no plane can take
    // counts as 0 taps, which the blur refuses like an even count.
    const double taps = 2.0f * sigma + 1.0f;
    // The range is tested before the cast, since converting a NaN or an out-of-range value to
    // unsigned is undefined. A sigma of 2 gives 5 taps; 1.5 gives 4, an even count, and the level
    // then stays a copy.
    const unsigned size = (taps >= 1.0 && taps < 2147483648.0) ? unsigned(taps) : 0;
    const size_t plane = PlaneSamples(), all = plane * size_t(p->planes);
    const TGaussianBlur<float> blur;
    for (int l = 1; l < count; ++l) {
        const float* below = p->Level(l - 1);
        float* level = p->Level(l);
        // The blur works in place, so the level first takes a copy of the one below. Blurring thus
        // accumulates from level to level, and the levels must be built in rising order.
        std::copy(below, below + all, level);
        for (int c = 0; c < p->planes; ++c) {
            blur.Filter(level + size_t(c) * plane, nullptr, unsigned(_width), unsigned(_height), size);
            if (Stopped()) return;
        }
    }
}

float remapping(float g, float v, float sigma, float alpha, float beta) {
    const float d = v - g;
    const float ad = std::fabs(d);
    // No tone range and no difference: 0 / 0 would stand here.
    if (ad <= sigma && sigma == 0.0f) return g;
    const float m = Magnitude(ad, sigma, alpha, beta);
    // The sign taken off by fabs goes back on here: with g 100, v 96, sigma 16 and alpha 0.5 the
    // result is 100 - 8 = 92.
    return d >= 0.0f ? g + m : g - m;
}

// Remaps in place with each plane on its own, so the planes of one pixel can move by different
// factors, unlike in the RGB case of ProcessRionLayerVector.
void ProcessRionLayer(float* layer, const float* gauss, int planes, float sigma, float alpha, float beta) {
    if (!layer || !gauss || Stopped()) return;
    const size_t plane = PlaneSamples();
    for (int c = 0; c < planes; ++c) {
        float* l = layer + size_t(c) * plane;
        const float* g = gauss + size_t(c) * plane;
        for (size_t i = 0; i < plane; ++i) l[i] = ClampBig(remapping(g[i], l[i], sigma, alpha, beta));
        if (Stopped()) return;
    }
}

void ProcessRionLayerVector(float* layer, const float* gauss, int, float sigma, float alpha, float beta,
                            unsigned char imageMode) {
    const size_t n = PlaneSamples();
    if (!layer || !gauss || _width <= 0 || _height <= 0 || n == 0 || Stopped()) return;
    switch (imageMode) {
        case kModeGrayScale:
            for (size_t i = 0; i < n; ++i) {
                layer[i] = ClampBig(remapping(gauss[i], layer[i], sigma, alpha, beta));
                if (Stopped()) return;
            }
            return;
        case kModeRGBColor:
            for (size_t i = 0; i < n; ++i) {
                float d[3];
                for (int c = 0; c < 3; ++c) d[c] = layer[size_t(c) * n + i] - gauss[size_t(c) * n + i];
                // One factor, taken from the length of the colour difference, scales all three
                // channels, so the direction of the difference is kept. With d = (3, 4, 0), sigma
                // 20 and alpha 0.5 the length 5 becomes 10 and the pixel lands at g + (6, 8, 0).
                float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                if (len == 0.0f) len = 1.0f;  // the unit vector is then zero: the pixel becomes g
                const float m = Magnitude(len, sigma, alpha, beta);
                for (int c = 0; c < 3; ++c) {
                    const float g = gauss[size_t(c) * n + i];
                    layer[size_t(c) * n + i] = ClampBig(g + (d[c] / len) * m);
                }
                if (Stopped()) return;
            }
            return;
        case kModeCMYKColor:  // the inks are left as they are
        default:
            return;
    }
}

// When it runs to the end, the levels of g below the top hold detail and the top keeps the plain
// blur, which is the form Pyramid2Layers sums. The second pyramid is scratch space and its
// contents are overwritten. With a single level g just holds the source.
void MakeLaplacianPyramid2(TPyramid* g, TPyramid* r, float blurSigma, const unsigned char* source, int rowStride,
                           float sigma, float alpha, float beta) {
    if (!g || !r || !g->valid || !r->valid || !source) return;
    // The work pyramid stands beside g level by level.
    if (r->width != g->width || r->height != g->height || r->planes != g->planes || r->levels < g->levels) return;
    if (!FitsFrame(g)) return;

    CopySource2G0(g, source, rowStride);
    MakeGausianPyramid(g, blurSigma, source, 0, -1);

    // The remap of this copy reads level 1 of g, so g must already be blurred by now.
    CopySource2G0(r, source, rowStride);
    // The remap against level 1 needs one; an RGB remap needs three planes.
    const unsigned char mode = static_cast<unsigned char>(_ImageMode);
    if (g->levels >= 2 && !(mode == kModeRGBColor && g->planes < 3))
        ProcessRionLayerVector(r->Level(0), g->Level(1), 0, sigma, alpha, beta, mode);
    MakeGausianPyramid(r, blurSigma, source, 0, -1);

    if (g->levels < 2 || Stopped()) return;
    const size_t plane = PlaneSamples();
    // Rising order matters: g is overwritten in place, and the difference for level l needs level
    // l + 1 while that still holds the blur.
    for (int l = 0; l <= g->levels - 2; ++l)
        for (int c = 0; c < g->planes; ++c) {
            float* out = g->Level(l) + size_t(c) * plane;
            const float* fine = r->Level(l) + size_t(c) * plane;
            const float* coarse = g->Level(l + 1) + size_t(c) * plane;
            for (size_t i = 0; i < plane; ++i) out[i] = ClampBig(fine[i] - coarse[i]);
            if (Stopped()) return;
        }
}

void MakeLaplacianPyramid(TPyramid*, float, const unsigned char*, int, float, float, float, unsigned char) {}
void MakeLaplacianPyramid3(TPyramid*, TPyramid*, float, const unsigned char*, int, float, float, float,
                           unsigned char) {}
void MakeLaplacianPyramid4(TPyramid*, TPyramid*, float, const unsigned char*, int, float, float, float,
                           unsigned char) {}

// ---------------------------------------------------------------- merge and collapse

void MergeTroPyramids(TPyramid* dst, const TPyramid* other, const TPyramid* mask, int) {
    if (!FitsFrame(dst) || !FitsFrame(other) || !FitsFrame(mask)) return;
    if (other->levels < dst->levels || other->planes < dst->planes) return;
    if (Stopped()) return;
    const size_t plane = PlaneSamples();
    for (int l = 0; l < dst->levels; ++l) {
        // The weight comes from plane 0 of the mask, one level above the one being merged, and
        // from the mask's top level when there is none higher. With four levels in both, levels 0
        // to 3 read mask levels 1, 2, 3 and 3.
        const float* m = mask->Level(std::min(l + 1, mask->levels - 1));
        for (int c = 0; c < dst->planes; ++c) {
            float* d = dst->Level(l) + size_t(c) * plane;
            const float* o = other->Level(l) + size_t(c) * plane;
            for (size_t i = 0; i < plane; ++i) {
                // A mask value of 255 keeps dst, 0 takes other, and values between mix the two.
                // The result loses its fraction toward zero, so -2.5 becomes -2.
                const float k = m[i] / 255.0f;
                d[i] = TruncBig(k * d[i] + (1.0f - k) * o[i]);
            }
            if (Stopped()) return;
        }
    }
}

void Pyramid2Layers(TPyramid* p, unsigned char* dest, int planes) {
    if (!FitsFrame(p) || !dest || planes <= 0) return;
    if (planes > p->planes) planes = p->planes;
    const size_t plane = PlaneSamples();
    // The top level doubles as the accumulator, so the pyramid is spent afterwards: a second call
    // would add the details again.
    float* top = p->Level(p->levels - 1);
    for (int l = p->levels - 2; l >= 0; --l)
        for (int c = 0; c < planes; ++c) {
            float* acc = top + size_t(c) * plane;
            const float* add = p->Level(l) + size_t(c) * plane;
            for (size_t i = 0; i < plane; ++i) acc[i] = TruncBig(acc[i] + add[i]);
            if (Stopped()) return;
        }
    for (int c = 0; c < planes; ++c) {
        const float* acc = top + size_t(c) * plane;
        // The output planes follow one another without row padding, so dest must hold planes *
        // width * height bytes, with planes already cut to what the pyramid has.
        unsigned char* out = dest + size_t(c) * plane;
        for (size_t i = 0; i < plane; ++i) out[i] = static_cast<unsigned char>(engine::TruncClamp(acc[i], 255));
        if (Stopped()) return;
    }
}

}  // namespace tonquil::imagelib
