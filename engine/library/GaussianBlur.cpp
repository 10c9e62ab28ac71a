/*
 * Blurs a plane of floats or bytes with a normalised Gaussian, rows first and then columns. Filter
 * checks the sizes, has CWindow compute the weights, and passes each line through the buffer of
 * CExtension, which mirrors the ends before the weighted sums are taken.
 */
#include "engine/library/GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <optional>

namespace tonquil::imagelib {

namespace {

// Added to every weighted sum before it is stored: bytes round to nearest.
template <typename T>
constexpr double kRounding = 0.0;
template <>
constexpr double kRounding<unsigned char> = 0.5;

// No general definition exists, so a sample type needs its own specialisation here.
template <typename T>
T Store(double sum);
template <>
float Store<float>(double sum) {
    return float(sum);
}
template <>
unsigned char Store<unsigned char>(double sum) {
    // The sum of a normalised window over bytes stays within 0..255.5; the
    // clamp only guards against the last bit of rounding.
    if (!(sum > 0.0)) return 0;
    if (sum >= 255.0) return 255;
    return static_cast<unsigned char>(sum);
}

}  // namespace

// The standard deviation is a third of the half width, so the outermost weight lies at 3
// deviations. Size 3 gives about 0.011, 1, 0.011 before the division by the sum. The size must be
// odd: an even one would index past the end at i = h.
template <typename T>
bool TGaussianBlur<T>::CWindow::Create(unsigned size) {
    weights_.assign(size, 0.0);
    if (size == 0) return true;
    const unsigned h = size / 2;
    weights_[h] = 1.0;
    for (unsigned i = 1; i <= h; ++i) {
        const double x = 3.0 * double(i) / double(h);
        weights_[h + i] = weights_[h - i] = std::exp(-0.5 * x * x);
    }
    double sum = 0.0;
    for (double w : weights_) sum += w;
    for (double& w : weights_) w /= sum;
    return true;
}

template <typename T>
TGaussianBlur<T>::CExtension::CExtension(unsigned width, unsigned height, unsigned windowSize)
    : width_(width), height_(height), margin_(windowSize / 2),
      buffer_(size_t(windowSize ? windowSize - 1 : 0) + size_t(std::max(width, height))) {}

// Mirrors about the edge sample without repeating it: with a margin of 2, a b c d becomes c b a b
// c d c b. The margin must be smaller than the line length, which Filter ensures.
template <typename T>
void TGaussianBlur<T>::CExtension::Extend() {
    const unsigned h = margin_;
    const size_t n = Length();
    T* b = buffer_.data();
    for (unsigned i = 1; i <= h; ++i) {
        b[h - i] = b[h + i];
        b[h + n - 1 + i] = b[h + n - 1 - i];
    }
}

// Returns false before writing any sample if the arguments do not fit or memory runs out. A null
// out filters in place.
template <typename T>
bool TGaussianBlur<T>::Filter(T* data, T* out, unsigned width, unsigned height, unsigned size) const {
    if (!data || width == 0 || height == 0 || size == 0 || size % 2 == 0) return false;
    if (size / 2 >= width || size / 2 >= height) return false;

    CWindow window;
    std::optional<CExtension> ext;
    try {
        window.Create(size);
        ext.emplace(width, height, size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    T* dst = out ? out : data;
    const double* w = window.Weights();
    const size_t W = width, H = height;

    // Reads the extended copy and not the target, so writing over the source line is harmless. The
    // step lets one routine write rows (1) and columns (the width).
    auto convolve = [&](T* line, size_t n, size_t step) {
        const T* b = ext->Buffer();
        for (size_t x = 0; x < n; ++x) {
            double sum = 0.0;
            for (unsigned k = 0; k < size; ++k) sum += double(b[x + k]) * w[k];
            line[x * step] = Store<T>(sum + kRounding<T>);
        }
    };

    ext->SetDirection(CExtension::kRows);
    for (size_t y = 0; y < H; ++y) {
        std::copy(data + y * W, data + y * W + W, ext->Line());
        ext->Extend();
        convolve(dst + y * W, W, 1);
    }
    // The second pass reads dst, where the row results are; for bytes these have already been
    // rounded once.
    ext->SetDirection(CExtension::kColumns);
    for (size_t x = 0; x < W; ++x) {
        T* line = ext->Line();
        for (size_t y = 0; y < H; ++y) line[y] = dst[y * W + x];
        ext->Extend();
        convolve(dst + x, H, W);
    }
    return true;
}

// The member definitions are in this source file, so the usable sample types must be instantiated
// here.
template class TGaussianBlur<float>;
template class TGaussianBlur<unsigned char>;

}  // namespace tonquil::imagelib
