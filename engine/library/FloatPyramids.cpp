/*
 * Builds and recombines float image pyramids and computes single Laplacian coefficients with a
 * tone curve applied around a reference value. The five weights of Operations drive both
 * directions: GaussPyramid halves layer by layer with downsample, while getUpsampledLayer and
 * collapse climb back with upsample. Layer sizes come from Pyramid, which owns the layers, and a
 * finer layer's stored size decides how a coarser one is enlarged. The filters rely on
 * Image::getPixel clamping positions, so that borders repeat the edge sample.
 */
#include "engine/library/FloatPyramids.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/Pyramids.h"

namespace tonquil::imagelib {

namespace {

// A non-negative float truncated to an index; what lies beyond any image
// is kept where the clamped read still takes the last row or column.
int TruncIndex(float v) {
    // Written as a negated test so that NaN gives 0 as well.
    if (!(v > 0.0f)) return 0;
    if (v >= 1073741824.0f) return 1073741824;
    return int(v);
}

// Copies in storage order without looking at rows, so the two images need the same width for the
// picture to keep its shape.
void CopySamples(const Image& from, Image& into) {
    const int n = std::min(from.getWidth() * from.getHeight(), into.getWidth() * into.getHeight());
    if (n > 0) std::copy(from.getData(), from.getData() + n, into.getData());
}

}  // namespace

// ---------------------------------------------------------------- Operations

const float Operations::w[5] = {0.05f, 0.25f, 0.4f, 0.25f, 0.05f};

// Separable: the columns are filtered first into t, which is already halved in height, then the
// rows of t. The weights sum to 1, so a flat area keeps its value.
void Operations::downsample(const Image* src, Image* dst) {
    const int wSrc = src->getWidth(), hDst = dst->getHeight(), wDst = dst->getWidth();
    Image t(wSrc, hDst);
    for (int r = 0; r < hDst; ++r)
        for (int c = 0; c < wSrc; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 5; ++k) sum += w[k] * src->getPixel(2 * r + k - 2, c);
            t.setPixel(r, c, sum);
        }
    for (int r = 0; r < hDst; ++r)
        for (int c = 0; c < wDst; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 5; ++k) sum += w[k] * t.getPixel(r, 2 * c + k - 2);
            dst->setPixel(r, c, sum);
        }
}

// The weights are doubled because a target sample meets only every second one of them. Even
// positions use 2 * (0.05 + 0.4 + 0.05) = 1 and odd ones 2 * (0.25 + 0.25) = 1, so brightness is
// kept in both cases.
void Operations::upsample(const Image* src, Image* dst) {
    const int wSrc = src->getWidth(), hDst = dst->getHeight(), wDst = dst->getWidth();
    Image t(wSrc, hDst);
    for (int c = 0; c < wSrc; ++c)
        for (int r = 0; r < hDst; ++r) {
            const int j = r / 2;
            const float v = (r % 2 == 0)
                                ? 2.0f * (w[0] * src->getPixel(j - 1, c) + w[2] * src->getPixel(j, c) +
                                          w[4] * src->getPixel(j + 1, c))
                                : 2.0f * (w[1] * src->getPixel(j, c) + w[3] * src->getPixel(j + 1, c));
            t.setPixel(r, c, v);
        }
    for (int r = 0; r < hDst; ++r)
        for (int c = 0; c < wDst; ++c) {
            const int j = c / 2;
            const float v = (c % 2 == 0) ? 2.0f * (w[0] * t.getPixel(r, j - 1) + w[2] * t.getPixel(r, j) +
                                                   w[4] * t.getPixel(r, j + 1))
                                         : 2.0f * (w[1] * t.getPixel(r, j) + w[3] * t.getPixel(r, j + 1));
            dst->setPixel(r, c, v);
        }
}

namespace {

// Bends differences up to sigma by a power curve and leaves larger ones alone; the curve meets the
// identity at sigma, so there is no jump. With g = 0.5, sigma = 0.2 and alpha = 0.5, v = 0.55 has
// the ratio 0.25 and becomes 0.5 + 0.2 * 0.5 = 0.6.
float RemapOne(float v, float g, float sigma, float alpha) {
    const float d = v - g;
    const float ad = std::fabs(d);
    // No difference stays g (sign 0); so no tone range reaches 0 / 0.
    if (d == 0.0f || !(ad <= sigma)) return v;
    const float s = d > 0.0f ? 1.0f : -1.0f;
    return g + s * sigma * powf(ad / sigma, alpha);
}

}  // namespace

void Operations::remap(Image* img, float g, float sigma, float alpha) {
    float* p = img->getData();
    const int n = img->getWidth() * img->getHeight();
    for (int i = 0; i < n; ++i) p[i] = RemapOne(p[i], g, sigma, alpha);
}

// Like remap, but the reference value is looked up per pixel in gauss, which may be smaller than
// img. With a columnScale of 0.25, column 7 reads column 1.
void Operations::remapImage(Image* img, const Image* gauss, float sigma, float alpha, float columnScale,
                            float rowScale) {
    for (int r = 0; r < img->getHeight(); ++r) {
        const int gr = TruncIndex(float(r) * rowScale);
        for (int c = 0; c < img->getWidth(); ++c) {
            const float g = gauss->getPixel(gr, TruncIndex(float(c) * columnScale));
            img->setPixel(r, c, RemapOne(img->getPixel(r, c), g, sigma, alpha));
        }
    }
}

// Remaps and filters just the part of a finer layer that the coefficient depends on, instead of
// rebuilding a whole pyramid for each reference value g. A level outside the pyramid gives 0.
float Operations::getLaplaceCoeff(const GaussPyramid* pyramid, int level, int row, int column, float g, float sigma,
                                  float alpha) {
    const int n = pyramid->getN();
    if (level < 0 || level >= n) return 0.0f;

    // The last level holds the remaining average rather than a difference, so the remapped layer
    // is reduced as far as it goes and one sample is returned. The row and column arguments play
    // no part here.
    if (level == n - 1) {
        Image top(pyramid->getLayer(std::max(level, 5) - 5));
        remap(&top, g, sigma, alpha);
        const GaussPyramid full(&top, -1);
        return full.getLayer(full.getN() - 1)->getPixel(1, 1);
    }

    // Levels 0 and 1 take level 2's neighbourhood: radius 2 in layer 0, no halving.
    const int depth = level < 5 ? std::max(level - 2, 0) : 3;
    // From level 5 on the work starts five layers up instead of at layer 0, which bounds the
    // region's size.
    const int base = level < 5 ? 0 : level - 5;
    std::vector<SubRegion> rec(size_t(depth) + 1);
    rec[size_t(depth)] = SubRegion{2, column, row};
    for (int k = depth - 1; k >= 0; --k) {
        // A sample with radius r needs 2r + 2 in the next finer layer, as the five weights reach
        // two samples further. At depth 3 the radii are 2, 6, 14, 30.
        const SubRegion& up = rec[size_t(k) + 1];
        rec[size_t(k)] = SubRegion{2 * up.r + 2, 2 * up.x, 2 * up.y};
    }
    std::unique_ptr<Image> region(pyramid->getLayer(base)->getSubRegion(&rec[0]));
    for (int k = 1; k <= depth; ++k) {
        // getSubRegion has rewritten rec[0] to a position inside the region, so the coarser
        // records are derived again from it.
        rec[size_t(k)].x = int(double(rec[size_t(k) - 1].x) * 0.5);
        rec[size_t(k)].y = int(double(rec[size_t(k) - 1].y) * 0.5);
    }
    // The region is a copy, so the remap leaves the pyramid's own layer unchanged.
    remap(region.get(), g, sigma, alpha);

    Image current(region.get());
    for (int k = 0; k < depth; ++k) {
        const SubRegion& s = rec[size_t(k)];
        Image half((current.getWidth() + 1) / 2, (current.getHeight() + 1) / 2);
        downsample(&current, &half);
        half.cutBorders(s.x >= s.r, s.r + s.x < current.getWidth(), s.y >= s.r, s.r + s.y < current.getHeight());
        current.swap(half);
    }

    const int x = rec[size_t(depth)].x, y = rec[size_t(depth)].y;
    float sum = 0.0f;
    for (int i = 0; i < 5; ++i) {
        float t = 0.0f;
        for (int j = 0; j < 5; ++j) t += w[j] * current.getPixel(y + i - 2, x + j - 2);
        sum += w[i] * t;
    }
    return sum - current.getPixel(y, x);
}

// ---------------------------------------------------------------- pyramids

Pyramid::Pyramid(int width, int height, int requested)
    : N(engine::PyramidLevels(height, width, requested)), layers(new Image*[size_t(std::max(N, 1))]()) {
    // Halving rounds up, so no side of a non-empty image reaches 0: 25 gives 13, 7, 4, 2, 1.
    int w = width, h = height;
    for (int k = 0; k < N; ++k) {
        layers[k] = new Image(w, h);
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
}

Pyramid::~Pyramid() {
    for (int k = 0; k < N; ++k) delete layers[k];
    delete[] layers;
}

// The pyramid keeps ownership of the returned layer.
Image* Pyramid::getLayer(int k) const { return (k >= 0 && k < N) ? layers[k] : nullptr; }

// Enlarges a copy step by step through the stored sizes down to layer 0. The sizes cannot be
// computed backwards, since 25 and 26 both halve to 13.
Image Pyramid::getUpsampledLayer(int k) const {
    if (k < 0 || k >= N) return Image(0, 0);
    Image current(layers[k]);
    for (int j = k - 1; j >= 0; --j) {
        Image up(layers[j]->getWidth(), layers[j]->getHeight());
        Operations::upsample(&current, &up);
        current.swap(up);
    }
    return current;
}

GaussPyramid::GaussPyramid(const Image* image, int requested)
    : Pyramid(image->getWidth(), image->getHeight(), requested) {
    if (N == 0) return;
    CopySamples(*image, *layers[0]);
    for (int k = 1; k < N; ++k) Operations::downsample(layers[k - 1], layers[k]);
}

LaplacePyramid::LaplacePyramid(int width, int height, int requested) : Pyramid(width, height, requested) {}

// The base is built empty, then its pointer array is replaced. Layers are copied deeply because
// both destructors delete what they point to.
LaplacePyramid::LaplacePyramid(const LaplacePyramid& other) : Pyramid(0, 0, 1) {
    delete[] layers;
    N = other.N;
    layers = new Image*[size_t(std::max(N, 1))]();
    for (int k = 0; k < N; ++k) layers[k] = new Image(*other.layers[k]);
}

// Works in place from coarse to fine, since layer k + 1 must already hold its full sum before it
// is added to layer k. The layers are changed, so a second call would add them again. The caller
// owns the result.
Image* LaplacePyramid::collapse() {
    if (N == 0) return new Image(0, 0);
    for (int k = N - 2; k >= 0; --k) {
        Image up(layers[k]->getWidth(), layers[k]->getHeight());
        Operations::upsample(layers[k + 1], &up);
        float* dst = layers[k]->getData();
        const float* add = up.getData();
        const int n = up.getWidth() * up.getHeight();
        for (int i = 0; i < n; ++i) dst[i] += add[i];
    }
    return layers[0]->copy();
}

}  // namespace tonquil::imagelib
