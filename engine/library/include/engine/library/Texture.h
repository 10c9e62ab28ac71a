// The planar byte texture: construction, copying, blur, inversion, flips,
// quarter turns and filling; the thumbnail file that stores a texture with
// its flags; the three-plane to one-plane conversion; and reading an image
// file into a texture, once as it is and once tiled at the preview's scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tonquil::imagelib {

struct RECT {
    int32_t left, top, right, bottom;
};

enum FlipAxis {
    kFlipHorizontalAxis = 1,  // mirror about the horizontal axis: the rows in reverse order
    kFlipVerticalAxis = 2,    // mirror about the vertical axis: every row reversed
};

enum RotateDirection {
    kRotateClockwise = 0,
    kRotateCounterClockwise = 1,  // any value but 0 turns counter-clockwise
};

// Planes by count: 1 grey; 2 grey, alpha; 3 red, green, blue (grey, alpha
// and a further plane with greyAlpha); 4 red, green, blue, alpha; 5 red,
// green, blue, alpha and a further plane. Plane p begins at p * width * height.
class TMyTexture {
public:
    TMyTexture() = default;
    ~TMyTexture() { ReleaseAll(); }
    TMyTexture(const TMyTexture&) = delete;  // the buffer has one owner; Copy duplicates it
    TMyTexture& operator=(const TMyTexture&) = delete;

    // Frees the pixels; width and height become 0.
    void ReleaseAll();
    // With the three sizes unchanged and pixels present: keeps everything and
    // returns false. Otherwise a new zeroed buffer of planes * height * width
    // bytes (null when it cannot be had, and for a size below 1, which also
    // leaves width and height 0), auxValue 0, and true.
    bool Construct(int width, int height, int planes);
    void Bounds(RECT& r) const;
    // Becomes a copy of the source's sizes, pixels, tiled, greyAlpha and
    // auxFlag; empty when the source has no pixels or no buffer can be had.
    void Copy(const TMyTexture* source);
    // Blurs every plane in place with a window of 2 * radius + 1 taps; planes
    // too small for the window stay as they are.
    void Blur(int radius);
    // 255 - v for plane 0, and planes 1 and 2 with three planes or more.
    void Invert();
    // Works on a copy; an axis other than the two named changes nothing.
    void Flip(FlipAxis axis);
    // A quarter turn that replaces this texture (width and height exchanged).
    void Rotate(RotateDirection direction);
    // Plane 0 = a; then 2 planes: d; 3 with greyAlpha: d, 0; 3: b, c;
    // 4: b, c, d; 5: b, c, d, 0; other counts: plane 0 only.
    void Fill(unsigned char a, unsigned char b, unsigned char c, unsigned char d);

    // Synthesis (TextureSynthesis.cpp). Dots of (a, b, c) spread by up to
    // +-spread% x 500 on a white texture, density / 10 dots a pixel.
    void Noise(float density, unsigned char a, unsigned char b, unsigned char c, float spread);
    // Every pixel between its colour (a, b, c spread as in Noise) and white.
    void Noise1(float density, unsigned char a, unsigned char b, unsigned char c, float spread);

    // The byte count of planes * height * width, or 0 when a size is below
    // 1 or the count does not fit.
    static size_t ByteCount(int width, int height, int planes);
    size_t PlaneSize() const { return size_t(width) * size_t(height); }
    unsigned char* Plane(int p) { return data + size_t(p) * PlaneSize(); }
    const unsigned char* Plane(int p) const { return data + size_t(p) * PlaneSize(); }

    int32_t width = 0;
    int32_t height = 0;
    int32_t planes = 0;
    uint8_t tiled = 0;      // set by Tilling; not part of the thumbnail file
    uint8_t fileFlag = 0;   // carried only by the thumbnail file
    uint8_t greyAlpha = 0;  // three planes are grey, alpha and a further plane
    uint8_t auxFlag = 0;
    unsigned char* data = nullptr;  // malloc'ed, planar
    float auxValue = 0.0f;          // stored in the thumbnail file; not copied
};

// dest's rows = source's rows in reverse order. False, nothing changed, for
// a null source or dest, or when their sizes or plane counts differ;
// otherwise whether dest has pixels. dest may be the source.
bool FlipHorizontally(TMyTexture* dest, const TMyTexture* source);
// dest's rows = source's rows each reversed; otherwise as FlipHorizontally.
bool FlipVertically(TMyTexture* dest, const TMyTexture* source);
// A new texture (the caller's) of height x width: pixel (row x, column
// height - 1 - y) = source (row y, column x). Planes 2 to 5 are all turned,
// otherwise plane 0 alone. False, out unchanged, for a source without
// pixels or when the new buffer cannot be had.
bool Rotate90Clockwise(TMyTexture*& out, const TMyTexture* source);
// As above with pixel (row width - 1 - x, column y) = source (row y, column x).
bool Rotate90CounterClockwise(TMyTexture*& out, const TMyTexture* source);

// The thumbnail file, little-endian without padding: int32 width, height,
// planes; the bytes fileFlag, greyAlpha, auxFlag and a reserved 0; float32
// auxValue; the bytes greyAlpha and auxFlag; then the planar pixel bytes.
constexpr size_t kThumbHeaderSize = 22;
// The largest pixel block a thumbnail file may announce.
constexpr uint64_t kMaxThumbBytes = uint64_t(1) << 28;  // 256 MiB: 8192 x 8192 x 4

// Writes the file; false (and no file) for a null path or a texture without
// pixels, false when the file cannot be created or written completely.
bool SaveThumb(const char* path, const TMyTexture* texture);
// Reads a thumbnail file into the texture, creating it when the reference is
// null. The header must give width and height of at least 1, 1 to 5 planes
// and at most kMaxThumbBytes of pixels, or the texture stays untouched and
// the result is false. Pixels the file does not hold are 0.
bool LoadThumb(const char* path, TMyTexture*& texture);
// LoadThumb's reading of an open file, from its current position.
bool ReadThumb(std::FILE* file, TMyTexture*& texture);

// Three planes become one (plane 0, tiled kept); one plane stays. Other
// counts show "Unsupported texture!", release the texture and clear the
// reference. False for a null texture, a failed conversion and other counts.
bool TMyTextureConvert3to1(TMyTexture*& texture);

// The library's own reader: true for a path that is not null; reads nothing.
bool RasterOneFreeImageAs32bit(unsigned char*& pixels, int& width, int& height, const char* path);
// A new four-plane texture (red, green, blue, alpha) of the image file at
// the path, at its size: grey, grey with alpha, colour and colour with alpha
// files of 8 or 16 bits a sample. False, the reference cleared, when the file
// cannot be read or has another sample type.
bool RasterImgAsTMyTexture32(TMyTexture*& out, const char* path);
// A new four-plane texture of width x height tiled from the image file, its
// steps from the scale percent (100 = 1, 500 = 0, 0 = 2) times ScaleF and
// its offsets scaled alike. False for a null path, an unreadable file, or a
// tiling that fails (a size below 1, no memory), which shows "Tilling Fail"
// and leaves the reference null.
bool RasterImgTill(TMyTexture*& out, const char* path, int xOffset, int yOffset, int width, int height,
                   float scalePercent);

}  // namespace tonquil::imagelib
