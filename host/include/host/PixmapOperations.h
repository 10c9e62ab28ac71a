// The pixel buffer's library of image operations beside the composition
// ones (host/Pixmap.h): region copy and centred crop, mirroring, quarter
// turns, scaling, inversion, black fill, image-mode conversion through the
// host's colour services, a mask from an RGB image, a 3 x 3 smoothing and a
// running-sum box blur with its two window iterators.
//
// Operations that make a pixmap hand it out through an APixmap** only on
// success; the pixmap they were given stays as it was unless said otherwise.
// Every operation checks the shapes it is given and answers false (or does
// nothing) rather than reach outside a block. Operations that compute with
// samples take 8-bit pixmaps only; those that move samples take any depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/Pixmap.h"

// Copies the top-left of src's interior into dst's interior at the region's
// origin (clipped to the destination: negative coordinates count from 0).
// False when src does not hold the block to copy, or the two differ in depth
// or src has fewer planes than dst.
bool Copy(APixmap* dst, const APixmap* src, const VRect& region);
// Copies region (src's interior coordinates) into the centre of dst. False
// unless the region lies inside src and fits into dst.
bool Crop(APixmap* dst, const APixmap* src, const VRect& region);
// Mirrors about the horizontal axis (the rows upside down); the two pixmaps
// must agree in rows, width, height and channels.
bool FlipHorizontally(APixmap* dst, const APixmap* src);
// Mirrors about the vertical axis (each row, padding included, reversed).
bool FlipVertically(APixmap* dst, const APixmap* src);
// Fills with black (FillWithColor).
bool FillWithBlack(APixmap* pix);
// Replaces every byte of the block by 255 minus it.
bool Invert8(APixmap* pix);
// Quarter turns into a new pixmap (padding 0, width and height exchanged).
bool Rotate90Clockwise(APixmap** out, const APixmap* src);
bool Rotate90CounterClockwise(APixmap** out, const APixmap* src);
// A new pixmap of round(size * factor): enlarged through weighted neighbours,
// reduced through area averages. False for a factor that is not above 0, a
// result of no pixels or one too large to allocate. `flag` plays no part.
bool Scale(APixmap** out, const APixmap* src, double factor, bool flag);
// Converts to another image mode through the host's colour services, pixel
// by pixel; a change of the channel count gives a new pixmap in *pix. On
// failure *pix and its pixels stay as they were.
bool ConvertColorMode(APixmap** pix, int16_t mode);
// A grey mask of src's shape: 255 where plane 0, 1 or 2 exceeds 100, else 0.
bool CreateMaskFromRgb(APixmap** out, const APixmap* src);
// Smooths plane 0 in place with the 3 x 3 weights 1, 2, 1 / 2, 8, 2 / 1, 2, 1
// (in twentieths), top row first; the border rows and columns stay.
void SmoothMy(APixmap* pix);
// Box blur of every plane's interior with a window of 2 * radius + 1
// samples, first along the rows, then along the columns; samples beyond an
// edge repeat the edge sample. False without a block or for a negative radius.
bool BoxBlur(APixmap* pix, int32_t radius);

// The running window sums of a box blur along the rows of one plane: the
// window of 2 * radius + 1 samples around the current sample, whose indices
// beyond the row's ends read the end samples.
class PHorizontalMotionBlur {
public:
    PHorizontalMotionBlur(const uint8_t* plane, int32_t width, int32_t height, size_t rowBytes, int32_t radius);
    // The sum of the window around the current sample.
    int64_t Sum() const { return sum_; }
    int32_t Row() const { return row_; }
    int32_t Column() const { return column_; }
    bool AtEnd() const { return row_ >= height_; }
    // Moves by n samples, starting the next row (and summing afresh) when it
    // passes a row's end.
    void Offset(int64_t n);

private:
    enum class Step { Convolve, ForwardDifference };
    void Convolve();           // sums the window afresh at the start of a row
    void ForwardDifference();  // moves the window one sample on
    int64_t At(int64_t i) const;

    const uint8_t* plane_;
    const uint8_t* data_ = nullptr;  // the current row
    int32_t length_;                 // the row's length
    int32_t height_;
    size_t rowBytes_;
    int64_t radius_;
    int64_t first_ = 0, last_ = 0;  // the window's first and last index
    int64_t sum_ = 0;
    Step step_ = Step::Convolve;
    int32_t row_ = 0, column_ = 0;
};

// The running window sums of a box blur along the columns of one plane: one
// sum per column over the window of 2 * radius + 1 rows around the current
// row, rows beyond the top and bottom reading the edge rows. operator++
// moves to the next column and, at the end of a row, the window one row down.
class PVerticalMotionBlur {
public:
    // Throws std::bad_alloc when the column sums cannot be had.
    PVerticalMotionBlur(const uint8_t* plane, int32_t width, int32_t height, size_t rowBytes, int32_t radius);
    int64_t Sum() const { return sums_[size_t(column_)]; }
    int32_t Row() const { return row_; }
    int32_t Column() const { return column_; }
    bool AtEnd() const { return row_ >= height_ || width_ <= 0; }
    PVerticalMotionBlur& operator++();

private:
    enum class Step { Convolve, ForwardDifference };
    void Convolve();
    void ForwardDifference();
    const uint8_t* RowAt(int64_t y) const;

    const uint8_t* plane_;
    int32_t width_, height_;
    size_t rowBytes_;
    int64_t radius_;
    std::vector<int64_t> sums_;      // one running sum a column
    int64_t first_ = 0, last_ = 0;   // the window's first and last row
    Step step_ = Step::Convolve;
    int32_t row_ = 0, column_ = 0;
};
