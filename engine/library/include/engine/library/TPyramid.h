// A pyramid whose levels all keep the full image size: level 0 holds the
// source samples as floats, every further level the one before blurred once
// more. Around it the operations that fill level 0 from planar bytes, build
// the Gaussian levels, remap a level against the next Gaussian level through
// a tone curve, form Laplacian differences, blend two pyramids through a
// mask pyramid and collapse a pyramid back into planar bytes.
//
// The operations take the image size from the run frame (_width, _height)
// and do nothing when it is not the pyramid's own; they poll _NeedBreak and
// return at their next test point when it is raised, leaving the levels as
// far as they were processed. Remapped values, differences and collapsed
// sums are kept within -1,000,000 to 1,000,000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tonquil::imagelib {

class TPyramid {
public:
    // Empty: no levels, not valid.
    TPyramid() = default;
    // `levels` buffers of planes x height x width floats, planar (plane p at
    // p * width * height, rows of width samples). A level count below 1, a
    // side or plane count of 0 or below leaves the pyramid empty and not
    // valid; the first allocation that fails clears valid and stops there.
    // The byte pointer is not used.
    TPyramid(int width, int height, const unsigned char* unused, int planes, int levels);
    ~TPyramid();
    TPyramid(const TPyramid&) = delete;
    TPyramid& operator=(const TPyramid&) = delete;

    // out = level k - level k + 1 over all planes x width x height samples,
    // for 0 <= k < levels - 1 of a valid pyramid; otherwise nothing.
    void MinusBytes(int k, float* out) const;
    // Only while valid: drops top levels, or appends new ones, until there
    // are `count` (at least 1). A failed allocation clears valid and keeps the
    // levels allocated so far.
    void Resize(int count);

    // Floats of one level buffer; 0 when the sizes are not positive or
    // their product does not fit.
    size_t LevelSamples() const;
    float* Level(int l) const { return levelList[size_t(l)]; }

    int32_t width = 0;
    int32_t height = 0;
    int32_t planes = 0;
    int32_t levels = 0;
    bool valid = false;
    std::vector<float*> levelList;
};

// The host's image modes that the vector remap tells apart.
constexpr unsigned char kModeGrayScale = 1;
constexpr unsigned char kModeRGBColor = 3;
constexpr unsigned char kModeCMYKColor = 4;

// level0[c * W * H + y * W + x] = source[c * W * H + y * rowStride + x].
void CopySource2G0(TPyramid* p, const unsigned char* source, int rowStride);
// Levels 1 to count - 1 (-1: all of p's levels; more than p holds count as
// p's own), each a copy of the level below blurred with int(2 * sigma + 1)
// taps; an even window leaves plain copies. The source is only tested for null.
void MakeGausianPyramid(TPyramid* p, float sigma, const unsigned char* source, int unused, int count);
// The tone-curve remap of v around g: a difference within sigma becomes
// sigma * (|d| / sigma)^alpha, beyond it sigma + beta * (|d| - sigma), with
// the sign of the difference. No difference with no tone range gives g.
float remapping(float g, float v, float sigma, float alpha, float beta);
// The remap of every sample of `planes` planes of layer against gauss, in place.
void ProcessRionLayer(float* layer, const float* gauss, int planes, float sigma, float alpha, float beta);
// The remap by image mode: greyscale remaps plane 0; RGB remaps the
// difference vector over planes 0 to 2 by its length; CMYK leaves the
// pixels; any other mode returns at once.
void ProcessRionLayerVector(float* layer, const float* gauss, int unused, float sigma, float alpha, float beta,
                            unsigned char imageMode);
// A Laplacian pyramid in g from the source and its remap against g's level 1
// (image mode of the run frame), with r as the work pyramid (of g's sizes
// and at least its levels); g's top level keeps the source's top Gaussian level.
void MakeLaplacianPyramid2(TPyramid* g, TPyramid* r, float blurSigma, const unsigned char* source, int rowStride,
                           float sigma, float alpha, float beta);
// Earlier entry points of the Laplacian build, kept for their callers: they do nothing.
void MakeLaplacianPyramid(TPyramid* g, float blurSigma, const unsigned char* source, int rowStride, float sigma,
                          float alpha, float beta, unsigned char imageMode);
void MakeLaplacianPyramid3(TPyramid* g, TPyramid* r, float blurSigma, const unsigned char* source, int rowStride,
                           float sigma, float alpha, float beta, unsigned char imageMode);
void MakeLaplacianPyramid4(TPyramid* g, TPyramid* r, float blurSigma, const unsigned char* source, int rowStride,
                           float sigma, float alpha, float beta, unsigned char imageMode);
// dst = m * dst + (1 - m) * other, truncated, with m = mask level l + 1,
// plane 0, / 255 for every plane of level l (dst's top level takes the
// mask's top level when the mask holds no level beyond it).
void MergeTroPyramids(TPyramid* dst, const TPyramid* other, const TPyramid* mask, int unused);
// Collapses p into `planes` planar byte planes of dest (plane c at c * W * H):
// the top level accumulates every level below it, truncated at each step,
// then each sample is truncated into 0 to 255. The top level is overwritten.
void Pyramid2Layers(TPyramid* p, unsigned char* dest, int planes);

}  // namespace tonquil::imagelib
