// Float and RGB image classes and the writer of uncompressed BMP files.
//
// Image is one plane of float samples, row after row, whose every read and
// write clamps the position into the image. ImageRGB holds three-channel
// byte pixels with a luminance and colour-difference copy (BT.601 weights)
// and reads and writes raw BMP files through one process-wide header.
#pragma once

#include <cstdint>

namespace tonquil::imagelib {

// A square neighbourhood: radius r around column x, row y. getSubRegion
// writes back the centre's position inside the region it extracts.
struct SubRegion {
    int32_t r = 0;
    int32_t x = 0;
    int32_t y = 0;
};

class Image {
public:
    // Copies width x height samples. A negative side prints a line on
    // standard error and leaves an empty 0 x 0 image.
    Image(int width, int height, const float* data);
    // Samples uninitialised; a negative side as above.
    Image(int width, int height);
    // Deep copies, cut counters included.
    explicit Image(const Image* other);
    Image(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(Image other) noexcept;
    ~Image();

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getSize() const { return size; }
    float* getData() { return data; }
    const float* getData() const { return data; }
    int getLeftCuts() const { return leftCuts; }
    int getRightCuts() const { return rightCuts; }
    int getTopCuts() const { return topCuts; }

    void swap(Image& other) noexcept;

    // A new image of the samples times 1/256; the caller owns it.
    static Image* getScaledImage(int width, int height, const float* data);

    // Clamped reads and writes (row, column); an empty image reads 0 and
    // ignores writes.
    float getPixel(int row, int column) const;
    void setPixel(int row, int column, float value);

    // Subtracts the other image sample by sample when both sides match.
    Image& operator-=(const Image* other);

    // The neighbourhood of the record as a new image (the caller owns it);
    // moves the record's x and y to the centre's place inside it. Outside
    // the image it reports on standard error and returns an empty image.
    Image* getSubRegion(SubRegion* region) const;

    // Each set flag shortens the width (left, right) or height (top, bottom)
    // by one, not below 0; left, right and top count their cuts. The samples
    // stay where they are and are read with the new width as row length.
    void cutBorders(bool left, bool right, bool top, bool bottom);

    // Width, height and samples into a new image (the caller owns it), counters zero.
    Image* copy() const;
    // Every row to standard output, each sample followed by a space.
    void print() const;
    // A grey 24-bit BMP: each sample becomes trunc(clamp(sample * 256, 0, 255)).
    // Refused with a line on standard error when the image is empty or its
    // rows are too long for the row-byte count (wider than 21845 pixels).
    void saveImage(const char* path) const;

private:
    void Allocate(int width, int height, const char* what);

    int32_t width = 0;
    int32_t height = 0;
    int32_t leftCuts = 0, rightCuts = 0, topCuts = 0;
    float* data = nullptr;
    int32_t size = 0;
};

class ImageRGB {
public:
    // From planar bytes: channel k of pixel (row, column) is
    // planes[k * stride * height + row * stride + column]; below 3 planes
    // all three channels take plane 0.
    ImageRGB(const unsigned char* planes, int width, int height, int stride, int planeCount);
    // Reads a BMP file raw: its 54-byte header into info, then width x height
    // x 3 bytes as they follow. A file that cannot be read, is shorter than
    // its pixels, or whose header gives a non-positive or too large size
    // leaves an empty 0 x 0 image (and info unchanged) with a line on
    // standard error.
    explicit ImageRGB(const char* path);
    ImageRGB(const ImageRGB&) = delete;
    ImageRGB& operator=(const ImageRGB&) = delete;
    ~ImageRGB();

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getSize() const { return size; }
    const unsigned char* getRGB() const { return rgb; }
    const float* getYUV() const { return yuv; }

    // The luminance as a new image of Y / 256 (the caller owns it).
    Image* getYChannel() const;
    // Y = sample * 256 for every pixel, then every pixel's channels from its
    // Y, U, V. An image of another size changes nothing.
    void setYChannel(const Image* image);
    // The inverse of the planar constructor; below 3 planes only plane 0 is
    // written. A null dest does nothing.
    void ImageRGB2BYTE(unsigned char* dest, int stride, int planeCount) const;
    // The process-wide header followed by the pixel bytes.
    void saveImage(const char* path) const;

    static unsigned char* getInfoHeader();

    // The header of the last file read, zero at start.
    static unsigned char info[54];

private:
    void Allocate(int width, int height);
    void ComputeYUV();

    int32_t width = 0;
    int32_t height = 0;
    unsigned char* rgb = nullptr;
    float* yuv = nullptr;
    int32_t size = 0;
};

// Writes an uncompressed BMP file: the 14-byte file header and the 40-byte
// info header (little-endian, no compression), then `height` rows of
// ((bpp * width + 31) / 32) * 4 bytes from data in buffer order, where
// bpp = rowBytes * 8 / width. A file that cannot be opened is skipped
// silently; a width of 0 or below, a height of 0 or a file size beyond 32
// bits is refused with a line on standard error.
void SaveBMP(const unsigned char* data, int width, int height, unsigned short rowBytes, const char* path);

}  // namespace tonquil::imagelib
