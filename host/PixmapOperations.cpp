/*
 * Transforms planar pixmaps: region copies, flips, quarter turns, scaling, mode conversion,
 * thresholding, smoothing and a box blur. Functions that read a source want its block already
 * allocated, and they check shape and memory before writing. Those that make a new pixmap through
 * an out pointer set it only on success and leave it to the caller to delete. The blur chains two
 * iterators with running sums, first along rows into a scratch pixmap and then down columns back
 * into the original.
 */
#include "host/PixmapOperations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/Layers.h"

namespace {

// Never below one, so it can serve as a divisor and as a copy length.
size_t BytesPerSample(const APixmap& p) { return std::max<size_t>(p.SampleDepth() / 8, 1); }

// Equal row bits let one stride serve both blocks. The image mode is not compared.
bool SameShape(const APixmap& a, const APixmap& b) {
    return a.RowBits() == b.RowBits() && a.Height() == b.Height() && a.Width() == b.Width() &&
           a.Channels() == b.Channels();
}

// The largest block a new pixmap may ask for: beyond it no allocation is tried.
constexpr int64_t kMaxBlockBytes = int64_t(1) << 40;

// Whether a pixmap of this shape can be described and its block asked for.
bool ShapeFits(int64_t width, int64_t height, int32_t padding, int channels, uint32_t depth) {
    if (width < 1 || height < 1 || width > INT32_MAX / 2 || height > INT32_MAX / 2) return false;
    const int64_t pw = width + 2 * int64_t(padding), ph = height + 2 * int64_t(padding);
    if (pw * int64_t(depth) > INT32_MAX) return false;  // the row's bits are an int32
    const int64_t rowBytes = pw * int64_t(depth) / 8;
    // Dividing the limit avoids a product that could overflow. Three channels of 1000 bytes a row
    // allow 366503875 padded rows; the minimum of 1 keeps zero channels from dividing by zero.
    return ph <= kMaxBlockBytes / std::max<int64_t>(rowBytes * channels, 1);
}

// Samples of one plane, the interior's top-left first.
inline uint8_t* PlaneOf(APixmap* p, int k) { return p->Plane(k); }
inline const uint8_t* PlaneOf(const APixmap* p, int k) { return p->Plane(k); }

// Truncates a weighted mean; the small allowance keeps a mean that is a whole
// number in exact arithmetic from falling one below it through rounding.
inline uint8_t TruncSample(double v) { return uint8_t(std::clamp(std::floor(v + 1e-7), 0.0, 255.0)); }

}  // namespace

// The region places the block in the destination's interior and is clipped to it; the source is
// read from its own top-left corner.
bool Copy(APixmap* dst, const APixmap* src, const VRect& region) {
    if (!dst || !src) return false;
    const int32_t top = std::max(region.top, 0), left = std::max(region.left, 0);
    const int64_t rows = int64_t(std::min(region.bottom, dst->Height())) - top;
    const int64_t cols = int64_t(std::min(region.right, dst->Width())) - left;
    if (rows > dst->Height() || cols > dst->Width()) return false;
    // The source must hold the block it gives, sample for sample.
    if (src->SampleDepth() != dst->SampleDepth() || src->Channels() < dst->Channels()) return false;
    if (rows > src->Height() || cols > src->Width()) return false;
    dst->Allocate();
    if (!dst->PaddedData() || !src->PaddedData()) return false;
    // Nothing left after clipping counts as success, though the destination has been allocated by
    // then.
    if (rows <= 0 || cols <= 0) return true;
    const size_t bps = BytesPerSample(*dst);
    for (int k = 0; k < dst->Channels(); ++k) {
        uint8_t* d = PlaneOf(dst, k);
        const uint8_t* s = PlaneOf(src, k);
        for (int64_t r = 0; r < rows; ++r)
            std::memcpy(d + size_t(top + r) * dst->RowBytes() + size_t(left) * bps, s + size_t(r) * src->RowBytes(),
                        size_t(cols) * bps);
    }
    return true;
}

// Here the region selects pixels of the source and must lie wholly inside it; nothing is clipped.
// The piece is centred in the destination, and samples around it keep their values.
bool Crop(APixmap* dst, const APixmap* src, const VRect& region) {
    if (!dst || !src) return false;
    const int64_t rh = int64_t(region.bottom) - region.top, rw = int64_t(region.right) - region.left;
    if (rh < 0 || rw < 0 || region.top < 0 || region.left < 0 || region.bottom > src->Height() ||
        region.right > src->Width())
        return false;
    if (rh > dst->Height() || rw > dst->Width()) return false;
    if (src->SampleDepth() != dst->SampleDepth() || src->Channels() < dst->Channels()) return false;
    dst->Allocate();
    if (!dst->PaddedData() || !src->PaddedData()) return false;
    const size_t bps = BytesPerSample(*dst);
    // An odd remainder goes below and to the right: 4 rows in a height of 11 leave 3 above and 4
    // below.
    const int64_t down = (dst->Height() - rh) / 2, in = (dst->Width() - rw) / 2;
    for (int k = 0; k < dst->Channels(); ++k) {
        uint8_t* d = PlaneOf(dst, k);
        const uint8_t* s = PlaneOf(src, k);
        for (int64_t r = 0; r < rh; ++r)
            std::memcpy(d + size_t(down + r) * dst->RowBytes() + size_t(in) * bps,
                        s + size_t(region.top + r) * src->RowBytes() + size_t(region.left) * bps, size_t(rw) * bps);
    }
    return true;
}

// Reverses the order of the rows, so the top row becomes the bottom one. The padding rows above
// and below the interior are not moved. Source and destination may be the same pixmap.
bool FlipHorizontally(APixmap* dst, const APixmap* src) {
    if (!dst || !src || !SameShape(*dst, *src)) return false;
    dst->Allocate();
    if (!dst->PaddedData() || !src->PaddedData()) return false;
    const size_t rb = dst->RowBytes(), cs = dst->ChannelSize();
    const int32_t h = dst->Height(), pad = dst->Padding();
    // The spare row is needed only for swapping within one pixmap.
    std::vector<uint8_t> row(dst == src ? rb : 0);
    for (int k = 0; k < dst->Channels(); ++k) {
        uint8_t* d = dst->PaddedData() + cs * size_t(k);
        const uint8_t* s = src->PaddedData() + cs * size_t(k);
        // Whole rows, their side borders with them.
        for (int32_t i = 0; i < h; ++i) {
            uint8_t* to = d + size_t(pad + i) * rb;
            const uint8_t* from = s + size_t(pad + h - 1 - i) * rb;
            if (dst != src) {
                std::memcpy(to, from, rb);
            } else if (i < h - 1 - i) {
                // In place, each pair is swapped once, from the upper half; going on would undo
                // it. With 5 rows, 0 swaps with 4 and 1 with 3, and row 2 stays. Writing through
                // the source pointer is allowed because it points into the destination.
                std::memcpy(row.data(), to, rb);
                std::memmove(to, from, rb);
                std::memcpy(const_cast<uint8_t*>(from), row.data(), rb);
            }
        }
    }
    return true;
}

// Reverses the samples within each row, so left and right change places. Side borders are reversed
// along with the interior.
bool FlipVertically(APixmap* dst, const APixmap* src) {
    if (!dst || !src || !SameShape(*dst, *src)) return false;
    dst->Allocate();
    if (!dst->PaddedData() || !src->PaddedData()) return false;
    const size_t bps = BytesPerSample(*dst), rb = dst->RowBytes();
    const size_t n = rb / bps;  // samples a row, the borders included
    // The planes are contiguous, so the padded rows of all channels are handled as one long run.
    const size_t rows = size_t(dst->PaddedHeight()) * size_t(std::max<int>(dst->Channels(), 0));
    std::vector<uint8_t> row(rb);
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t* s = src->PaddedData() + y * rb;
        // The reversed row is built in a buffer before it is stored, which lets the source be the
        // destination. Whole samples are moved, so the bytes inside a 16-bit sample keep their
        // order.
        for (size_t j = 0; j < n; ++j) std::memcpy(row.data() + j * bps, s + (n - 1 - j) * bps, bps);
        std::memcpy(dst->PaddedData() + y * rb, row.data(), rb);
    }
    return true;
}

bool FillWithBlack(APixmap* pix) { return FillWithColor(pix, RGBColor{0, 0, 0}); }

// Works on the whole block, so borders and any transparency plane are inverted too. A pixmap
// without a block gets a zeroed one first and ends up at 255 throughout.
bool Invert8(APixmap* pix) {
    if (!pix) return false;
    uint8_t* b = pix->PaddedData();
    if (!b) return false;
    const size_t n = pix->BlockSize();
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(255 - b[i]);
    return true;
}

namespace {

// A quarter turn: source row r and column c go to `place(r, c)` (row, column).
template <typename Place>
bool Rotate(APixmap** out, const APixmap* src, Place place) {
    if (!out || !src || !src->PaddedData()) return false;
    const int32_t w = src->Width(), h = src->Height();
    const VRect& b = src->Bounds();
    // The turned pixmap keeps the top-left corner of the bounds but swaps width and height, so the
    // new edges must still fit 32 bits.
    if (int64_t(b.top) + w > INT32_MAX || int64_t(b.left) + h > INT32_MAX) return false;
    // The result has no padding, whatever the source had; its own row size is therefore used when
    // storing.
    auto r = std::make_unique<APixmap>(src->ImageMode(), VRect{b.top, b.left, b.top + w, b.left + h}, src->Channels(),
                                       src->SampleDepth(), 0);
    r->Allocate();
    if (!r->PaddedData()) return false;
    const size_t bps = BytesPerSample(*src);
    for (int k = 0; k < src->Channels(); ++k) {
        const uint8_t* s = PlaneOf(src, k);
        uint8_t* d = PlaneOf(r.get(), k);
        for (int32_t row = 0; row < h; ++row)
            for (int32_t col = 0; col < w; ++col) {
                const auto to = place(row, col, w, h);
                std::memcpy(d + size_t(to.first) * r->RowBytes() + size_t(to.second) * bps,
                            s + size_t(row) * src->RowBytes() + size_t(col) * bps, bps);
            }
    }
    *out = r.release();
    return true;
}

}  // namespace

bool Rotate90Clockwise(APixmap** out, const APixmap* src) {
    // With 2 rows of 3, the sample at row 0, column 0 goes to row 0, column 1: the top row becomes
    // the right column.
    return Rotate(out, src, [](int32_t r, int32_t c, int32_t, int32_t h) { return std::make_pair(c, h - 1 - r); });
}

bool Rotate90CounterClockwise(APixmap** out, const APixmap* src) {
    // With 2 rows of 3, the sample at row 0, column 0 goes to row 2, column 0: the top row becomes
    // the left column, read upwards.
    return Rotate(out, src, [](int32_t r, int32_t c, int32_t w, int32_t) { return std::make_pair(w - 1 - c, r); });
}

namespace {

// Enlarging: the source position advances by 1 / factor a destination pixel
// (single precision, as accumulated); each sample weighs its four neighbours
// by their closeness.
void Enlarge(const uint8_t* s, size_t srb, int32_t sw, int32_t sh, uint8_t* d, size_t drb, int32_t dw, int32_t dh,
             double factor) {
    // A factor of 2 gives a step of 0.5, so the positions are 0, 0.5, 1 and so on. Adding up in
    // single precision is part of the result; computing each position afresh could pick other
    // weights.
    const float step = float(1.0 / factor);
    float sy = 0.0f;
    for (int32_t y = 0; y < dh; ++y, sy += step) {
        // Both neighbours are held at the last row, so positions near the far edge repeat it
        // instead of reading past the plane.
        const int32_t y0 = std::min(int32_t(sy), sh - 1), y1 = std::min(y0 + 1, sh - 1);
        const double fy = double(sy) - std::trunc(double(sy));
        float sx = 0.0f;
        for (int32_t x = 0; x < dw; ++x, sx += step) {
            const int32_t x0 = std::min(int32_t(sx), sw - 1), x1 = std::min(x0 + 1, sw - 1);
            const double fx = double(sx) - std::trunc(double(sx));
            // The first digit picks the column and the second the row. The weights are sums of
            // squares, not products, so a position exactly on a sample still blends: fx and fy of
            // 0 give 2, 1, 1 and 0, or 0.5, 0.25, 0.25 and 0 once divided by their sum.
            double w00 = (1 - fx) * (1 - fx) + (1 - fy) * (1 - fy), w01 = (1 - fx) * (1 - fx) + fy * fy,
                   w10 = fx * fx + (1 - fy) * (1 - fy), w11 = fx * fx + fy * fy;
            const double sum = w00 + w01 + w10 + w11;
            if (sum != 0) w00 /= sum, w01 /= sum, w10 /= sum, w11 /= sum;
            const double v = w00 * s[size_t(y0) * srb + size_t(x0)] + w01 * s[size_t(y1) * srb + size_t(x0)] +
                             w10 * s[size_t(y0) * srb + size_t(x1)] + w11 * s[size_t(y1) * srb + size_t(x1)];
            d[size_t(y) * drb + size_t(x)] = TruncSample(v);
        }
    }
}

// The source samples a destination pixel's footprint covers along one axis,
// each with the part of it covered.
struct Span {
    // Weight j belongs to source sample first + j.
    int32_t first = 0;
    std::vector<double> weights;
};

// For 5 samples reduced by 0.4 to 2, each footprint is 2.5 long. The first covers samples 0 to 2
// with weights 1, 1 and 0.5; the second starts at sample 2 with weights 0.5, 1 and 1.
std::vector<Span> Footprints(int32_t sourceLength, int32_t length, double factor) {
    std::vector<Span> spans(size_t(std::max(length, 0)));
    const double fp = 1.0 / factor;
    for (int32_t i = 0; i < length; ++i) {
        // The end is cut at the source length, because a rounded-up destination length can make
        // the last footprint reach beyond it.
        const double a = i * fp, b = std::min((i + 1) * fp, double(sourceLength));
        Span& s = spans[size_t(i)];
        s.first = std::min(int32_t(std::floor(a)), sourceLength - 1);
        for (int32_t j = s.first; j < sourceLength && j < b; ++j)
            s.weights.push_back(std::min(double(j + 1), b) - std::max(double(j), a));
        if (s.weights.empty()) s.weights.push_back(1.0);  // a footprint past the far edge takes the last sample
    }
    return spans;
}

// Reducing: each destination sample is the mean of what its footprint covers.
void Reduce(const uint8_t* s, size_t srb, int32_t sw, int32_t sh, uint8_t* d, size_t drb, int32_t dw, int32_t dh,
            double factor) {
    // The footprints depend on one axis each, so they are worked out once and combined for each
    // destination sample.
    const std::vector<Span> rows = Footprints(sh, dh, factor), cols = Footprints(sw, dw, factor);
    for (int32_t y = 0; y < dh; ++y) {
        const Span& ry = rows[size_t(y)];
        for (int32_t x = 0; x < dw; ++x) {
            const Span& cx = cols[size_t(x)];
            double sum = 0, weight = 0;
            for (size_t i = 0; i < ry.weights.size(); ++i) {
                const uint8_t* line = s + size_t(ry.first + int32_t(i)) * srb + size_t(cx.first);
                for (size_t j = 0; j < cx.weights.size(); ++j) {
                    // The covered area is the product of both parts: half a row and half a column
                    // weigh 0.25.
                    const double w = ry.weights[i] * cx.weights[j];
                    sum += w * line[j];
                    weight += w;
                }
            }
            // Dividing by the gathered weight keeps a footprint cut short at the edge from
            // darkening the result.
            d[size_t(y) * drb + size_t(x)] = TruncSample(weight > 0 ? sum / weight : 0);
        }
    }
}

}  // namespace

// Handles 8-bit samples and ignores the last argument. A factor of 1 goes through Reduce, where
// each footprint is one whole sample, and so gives a copy. The new bounds start at 0, 0; the
// padding keeps its width but its samples stay zero.
bool Scale(APixmap** out, const APixmap* src, double factor, bool /*flag*/) {
    if (!out || !src || !std::isfinite(factor) || factor <= 0) return false;
    if (src->SampleDepth() != 8 || !src->PaddedData() || src->Width() < 1 || src->Height() < 1) return false;
    // Sizes round half up: 5 rows at 0.5 give 2.5 and become 3. A size that rounds to zero is
    // refused below, as is one too large for 32 bits.
    const double h = std::trunc(0.5 + src->Height() * factor), w = std::trunc(0.5 + src->Width() * factor);
    if (!(h >= 1 && w >= 1 && h < 2147483647.0 && w < 2147483647.0)) return false;
    // Must come before the pixmap is constructed, since the constructor computes its row bits in
    // 32 bits.
    if (!ShapeFits(int64_t(w), int64_t(h), src->Padding(), src->Channels(), 8)) return false;
    auto r = std::make_unique<APixmap>(src->ImageMode(), VRect{0, 0, int32_t(h), int32_t(w)}, src->Channels(), 8,
                                       src->Padding());
    r->Allocate();
    if (!r->PaddedData()) return false;
    for (int k = 0; k < src->Channels(); ++k) {
        if (factor > 1)
            Enlarge(PlaneOf(src, k), src->RowBytes(), src->Width(), src->Height(), PlaneOf(r.get(), k), r->RowBytes(),
                    r->Width(), r->Height(), factor);
        else
            Reduce(PlaneOf(src, k), src->RowBytes(), src->Width(), src->Height(), PlaneOf(r.get(), k), r->RowBytes(),
                   r->Width(), r->Height(), factor);
    }
    *out = r.release();
    return true;
}

// May delete the pixmap and put another in its place, so other pointers to it must not be used
// after a success. A pixmap already in the wanted mode is left alone.
bool ConvertColorMode(APixmap** pix, int16_t mode) {
    if (!pix || !*pix) return false;
    APixmap* p = *pix;
    if (p->ImageMode() == mode) return true;
    if (p->SampleDepth() != 8 || !p->PaddedData()) return false;
    // Modes other than greyscale and CMYK are given three channels.
    const int channels = mode == plugInModeGrayScale ? 1 : mode == plugInModeCMYKColor ? 4 : 3;
    // The result is built apart, so that a failed conversion leaves the
    // pixmap as it was.
    auto result = std::make_unique<APixmap>(mode, p->Bounds(), int8_t(channels), 8, p->Padding());
    uint8_t* to = result->PaddedData();
    if (!to) return false;
    const uint8_t* from = p->PaddedData();
    const size_t n = p->ChannelSize();
    const int gathered = std::min<int>(p->Channels(), 4);
    // Runs over whole padded planes, so the borders are converted too. Each sample costs a call to
    // the host, and the first refusal ends the conversion.
    for (size_t i = 0; i < n; ++i) {
        int16_t comps[4] = {0, 0, 0, 0};
        for (int c = 0; c < gathered; ++c) comps[c] = from[size_t(c) * n + i];
        if (!ConvertColor(comps, p->ImageMode(), mode)) return false;
        for (int c = 0; c < channels; ++c) to[size_t(c) * n + i] = uint8_t(comps[c] & 0xFF);
    }
    // With an equal channel count the pixels are copied back and the object survives, as from RGB
    // to Lab. Otherwise, as from RGB to CMYK, the new pixmap takes over and the old one is
    // deleted.
    if (channels == p->Channels()) {
        std::memcpy(p->PaddedData(), to, p->BlockSize());
        p->SetImageMode(mode);
    } else {
        delete p;
        *pix = result.release();
    }
    return true;
}

bool CreateMaskFromRgb(APixmap** out, const APixmap* src) {
    if (!out || !src || src->Channels() < 3 || src->SampleDepth() != 8 || !src->PaddedData()) return false;
    // The same bounds and padding give both pixmaps equal plane sizes, so one index addresses
    // matching samples, borders included.
    auto mask = std::make_unique<APixmap>(plugInModeGrayScale, src->Bounds(), 1, 8, src->Padding());
    uint8_t* m = mask->PaddedData();
    if (!m) return false;
    const size_t n = src->ChannelSize();
    const uint8_t* s = src->PaddedData();
    // One channel above 100 is enough: 101, 0, 0 gives 255, while 100, 100, 100 gives 0.
    for (size_t i = 0; i < n; ++i) m[i] = (s[i] > 100 || s[n + i] > 100 || s[2 * n + i] > 100) ? 255 : 0;
    *out = mask.release();
    return true;
}

// Smooths the first plane and leaves its outermost rows and columns unchanged. It works in place,
// so the samples above and to the left enter with their new values, which makes the scan order
// part of the result.
void SmoothMy(APixmap* pix) {
    // The cast picks the accessor that does not allocate, so a pixmap without pixels is left
    // without a block.
    if (!pix || pix->SampleDepth() != 8 || !static_cast<const APixmap*>(pix)->PaddedData()) return;
    const int32_t w = pix->Width(), h = pix->Height();
    if (w < 3 || h < 3) return;
    uint8_t* p = PlaneOf(pix, 0);
    const size_t rb = pix->RowBytes();
    // Weights 0.05, 0.1 and 0.4 as whole twentieths, so a uniform plane stays as it is.
    for (int32_t y = 1; y < h - 1; ++y) {
        uint8_t* up = p + size_t(y - 1) * rb;
        uint8_t* mid = p + size_t(y) * rb;
        uint8_t* down = p + size_t(y + 1) * rb;
        for (int32_t x = 1; x < w - 1; ++x) {
            const int corners = up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1];
            const int edges = up[x] + down[x] + mid[x - 1] + mid[x + 1];
            // Four corners at 1, four edges at 2 and the centre at 8 add up to 20. A lone centre
            // of 200 among zeros becomes 1600 / 20 = 80.
            mid[x] = uint8_t(std::min(255, (corners + 2 * edges + 8 * mid[x]) / 20));
        }
    }
}

// ---------------------------------------------------------------- box blur

namespace {

// The sum over the indices first..last of samples whose index is clamped
// into 0..length-1: the edge samples count once for every index beyond them.
template <typename SampleAt>
int64_t ClampedSum(int64_t first, int64_t last, int64_t length, SampleAt at) {
    int64_t sum = 0;
    // For indices -2 to 2 and length 4, two lie below the start, so sample 0 counts twice here and
    // once more in the loop. Multiplying keeps the cost tied to the samples present, however large
    // the radius.
    const int64_t below = std::max<int64_t>(0, std::min<int64_t>(last, -1) - first + 1);
    const int64_t above = std::max<int64_t>(0, last - std::max<int64_t>(first, length) + 1);
    sum += below * at(0) + above * at(length - 1);
    for (int64_t i = std::max<int64_t>(first, 0); i <= std::min<int64_t>(last, length - 1); ++i) sum += at(i);
    return sum;
}

}  // namespace

// Walks the plane row by row with the window sum ready at each position. The plane is read during
// the walk and not copied, so it must stay alive and unchanged until the end.
PHorizontalMotionBlur::PHorizontalMotionBlur(const uint8_t* plane, int32_t width, int32_t height, size_t rowBytes,
                                             int32_t radius)
    : plane_(plane), length_(width), height_(height), rowBytes_(rowBytes), radius_(std::max(radius, 0)) {
    if (!plane_ || length_ <= 0 || height_ <= 0) {
        // An empty plane starts with its row at the height, the same state the walk reaches after
        // its last row.
        row_ = height_ = std::max(height_, 0);
        return;
    }
    data_ = plane_;
    Convolve();
}

int64_t PHorizontalMotionBlur::At(int64_t i) const { return data_[std::clamp<int64_t>(i, 0, length_ - 1)]; }

// Sums the full window of 2 * radius + 1 samples around the current column; needed at the start of
// each row, after which the sum is only adjusted.
void PHorizontalMotionBlur::Convolve() {
    step_ = Step::Convolve;
    first_ = column_ - radius_;
    last_ = column_ + radius_;
    sum_ = ClampedSum(first_, last_, length_, [this](int64_t i) { return int64_t(data_[i]); });
}

// The leaving sample is subtracted before the indices move and the entering one added after. In
// the row 10, 20, 30 with radius 1, column 0 sums 10 + 10 + 20 = 40; the step takes off 10 and
// adds 30, giving 60 for column 1.
void PHorizontalMotionBlur::ForwardDifference() {
    step_ = Step::ForwardDifference;
    sum_ -= At(first_);
    ++first_;
    ++last_;
    sum_ += At(last_);
    ++column_;
}

// Advances one sample at a time, since each sum derives from the one before. It stops at the end
// of the plane, and a count of zero or less does nothing.
void PHorizontalMotionBlur::Offset(int64_t n) {
    for (; n > 0 && !AtEnd(); --n) {
        if (column_ + 1 < length_) {
            ForwardDifference();
            continue;
        }
        ++row_;
        column_ = 0;
        // After the last row there is nothing to sum, and the test keeps the window from reading
        // beyond the plane.
        if (row_ < height_) {
            data_ = plane_ + size_t(row_) * rowBytes_;
            Convolve();
        }
    }
}

// Keeps one running sum for each column, so the plane can be walked row by row although the
// windows are vertical. Allocating the sums may throw, which BoxBlur catches.
PVerticalMotionBlur::PVerticalMotionBlur(const uint8_t* plane, int32_t width, int32_t height, size_t rowBytes,
                                         int32_t radius)
    : plane_(plane), width_(std::max(width, 0)), height_(std::max(height, 0)), rowBytes_(rowBytes),
      radius_(std::max(radius, 0)) {
    if (!plane_ || width_ == 0 || height_ == 0) {
        row_ = height_;
        return;
    }
    sums_.assign(size_t(width_), 0);
    Convolve();
}

// Rows beyond the plane repeat its first or last row, matching the clamping of ClampedSum.
const uint8_t* PVerticalMotionBlur::RowAt(int64_t y) const {
    return plane_ + size_t(std::clamp<int64_t>(y, 0, height_ - 1)) * rowBytes_;
}

// Builds the column sums for the starting row; later rows are reached by differences.
void PVerticalMotionBlur::Convolve() {
    step_ = Step::Convolve;
    first_ = row_ - radius_;
    last_ = row_ + radius_;
    for (int32_t x = 0; x < width_; ++x)
        sums_[size_t(x)] = ClampedSum(first_, last_, height_, [this, x](int64_t y) { return int64_t(RowAt(y)[x]); });
}

void PVerticalMotionBlur::ForwardDifference() {
    step_ = Step::ForwardDifference;
    // Both rows are looked up before the indices move, hence the + 1 for the entering row. With
    // radius 1, going from row 0 to row 1 drops row -1, clamped to 0, and takes in row 2.
    const uint8_t* leaving = RowAt(first_);
    const uint8_t* entering = RowAt(last_ + 1);
    for (int32_t x = 0; x < width_; ++x) sums_[size_t(x)] += int64_t(entering[x]) - int64_t(leaving[x]);
    ++first_;
    ++last_;
}

// Within a row the sums are already there and only the column moves. On wrapping to a new row they
// are all shifted down by one, except past the last row.
PVerticalMotionBlur& PVerticalMotionBlur::operator++() {
    if (AtEnd()) return *this;
    if (++column_ < width_) return *this;
    column_ = 0;
    if (++row_ < height_) ForwardDifference();
    return *this;
}

// Averages over a square window of 2 * radius + 1 samples a side, with edge samples repeated
// outwards. Padding samples are neither used nor changed, and a radius of 0 leaves the pixels as
// they are. False means the pixmap was not altered.
bool BoxBlur(APixmap* pix, int32_t radius) {
    if (!pix || radius < 0 || pix->SampleDepth() != 8 || !static_cast<const APixmap*>(pix)->PaddedData()) return false;
    // Built with the same bounds, depth and padding, so one row size serves as the stride for both
    // pixmaps.
    APixmap scratch(pix->ImageMode(), pix->Bounds(), pix->Channels(), 8, pix->Padding());
    if (!scratch.PaddedData()) return false;
    const int32_t w = pix->Width(), h = pix->Height();
    const size_t rb = pix->RowBytes();
    // Radius 2 gives a window of 5. Each pass divides by it and drops the fraction, so rounding
    // down happens twice.
    const int64_t window = 2 * int64_t(radius) + 1;
    try {
        for (int k = 0; k < pix->Channels(); ++k) {
            uint8_t* s = PlaneOf(&scratch, k);
            for (PHorizontalMotionBlur it(PlaneOf(pix, k), w, h, rb, radius); !it.AtEnd(); it.Offset(1))
                s[size_t(it.Row()) * rb + size_t(it.Column())] = uint8_t(it.Sum() / window);
        }
        // Every column pass is set up before the pixmap is written, so that a
        // failure leaves it as it was.
        std::vector<std::unique_ptr<PVerticalMotionBlur>> columns;
        for (int k = 0; k < pix->Channels(); ++k)
            columns.push_back(std::make_unique<PVerticalMotionBlur>(PlaneOf(&scratch, k), w, h, rb, radius));
        for (int k = 0; k < pix->Channels(); ++k) {
            uint8_t* d = PlaneOf(pix, k);
            // Reads from the scratch pixmap while writing the original, so blurred output never
            // feeds back into the sums.
            for (PVerticalMotionBlur& it = *columns[size_t(k)]; !it.AtEnd(); ++it)
                d[size_t(it.Row()) * rb + size_t(it.Column())] = uint8_t(it.Sum() / window);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
