/*
 * Holds grey float images and interleaved three-channel byte images, and moves them between planar
 * buffers, BMP files and the brightness channel that filters work on. ImageRGB keeps a luma and
 * colour-difference copy beside its bytes: getYChannel hands the luma out as an Image scaled by
 * 1/256, and setYChannel takes it back and rebuilds the bytes. Both classes report failures to
 * standard error and leave the object without pixels instead of throwing. The BMP header in
 * ImageRGB is shared by all its objects.
 */
#include "engine/library/Image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "engine/ColorSpace.h"

namespace tonquil::imagelib {

namespace {

// Asks for at least one sample, so that an image of zero size still has a non-null pointer and
// null means a failed allocation.
float* NewSamples(size_t n) { return new (std::nothrow) float[n ? n : 1]; }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// ---------------------------------------------------------------- Image

void Image::Allocate(int w, int h, const char* what) {
    // Both sides are tested before returning, so that two bad arguments are both reported.
    bool bad = false;
    if (w < 0) {
        std::cerr << what << ": Argument width = " << w << "!" << std::endl;
        bad = true;
    }
    if (h < 0) {
        std::cerr << what << ": Argument height = " << h << "!" << std::endl;
        bad = true;
    }
    if (bad) return;
    // The product is taken in 64 bits because the count is stored in 32: 46340 x 46340 still fits,
    // 46341 x 46341 does not.
    const int64_t n = int64_t(w) * int64_t(h);
    if (n > std::numeric_limits<int32_t>::max()) {
        std::cerr << what << ": " << w << " x " << h << " samples are too many!" << std::endl;
        return;
    }
    float* p = NewSamples(size_t(n));
    if (!p) {
        std::cerr << what << ": cannot allocate " << w << " x " << h << " samples!" << std::endl;
        return;
    }
    // The members are set together and only after the allocation has succeeded, so a failure
    // leaves them as they were.
    width = w;
    height = h;
    size = int32_t(n);
    data = p;
}

// The source must hold w * h samples in row order. Without one the samples stay uninitialised.
Image::Image(int w, int h, const float* source) {
    Allocate(w, h, "Image(int,int,float*)");
    if (data && source) std::copy(source, source + size, data);
}

Image::Image(int w, int h) { Allocate(w, h, "Image(int,int)"); }

// The pointer is dereferenced, so it must not be null.
Image::Image(const Image* other) : Image(*other) {}

// Copies the allocated count of samples, which can exceed width * height once borders have been
// cut, and carries the cut counters along.
Image::Image(const Image& other)
    : leftCuts(other.leftCuts), rightCuts(other.rightCuts), topCuts(other.topCuts) {
    if (!other.data) return;
    data = NewSamples(size_t(other.size));
    if (!data) {
        std::cerr << "Image(const Image&): cannot allocate " << other.size << " samples!" << std::endl;
        return;
    }
    width = other.width;
    height = other.height;
    size = other.size;
    std::copy(other.data, other.data + size, data);
}

Image::Image(Image&& other) noexcept { swap(other); }

// The parameter is already a copy or a moved image, so swapping with it covers both kinds of
// assignment and self-assignment. The old samples are freed with the parameter.
Image& Image::operator=(Image other) noexcept {
    swap(other);
    return *this;
}

Image::~Image() { delete[] data; }

void Image::swap(Image& other) noexcept {
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(leftCuts, other.leftCuts);
    std::swap(rightCuts, other.rightCuts);
    std::swap(topCuts, other.topCuts);
    std::swap(data, other.data);
    std::swap(size, other.size);
}

// The factor is 1/256, so 128 becomes 0.5 and 255 becomes 0.99609375. The caller owns the image.
Image* Image::getScaledImage(int w, int h, const float* source) {
    Image* img = new Image(w, h, source);
    for (int32_t i = 0; i < img->size; ++i) img->data[i] *= 0.00390625f;
    return img;
}

// Positions outside are clamped to the nearest edge sample, which lets filters read past the
// borders without tests of their own. An empty image gives 0.
float Image::getPixel(int row, int column) const {
    if (width <= 0 || height <= 0) return 0.0f;
    return data[size_t(Clamp(row, 0, height - 1)) * size_t(width) + size_t(Clamp(column, 0, width - 1))];
}

// Clamps like getPixel, so a write outside the image lands on an edge sample rather than being
// dropped.
void Image::setPixel(int row, int column, float value) {
    if (width <= 0 || height <= 0) return;
    data[size_t(Clamp(row, 0, height - 1)) * size_t(width) + size_t(Clamp(column, 0, width - 1))] = value;
}

Image& Image::operator-=(const Image* other) {
    // The samples in use are the first width x height, also after a cut.
    if (!other || other->width != width || other->height != height) return *this;
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i) data[i] -= other->data[i];
    return *this;
}

// Copies the square of radius r around (x, y), cropped to the image, and rewrites x and y to that
// point's position in the copy. With a width of 100 and r = 6, x = 50 gives columns 44 to 56 and x
// becomes 6; x = 3 gives columns 0 to 9 and x stays 3. The caller owns the result.
Image* Image::getSubRegion(SubRegion* region) const {
    // In 64 bits, so that no radius or position overflows on the way.
    const int64_t r = region->r, x = region->x, y = region->y;
    const int64_t xR = std::min<int64_t>(x + r, width - 1);
    const int64_t yB = std::min<int64_t>(y + r, height - 1);
    int64_t xL = 0, yT = 0;
    if (x - r >= 0) {
        region->x = region->r;
        xL = x - r;
    }
    if (y - r >= 0) {
        region->y = region->r;
        yT = y - r;
    }
    // A region wholly outside the image gives a negative span, which becomes an empty copy.
    const int newWidth = int(std::max<int64_t>(0, xR - xL + 1));
    const int newHeight = int(std::max<int64_t>(0, yB - yT + 1));
    // This only reports; an image is still returned, so callers do not get null for a bad region.
    if (xR < 0 || yB < 0) {
        std::cerr << "Failure in Image::getSubRegion:" << std::endl
                  << "Parameters: r = " << r << ", x = " << x << ", y = " << y << std::endl
                  << "Size of Image: " << width << " x " << height << std::endl
                  << "(xL, xR) = (" << xL << ", " << xR << ")" << std::endl
                  << "(yT, yB) = (" << yT << ", " << yB << ")" << std::endl
                  << "(newWidth, newHeight) = (" << newWidth << ", " << newHeight << ")" << std::endl;
    }
    Image* sub = new Image(newWidth, newHeight);
    for (int j = 0; j < sub->height; ++j)
        for (int i = 0; i < sub->width; ++i) sub->data[size_t(j) * size_t(sub->width) + size_t(i)] = getPixel(int(yT + j), int(xL + i));
    return sub;
}

void Image::cutBorders(bool left, bool right, bool top, bool bottom) {
    if (left) {
        width = std::max(0, width - 1);
        ++leftCuts;
    }
    if (right) {
        width = std::max(0, width - 1);
        ++rightCuts;
    }
    if (top) {
        height = std::max(0, height - 1);
        ++topCuts;
    }
    if (bottom) height = std::max(0, height - 1);
}

// Sized by the current width and height, so unlike the copy constructor it takes neither the
// samples beyond them nor the cut counters. The caller owns the result.
Image* Image::copy() const {
    Image* img = new Image(width, height);
    if (img->data) std::copy(data, data + img->size, img->data);
    return img;
}

void Image::print() const {
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) std::cout << getPixel(row, column) << ' ';
        std::cout << '\n';
    }
    std::cout.flush();
}

void Image::saveImage(const char* path) const {
    // The row-byte count SaveBMP takes is 16 bits wide: 3 * 21845 = 65535.
    constexpr int kMaxWidth = 65535 / 3;
    if (width <= 0 || height <= 0) {
        std::cerr << "Image::saveImage: an image of " << width << " x " << height << " has no pixels to save"
                  << std::endl;
        return;
    }
    if (width > kMaxWidth) {
        std::cerr << "Image::saveImage: an image " << width << " pixels wide is wider than the " << kMaxWidth
                  << " a BMP row can hold here" << std::endl;
        return;
    }
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    // SaveBMP steps through the buffer with the same padding, so the two computations must agree.
    const size_t padded = size_t((24 * width + 31) / 32) * 4;
    std::vector<unsigned char> buffer;
    try {
        buffer.assign(padded * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        std::cerr << "Image::saveImage: cannot allocate the rows of " << width << " x " << height << std::endl;
        return;
    }
    for (int row = 0; row < height; ++row) {
        // A BMP with a positive height stores its bottom row first.
        unsigned char* line = buffer.data() + size_t(height - 1 - row) * padded;
        for (int column = 0; column < width; ++column) {
            // The factor 256 undoes the scaling of getScaledImage; a sample of 1.0 would give 256
            // and therefore needs the upper limit.
            const unsigned char v =
                static_cast<unsigned char>(engine::TruncClamp(getPixel(row, column) * 256.0f, 255));
            line[3 * column] = line[3 * column + 1] = line[3 * column + 2] = v;
        }
    }
    // The unpadded row length is passed, from which SaveBMP derives 24 bits per pixel.
    SaveBMP(buffer.data(), width, height, static_cast<unsigned short>(3 * width), path);
}

// ---------------------------------------------------------------- ImageRGB

unsigned char ImageRGB::info[54] = {};

// One header serves the whole class. The path constructor replaces it after a complete read and
// saveImage writes it for whichever image it is called on, so the header saved is that of the file
// loaded last.
unsigned char* ImageRGB::getInfoHeader() { return info; }

// Either both buffers are allocated and the sizes set, or nothing changes. A size that is not
// positive returns without a message.
void ImageRGB::Allocate(int w, int h) {
    if (w <= 0 || h <= 0) return;
    // w * h stays below 2^62; times 3 only once it is known to be small.
    const int64_t pixels = int64_t(w) * int64_t(h);
    if (pixels > std::numeric_limits<int32_t>::max() / 3) {
        std::cerr << "ImageRGB: " << w << " x " << h << " pixels are too many" << std::endl;
        return;
    }
    const int64_t n = pixels * 3;
    unsigned char* c = new (std::nothrow) unsigned char[size_t(n)];
    float* f = new (std::nothrow) float[size_t(n)];
    // Either allocation may have failed alone, so both are released; deleting null does nothing.
    if (!c || !f) {
        delete[] c;
        delete[] f;
        std::cerr << "ImageRGB: cannot allocate " << w << " x " << h << " pixels" << std::endl;
        return;
    }
    width = w;
    height = h;
    size = int32_t(n);
    rgb = c;
    yuv = f;
}

// Fills the float copy from the bytes. The pixel 200, 100, 50 gives Y = 124.2, U = (50 - 124.2) *
// 0.493 = -36.58 and V = (200 - 124.2) * 0.877 = 66.48.
void ImageRGB::ComputeYUV() {
    const size_t pixels = size_t(width) * size_t(height);
    for (size_t i = 0; i < pixels; ++i) {
        const double c0 = rgb[3 * i], c1 = rgb[3 * i + 1], c2 = rgb[3 * i + 2];
        // U and V are taken against Y as stored, so that a grey has no colour difference.
        yuv[3 * i] = float(0.299 * c0 + 0.587 * c1 + 0.114 * c2);
        const double y = yuv[3 * i];
        yuv[3 * i + 1] = float((c2 - y) * 0.493);
        yuv[3 * i + 2] = float((c0 - y) * 0.877);
    }
}

// Gathers separate planes into interleaved pixels. Fewer than three planes count as grey, with the
// first one repeated in all channels; from more than three, the first three are taken. Null planes
// give a black image.
ImageRGB::ImageRGB(const unsigned char* planes, int w, int h, int stride, int planeCount) {
    if (stride < w) {
        std::cerr << "ImageRGB: a row stride of " << stride << " is shorter than the width " << w << std::endl;
        return;
    }
    Allocate(w, h);
    if (!rgb) return;
    // Planes follow one another at stride * h bytes, padding included. With a stride of 8 and 4
    // rows, row 1, column 2 is read at 10, 42 and 74.
    const size_t planeSize = size_t(std::max(stride, 0)) * size_t(h);
    const bool grey = planeCount < 3;
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column) {
            const size_t at = size_t(row) * size_t(stride) + size_t(column);
            unsigned char* px = rgb + 3 * (size_t(row) * size_t(w) + size_t(column));
            if (!planes) {
                px[0] = px[1] = px[2] = 0;
            } else if (grey) {
                px[0] = px[1] = px[2] = planes[at];
            } else {
                px[0] = planes[at];
                px[1] = planes[planeSize + at];
                px[2] = planes[2 * planeSize + at];
            }
        }
    ComputeYUV();
}

// Loads the file completely or leaves the object without pixels. The first problem found is
// remembered as text, so that closing, reporting and cleaning up happen in one place.
ImageRGB::ImageRGB(const char* path) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        std::cerr << "ImageRGB: cannot open " << (path ? path : "(no path)") << std::endl;
        return;
    }
    unsigned char header[54];
    const bool gotHeader = std::fread(header, 1, sizeof header, f) == sizeof header;
    int32_t w = 0, h = 0;
    if (gotHeader) {
        // Assembles little-endian values byte by byte, independent of the machine's byte order.
        // The shifts are done unsigned because a high top byte would not fit a signed int.
        auto le32 = [&](int at) {
            return int32_t(uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
                           uint32_t(header[at + 3]) << 24);
        };
        // Offsets 18 and 22 are the width and height fields of the BMP header.
        w = le32(18);
        h = le32(22);
    }
    const int64_t pixels = int64_t(w) * int64_t(h);  // below 2^62
    const char* problem = nullptr;
    if (!gotHeader) {
        problem = "is shorter than a BMP header";
    } else if (w <= 0 || h <= 0) {
        problem = "gives a width or height that is not positive";
    } else if (pixels > std::numeric_limits<int32_t>::max() / 3) {
        problem = "gives a width and height too large to hold";
    } else {
        // The pixels must all be there before anything is allocated for them.
        const long start = std::ftell(f);
        // Compares the bytes left after the header with those needed, then goes back to the first
        // pixel, where the read below must begin.
        if (std::fseek(f, 0, SEEK_END) != 0 || std::ftell(f) - start < pixels * 3 || std::fseek(f, start, SEEK_SET) != 0)
            problem = "is shorter than the pixels its header gives";
    }
    if (!problem) {
        Allocate(w, h);
        if (!rgb)
            problem = "has more pixels than can be allocated";
        else if (std::fread(rgb, 1, size_t(size), f) != size_t(size))
            problem = "cannot be read to its end";
    }
    std::fclose(f);
    if (problem) {
        std::cerr << "ImageRGB: the file " << path << " " << problem;
        if (gotHeader) std::cerr << " (" << w << " x " << h << ")";
        std::cerr << "; nothing was read" << std::endl;
        // The read may have failed after Allocate succeeded, so the buffers are released and the
        // sizes reset together.
        delete[] rgb;
        delete[] yuv;
        rgb = nullptr;
        yuv = nullptr;
        width = height = size = 0;
        return;
    }
    // The shared header is replaced only now, so a failed load leaves the earlier one in place.
    std::memcpy(info, header, sizeof info);
    ComputeYUV();
}

ImageRGB::~ImageRGB() {
    delete[] rgb;
    delete[] yuv;
}

// Picks every third float, since the luma is interleaved with the colour differences. The caller
// owns the image, whose samples are divided by 256.
Image* ImageRGB::getYChannel() const {
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<float> y(pixels);
    for (size_t i = 0; i < pixels; ++i) y[i] = yuv[3 * i];
    return Image::getScaledImage(width, height, y.data());
}

// Replaces the brightness and keeps the stored colour differences. An image of another size is
// ignored.
void ImageRGB::setYChannel(const Image* image) {
    if (!image || image->getWidth() != width || image->getHeight() != height) return;
    const float* s = image->getData();
    const size_t pixels = size_t(width) * size_t(height);
    for (size_t i = 0; i < pixels; ++i) {
        // Undoes the division by 256 made in getYChannel.
        yuv[3 * i] = s[i] * 256.0f;
        const double y = yuv[3 * i], u = yuv[3 * i + 1], v = yuv[3 * i + 2];
        // Solves the equations of ComputeYUV for the bytes. The middle channel's factors follow
        // from its weights: 0.114 / 0.587 / 0.493 = 0.39393 and 0.299 / 0.587 / 0.877 = 0.58081.
        // Limiting the bytes does not alter yuv, so later calls start from unclipped colour
        // differences.
        rgb[3 * i] = static_cast<unsigned char>(engine::TruncClamp(v / 0.877 + y, 255));
        rgb[3 * i + 1] = static_cast<unsigned char>(engine::TruncClamp(y - 0.39393 * u - 0.58081 * v, 255));
        rgb[3 * i + 2] = static_cast<unsigned char>(engine::TruncClamp(u / 0.493 + y, 255));
    }
}

// The reverse of the plane constructor, with the same plane spacing. For fewer than three planes
// just the first channel is written, so dest needs room for one plane; otherwise it needs three.
void ImageRGB::ImageRGB2BYTE(unsigned char* dest, int stride, int planeCount) const {
    if (!dest || stride < width) return;
    const size_t planeSize = size_t(std::max(stride, 0)) * size_t(height);
    const bool grey = planeCount < 3;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const size_t at = size_t(row) * size_t(stride) + size_t(column);
            const unsigned char* px = rgb + 3 * (size_t(row) * size_t(width) + size_t(column));
            dest[at] = px[0];
            if (grey) continue;
            dest[planeSize + at] = px[1];
            dest[2 * planeSize + at] = px[2];
        }
}

void ImageRGB::saveImage(const char* path) const {
    FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) {
        std::cerr << "ImageRGB::saveImage: cannot create " << (path ? path : "(no path)") << std::endl;
        return;
    }
    bool ok = std::fwrite(info, 1, sizeof info, f) == sizeof info;
    if (ok && size > 0) ok = std::fwrite(rgb, 1, size_t(size), f) == size_t(size);
    // Buffered bytes may not reach the disk until the file is closed, so a failed close counts as
    // a failed write.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) std::cerr << "ImageRGB::saveImage: " << path << " could not be written to its end" << std::endl;
}

// ---------------------------------------------------------------- SaveBMP

void SaveBMP(const unsigned char* data, int width, int height, unsigned short rowBytes, const char* path) {
    if (width <= 0 || height == 0 || !data) {
        std::cerr << "SaveBMP: no pixels to write for " << width << " x " << height << std::endl;
        return;
    }
    // rowBytes must be the length without padding: for a width of 5, 15 gives 24 bits, while the
    // padded 16 would give 25.
    const int bitsPerPixel = int(rowBytes) * 8 / width;
    const int64_t padded = (int64_t(bitsPerPixel) * width + 31) / 32 * 4;
    // A negative height is the BMP way of marking rows stored top to bottom; the sign goes into
    // the header and the row count uses its absolute value.
    const int64_t rows = height < 0 ? -int64_t(height) : int64_t(height);
    const int64_t fileSize = padded * rows + 54;
    // The file size field of the header has 32 bits.
    if (fileSize > int64_t(std::numeric_limits<uint32_t>::max())) {
        std::cerr << "SaveBMP: " << width << " x " << height << " pixels do not fit a BMP file" << std::endl;
        return;
    }
    FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) return;
    // Writes the low byte first, as BMP requires, whatever the machine's byte order.
    auto put16 = [f](uint32_t v) {
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    auto put32 = [f](uint32_t v) {
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    std::fputc('B', f);
    std::fputc('M', f);
    put32(uint32_t(fileSize));
    put16(0);
    put16(0);
    // The pixels begin at byte 54, after the 14-byte file header and the 40-byte info header.
    put32(54);
    put32(40);
    put32(uint32_t(width));
    put32(uint32_t(height));
    put16(1);
    put16(uint32_t(bitsPerPixel));
    for (int i = 0; i < 6; ++i) put32(0);  // compression, image size, resolutions, colour counts
    // The rows are written as they lie in memory, so data must already be padded and in file
    // order.
    for (int64_t row = 0; row < rows; ++row)
        if (std::fwrite(data + row * padded, 1, size_t(padded), f) != size_t(padded)) break;
    std::fclose(f);
}

}  // namespace tonquil::imagelib
