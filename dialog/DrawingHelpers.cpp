// The line clipper, the string conversion, the RGB image holder and the
// preview's copy into it.
#include "dialog/DrawingHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "dialog/Preview.h"
#include "engine/RunFrame.h"
#include "host/Background.h"
#include "host/Plugin.h"
#include "host/Proxy.h"
#include "host/Rects.h"

// ---------------------------------------------------------------- line clipper

int32_t getcode(pointf p, pointf min, pointf max) {
    // The plane is divided into nine regions numbered row by row, 1 to 3 for y below min.y, 4 to 6
    // level with the window and 7 to 9 beyond max.y. Region 5 is the window itself, and points
    // exactly on its edge belong to it.
    const int32_t row = p.y < min.y ? 0 : p.y > max.y ? 2 : 1;
    const int32_t col = p.x < min.x ? 1 : p.x > max.x ? 3 : 2;
    return row * 3 + col;
}

int32_t getlinecode(pointf p1, pointf p2, pointf min, pointf max) {
    // Two digits, the first end's region in the tens: an end left of the window and one inside it
    // give 45.
    return 10 * getcode(p1, min, max) + getcode(p2, min, max);
}

// Finds where the endless line through p1 and p2 meets the window's four edge lines: a at min.x, b
// at max.x, c at min.y and d at max.y. The points may lie outside the window; EntryPoint tests
// that.
void getintersections(pointf p1, pointf p2, pointf min, pointf max, pointf& a, pointf& b, pointf& c, pointf& d) {
    // A vertical line does not cross the side edges, so a and b keep what the caller put in them.
    // Testing this first also avoids dividing by a zero run below.
    if (p1.x == p2.x) {
        c = {p1.x, min.y};
        d = {p1.x, max.y};
        return;
    }
    // Likewise c and d stay untouched for a horizontal line, whose slope of 0 would make 1 / m
    // infinite.
    if (p1.y == p2.y) {
        a = {min.x, p1.y};
        b = {max.x, p1.y};
        return;
    }
    const float m = (p2.y - p1.y) / (p2.x - p1.x);
    a = {min.x, (min.x - p1.x) * m + p1.y};
    b = {max.x, (max.x - p1.x) * m + p1.y};
    c = {(min.y - p1.y) * (1.0f / m) + p1.x, min.y};
    d = {(max.y - p1.y) * (1.0f / m) + p1.x, max.y};
}

namespace {

// Where an end outside the window enters it along the segment, or false
// when the segment passes the window by. An end in an edge region crosses
// that edge; an end in a corner region crosses the vertical edge when that
// crossing lies on the window's side, else the horizontal one.
bool EntryPoint(int32_t region, const pointf& a, const pointf& b, const pointf& c, const pointf& d, pointf min,
                pointf max, pointf& out) {
    // The crossings lie on the endless edge lines, so each is checked against the extent of the
    // edge itself, ends included.
    auto onVertical = [&](const pointf& q) { return q.y >= min.y && q.y <= max.y; };
    auto onHorizontal = [&](const pointf& q) { return q.x >= min.x && q.x <= max.x; };
    switch (region) {
        case 2: out = c; return onHorizontal(c);
        case 8: out = d; return onHorizontal(d);
        case 4: out = a; return onVertical(a);
        case 6: out = b; return onVertical(b);
        case 1:
            if (onVertical(a)) return out = a, true;
            out = c;
            return onHorizontal(c);
        case 3:
            if (onVertical(b)) return out = b, true;
            out = c;
            return onHorizontal(c);
        case 7:
            if (onVertical(a)) return out = a, true;
            out = d;
            return onHorizontal(d);
        case 9:
            if (onVertical(b)) return out = b, true;
            out = d;
            return onHorizontal(d);
        default: return false;
    }
}

}  // namespace

// Shortens the segment to the part inside the window. The four coordinates are written only when
// the segment is cut, so a false result leaves them as they were. For a window from (0, 0) to (10,
// 10), the segment (-4, 2) to (6, 12) has regions 4 and 8; the line meets the left edge at (0, 6)
// and the edge y = 10 at (4, 10), which become the new ends.
bool FCClipLine(float& x1, float& y1, float& x2, float& y2, pointf min, pointf max) {
    const pointf p1{x1, y1}, p2{x2, y2};
    const int32_t code = getlinecode(p1, p2, min, max);
    // The code is a multiple of 11 exactly when both regions are equal. For 55 the whole segment
    // is inside and stays as it is; in another shared region it cannot touch the window.
    if (code % 11 == 0) return code == 55;
    const int32_t r1 = code / 10, r2 = code % 10;
    // Both ends beyond the same edge line: the segment misses.
    auto row = [](int32_t r) { return (r - 1) / 3; };
    auto col = [](int32_t r) { return (r - 1) % 3; };
    if ((row(r1) == row(r2) && row(r1) != 1) || (col(r1) == col(r2) && col(r1) != 1)) return false;
    // Filled beforehand because getintersections leaves two of the points unset for vertical and
    // horizontal lines.
    pointf a = p1, b = p1, c = p1, d = p1;
    getintersections(p1, p2, min, max, a, b, c, d);
    pointf q1 = p1, q2 = p2;
    // The regions alone do not settle every case. From (-5, 5) to (5, 20) in a window of 0 to 10
    // they are 4 and 8, but the line meets the left edge at y = 12.5, so the segment misses and
    // the result is false.
    if (r1 != 5 && !EntryPoint(r1, a, b, c, d, min, max, q1)) return false;
    if (r2 != 5 && !EntryPoint(r2, a, b, c, d, min, max, q2)) return false;
    x1 = q1.x, y1 = q1.y, x2 = q2.x, y2 = q2.y;
    return true;
}

// ---------------------------------------------------------------- strings

bool ConvertStringToChar(char* buffer, const QString& string, int32_t size) {
    // size counts the terminating zero, so a buffer of at least one byte is needed even for an
    // empty string.
    if (!buffer || size <= 0) return false;
    bool ascii = true;
    for (QChar ch : string)
        if (ch.unicode() > 0x7F) {
            ascii = false;
            break;
        }
    QByteArray bytes;
    if (ascii) {
        bytes = string.toLatin1();
    } else {
        // Unpaired surrogates have no UTF-8 form.
        if (!string.isValidUtf16()) return false;
        bytes = string.toUtf8();
    }
    // The text is refused, not cut short, when it does not fit, and the buffer is then left
    // untouched. A single é takes two bytes in UTF-8 and so needs a size of 3.
    if (bytes.size() + 1 > qsizetype(size)) return false;
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    buffer[bytes.size()] = '\0';
    return true;
}

bool ConvertCFStringToChar(char* buffer, const QString& string, int32_t size) {
    return ConvertStringToChar(buffer, string, size);
}

// ---------------------------------------------------------------- BMP holder

void TBmpColor::FreeData() {
    // Freeing null is harmless, and the pointers are cleared afterwards, so this can be called
    // repeatedly. Width and Height are left alone; callers that empty the holder reset them.
    std::free(Data16);
    std::free(Data8);
    Data16 = nullptr;
    Data8 = nullptr;
}

// Replaces both buffers with zeroed ones of three samples per pixel. The old contents are gone
// even when this fails, and the size is set only once both buffers exist, so a nonzero Width means
// there is data.
bool TBmpColor::Allocate(int32_t width, int32_t height) {
    FreeData();
    Width = Height = 0;
    if (width <= 0 || height <= 0) return false;
    const uint64_t n = uint64_t(width) * uint64_t(height);
    // The 16-bit buffer takes 6 bytes per pixel, so this keeps the byte count from overflowing
    // size_t.
    if (n > std::numeric_limits<size_t>::max() / 6) return false;
    Data16 = static_cast<uint16_t*>(std::calloc(size_t(n) * 3, sizeof(uint16_t)));
    Data8 = static_cast<uint8_t*>(std::calloc(size_t(n) * 3, 1));
    if (!Data16 || !Data8) {
        FreeData();
        return false;
    }
    Width = width;
    Height = height;
    return true;
}

namespace {

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

struct FileCloser {
    FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

}  // namespace

// Loads an uncompressed 8- or 24-bit BMP file. There is no result value: a Width of 0 afterwards
// tells that loading failed. A null path leaves the present contents alone, while any other path
// empties the holder first.
void TBmpColor::Construct(const char* path) {
    if (!path) return;
    FreeData();
    Width = Height = 0;
    // Closes the file on each of the many early returns below.
    FileCloser file{std::fopen(path, "rb")};
    if (!file.f) return;
    if (std::fseek(file.f, 0, SEEK_END) != 0) return;
    const long end = std::ftell(file.f);
    // 54 bytes are the 14-byte file header and the 40-byte information header, whose fields are
    // read at fixed offsets below.
    if (end < 54 || std::fseek(file.f, 0, SEEK_SET) != 0) return;
    const uint64_t fileSize = uint64_t(end);
    uint8_t header[54];
    if (std::fread(header, 1, sizeof header, file.f) != sizeof header) return;
    if (header[0] != 'B' || header[1] != 'M') return;
    const uint64_t offset = U32(header + 10);
    const int32_t width = int32_t(U32(header + 18));
    const int32_t height = int32_t(U32(header + 22));
    const uint16_t bits = U16(header + 28);
    const uint32_t compression = U32(header + 30);
    if ((bits != 8 && bits != 24) || compression != 0) return;
    // The header must describe the file: a top-down (negative) height, a
    // size that is not positive, or rows that run past the end are refused.
    if (width <= 0 || height <= 0 || offset < 54 || offset > fileSize) return;
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are
    // stored in 16. The sum is done in 64 bits so that a large width cannot wrap.
    const uint64_t rowBytes = ((uint64_t(width) * (bits / 8)) + 3) & ~uint64_t(3);
    if (rowBytes * uint64_t(height) > fileSize - offset) return;

    uint8_t palette[256][4] = {};
    if (bits == 8) {
        // The palette lies between the headers and the pixels; entries the
        // file does not hold stay black.
        const uint64_t entries = std::min<uint64_t>(256, (offset - 54) / 4);
        if (entries && std::fread(palette, 4, size_t(entries), file.f) != size_t(entries)) return;
    }
    if (std::fseek(file.f, long(offset), SEEK_SET) != 0) return;
    std::vector<uint8_t> row;
    try {
        // A whole padded row is read at a time, so the padding is consumed with it. Running out of
        // memory ends the load with the holder empty.
        row.resize(size_t(rowBytes));
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!Allocate(width, height)) return;
    for (int32_t y = 0; y < height; ++y) {
        if (std::fread(row.data(), 1, row.size(), file.f) != row.size()) {
            // A short read must not leave a half-filled picture, so the holder is emptied again.
            FreeData();
            Width = Height = 0;
            return;
        }
        // 8-bit files are turned top row first; 24-bit ones keep the file's order.
        const int32_t target = bits == 8 ? height - 1 - y : y;
        const size_t base = size_t(target) * size_t(width) * 3;
        for (int32_t x = 0; x < width; ++x) {
            uint8_t rgb[3];
            if (bits == 8) {
                const uint8_t* e = palette[row[size_t(x)]];
                // Palette entries and 24-bit pixels are both stored blue first, and are turned to
                // red first here.
                rgb[0] = e[2], rgb[1] = e[1], rgb[2] = e[0];
            } else {
                const uint8_t* s = row.data() + size_t(x) * 3;
                rgb[0] = s[2], rgb[1] = s[1], rgb[2] = s[0];
            }
            for (int c = 0; c < 3; ++c) {
                Data8[base + size_t(x) * 3 + size_t(c)] = rgb[c];
                // The 16-bit sample is the 8-bit one in the high byte, so 255 becomes 65280 and
                // not 65535.
                Data16[base + size_t(x) * 3 + size_t(c)] = uint16_t(rgb[c] * 256);
            }
        }
    }
}

bool TBmpColor::ConstructTest(int32_t width, int32_t height) {
    if (!Allocate(width, height)) return false;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Cells are 5 pixels square: (5, 0) gives 1 ^ 0 and is odd, (5, 5) gives 1 ^ 1 and is
            // even.
            const bool odd = (((x / 5) ^ (y / 5)) & 1) != 0;
            const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
            const uint16_t s16[3] = {uint16_t(odd ? 65280 : 0), 0, 0};
            const uint8_t s8[3] = {uint8_t(odd ? 255 : 0), 255, 0};
            for (int c = 0; c < 3; ++c) {
                Data16[i + size_t(c)] = s16[c];
                Data8[i + size_t(c)] = s8[c];
            }
        }
    return true;
}

void DrawBMPS_IDB(Rect&, TBmpColor&, int32_t, int32_t, uint8_t) {}

// ---------------------------------------------------------------- preview copy

void MyPreviewTNQ::CutRastered(TBmpColor* holder, int32_t width, int32_t height) {
    if (!holder) return;
    // Cleared buffers: where the holder is larger than the output, the
    // uncovered border stays black.
    if (!holder->Allocate(width, height)) return;
    const FilterRecord* fr = gFilterRecord;
    // Without a filter record the holder keeps its requested size and stays black.
    if (!fr) return;
    const int32_t planes = fr->planes;
    const bool deep = (fr->depth & 0xFF) == 16;
    const auto* out = static_cast<const uint8_t*>(fr->outData);
    const int32_t rowBytes = fr->outRowBytes;
    const VRect o = GetOutRect();
    const int32_t PW = std::max(0, RectWidth(o)), PH = std::max(0, RectHeight(o));
    PreviewWidth = PW;
    PreviewHeight = PH;

    const int32_t cw = std::min(PW, width), ch = std::min(PH, height);
    // Source and target are centred on each other. An output 300 wide in a holder of 200 is read
    // from column 50; an output 100 wide in the same holder is written from column 50.
    const int32_t sx = PW > width ? (PW - width) / 2 : 0, sy = PH > height ? (PH - height) / 2 : 0;
    const int32_t dx = width > PW ? (width - PW) / 2 : 0, dy = height > PH ? (height - PH) / 2 : 0;
    if (out && planes >= 1 && cw > 0 && ch > 0) {
        const bool cmyk = fr->imageMode == plugInModeCMYKColor || fr->imageMode == plugInModeCMYK64;
        // The stored background is used only for 8-bit documents with a plane beyond the colours;
        // in CMYK the fourth plane is a colour, so five are needed.
        const bool withBackground =
            !deep && (planes >= 4 || planes == 2) && _byteBackground && !(cmyk && planes < 5);
        // Read once before the loop, so all rows are drawn with the same board origin even if the
        // view moves meanwhile.
        const int32_t si = Starti.load(), sj = Startj.load();
        auto sample = [&](const uint8_t* rowStart, int32_t x, int32_t c) -> float {
            if (deep) return Convert16to8(reinterpret_cast<const uint16_t*>(rowStart)[size_t(x) * planes + c]);
            return rowStart[size_t(x) * planes + c];
        };
        for (int32_t y = 0; y < ch; ++y) {
            const uint8_t* src = out + size_t(sy + y) * size_t(rowBytes);
            uint16_t* dst = holder->Data16 + (size_t(dy + y) * size_t(width) + size_t(dx)) * 3;
            for (int32_t x = 0; x < cw; ++x, dst += 3) {
                const int32_t ox = sx + x, oy = sy + y;
                // The board under transparent pixels: 8 x 8 cells from the view's origin.
                const int32_t bx = (si + x) / 8, by = (sj + y) / 8;
                // Cells whose column and row are both even or both odd are white, the others light
                // grey. With si at 4, the first cell is 4 pixels wide before the next begins.
                const float board = ((bx & 1) == (by & 1)) ? 255.0f : 204.0f;
                auto under = [&](int c) -> float {
                    // The background can be smaller than the output; pixels it does not cover fall
                    // back to the board instead of reading past its end.
                    if (withBackground && ox < _width && oy < _height && 3 * ox + 2 < _rowbytesBackground)
                        return _byteBackground[size_t(oy) * size_t(_rowbytesBackground) + 3 * size_t(ox) + size_t(c)];
                    return board;
                };
                float rgb[3];
                if (planes >= 3) {
                    for (int c = 0; c < 3; ++c) rgb[c] = sample(src, ox, c);
                } else {
                    // A grey document: its one sample for all three.
                    rgb[0] = rgb[1] = rgb[2] = sample(src, ox, 0);
                }
                // Alpha is the fourth plane, or the second of a two-plane grey document; with one
                // or three planes the pixel is copied as opaque.
                const int32_t alphaPlane = planes >= 4 ? 3 : planes == 2 ? 1 : -1;
                if (alphaPlane < 0) {
                    for (int c = 0; c < 3; ++c) dst[c] = uint16_t(rgb[c] * 256.0f);
                } else {
                    const float a = sample(src, ox, alphaPlane) / 255.0f;
                    for (int c = 0; c < 3; ++c) {
                        const float k = under(c);
                        // The colour is mixed with what lies under it by alpha, in 0..255, then
                        // scaled by 256. A sample of 100 at alpha 51 (0.2) over white gives 20 +
                        // 204 = 224, stored as about 57344. The clamp comes before the conversion
                        // because a float outside the range of uint16_t has no defined result.
                        dst[c] = uint16_t(std::clamp((rgb[c] * a + (1.0f - a) * k) * 256.0f, 0.0f, 65535.0f));
                    }
                }
            }
        }
    }
    // The 8-bit form: the high bytes, blue first.
    const size_t n = size_t(width) * size_t(height);
    // Runs over the whole holder, not just the copied part, and reads the finished 16-bit samples,
    // so it has to come last.
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) holder->Data8[i * 3 + size_t(c)] = uint8_t(holder->Data16[i * 3 + size_t(2 - c)] >> 8);
}
