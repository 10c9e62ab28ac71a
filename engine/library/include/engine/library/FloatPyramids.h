// Gaussian and Laplacian pyramids of float images on a five-tap kernel
// (0.05, 0.25, 0.4, 0.25, 0.05): downsample and upsample with clamped reads,
// two tone remaps, and the Laplacian coefficient of one position computed
// from its own remapped neighbourhood.
#pragma once

#include <cstdint>

#include "engine/library/Image.h"

namespace tonquil::imagelib {

class GaussPyramid;

struct Operations {
    // The kernel, indexed 0 to 4 for offsets -2 to +2.
    static const float w[5];

    // Blurs src and halves it into dst, whose size the caller chose:
    // t(r, c) = sum_k w[k] src(2r + k - 2, c), dst(r, c) = sum_k w[k] t(r, 2c + k - 2).
    static void downsample(const Image* src, Image* dst);
    // Expands src to dst's size: even rows and columns 2j from j - 1, j, j + 1
    // with twice w[0], w[2], w[4]; odd ones 2j + 1 from j, j + 1 with twice w[1], w[3].
    static void upsample(const Image* src, Image* dst);
    // A pixel v with d = v - g, 0 < |d| <= sigma becomes
    // g + sign(d) * sigma * (|d| / sigma)^alpha; the others stay.
    static void remap(Image* img, float g, float sigma, float alpha);
    // As remap, g being gauss(trunc(row * rowScale), trunc(column * columnScale)).
    static void remapImage(Image* img, const Image* gauss, float sigma, float alpha, float columnScale,
                           float rowScale);
    // The Laplacian coefficient at (row, column) of a level, from the
    // neighbourhood of the point remapped around g. Levels below 3 that are
    // not the top level take the neighbourhood of layer 0 without halving,
    // as level 2 does; a level outside the pyramid gives 0.
    static float getLaplaceCoeff(const GaussPyramid* pyramid, int level, int row, int column, float g, float sigma,
                                 float alpha);
};

// Layer 0 is the finest; layer k + 1 measures ((w + 1) / 2) x ((h + 1) / 2)
// for layer k of w x h. An image of W x H has trunc(ceil(log2(min(W, H))) + 1)
// layers, at most the requested count (-1: no limit; a count below 1 other
// than -1 counts as 1); an image with a side of 0 has none.
class Pyramid {
public:
    virtual ~Pyramid();
    Pyramid(const Pyramid&) = delete;
    Pyramid& operator=(const Pyramid&) = delete;

    int getN() const { return N; }
    // Layer k itself, still owned by the pyramid; null outside 0 to N - 1.
    Image* getLayer(int k) const;
    // Layer k upsampled step by step through the sizes of layers k - 1 down
    // to 0; for k = 0 a copy of layer 0. Empty outside the pyramid.
    Image getUpsampledLayer(int k) const;

protected:
    // N layers of the sizes above, samples uninitialised.
    Pyramid(int width, int height, int requested);

    int32_t N = 0;
    Image** layers = nullptr;
};

class GaussPyramid : public Pyramid {
public:
    // Layer 0 a copy of the image, each further layer the downsample of the one below.
    GaussPyramid(const Image* image, int requested);
};

class LaplacePyramid : public Pyramid {
public:
    LaplacePyramid(int width, int height, int requested);
    LaplacePyramid(const LaplacePyramid& other);
    // Adds each layer, upsampled, into the one below, from the top down (the
    // layers change in place), and returns a copy of layer 0 (the caller owns it).
    Image* collapse();
};

}  // namespace tonquil::imagelib
