/*
 * Keeps an 8-bit image as separate planes in one heap block and gives it copying, flipping,
 * quarter turns, filling, file input and output and tiling. Construct allocates that block; the
 * functions that call it test data afterwards, since a failed allocation shows only there.
 * Functions that make a new texture build it under a unique_ptr and hand it over near the end, so
 * early exits release it. Thumbs are a small little-endian header followed by the raw planes,
 * while other images are decoded by OpenCV into red, green, blue and opacity planes.
 */
#include "engine/library/Texture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Arithmetic.h"
#include "engine/Reports.h"
#include "engine/RunFrame.h"
#include "engine/library/GaussianBlur.h"
#include "engine/library/TextureSynthesis.h"

namespace tonquil::imagelib {

using detail::TruncToInt;

// Zero means there is nothing to allocate: a size below 1 or a product too big for size_t.
// Construct relies on this to end up empty rather than with a buffer that is too small.
size_t TMyTexture::ByteCount(int width, int height, int planes) {
    if (width < 1 || height < 1 || planes < 1) return 0;
    const uint64_t area = uint64_t(width) * uint64_t(height);  // below 2^62
    if (area > uint64_t(SIZE_MAX) / uint64_t(planes)) return 0;
    return size_t(area * uint64_t(planes));
}

// Only the pixels and the size go; planes and the flags keep their values. Calling it twice does
// no harm, as free accepts the null pointer left behind.
void TMyTexture::ReleaseAll() {
    std::free(data);
    data = nullptr;
    width = 0;
    height = 0;
}

bool TMyTexture::Construct(int w, int h, int p) {
    // A matching shape keeps the buffer with its old pixels and returns false. True says that the
    // old buffer is gone, even when calloc gave no new one, so the result must not be read as
    // success.
    if (data && w == width && h == height && p == planes) return false;
    std::free(data);
    data = nullptr;
    planes = p;
    auxValue = 0.0f;
    const size_t bytes = ByteCount(w, h, p);
    if (bytes == 0) {
        width = 0;
        height = 0;
        return true;
    }
    width = w;
    height = h;
    // Zeroed rather than left as it comes: what a caller does not write is
    // then the same in every run.
    data = static_cast<unsigned char*>(std::calloc(bytes, 1));
    return true;
}

void TMyTexture::Bounds(RECT& r) const {
    r.left = 0;
    r.top = 0;
    r.right = width;
    r.bottom = height;
}

void TMyTexture::Copy(const TMyTexture* source) {
    // A texture copied onto itself would hand memcpy overlapping ranges, which it does not allow.
    if (!source || source == this) return;
    if (!source->data) {
        ReleaseAll();
        return;
    }
    Construct(source->width, source->height, source->planes);
    // Construct keeps the requested size when calloc fails, so the size is cleared here to leave a
    // properly empty texture.
    if (!data) {
        width = 0;
        height = 0;
        return;
    }
    std::memcpy(data, source->data, ByteCount(width, height, planes));
    // These three flags travel with the pixels; auxValue and fileFlag are not taken from the
    // source.
    tiled = source->tiled;
    greyAlpha = source->greyAlpha;
    auxFlag = source->auxFlag;
}

void TMyTexture::Blur(int radius) {
    if (!data || radius < 0) return;
    // The window is odd for every radius: 2 gives 5 taps. Unsigned arithmetic holds even the
    // largest int radius, where the signed form would overflow.
    const unsigned size = 2u * unsigned(radius) + 1u;
    const TGaussianBlur<unsigned char> blur;
    for (int p = 0; p < planes; ++p) blur.Filter(Plane(p), nullptr, unsigned(width), unsigned(height), size);
}

void TMyTexture::Invert() {
    if (!data) return;
    // With 4 or 5 planes those past the third keep their values, and with 2 planes the second
    // does. A decoded image has its opacity in plane 3, which therefore survives.
    const int inverted = planes >= 3 ? 3 : 1;
    const size_t n = PlaneSize();
    for (int p = 0; p < inverted; ++p) {
        unsigned char* v = Plane(p);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(255 - v[i]);
    }
}

// The axis is the mirror line, so the horizontal one swaps top and bottom. Passing this texture as
// both target and source makes RunFlip read from a copy.
void TMyTexture::Flip(FlipAxis axis) {
    if (axis == kFlipHorizontalAxis) {
        FlipHorizontally(this, this);
    } else if (axis == kFlipVerticalAxis) {
        FlipVertically(this, this);
    }
}

void TMyTexture::Rotate(RotateDirection direction) {
    TMyTexture* turned = nullptr;
    // Every direction other than kRotateClockwise turns counter-clockwise. The turn builds a
    // separate texture, so when it fails this one is left as it was; on success Copy also takes
    // over the swapped width and height.
    const bool ok = direction == kRotateClockwise ? Rotate90Clockwise(turned, this)
                                                  : Rotate90CounterClockwise(turned, this);
    if (!ok) return;
    Copy(turned);
    delete turned;
}

void TMyTexture::Fill(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    if (!data) return;
    const size_t n = PlaneSize();
    // Values land by plane count: one plane takes just a, two take a and d, four take all four.
    // With three planes greyAlpha chooses between a, d, 0 and a, b, c. A fifth plane is set to 0.
    auto set = [&](int p, unsigned char v) { std::memset(Plane(p), v, n); };
    set(0, a);
    switch (planes) {
        case 2:
            set(1, d);
            break;
        case 3:
            if (greyAlpha) {
                set(1, d);
                set(2, 0);
            } else {
                set(1, b);
                set(2, c);
            }
            break;
        case 4:
            set(1, b);
            set(2, c);
            set(3, d);
            break;
        case 5:
            set(1, b);
            set(2, c);
            set(3, d);
            set(4, 0);
            break;
        default:
            break;
    }
}

namespace {

bool SameShape(const TMyTexture* a, const TMyTexture* b) {
    return a->width == b->width && a->height == b->height && a->planes == b->planes;
}

// Runs a flip from source into dest; when the two are one texture the flip
// reads a copy of it.
template <typename Body>
bool RunFlip(TMyTexture* dest, const TMyTexture* source, Body body) {
    if (!dest || !source || !SameShape(dest, source)) return false;
    if (!dest->data || !source->data) return dest->data != nullptr;
    TMyTexture copy;
    // Both flips write to places whose old values are still to be read, so running in place would
    // mirror one half of the image over the other.
    if (dest == source) {
        copy.Copy(source);
        if (!copy.data) return false;
        source = &copy;
    }
    const size_t w = size_t(source->width);
    const size_t h = size_t(source->height);
    for (int p = 0; p < source->planes; ++p) body(dest->Plane(p), source->Plane(p), w, h);
    return true;
}

bool Turn(TMyTexture*& out, const TMyTexture* source, bool clockwise) {
    if (!source || !source->data) return false;
    std::unique_ptr<TMyTexture> turned(new (std::nothrow) TMyTexture);
    if (!turned) return false;
    turned->Construct(source->height, source->width, source->planes);
    if (!turned->data) return false;
    turned->tiled = source->tiled;
    turned->greyAlpha = source->greyAlpha;
    turned->auxFlag = source->auxFlag;
    const size_t w = size_t(source->width);
    const size_t h = size_t(source->height);
    // Textures of two to five planes are turned whole. For other counts only plane 0 is, and
    // further planes keep the zeros from Construct.
    const int count = (source->planes >= 2 && source->planes <= 5) ? source->planes : 1;
    for (int p = 0; p < count; ++p) {
        const unsigned char* s = source->Plane(p);
        unsigned char* d = turned->Plane(p);
        // The turned texture is h wide and w high.
        for (size_t y = 0; y < h; ++y) {
            for (size_t x = 0; x < w; ++x) {
                // For a source 3 wide and 2 high the turned rows are 2 wide. Clockwise, pixel (0,
                // 0) goes to 0 * 2 + 1 = 1, the top right corner; counter-clockwise it goes to 2 *
                // 2 + 0 = 4, the bottom left.
                const size_t at = clockwise ? x * h + (h - 1 - y) : (w - 1 - x) * h + y;
                d[at] = s[y * w + x];
            }
        }
    }
    out = turned.release();
    return true;
}

uint32_t Le32(const unsigned char* p) {
    // Assembling the value byte by byte gives the same result on any host byte order. The casts
    // come before the shifts because a byte of 128 or more, shifted by 24, would not fit a signed
    // int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

struct FileCloser {
    // A unique_ptr calls its deleter only for a non-null pointer, so a failed fopen does not reach
    // fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool FlipHorizontally(TMyTexture* dest, const TMyTexture* source) {
    return RunFlip(dest, source, [](unsigned char* d, const unsigned char* s, size_t w, size_t h) {
        // Mirroring top to bottom leaves the order inside a row alone, so whole rows can be
        // copied.
        for (size_t y = 0; y < h; ++y) std::memcpy(d + y * w, s + (h - 1 - y) * w, w);
    });
}

bool FlipVertically(TMyTexture* dest, const TMyTexture* source) {
    return RunFlip(dest, source, [](unsigned char* d, const unsigned char* s, size_t w, size_t h) {
        for (size_t y = 0; y < h; ++y) {
            for (size_t x = 0; x < w; ++x) d[y * w + x] = s[y * w + (w - 1 - x)];
        }
    });
}

bool Rotate90Clockwise(TMyTexture*& out, const TMyTexture* source) { return Turn(out, source, true); }

bool Rotate90CounterClockwise(TMyTexture*& out, const TMyTexture* source) { return Turn(out, source, false); }

bool SaveThumb(const char* path, const TMyTexture* texture) {
    if (!path || !texture || !texture->data) return false;
    const size_t bytes = TMyTexture::ByteCount(texture->width, texture->height, texture->planes);
    if (bytes == 0) return false;
    File file(std::fopen(path, "wb"));
    if (!file) return false;
    unsigned char header[kThumbHeaderSize];
    PutLe32(header + 0, uint32_t(texture->width));
    PutLe32(header + 4, uint32_t(texture->height));
    PutLe32(header + 8, uint32_t(texture->planes));
    header[12] = texture->fileFlag;
    header[13] = texture->greyAlpha;
    header[14] = texture->auxFlag;
    header[15] = 0;  // reserved
    // The float travels as its bit pattern, so it comes back exactly and in the same byte order as
    // the other fields.
    uint32_t aux;
    std::memcpy(&aux, &texture->auxValue, 4);
    PutLe32(header + 16, aux);
    // These two flags also stand at 13 and 14; ReadThumb takes them from 20 and 21, so these are
    // the copies that count when loading.
    header[20] = texture->greyAlpha;
    header[21] = texture->auxFlag;
    const bool written = std::fwrite(header, 1, sizeof header, file.get()) == sizeof header &&
                         std::fwrite(texture->data, 1, bytes, file.get()) == bytes;
    // Buffered data may fail to reach the disk only at closing, so the result of fclose counts
    // too. It stands first so that the file is closed even after a short write, and release keeps
    // the deleter from closing it again.
    return std::fclose(file.release()) == 0 && written;
}

// Reads from the stream's current position and leaves the stream open, for its owner to close.
bool ReadThumb(std::FILE* file, TMyTexture*& texture) {
    if (!file) return false;
    unsigned char header[kThumbHeaderSize];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) return false;
    const int32_t width = int32_t(Le32(header + 0));
    const int32_t height = int32_t(Le32(header + 4));
    const int32_t planes = int32_t(Le32(header + 8));
    // A stored size of 2^31 or more comes out negative from the signed conversion and is refused
    // here along with zero.
    if (width < 1 || height < 1 || planes < 1 || planes > 5) return false;
    // In 64 bits: a header whose product wraps in 32 bits must not buy a
    // small buffer for a large read.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * uint64_t(planes);
    if (bytes > kMaxThumbBytes) return false;

    // Owns the texture only if it is made here, so a failure frees it and leaves the caller's
    // pointer null. A texture passed in is refilled instead and stays the caller's, though it may
    // already have been resized when a later step fails.
    std::unique_ptr<TMyTexture> created;
    if (!texture) {
        created.reset(new (std::nothrow) TMyTexture);
        if (!created) return false;
    }
    TMyTexture* t = texture ? texture : created.get();
    t->Construct(width, height, planes);
    if (!t->data) return false;
    const size_t got = std::fread(t->data, 1, size_t(bytes), file);
    // Construct may have kept a buffer of the same shape with its old pixels, so the tail must be
    // cleared explicitly: with 100 bytes expected and 60 read, the last 40 are set to 0.
    std::memset(t->data + got, 0, size_t(bytes) - got);  // a short file: the rest stays black
    uint32_t aux = Le32(header + 16);
    std::memcpy(&t->auxValue, &aux, 4);
    t->fileFlag = header[12];
    t->greyAlpha = header[20];
    t->auxFlag = header[21];
    if (created) texture = created.release();
    return true;
}

bool LoadThumb(const char* path, TMyTexture*& texture) {
    if (!path) return false;
    File file(std::fopen(path, "rb"));
    return file && ReadThumb(file.get(), texture);
}

// May delete the texture and put another in its place, so other pointers to the old one must not
// be used afterwards. A single-plane texture passes through unchanged.
bool TMyTextureConvert3to1(TMyTexture*& texture) {
    if (!texture) return false;
    if (texture->planes == 1) return true;
    if (texture->planes == 3) {
        if (!texture->data) return false;
        std::unique_ptr<TMyTexture> one(new (std::nothrow) TMyTexture);
        if (!one) return false;
        one->Construct(texture->width, texture->height, 1);
        if (!one->data) return false;
        one->tiled = texture->tiled;
        // The data is planar: the single plane is plane 0.
        std::memcpy(one->data, texture->Plane(0), one->PlaneSize());
        delete texture;
        texture = one.release();
        return true;
    }
    // Unlike the failures above, which keep the texture, this one also destroys it and sets the
    // caller's pointer to null.
    engine::ReportAlert("Unsupported texture!");
    delete texture;
    texture = nullptr;
    return false;
}

bool RasterOneFreeImageAs32bit(unsigned char*& pixels, int& width, int& height, const char* path) {
    return path != nullptr;
}

namespace {

// 16-bit samples to bytes, rounded: v / 257 is exact for v = b * 257.
inline unsigned char Sample8(uint8_t v) { return v; }
// The added 128 is half of 257, rounded down: 128 still gives 0, 129 gives 1, and 65535 gives
// 65663 / 257 = 255.
inline unsigned char Sample8(uint16_t v) { return static_cast<unsigned char>((uint32_t(v) + 128u) / 257u); }

// S must match the image's depth, and the texture must already have four planes of the image's
// size. Grey input is repeated into red, green and blue, and input without opacity becomes opaque.
template <typename S>
void ToPlanes(const cv::Mat& image, TMyTexture& t) {
    const int channels = image.channels();
    unsigned char* red = t.Plane(0);
    unsigned char* green = t.Plane(1);
    unsigned char* blue = t.Plane(2);
    unsigned char* alpha = t.Plane(3);
    for (int y = 0; y < image.rows; ++y) {
        // OpenCV may pad its rows, so each row start is asked for; the texture's rows are packed,
        // hence the separate index.
        const S* row = image.ptr<S>(y);
        const size_t at = size_t(y) * size_t(image.cols);
        for (int x = 0; x < image.cols; ++x) {
            const S* px = row + size_t(x) * size_t(channels);
            const size_t i = at + size_t(x);
            switch (channels) {
                case 1:
                case 2:
                    red[i] = green[i] = blue[i] = Sample8(px[0]);
                    alpha[i] = channels == 2 ? Sample8(px[1]) : 255;
                    break;
                default:  // OpenCV's order: blue, green, red(, alpha)
                    blue[i] = Sample8(px[0]);
                    green[i] = Sample8(px[1]);
                    red[i] = Sample8(px[2]);
                    alpha[i] = channels == 4 ? Sample8(px[3]) : 255;
                    break;
            }
        }
    }
}

}  // namespace

bool RasterImgAsTMyTexture32(TMyTexture*& out, const char* path) {
    out = nullptr;
    if (!path) return false;
    if (File probe(std::fopen(path, "rb")); !probe) return false;  // spares the decoders' own complaint
    cv::Mat image;
    try {
        // IMREAD_UNCHANGED keeps the opacity channel and 16-bit samples, which the default mode
        // would drop. That is why depth and channel count need checking below.
        image = cv::imread(path, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        return false;  // a decoder that gave up on the file
    }
    if (image.empty() || image.dims != 2) return false;
    const int depth = image.depth();
    if ((depth != CV_8U && depth != CV_16U) || image.channels() > 4) return false;
    std::unique_ptr<TMyTexture> texture(new (std::nothrow) TMyTexture);
    if (!texture) return false;
    texture->Construct(image.cols, image.rows, 4);
    if (!texture->data) return false;
    if (depth == CV_8U) {
        ToPlanes<uint8_t>(image, *texture);
    } else {
        ToPlanes<uint16_t>(image, *texture);
    }
    out = texture.release();
    return true;
}

bool RasterImgTill(TMyTexture*& out, const char* path, int xOffset, int yOffset, int width, int height,
                   float scalePercent) {
    if (!path) return false;
    TMyTexture* file = nullptr;
    if (!RasterImgAsTMyTexture32(file, path)) return false;
    std::unique_ptr<TMyTexture> source(file);
    std::unique_ptr<TMyTexture> tiles(new (std::nothrow) TMyTexture);
    if (tiles) tiles->Construct(width, height, 4);
    // This is the step in source pixels for one output pixel, so a larger scale gives a smaller
    // step: 50 percent gives 1.5, 100 gives 1 and 200 gives 100 / -400 + 1 = 0.75.
    float f = scalePercent >= 100.0f ? (scalePercent - 100.0f) / -400.0f + 1.0f : (100.0f - scalePercent) / 100.0f + 1.0f;
    f *= ScaleF;
    // Tilling adds its offsets in source pixels, so those given in output pixels are multiplied by
    // the same step. An offset of 10 at a step of 1.5 becomes 15.
    const int dx = TruncToInt(double(float(xOffset) * f));
    const int dy = TruncToInt(double(float(yOffset) * f));
    // A missing or empty tile texture ends up here as well, because Tilling refuses a target
    // without pixels. The decoded source is freed on either path.
    if (!tiles || !Tilling(tiles.get(), source.get(), f, f, dx, dy)) {
        engine::ReportAlert("Tilling Fail");
        out = nullptr;
        return false;
    }
    out = tiles.release();
    return true;
}

}  // namespace tonquil::imagelib
