// The planar pixel buffer: an image of a host image mode with one plane per
// channel, a border of padding pixels, and a memory description the host
// fills directly. Also the operations the background composition uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/PIFilter.h"

template <typename T>
struct ABuffer {
    T* owned = nullptr;     // the block this buffer allocated
    bool borrowed = false;  // the memory belongs to someone else
    T* data = nullptr;      // the current block

    ABuffer() = default;
    ABuffer(const ABuffer&) = delete;
    ABuffer& operator=(const ABuffer&) = delete;
    ~ABuffer() { Deallocate(); }
    void Deallocate();
};

// The host's RGB colour record.
struct RGBColor {
    uint16_t red, green, blue;
};

class APixmap {
public:
    // depth 0 means 8. Allocates nothing.
    APixmap(int16_t mode, const VRect& bounds, int8_t channels, uint32_t depth, int32_t padding = 0);
    ~APixmap();
    APixmap(const APixmap&) = delete;
    APixmap& operator=(const APixmap&) = delete;

    // Allocates and clears the block on first use.
    void Allocate();
    uint8_t* Data();        // the first interior sample of plane 0
    uint8_t* PaddedData();  // the block's start
    const uint8_t* Data() const;
    const uint8_t* PaddedData() const;
    // The description with its data at the block's start (plane k is
    // ChannelSize() * k bytes further).
    PixelMemoryDesc* MemoryDescription();

    // Sizes are 64-bit: large layers overflow 32 bits.
    size_t ChannelSize() const;
    size_t BlockSize() const { return ChannelSize() * size_t(channels_ < 0 ? 0 : channels_); }
    int32_t RowBits() const { return desc_.rowBits; }
    int32_t ColumnBits() const { return desc_.colBits; }
    int32_t BitOffset() const { return desc_.bitOffset; }
    int32_t PaddedWidth() const { return Width() + 2 * padding_; }
    int32_t PaddedHeight() const { return Height() + 2 * padding_; }
    int32_t Width() const { return bounds_.right - bounds_.left; }
    int32_t Height() const { return bounds_.bottom - bounds_.top; }
    uint32_t SampleDepth() const { return desc_.depth ? uint32_t(desc_.depth) : 8u; }
    size_t RowBytes() const { return size_t(desc_.rowBits) / 8; }

    int16_t ImageMode() const { return imageMode_; }
    void SetImageMode(int16_t mode) { imageMode_ = mode; }
    const VRect& Bounds() const { return bounds_; }
    int32_t Padding() const { return padding_; }
    int8_t Channels() const { return channels_; }

    // Plane k's first interior sample (allocating), or null without a block.
    uint8_t* Plane(int k);
    const uint8_t* Plane(int k) const;

    // The transparency plane of this pixmap, or -1: plane 1 of a greyscale
    // pixmap with 2 channels or more, plane 4 of a CMYK pixmap with 5 or
    // more, plane 3 of any other with 4 or more.
    int AlphaPlane() const;
    // The colour planes: 1 grey, 4 CMYK, 3 otherwise (never above Channels()).
    int ColorPlanes() const;

private:
    int16_t imageMode_;
    PixelMemoryDesc desc_{};
    ABuffer<uint8_t> buffer_;
    VRect bounds_;
    int32_t padding_;
    int8_t channels_;
};

// The pixmap's memory description with its bit offset at rectangle `at`,
// counted from the start of each plane's block (rowBits * top + colBits *
// left), as a host writes a rectangle there. False, with *out untouched,
// without a block or when `at` does not lie inside the padded plane.
bool PlacedDescription(APixmap* pix, const VRect& at, PixelMemoryDesc* out);

// Copies the whole block (padding included) between pixmaps of one shape.
bool Copy(APixmap* dst, const APixmap* src);
// Blends src over dst inside region (document coordinates) with the mask's
// first plane as coverage; greyscale and colour planes only.
bool CopyWithMask(APixmap* dst, const APixmap* src, const APixmap* mask, const VRect& region);
// transparency = max(transparency, mask).
void MergeWithMask(APixmap* pix, const APixmap* mask);
// transparency = max(transparency, value).
void JustFillWithMask(APixmap* pix, uint8_t value);
// Fills every plane with the colour converted to the pixmap's mode by the
// host (planes beyond the fourth with 0); where the host cannot convert it,
// with the colour's own red, green and blue bytes (zeros for multichannel and
// duotone, which have no conversion). False only without a pixmap or its
// memory.
bool FillWithColor(APixmap* pix, const RGBColor& color);
