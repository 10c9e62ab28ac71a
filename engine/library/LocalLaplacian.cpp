/*
 * Edits local contrast in an image's luminance and writes the result back into the caller's
 * pixels. A Gaussian pyramid of the luminance supplies the reference for each level, a Laplacian
 * pyramid is filled level by level from remapped data, and collapsing it gives the new luminance.
 * ProcessUpdamples remaps the whole image once per level, while ProcessUpdamplesOld asks for each
 * coefficient pixel by pixel. The first also polls a shared stop flag between steps and gives up
 * before the write-back.
 */
#include "engine/library/LocalLaplacian.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/ColorSpace.h"
#include "engine/Reports.h"
#include "engine/RunFrame.h"
#include "engine/library/FloatPyramids.h"
#include "engine/library/Image.h"

namespace tonquil::imagelib {

namespace {

bool Stopped() { return _NeedBreak.load(std::memory_order_relaxed) != 0; }

// Remaps a copy of the luminance against a Gaussian level (its nearest
// sample at each position).
Image RemappedAgainst(const Image& lum, const Image* level, float sigma, float alpha) {
    Image tmp(&lum);
    // The last two arguments are level size over image size: a 100-wide level of a 400-wide image
    // gives 0.25.
    Operations::remapImage(&tmp, level, sigma, alpha, float(level->getWidth()) / float(lum.getWidth()),
                           float(level->getHeight()) / float(lum.getHeight()));
    return tmp;
}

void CopyInto(const Image* from, Image* into) {
    // A flat copy with no regard to rows, so the layers should share a width; the smaller pixel
    // count bounds it.
    const int n = std::min(from->getWidth() * from->getHeight(), into->getWidth() * into->getHeight());
    std::copy(from->getData(), from->getData() + std::max(n, 0), into->getData());
}

}  // namespace

void ProcessUpdamples(unsigned char* image, int width, int height, int planes, int, int requestedLevels,
                      float toneValue, float exponent, float) {
    // The luminance needs three colour planes; an empty image has no pyramid.
    if (!image || planes < 3 || width <= 0 || height <= 0) return;
    Image lum(width, height);
    if (lum.getWidth() != width) return;  // not allocated
    GetLuminosityF(image, lum.getData(), width, height, planes, width);
    if (Stopped()) return;

    GaussPyramid gauss(&lum, requestedLevels);
    LaplacePyramid lap(width, height, requestedLevels);
    const int n = gauss.getN();
    float sigma = toneValue / 10.0f;
    if (n == 0 || Stopped()) return;

    {
        // The coarsest level has nothing below it to subtract, so its Gaussian samples go in whole
        // as the base for collapse.
        const Image tmp = RemappedAgainst(lum, gauss.getLayer(n - 1), sigma, exponent);
        const GaussPyramid gp(&tmp, n);
        CopyInto(gp.getLayer(n - 1), lap.getLayer(n - 1));
    }
    if (Stopped()) return;

    for (int l = n - 2; l >= 0; --l) {
        const int i = n - 2 - l;
        // With n = 2 the divisor n - 2 would be zero, so sigma keeps its starting value. For n =
        // 5, f runs 0, 1/3, 2/3, 1, and a toneValue of 20 takes sigma from 2 to 7 if Tst1 is set.
        if (n >= 3) {
            const float f = float(i) / float(n - 2);
            if (_PassParams.Tst1) sigma = float((double(f) * 2.5 + 1.0) * (double(toneValue) / 10.0));
            engine::ReportProgress(_ProgressStart + f * ((_ProgressMax - 5.0f) - _ProgressStart), 100.0f);
        }
        const Image tmp = RemappedAgainst(lum, gauss.getLayer(l), sigma, exponent);
        // Level l needs only itself and the next coarser one, hence l + 2 levels.
        const GaussPyramid gp(&tmp, l + 2);
        Image* fine = gp.getLayer(l);
        // Sized from fine, so the subtraction pairs equal grids.
        Image up(fine->getWidth(), fine->getHeight());
        Operations::upsample(gp.getLayer(l + 1), &up);
        *fine -= &up;
        CopyInto(fine, lap.getLayer(l));
        if (Stopped()) return;
    }

    std::unique_ptr<Image> result(lap.collapse());
    if (Stopped()) return;
    SetLuminosityF(image, result->getData(), width, height, planes, width);
}

void ProcessUpdamplesOld(unsigned char* image, int width, int height, int planes, int, int requestedLevels,
                         float toneRange, float exponent, float) {
    if (!image || planes < 1 || width <= 0 || height <= 0) return;
    ImageRGB rgb(image, width, height, width, planes);
    if (rgb.getWidth() != width) return;  // not allocated
    std::unique_ptr<Image> lum(rgb.getYChannel());

    const GaussPyramid gauss(lum.get(), requestedLevels);
    LaplacePyramid lap(lum->getWidth(), lum->getHeight(), requestedLevels);
    const int n = gauss.getN();
    if (n == 0) return;

    for (int l = n - 1; l >= 0; --l) {
        // Unlike in ProcessUpdamples, the coarsest level takes the same path as the others.
        const Image* g = gauss.getLayer(l);
        Image* out = lap.getLayer(l);
        for (int row = 0; row < g->getHeight(); ++row)
            for (int column = 0; column < g->getWidth(); ++column)
                out->setPixel(row, column,
                              Operations::getLaplaceCoeff(&gauss, l, row, column, g->getPixel(row, column), toneRange,
                                                          exponent));
        char name[64];
        std::snprintf(name, sizeof name, "laplacian_layer%d.bmp", l);
        out->saveImage(name);
    }

    std::unique_ptr<Image> result(lap.collapse());
    rgb.setYChannel(result.get());
    rgb.ImageRGB2BYTE(image, width, planes);
}

}  // namespace tonquil::imagelib
