// A separable Gaussian blur for planes of float or byte samples: a window of
// an odd number of taps spanning three standard deviations each way, applied
// along the rows and then along the columns, with the line ends mirrored
// (the edge sample is not repeated). Sums are formed in double precision;
// byte results are rounded to nearest, float results are the plain sums.
#pragma once

#include <vector>

namespace tonquil::imagelib {

template <typename T>
class TGaussianBlur {
public:
    // The weights of one filter call: an odd count, symmetric, summing to 1.
    class CWindow {
    public:
        // Fills the window for `size` taps (odd, at least 1): with h = size / 2,
        // w[h] = 1 and w[h +- i] = exp(-0.5 * (3i / h)^2), then normalised.
        bool Create(unsigned size);
        unsigned Size() const { return unsigned(weights_.size()); }
        const double* Weights() const { return weights_.data(); }

    private:
        std::vector<double> weights_;
    };

    // One line of the plane in a buffer with `margin` spare samples at both
    // ends, where Extend mirrors the line.
    class CExtension {
    public:
        enum Direction { kRows = 0, kColumns = 1 };

        // A buffer of (windowSize - 1) + max(width, height) samples.
        CExtension(unsigned width, unsigned height, unsigned windowSize);
        void SetDirection(Direction direction) { direction_ = direction; }
        // The line length of the current direction: the width for rows, the
        // height for columns.
        unsigned Length() const { return direction_ == kRows ? width_ : height_; }
        unsigned Margin() const { return margin_; }
        // Where the line itself begins (the margin precedes it).
        T* Line() { return buffer_.data() + margin_; }
        const T* Buffer() const { return buffer_.data(); }
        // buffer[h - i] = buffer[h + i], buffer[h + n - 1 + i] = buffer[h + n - 1 - i], i = 1..h.
        void Extend();

    private:
        unsigned width_, height_, margin_;
        Direction direction_ = kRows;
        std::vector<T> buffer_;
    };

    // Blurs one plane of width x height samples (rows of width samples, no
    // padding) with a window of `size` taps into out, or in place when out
    // is null. Refused (false, nothing written) when data is null, a size is
    // 0, size is even, size / 2 reaches the width or the height, or the line
    // buffer cannot be had.
    bool Filter(T* data, T* out, unsigned width, unsigned height, unsigned size) const;
};

extern template class TGaussianBlur<float>;
extern template class TGaussianBlur<unsigned char>;

}  // namespace tonquil::imagelib
