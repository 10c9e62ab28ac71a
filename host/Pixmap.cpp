/*
 * Holds a planar image in one zeroed block, allocated on first need, with the channels one after
 * another and a padding border around each. The accessors for the interior skip that border, while
 * the padded ones start at the block. Non-const accessors allocate; const ones do not and give
 * null for a pixmap never filled, which the copying functions use to refuse an empty source. The
 * free functions copy, blend and fill these planes, and hand the host a description of where
 * pixels go.
 */
#include "host/Pixmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/Layers.h"

template <typename T>
void ABuffer<T>::Deallocate() {
    // Borrowed memory belongs to someone else, so its pointer is dropped without a free.
    if (!borrowed && owned) {
        std::free(data);
        owned = nullptr;
    }
    data = nullptr;
}
template struct ABuffer<uint8_t>;

// Sets up the description without allocating. A depth of zero means 8 bits, and negative padding
// counts as none.
APixmap::APixmap(int16_t mode, const VRect& bounds, int8_t channels, uint32_t depth, int32_t padding)
    : imageMode_(mode), bounds_(bounds), padding_(std::max(padding, 0)), channels_(channels) {
    const int32_t d = depth ? int32_t(depth) : 8;
    desc_.data = nullptr;
    desc_.depth = d;
    desc_.colBits = d;
    desc_.rowBits = PaddedWidth() * d;
    // Skips the padding rows and then the padding samples to reach the interior. Width 10, padding
    // 2 and 8 bits make rows of 14 samples or 112 bits, so the offset is (112 + 8) * 2 = 240 bits,
    // byte 30: two rows of 14 and two samples.
    desc_.bitOffset = (desc_.rowBits + d) * padding_;
}

APixmap::~APixmap() {
    desc_.data = nullptr;
    buffer_.Deallocate();
}

// Bytes in one plane, borders included, and so the distance between planes. The product is taken
// in 64 bits, and negative sizes count as zero.
size_t APixmap::ChannelSize() const {
    const int64_t h = std::max(PaddedHeight(), 0), rb = std::max(desc_.rowBits, 0);
    return size_t(h * rb / 8);
}

// Repeated calls keep the existing block and its pixels. After a failed allocation the pointer
// stays null, so callers test it.
void APixmap::Allocate() {
    if (buffer_.data) return;
    buffer_.Deallocate();
    const size_t n = BlockSize();
    // At least one byte is requested, so a null pointer means failure and not an empty pixmap.
    auto* p = static_cast<uint8_t*>(std::calloc(std::max<size_t>(n, 1), 1));
    buffer_.owned = p;
    buffer_.data = p;
}

uint8_t* APixmap::Data() {
    Allocate();
    return buffer_.data ? buffer_.data + desc_.bitOffset / 8 : nullptr;
}
uint8_t* APixmap::PaddedData() {
    Allocate();
    return buffer_.data;
}
const uint8_t* APixmap::Data() const { return buffer_.data ? buffer_.data + desc_.bitOffset / 8 : nullptr; }
const uint8_t* APixmap::PaddedData() const { return buffer_.data; }

// Returns the pixmap's own member, so a caller that wants to alter it must copy it first. Its data
// pointer is the start of the block; the bit offset leads to the interior.
PixelMemoryDesc* APixmap::MemoryDescription() {
    Allocate();
    desc_.data = buffer_.data;
    return &desc_;
}

// The plane number is not checked against the channel count; callers keep it in range.
uint8_t* APixmap::Plane(int k) {
    uint8_t* d = Data();
    return d ? d + ChannelSize() * size_t(k) : nullptr;
}
const uint8_t* APixmap::Plane(int k) const {
    const uint8_t* d = Data();
    return d ? d + ChannelSize() * size_t(k) : nullptr;
}

// The transparency plane follows the colour planes: index 1 for grey, 4 for CMYK, 3 otherwise, or
// -1 when there are too few channels to include it.
int APixmap::AlphaPlane() const {
    if (imageMode_ == plugInModeGrayScale || imageMode_ == plugInModeGray16) return channels_ >= 2 ? 1 : -1;
    if (imageMode_ == plugInModeCMYKColor || imageMode_ == plugInModeCMYK64) return channels_ >= 5 ? 4 : -1;
    return channels_ >= 4 ? 3 : -1;
}

// Capped by the channels present, so an RGB pixmap with two channels reports 2.
int APixmap::ColorPlanes() const {
    int n = 3;
    if (imageMode_ == plugInModeGrayScale || imageMode_ == plugInModeGray16) n = 1;
    else if (imageMode_ == plugInModeCMYKColor || imageMode_ == plugInModeCMYK64) n = 4;
    return std::min<int>(n, std::max<int>(channels_, 0));
}

// The rectangle is counted from the corner of the padded plane, not of the interior, so its offset
// replaces the usual one and is not added to it. The output is written only on success.
bool PlacedDescription(APixmap* pix, const VRect& at, PixelMemoryDesc* out) {
    if (!pix || !out) return false;
    if (at.top < 0 || at.left < 0 || at.bottom < at.top || at.right < at.left || at.bottom > pix->PaddedHeight() ||
        at.right > pix->PaddedWidth())
        return false;
    // With rows of 112 bits and 8-bit samples, top 3 and left 4 give 336 + 32 = 368 bits, byte 46.
    // The sum is 64-bit so that the range test below sees the true value.
    const int64_t offset = int64_t(pix->RowBits()) * at.top + int64_t(pix->ColumnBits()) * at.left;
    if (offset > INT32_MAX) return false;  // beyond what the description can say
    PixelMemoryDesc* mem = pix->MemoryDescription();
    if (!mem || !mem->data) return false;
    *out = *mem;
    out->bitOffset = int32_t(offset);
    return true;
}

bool Copy(APixmap* dst, const APixmap* src) {
    if (!dst || !src) return false;
    if (dst->RowBits() != src->RowBits() || dst->Height() != src->Height() || dst->Width() != src->Width())
        return false;
    // The source may have surplus channels, which are left behind, but not fewer than the
    // destination, whose block size sets the copy length.
    if (!src->PaddedData() || src->Channels() < dst->Channels()) return false;
    uint8_t* d = dst->PaddedData();
    if (!d) return false;
    std::memcpy(d, src->PaddedData(), dst->BlockSize());
    return true;
}

// The region is given in the coordinates of the destination's bounds, while source and mask are
// both read from their own top-left, which is why those two must agree in size.
bool CopyWithMask(APixmap* dst, const APixmap* src, const APixmap* mask, const VRect& region) {
    if (!dst || !src || !mask) return false;
    const int32_t rh = region.bottom - region.top, rw = region.right - region.left;
    if (rh > dst->Height() || rw > dst->Width()) return false;
    if (mask->Height() != src->Height() || mask->Width() != src->Width()) return false;
    dst->Allocate();
    if (!dst->PaddedData() || !src->PaddedData() || !mask->PaddedData()) return false;
    const int n = std::min<int>(dst->Channels(), src->Channels());
    // Colour planes only: a transparency plane is not blended.
    const int planes = std::min(n, src->ColorPlanes());
    // A region top of 30 in a pixmap whose bounds start at 10 lands on interior row 20.
    const int32_t row0 = region.top - dst->Bounds().top, col0 = region.left - dst->Bounds().left;
    const size_t srcRow = src->RowBytes(), dstRow = dst->RowBytes(), maskRow = mask->RowBytes();
    const int32_t cols = std::min<int32_t>(int32_t(srcRow), int32_t(dstRow) - std::max(col0, 0));
    if (row0 < 0 || col0 < 0) return false;
    for (int k = 0; k < planes; ++k) {
        uint8_t* d = dst->Plane(k);
        const uint8_t* s = src->Plane(k);
        const uint8_t* m = mask->Plane(0);
        for (int32_t y = 0; y < rh && y + row0 < dst->Height() && y < src->Height(); ++y) {
            uint8_t* drow = d + size_t(y + row0) * dstRow + size_t(col0);
            const uint8_t* srow = s + size_t(y) * srcRow;
            const uint8_t* mrow = m + size_t(y) * maskRow;
            for (int32_t x = 0; x < cols && x < src->Width(); ++x) {
                const int D = drow[x], S = srow[x], M = mrow[x];
                // Mask 255 takes the source and 0 keeps the destination. With D 100, S 200 and M
                // 128, 100 * 128 / 255 truncates to 50 and gives 150.
                drow[x] = uint8_t(D + (S - D) * M / 255);
            }
        }
    }
    return true;
}

// Taking the larger value means transparency is raised where the mask is higher and never lowered.
// The two are aligned at their top-left corners, and the common area is processed.
void MergeWithMask(APixmap* pix, const APixmap* mask) {
    if (!pix || !mask) return;
    const int a = pix->AlphaPlane();
    if (a < 0) return;
    uint8_t* t = pix->Plane(a);
    // The cast selects the allocating accessor: a mask never filled becomes zeros, which change
    // nothing.
    const uint8_t* m = const_cast<APixmap*>(mask)->Plane(0);
    if (!t || !m) return;
    const int32_t h = std::min(pix->Height(), mask->Height()), w = std::min(pix->Width(), mask->Width());
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* tr = t + size_t(y) * pix->RowBytes();
        const uint8_t* mr = m + size_t(y) * mask->RowBytes();
        for (int32_t x = 0; x < w; ++x) tr[x] = std::max(tr[x], mr[x]);
    }
}

// The value acts as a floor for the transparency plane: with 128, a sample of 40 becomes 128 and
// one of 200 stays.
void JustFillWithMask(APixmap* pix, uint8_t value) {
    if (!pix) return;
    const int a = pix->AlphaPlane();
    if (a < 0) return;
    uint8_t* t = pix->Plane(a);
    if (!t) return;
    for (int32_t y = 0; y < pix->Height(); ++y) {
        uint8_t* tr = t + size_t(y) * pix->RowBytes();
        for (int32_t x = 0; x < pix->Width(); ++x) tr[x] = std::max(tr[x], value);
    }
}

// Fills whole planes, borders included, and allocates the block if needed. Planes from the fifth
// on are set to zero.
bool FillWithColor(APixmap* pix, const RGBColor& color) {
    if (!pix) return false;
    uint8_t* block = pix->PaddedData();
    if (!block) return false;
    int16_t comps[4] = {0, 0, 0, 0};
    // A colour the host cannot convert (no colour services) keeps its own
    // bytes: the right ones for RGB, and black is black in every mode.
    ConvertRgbColor(color, comps, pix->ImageMode());
    for (int k = 0; k < pix->Channels(); ++k)
        std::memset(block + pix->ChannelSize() * size_t(k), k < 4 ? uint8_t(comps[k] & 0xFF) : 0, pix->ChannelSize());
    return true;
}
