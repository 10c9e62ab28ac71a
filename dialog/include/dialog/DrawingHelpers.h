// Drawing and string helpers of the dialog layer: a line clipper for an
// axis-parallel window, the conversion of a string into a zero-terminated
// byte string, and an RGB image holder that reads uncompressed 8-bit and
// 24-bit BMP files, makes a test pattern, or takes a copy of the preview.
#pragma once

#include <QString>

#include <cstdint>

struct Rect;

struct pointf {
    float x, y;
};

// The region of p against the window min..max (edges included): 1-3 where
// y < min.y, 4-6 where y lies within, 7-9 where y > max.y; in each row the
// column where x < min.x, x lies within, x > max.x. 5 is inside.
int32_t getcode(pointf p, pointf min, pointf max);
// 10 x the region of p1 + the region of p2.
int32_t getlinecode(pointf p1, pointf p2, pointf min, pointf max);
// Where the line through p1 and p2 crosses the edge lines: a on x = min.x,
// b on x = max.x, c on y = min.y, d on y = max.y. A vertical line sets only
// c and d, a horizontal one only a and b.
void getintersections(pointf p1, pointf p2, pointf min, pointf max, pointf& a, pointf& b, pointf& c, pointf& d);
// Clips the segment to the window: true when it meets the window (touching
// an edge or a corner counts), with the ends of the part inside written back;
// false, and nothing written, when it misses.
bool FCClipLine(float& x1, float& y1, float& x2, float& y2, pointf min, pointf max);

// Writes the string, zero-terminated, into the buffer of `size` bytes: as
// ASCII when it is ASCII, else as UTF-8. False, with the buffer untouched,
// when it cannot be written as either or does not fit.
bool ConvertStringToChar(char* buffer, const QString& string, int32_t size);
bool ConvertCFStringToChar(char* buffer, const QString& string, int32_t size);

// An RGB image in two forms: 16-bit samples (the 8-bit value times 256) and
// 8-bit samples, three a pixel, rows one after the other.
class TBmpColor {
public:
    TBmpColor() = default;
    ~TBmpColor() { FreeData(); }
    TBmpColor(const TBmpColor&) = delete;
    TBmpColor& operator=(const TBmpColor&) = delete;

    // Reads an uncompressed 8-bit palettised or 24-bit BMP file. A null path
    // leaves the holder as it is; otherwise it is emptied first, and stays
    // empty when the file cannot be read, is not such a BMP, or its header
    // does not describe the file (sizes that are not positive or overflow,
    // pixel data past the end of the file). A 24-bit file's rows stay bottom
    // row first, an 8-bit file's are turned top row first.
    void Construct(const char* path);
    // A checkerboard of 5 x 5 cells; false when the size is not positive or
    // too large.
    bool ConstructTest(int32_t width, int32_t height);
    void FreeData();
    // Empties the holder and gives it cleared buffers of that size; false
    // (and empty) when the size is not positive or too large.
    bool Allocate(int32_t width, int32_t height);

    uint16_t* Data16 = nullptr;
    uint8_t* Data8 = nullptr;
    int32_t Width = 0, Height = 0;
};

// Does nothing.
void DrawBMPS_IDB(Rect& r, TBmpColor& bmp, int32_t x, int32_t y, uint8_t flag);
