// The line clipper, the string conversion, the BMP holder and the preview's
// copy into it.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/DrawingHelpers.h"
#include "dialog/Preview.h"
#include "dialog/tests/PreviewTestSupport.h"
#include "host/Background.h"
#include "engine/RunFrame.h"
#include "host/Rects.h"
#include "host/tests/PreviewFixture.h"

namespace {

// Both clipper tests share this window, 100 wide and 50 high. The region codes and cut points in
// their tables are worked out from these bounds, so changing a bound means working the tables out
// again.
const pointf kMin{10, 20}, kMax{110, 70};

// The codes number a 3 by 3 grid row by row, with y growing: 1 to 3 for y below 20, 4 to 6 for y
// from 20 to 70, 7 to 9 above that. Within a row the code rises with x, so 5 is the window itself.
// The point (9.9, 40) is just left of it and gets 4, while (10, 40) is on the edge and gets 5.
TEST(LineClipper, RegionsCountEdgesAsInside) {
    struct Case {
        float x, y;
        int32_t code;
    } cases[] = {{10, 40, 5}, {110, 70, 5}, {60, 20, 5}, {9.9f, 40, 4}, {110.1f, 40, 6}, {60, 19, 2},
                 {60, 71, 8}, {0, 0, 1},    {200, 0, 3}, {0, 100, 7},   {200, 100, 9}};
    for (const Case& c : cases) EXPECT_EQ(getcode({c.x, c.y}, kMin, kMax), c.code) << c.x << "," << c.y;
    // The first point is in region 1 and the second in region 5; the expected 15 has those two
    // codes as its digits.
    EXPECT_EQ(getlinecode({0, 0}, {60, 40}, kMin, kMax), 15);
}

// A cut point can be checked by hand from the slope. From (50, 0) to (70, 100) x grows by 0.2 for
// each unit of y, so y = 20 gives x = 54 and y = 70 gives x = 64. The segments that pass a corner
// have ends in different outer regions and still miss: from (0, 0) to (120, 1000) the line is
// already at y = 83 when it reaches x = 10.
TEST(LineClipper, SegmentsAreCutOrRejected) {
    struct Case {
        const char* name;
        pointf p1, p2;
        // Touching counts as meeting: a segment that only reaches an edge or a corner is expected
        // back as a single point, with q1 equal to q2.
        bool meets;
        pointf q1, q2;  // the part inside, as an unordered pair
    } cases[] = {
        {"both ends inside", {20, 30}, {100, 60}, true, {20, 30}, {100, 60}},
        {"cut at both edges (2 to 8)", {50, 0}, {70, 100}, true, {54, 20}, {64, 70}},
        {"vertical through a raised window", {30, 0}, {30, 90}, true, {30, 20}, {30, 70}},
        {"horizontal across", {0, 50}, {200, 50}, true, {10, 50}, {110, 50}},
        {"from a corner across x = min.x", {0, 18}, {40, 38}, true, {10, 23}, {40, 38}},
        {"from a corner across y = min.y", {5, 0}, {25, 40}, true, {15, 20}, {25, 40}},
        {"corner to corner through", {0, 15}, {120, 75}, true, {10, 20}, {110, 70}},
        {"an end on the edge", {10, 40}, {0, 40}, true, {10, 40}, {10, 40}},
        {"touching a corner", {0, 30}, {20, 10}, true, {10, 20}, {10, 20}},
        {"1 to 3, beyond one edge", {0, 0}, {200, 10}, false, {}, {}},
        {"3 to 2, beyond one edge", {200, 0}, {50, 10}, false, {}, {}},
        {"wholly in region 4", {0, 30}, {5, 60}, false, {}, {}},
        {"2 to 4 past the corner", {12, 0}, {0, 25}, false, {}, {}},
        {"1 to 9 past the window", {0, 0}, {120, 1000}, false, {}, {}},
        {"8 to 6 past the corner", {100, 100}, {120, 60}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clipper takes the coordinates by reference and writes the cut ends into them, so it
        // gets copies and the row keeps the original points for the comparison.
        float x1 = c.p1.x, y1 = c.p1.y, x2 = c.p2.x, y2 = c.p2.y;
        EXPECT_EQ(FCClipLine(x1, y1, x2, y2, kMin, kMax), c.meets);
        if (!c.meets) {
            // Nothing written.
            EXPECT_EQ(x1, c.p1.x);
            EXPECT_EQ(y2, c.p2.y);
            // Rows that miss have no inside part, and their zero q1 and q2 must not reach the
            // comparison below.
            continue;
        }
        // The clipper may return the ends in either order, but both must match in the same order.
        // The tolerance allows for float rounding in the intersections.
        const bool same = std::abs(x1 - c.q1.x) < 1e-3f && std::abs(y1 - c.q1.y) < 1e-3f &&
                          std::abs(x2 - c.q2.x) < 1e-3f && std::abs(y2 - c.q2.y) < 1e-3f;
        const bool swapped = std::abs(x1 - c.q2.x) < 1e-3f && std::abs(y1 - c.q2.y) < 1e-3f &&
                             std::abs(x2 - c.q1.x) < 1e-3f && std::abs(y2 - c.q1.y) < 1e-3f;
        EXPECT_TRUE(same || swapped) << x1 << "," << y1 << " " << x2 << "," << y2;
    }
}

// The size includes the terminating zero. "Tonquil" has 7 characters and needs 8 bytes; the UTF-8
// text has 4 characters, two of them 2 bytes long, so it needs 6 + 1 = 7. An empty string still
// needs 1. A lone surrogate has no UTF-8 form and is refused however much room there is.
TEST(StringConversion, AsciiThenUtf8WithinTheBuffer) {
    struct Case {
        const char* name;
        QString text;
        int32_t size;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"ascii", "Tonquil", 8, true, "Tonquil"},
        {"ascii one byte short", "Tonquil", 7, false, ""},
        {"utf-8", QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"), 7, true, "Gr\xC3\xBC\xC3\x9F"},
        {"utf-8 one byte short", QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"), 6, false, ""},
        {"unpaired surrogate", QString(QChar(0xD800)), 16, false, ""},
        {"empty", "", 1, true, ""},
        {"no room at all", "", 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[32];
        // The filler makes a write after a refusal visible. The array is larger than every size in
        // the table, so the size argument sets the limit and not the array.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(ConvertStringToChar(buf, c.text, c.size), c.ok);
        // Both functions must give the same answer for a row. They share the buffer, so after a
        // success the text compared below is what this second call left.
        EXPECT_EQ(ConvertCFStringToChar(buf, c.text, c.size), c.ok);
        if (c.ok)
            EXPECT_EQ(std::string(buf), c.bytes);
        else
            EXPECT_EQ(buf[0], 'x');  // untouched
    }
}

// A BMP file made of bytes; the header fields can be set wrong.
struct Bmp {
    std::vector<uint8_t> bytes;
    // Writes the low byte first whatever the machine's own byte order, as the BMP format requires.
    // It overwrites bytes in place, so the vector must already reach at + 4.
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    // The pixel rows must come already padded to a multiple of 4 bytes, since nothing is added
    // here: 2 pixels of 24 bits are 6 bytes plus 2, and 3 pixels of 8 bits are 3 plus 1.
    static Bmp Make(int32_t w, int32_t h, int bits, const std::vector<uint8_t>& pixelRows,
                    const std::vector<uint8_t>& palette = {}) {
        Bmp b;
        // 54 bytes are the 14 of the file header and the 40 of the info header. Fields not set
        // below stay zero, which for the compression field means uncompressed.
        b.bytes.assign(54, 0);
        b.bytes[0] = 'B', b.bytes[1] = 'M';
        // The pixels start after the palette: at 54 without one, at 54 + 1024 = 1078 with 256
        // entries of 4 bytes.
        const uint32_t offset = uint32_t(54 + palette.size());
        b.Put32(10, offset);
        b.Put32(14, 40);
        b.Put32(18, uint32_t(w));
        b.Put32(22, uint32_t(h));
        b.bytes[26] = 1;
        b.bytes[28] = uint8_t(bits);
        b.bytes.insert(b.bytes.end(), palette.begin(), palette.end());
        b.bytes.insert(b.bytes.end(), pixelRows.begin(), pixelRows.end());
        // The file size goes in last, when all parts are appended. A case that resizes the bytes
        // afterwards leaves this field at the old size.
        b.Put32(2, uint32_t(b.bytes.size()));
        return b;
    }
    std::string Write(const QTemporaryDir& dir, const char* name) const {
        const std::string path = dir.filePath(name).toStdString();
        // Binary mode keeps a byte equal to a newline from being translated on platforms that do
        // so, which would shift the pixels.
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
};

// 2 x 2, 24 bits: the bottom row first in the file, blue first in each pixel.
Bmp TwoByTwo() {
    return Bmp::Make(2, 2, 24,
                     {/* bottom */ 3, 2, 1, 6, 5, 4, 0, 0,
                      /* top */ 30, 20, 10, 60, 50, 40, 0, 0});
}

TEST(BmpHolder, ReadsTwentyFourBitBottomRowFirst) {
    QTemporaryDir dir;
    TBmpColor bmp;
    bmp.Construct(TwoByTwo().Write(dir, "a.bmp").c_str());
    ASSERT_EQ(bmp.Width, 2);
    ASSERT_EQ(bmp.Height, 2);
    // The rows stay in file order, bottom first, while each pixel turns from blue first to red
    // first: the file's 3, 2, 1 becomes 1, 2, 3. The two padding bytes of each row are dropped.
    const uint8_t expect8[12] = {1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(bmp.Data8[i], expect8[i]) << i;
        EXPECT_EQ(bmp.Data16[i], expect8[i] * 256) << i;
    }
    // 8 bits with a palette: rows turned top row first.
    std::vector<uint8_t> palette(256 * 4, 0);
    palette[4 * 1 + 0] = 9, palette[4 * 1 + 1] = 8, palette[4 * 1 + 2] = 7;  // entry 1: r7 g8 b9
    Bmp grey = Bmp::Make(3, 2, 8, {/* bottom */ 1, 0, 1, 0, /* top */ 0, 1, 0, 0}, palette);
    bmp.Construct(grey.Write(dir, "p.bmp").c_str());
    ASSERT_EQ(bmp.Width, 3);
    ASSERT_EQ(bmp.Height, 2);
    // Indices count three components a pixel and three pixels a row, so 3 * 1 is the second pixel
    // of the first row and 3 * 3 the first pixel of the second row. Unlike the 24-bit case, the
    // first row held is the top one.
    EXPECT_EQ(bmp.Data8[3 * 1 + 0], 7);  // top row, middle pixel: entry 1
    EXPECT_EQ(bmp.Data8[3 * 1 + 2], 9);
    EXPECT_EQ(bmp.Data16[3 * 1 + 1], 8 * 256);
    EXPECT_EQ(bmp.Data8[3 * 3 + 0], 7);  // bottom row, first pixel
    EXPECT_EQ(bmp.Data8[0], 0);
    // A null path leaves the holder as it was.
    bmp.Construct(nullptr);
    EXPECT_EQ(bmp.Width, 3);
}

TEST(BmpHolder, RefusesHeadersThatDoNotDescribeTheFile) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        void (*spoil)(Bmp&);
    } cases[] = {
        {"negative height", [](Bmp& b) { b.Put32(22, uint32_t(-2)); }},
        {"zero width", [](Bmp& b) { b.Put32(18, 0); }},
        {"width x height x 6 overflows", [](Bmp& b) { b.Put32(18, 0x7FFFFFFF), b.Put32(22, 0x7FFFFFFF); }},
        {"pixels past the end", [](Bmp& b) { b.Put32(10, 60); }},
        {"pixel offset inside the header", [](Bmp& b) { b.Put32(10, 20); }},
        {"short file", [](Bmp& b) { b.bytes.resize(b.bytes.size() - 1); }},
        {"header cut", [](Bmp& b) { b.bytes.resize(40); }},
        {"16 bits a pixel", [](Bmp& b) { b.bytes[28] = 16; }},
        {"compressed", [](Bmp& b) { b.bytes[30] = 1; }},
        {"not a bitmap", [](Bmp& b) { b.bytes[0] = 'P'; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils a fresh good file of 54 + 16 = 70 bytes, so a refusal comes from that
        // one change. With the pixel offset at 60, for example, the 16 pixel bytes would end at
        // 76.
        Bmp b = TwoByTwo();
        c.spoil(b);
        TBmpColor bmp;
        // The holder is filled first, so the zero sizes and null pointers below show that a
        // refused file clears what was held, unlike a null path, which keeps it.
        ASSERT_TRUE(bmp.ConstructTest(4, 4));
        bmp.Construct(b.Write(dir, "bad.bmp").c_str());
        EXPECT_EQ(bmp.Width, 0);
        EXPECT_EQ(bmp.Height, 0);
        EXPECT_EQ(bmp.Data8, nullptr);
        EXPECT_EQ(bmp.Data16, nullptr);
    }
    TBmpColor missing;
    missing.Construct((dir.path() + "/none.bmp").toStdString().c_str());
    EXPECT_EQ(missing.Width, 0);
}

TEST(BmpHolder, TestPatternOfFivePixelCells) {
    TBmpColor bmp;
    ASSERT_TRUE(bmp.ConstructTest(10, 10));
    // Gives the index of a pixel's first component; rows are packed with no padding between them.
    auto at = [&](int x, int y) { return size_t(y * 10 + x) * 3; };
    // (5, 0) is in an odd cell, (5, 5) and (0, 0) in even ones.
    EXPECT_EQ(bmp.Data16[at(5, 0)], 65280);
    EXPECT_EQ(bmp.Data8[at(5, 0)], 255);
    EXPECT_EQ(bmp.Data8[at(5, 0) + 1], 255);
    EXPECT_EQ(bmp.Data16[at(5, 5)], 0);
    EXPECT_EQ(bmp.Data8[at(5, 5)], 0);
    EXPECT_EQ(bmp.Data8[at(5, 5) + 1], 255);
    EXPECT_EQ(bmp.Data8[at(4, 4)], 0);
    // A refused size also empties the holder, which still had the 10 by 10 pattern.
    EXPECT_FALSE(bmp.ConstructTest(0, 10));
    EXPECT_EQ(bmp.Width, 0);
    EXPECT_EQ(bmp.Data8, nullptr);
}

// ---------------------------------------------------------------- preview copy

class PreviewCopy : public ::testing::Test {
protected:
    // These are globals that outlive a test, so each test starts from known values whatever ran
    // before it.
    void SetUp() override {
        _NeedBreak = 0;
        AddScale = -1.0f;
        ScaleF = 1.0f;
    }
    void TearDown() override {
        FreePreviewBuffers();
        ScaleF = 1.0f;
    }
    // The view asks for its region; the test then writes the output itself.
    void Request(MyPreviewTNQ& p, int w, int h) {
        dialogtest::SizeView(p, w, h);
        p.SetupFilterRecordForProxy();
    }
    // Request must come first, since the rectangle and the output buffer are read from what it set
    // up. Rows are stepped by outRowBytes and pixels by planes, so the callback may write at most
    // planes bytes; its x and y count from the rectangle's corner.
    void FillOutput(const std::function<void(uint8_t*, int32_t, int32_t)>& pixel) {
        FilterRecord& fr = b.host.record();
        const VRect o = GetOutRect();
        for (int32_t y = 0; y < RectHeight(o); ++y)
            for (int32_t x = 0; x < RectWidth(o); ++x)
                pixel(static_cast<uint8_t*>(fr.outData) + size_t(y) * size_t(fr.outRowBytes) + size_t(x) * size_t(fr.planes),
                      x, y);
    }
    BoundHost b;
};

TEST_F(PreviewCopy, ColourGreyAndTransparentOutputs) {
    struct Case {
        const char* name;
        int16_t mode;
        bool alpha;
        std::vector<uint8_t> samples;
        uint8_t r, g, b;  // what the pixel at (0, 0) becomes
        // The board's cells are 8 pixels wide, 255 in the first and 204 in the next, so only
        // transparent rows differ between the two places. Opaque rows repeat the sample.
        uint8_t nextCell;  // the red of the pixel at (8, 0), one board cell on
    } cases[] = {
        {"rgb", plugInModeRGBColor, false, {10, 20, 30}, 10, 20, 30, 10},
        {"grey", plugInModeGrayScale, false, {77}, 77, 77, 77, 77},
        {"grey, opaque", plugInModeGrayScale, true, {100, 255}, 100, 100, 100, 100},
        {"grey, transparent over the board", plugInModeGrayScale, true, {100, 0}, 255, 255, 255, 204},
        {"rgb, transparent over the board", plugInModeRGBColor, true, {10, 20, 30, 0}, 255, 255, 255, 204},
        {"rgb, opaque", plugInModeRGBColor, true, {10, 20, 30, 255}, 10, 20, 30, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The document is set before Bind and the preview made after it, anew for each row of the
        // table.
        b.host.document = fh::MakeDocument(c.mode, 40, 30, c.alpha);
        b.Bind();
        MyPreviewTNQ p;
        Request(p, 40, 30);
        FillOutput([&](uint8_t* s, int32_t, int32_t) { std::memcpy(s, c.samples.data(), c.samples.size()); });
        TBmpColor holder;
        // The holder has the output's own size, so there is no border and its first pixel is the
        // output's first.
        p.CutRastered(&holder, 40, 30);
        ASSERT_EQ(holder.Width, 40);
        EXPECT_EQ(p.PreviewWidth.load(), 40);
        EXPECT_EQ(p.PreviewHeight.load(), 30);
        EXPECT_EQ(holder.Data16[0], c.r * 256);
        EXPECT_EQ(holder.Data16[1], c.g * 256);
        EXPECT_EQ(holder.Data16[2], c.b * 256);
        EXPECT_EQ(holder.Data16[8 * 3], c.nextCell * 256);
        // The 8-bit form holds the high bytes, blue first.
        EXPECT_EQ(holder.Data8[0], c.b);
        // This is the reverse of Data8 after reading a file, where red comes first.
        EXPECT_EQ(holder.Data8[2], c.r);
    }
}

TEST_F(PreviewCopy, CentredBothWaysWithABlackBorder) {
    b.host.document = fh::MakeDocument(plugInModeRGBColor, 40, 30, false);
    b.Bind();
    MyPreviewTNQ p;
    Request(p, 40, 30);
    // Each pixel carries its own column and row, so a value in the holder tells which output pixel
    // landed there. The constant 200 tells an output pixel from the border even where column and
    // row are 0.
    FillOutput([](uint8_t* s, int32_t x, int32_t y) { s[0] = uint8_t(x), s[1] = uint8_t(y), s[2] = 200; });
    // Wider than the output, and lower: 20 columns of border on each side,
    // the middle 10 of 30 rows taken.
    TBmpColor holder;
    p.CutRastered(&holder, 80, 10);
    auto px = [&](int x, int y) { return holder.Data16 + (size_t(y) * 80 + size_t(x)) * 3; };
    EXPECT_EQ(px(19, 0)[2], 0);  // border: black
    EXPECT_EQ(px(20, 0)[0], 0 * 256);
    EXPECT_EQ(px(20, 0)[1], 10 * 256);
    EXPECT_EQ(px(20, 0)[2], 200 * 256);
    // Column 59 less the border of (80 - 40) / 2 = 20 is output column 39, and row 9 plus the (30
    // - 10) / 2 = 10 rows skipped is output row 19.
    EXPECT_EQ(px(59, 9)[0], 39 * 256);
    EXPECT_EQ(px(59, 9)[1], 19 * 256);
    EXPECT_EQ(px(60, 9)[2], 0);
}

}  // namespace
