// The pixel buffer's operations library: region copy and crop, mirrors,
// quarter turns, scaling, inversion, fills, mode conversion, the RGB mask,
// smoothing and the box blur, on small planes with known answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "host/PixmapOperations.h"
#include "host/tests/PreviewFixture.h"

namespace {

using Rows = std::vector<std::vector<int>>;

// A one-plane (or n-plane, each the same) 8-bit pixmap holding `rows`.
std::unique_ptr<APixmap> Make(const Rows& rows, int channels = 1, int32_t padding = 0,
                              int16_t mode = plugInModeGrayScale) {
    // The width is taken from the first row, so the rows must all have the same length. An empty
    // list gives a 0 x 0 pixmap instead of reading rows[0].
    const int32_t h = int32_t(rows.size()), w = h ? int32_t(rows[0].size()) : 0;
    auto p = std::make_unique<APixmap>(mode, VRect{0, 0, h, w}, int8_t(channels), 8, padding);
    // Plane(k) points at the first interior sample and RowBytes() counts the padded row, so only
    // the interior is filled and the border keeps the zeros the block starts with.
    for (int k = 0; k < channels; ++k)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) p->Plane(k)[size_t(y) * p->RowBytes() + size_t(x)] = uint8_t(rows[y][x]);
    return p;
}

// Reads one plane back without its border. Comparisons made through it say nothing about the
// padding, which has to be checked through PaddedData().
Rows RowsOf(const APixmap& p, int k = 0) {
    Rows r(size_t(p.Height()), std::vector<int>(size_t(p.Width())));
    for (int32_t y = 0; y < p.Height(); ++y)
        for (int32_t x = 0; x < p.Width(); ++x) r[y][x] = p.Plane(k)[size_t(y) * p.RowBytes() + size_t(x)];
    return r;
}

Rows Constant(int h, int w, int v) { return Rows(size_t(h), std::vector<int>(size_t(w), v)); }

TEST(PixmapOperations, QuarterTurnsAndMirrors) {
    const Rows plane = {{1, 2, 3}, {4, 5, 6}};
    // Two planes and a border of 1, so the turn has to handle each plane and step over the padding
    // in the source. The result is expected without a border.
    auto src = Make(plane, 2, 1);
    APixmap* cw = nullptr;
    ASSERT_TRUE(Rotate90Clockwise(&cw, src.get()));
    // The operation hands back a raw pointer that the caller owns. The source stays as it was, and
    // the counterclockwise turn below uses it again.
    std::unique_ptr<APixmap> own(cw);
    EXPECT_EQ(cw->Width(), 2);
    EXPECT_EQ(cw->Height(), 3);
    EXPECT_EQ(cw->Padding(), 0);
    // Clockwise, the bottom row becomes the left column: out[y][x] = in[h - 1 - x][y], so
    // out[0][0] = in[1][0] = 4 and out[0][1] = in[0][0] = 1.
    EXPECT_EQ(RowsOf(*cw), (Rows{{4, 1}, {5, 2}, {6, 3}}));
    EXPECT_EQ(RowsOf(*cw, 1), (Rows{{4, 1}, {5, 2}, {6, 3}}));
    APixmap* ccw = nullptr;
    ASSERT_TRUE(Rotate90CounterClockwise(&ccw, src.get()));
    std::unique_ptr<APixmap> own2(ccw);
    // Counterclockwise, the last column becomes the top row: out[y][x] = in[x][w - 1 - y], so the
    // first row is in[0][2] = 3 and in[1][2] = 6.
    EXPECT_EQ(RowsOf(*ccw), (Rows{{3, 6}, {2, 5}, {1, 4}}));
    // A pixmap has no block until its pixels are first asked for, so one that is only constructed
    // has a size but nothing to read.
    APixmap empty(plugInModeGrayScale, VRect{0, 0, 2, 3}, 1, 8);
    // The output starts as a valid pointer, not null, so that a refused call that overwrote it
    // would show.
    APixmap* untouched = cw;
    EXPECT_FALSE(Rotate90Clockwise(&untouched, &empty));  // no block to turn
    EXPECT_EQ(untouched, cw);

    struct Case {
        const char* name;
        Rows in;
        bool vertical;
        Rows out;
    } cases[] = {
        {"one row upside down is itself", {{10, 20, 30}}, false, {{10, 20, 30}}},
        {"rows upside down", {{1, 2}, {3, 4}, {5, 6}}, false, {{5, 6}, {3, 4}, {1, 2}}},
        {"a row mirrored", {{10, 20, 30}}, true, {{30, 20, 10}}},
        {"rows mirrored", {{1, 2}, {3, 4}}, true, {{2, 1}, {4, 3}}},
    };
    // The names give the axis, not the movement: FlipVertically swaps left and right within a row,
    // FlipHorizontally swaps the rows from top to bottom.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Make(c.in);
        // The destination starts at 99, a value none of the inputs holds, so a sample the flip
        // failed to write would show.
        auto d = Make(Constant(int(c.in.size()), int(c.in[0].size()), 99));
        ASSERT_TRUE(c.vertical ? FlipVertically(d.get(), s.get()) : FlipHorizontally(d.get(), s.get()));
        EXPECT_EQ(RowsOf(*d), c.out);
        // In place gives the same.
        ASSERT_TRUE(c.vertical ? FlipVertically(s.get(), s.get()) : FlipHorizontally(s.get(), s.get()));
        EXPECT_EQ(RowsOf(*s), c.out);
    }
    // With padding the vertical mirror reverses the padded row: the interior
    // lands mirrored in the interior.
    auto padded = Make({{10, 20, 30}}, 1, 2), out = Make({{0, 0, 0}}, 1, 2);
    // The padded row is 0 0 10 20 30 0 0. Reversed as a whole it is 0 0 30 20 10 0 0, which works
    // because the border is equally wide on both sides.
    ASSERT_TRUE(FlipVertically(out.get(), padded.get()));
    EXPECT_EQ(RowsOf(*out), (Rows{{30, 20, 10}}));
    auto other = Make({{1, 2}});
    // A source two samples wide does not match a destination three wide, and neither flip scales
    // or clips to make it fit.
    EXPECT_FALSE(FlipHorizontally(out.get(), other.get()));
    EXPECT_FALSE(FlipVertically(out.get(), other.get()));
}

TEST(PixmapOperations, ScaleSizesValuesAndRefusals) {
    auto src = Make(Constant(80, 100, 173), 3, 1, plugInModeRGBColor);
    struct Case {
        double factor;
        int32_t width, height;
    } cases[] = {{0.5, 50, 40}, {1.5, 150, 120}, {0.3, 30, 24}, {1.0, 100, 80}, {2.75, 275, 220}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "factor " << c.factor);
        APixmap* out = nullptr;
        // Each side is multiplied by the factor on its own: at 0.3, 100 x 80 becomes 30 x 24, and
        // at 2.75 it becomes 275 x 220.
        ASSERT_TRUE(Scale(&out, src.get(), c.factor, false));
        std::unique_ptr<APixmap> own(out);
        EXPECT_EQ(out->Width(), c.width);
        EXPECT_EQ(out->Height(), c.height);
        EXPECT_EQ(out->Channels(), 3);
        // Scaling carries the source's border width over to the result, whereas a quarter turn
        // drops it.
        EXPECT_EQ(out->Padding(), 1);
        // A uniform picture stays uniform, whatever the weights.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(RowsOf(*out, k), Constant(c.height, c.width, 173));
    }
    // Halving averages each 2 x 2 block.
    auto blocks = Make({{0, 100, 10, 10}, {200, 100, 30, 30}});
    APixmap* half = nullptr;
    ASSERT_TRUE(Scale(&half, blocks.get(), 0.5, false));
    std::unique_ptr<APixmap> ownHalf(half);
    // The left block gives (0 + 100 + 200 + 100) / 4 = 100 and the right one (10 + 10 + 30 + 30) /
    // 4 = 20.
    EXPECT_EQ(RowsOf(*half), (Rows{{100, 20}}));
    // Enlarging: at a source sample the weights are 1/2 for it and 1/4 for
    // the next one right and below.
    auto two = Make({{0, 200}, {40, 0}});
    APixmap* big = nullptr;
    ASSERT_TRUE(Scale(&big, two.get(), 2.0, false));
    std::unique_ptr<APixmap> ownBig(big);
    EXPECT_EQ(RowsOf(*big)[0][0], (2 * 0 + 200 + 40) / 4);

    // Zero, negative and non-finite factors give no usable size. At 1e-4 the 100 columns shrink to
    // 0.01 of a pixel, and at 1e7 one plane would need 1e9 x 8e8 samples.
    const double refused[] = {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), 1e-4 /* no pixel left */,
                              1e7 /* far beyond what can be allocated */};
    for (double f : refused) {
        SCOPED_TRACE(testing::Message() << "factor " << f);
        // Starts at a live pixmap to prove that a refusal leaves the output alone. ownHalf still
        // owns it, so out must not be freed here.
        APixmap* out = half;
        EXPECT_FALSE(Scale(&out, src.get(), f, false));
        EXPECT_EQ(out, half);
    }
    // Half of 4 x 4 would be a valid 2 x 2 result, so the missing block is the reason for this
    // refusal.
    APixmap noBlock(plugInModeGrayScale, VRect{0, 0, 4, 4}, 1, 8);
    APixmap* out = nullptr;
    EXPECT_FALSE(Scale(&out, &noBlock, 0.5, false));
    EXPECT_EQ(out, nullptr);
}

// The region (top, left, bottom, right) lies in the destination, while the source is read from its
// own first sample. The region is clipped to the destination before its size is held against the
// source: {2, 2, 9, 9} spans 7 x 7 but is cut to 1 x 2 in the 3 x 4 destination, which the 2 x 3
// source can supply.
TEST(PixmapOperations, CopyRegionChecksTheSource) {
    auto src = Make({{1, 2, 3}, {4, 5, 6}}, 2);
    struct Case {
        const char* name;
        VRect region;
        bool ok;
        Rows out;
    } cases[] = {
        {"top-left block to the region's origin", {1, 1, 3, 3}, true, {{0, 0, 0, 0}, {0, 1, 2, 0}, {0, 4, 5, 0}}},
        {"negative coordinates count from 0", {-5, -5, 1, 2}, true, {{1, 2, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"clipped to the destination", {2, 2, 9, 9}, true, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 2}}},
        {"more rows than the source has", {0, 0, 3, 2}, false, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"more columns than the source has", {0, 0, 1, 4}, false, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dst = Make(Constant(3, 4, 0), 2);
        EXPECT_EQ(Copy(dst.get(), src.get(), c.region), c.ok);
        // In the refused cases the expected rows are all zero: the size is checked before the
        // first sample is written, so no partial copy is left behind.
        EXPECT_EQ(RowsOf(*dst), c.out);
        EXPECT_EQ(RowsOf(*dst, 1), c.out);
    }
    auto dst = Make(Constant(3, 4, 0), 3);
    EXPECT_FALSE(Copy(dst.get(), src.get(), VRect{0, 0, 1, 1}));  // the source lacks a plane
    // The region fits both sizes here, but the destination has 16-bit samples and the source 8-bit
    // ones.
    APixmap deep(plugInModeGrayScale, VRect{0, 0, 3, 4}, 1, 16);
    EXPECT_FALSE(Copy(&deep, src.get(), VRect{0, 0, 1, 1}));
}

TEST(PixmapOperations, CropCentresAndChecksTheRegion) {
    auto src = Make({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
    auto dst = Make(Constant(4, 5, 0));
    // Here the region lies in the source, and the cut piece is centred in the destination with
    // halves rounded down: a 2 x 2 piece in 4 x 5 starts at row (4 - 2) / 2 = 1 and column (5 - 2)
    // / 2 = 1.
    ASSERT_TRUE(Crop(dst.get(), src.get(), VRect{1, 1, 3, 3}));
    EXPECT_EQ(RowsOf(*dst), (Rows{{0, 0, 0, 0, 0}, {0, 6, 7, 0, 0}, {0, 10, 11, 0, 0}, {0, 0, 0, 0, 0}}));
    // Crop does not clip as the region copy does. Against the 3 x 4 source these have a negative
    // top, a bottom of 4, a right edge of 5, and a bottom above the top; each is refused with the
    // destination unchanged.
    const VRect bad[] = {{-1, 0, 2, 2}, {0, 0, 4, 2}, {0, 2, 2, 5}, {2, 2, 1, 3}};
    for (const VRect& r : bad) {
        SCOPED_TRACE(testing::Message() << r.top << "," << r.left << "," << r.bottom << "," << r.right);
        auto d = Make(Constant(4, 5, 7));
        EXPECT_FALSE(Crop(d.get(), src.get(), r));
        EXPECT_EQ(RowsOf(*d), Constant(4, 5, 7));
    }
    auto small = Make(Constant(1, 1, 0));
    EXPECT_FALSE(Crop(small.get(), src.get(), VRect{0, 0, 2, 2}));  // does not fit the destination
}

TEST(PixmapOperations, InvertMaskSmoothAndBlur) {
    auto p = Make({{0, 1, 128, 255}}, 2, 1);
    // Each sample v becomes 255 - v over the whole padded block, so a second call restores the
    // picture and its border.
    ASSERT_TRUE(Invert8(p.get()));
    EXPECT_EQ(RowsOf(*p), (Rows{{255, 254, 127, 0}}));
    EXPECT_EQ(p->PaddedData()[0], 255);  // the border too
    ASSERT_TRUE(Invert8(p.get()));
    EXPECT_EQ(RowsOf(*p, 1), (Rows{{0, 1, 128, 255}}));
    EXPECT_FALSE(Invert8(nullptr));

    // The mask: any of the first three planes above 100.
    APixmap rgb(plugInModeRGBColor, VRect{0, 0, 1, 3}, 3, 8, 1);
    // Indexed by pixel, then plane. The first pixel sits exactly at 100 and must stay out of the
    // mask, the second is just over it in the first plane, and the third passes on its third plane
    // alone.
    const int px[3][3] = {{100, 100, 100}, {101, 0, 0}, {0, 0, 255}};
    for (int x = 0; x < 3; ++x)
        for (int k = 0; k < 3; ++k) rgb.Plane(k)[x] = uint8_t(px[x][k]);
    APixmap* mask = nullptr;
    ASSERT_TRUE(CreateMaskFromRgb(&mask, &rgb));
    std::unique_ptr<APixmap> ownMask(mask);
    EXPECT_EQ(mask->Channels(), 1);
    EXPECT_EQ(mask->ImageMode(), plugInModeGrayScale);
    EXPECT_EQ(RowsOf(*mask), (Rows{{0, 255, 255}}));
    auto grey = Make({{200, 200}}, 2);  // fewer than three planes: nothing is read past them
    APixmap* none = nullptr;
    EXPECT_FALSE(CreateMaskFromRgb(&none, grey.get()));
    EXPECT_EQ(none, nullptr);

    // Smoothing: a uniform plane stays; a spike keeps 8/20 and spreads.
    auto flat = Make(Constant(5, 6, 201), 1, 1);
    SmoothMy(flat.get());
    EXPECT_EQ(RowsOf(*flat), Constant(5, 6, 201));
    auto spike = Make({{0, 0, 0}, {0, 100, 0}, {0, 0, 0}});
    SmoothMy(spike.get());
    // The centre becomes 100 * 8 / 20 = 40. The other samples all lie on the edge of this 3 x 3
    // plane and come out as 0, although the spike is next to them.
    EXPECT_EQ(RowsOf(*spike), (Rows{{0, 0, 0}, {0, 40, 0}, {0, 0, 0}}));

    // The box blur: uniform planes stay uniform at their edges too, for any radius.
    for (int32_t radius : {0, 1, 2, 7, 1000000}) {
        SCOPED_TRACE(testing::Message() << "radius " << radius);
        auto c = Make(Constant(4, 9, 250), 2, 1, plugInModeRGBColor);
        ASSERT_TRUE(BoxBlur(c.get(), radius));
        EXPECT_EQ(RowsOf(*c), Constant(4, 9, 250));
        EXPECT_EQ(RowsOf(*c, 1), Constant(4, 9, 250));
    }
    auto line = Make({{0, 0, 90, 0, 0}, {0, 0, 90, 0, 0}});
    ASSERT_TRUE(BoxBlur(line.get(), 1));
    // Each window of three that holds the 90 averages 90 / 3 = 30. The two rows are equal, so the
    // pass down the columns changes nothing.
    EXPECT_EQ(RowsOf(*line), (Rows{{0, 30, 30, 30, 0}, {0, 30, 30, 30, 0}}));
    // One sample wide, so the pass along the rows sees only repeats of the same sample and the
    // result shows the vertical pass alone.
    auto column = Make({{0}, {0}, {90}, {0}, {0}});
    ASSERT_TRUE(BoxBlur(column.get(), 1));
    EXPECT_EQ(RowsOf(*column), (Rows{{0}, {30}, {30}, {30}, {0}}));
    EXPECT_FALSE(BoxBlur(line.get(), -1));
    APixmap noBlock(plugInModeGrayScale, VRect{0, 0, 3, 3}, 1, 8);
    EXPECT_FALSE(BoxBlur(&noBlock, 1));
}

TEST(PixmapOperations, WindowIteratorsWalkEveryPlaneSample) {
    auto p = Make({{10, 20, 30}, {40, 50, 60}});
    // Along the rows, radius 1: the ends repeat their sample.
    std::vector<int64_t> sums;
    for (PHorizontalMotionBlur it(p->Plane(0), 3, 2, p->RowBytes(), 1); !it.AtEnd(); it.Offset(1))
        sums.push_back(it.Sum());
    // The first row gives 10 + 10 + 20 = 40, 10 + 20 + 30 = 60 and 20 + 30 + 30 = 80. The second
    // starts afresh with 40 + 40 + 50 = 130, so no sample leaks from one row into the next.
    EXPECT_EQ(sums, (std::vector<int64_t>{40, 60, 80, 130, 150, 170}));
    PHorizontalMotionBlur jump(p->Plane(0), 3, 2, p->RowBytes(), 1);
    // Offset counts samples across row ends: 4 = 1 * 3 + 1 lands on row 1, column 1. The sum there
    // must be the same 40 + 50 + 60 = 150 that four single steps give.
    jump.Offset(4);
    EXPECT_EQ(jump.Row(), 1);
    EXPECT_EQ(jump.Column(), 1);
    EXPECT_EQ(jump.Sum(), 150);
    // Down the columns.
    sums.clear();
    for (PVerticalMotionBlur it(p->Plane(0), 3, 2, p->RowBytes(), 1); !it.AtEnd(); ++it) sums.push_back(it.Sum());
    // The window runs down a column, but the walk still goes row by row: 10 + 10 + 40 = 60 is
    // followed by the next column's 20 + 20 + 50 = 90, not by the sample below.
    EXPECT_EQ(sums, (std::vector<int64_t>{60, 90, 120, 90, 120, 150}));
}

// Conversion and colour fills call the host's colour services, so these tests need a bound host.
// The document has to be set before Bind(), which builds the record from it.
class ColorModes : public ::testing::Test {
protected:
    void SetUp() override {
        b.host.document = fh::MakeDocument(plugInModeRGBColor, 2, 2, false);
        b.Bind();
    }
    BoundHost b;
};

TEST_F(ColorModes, ConvertBuildsANewPixmapWhenTheChannelsChange) {
    // A one-plane grey pixmap to RGB: three new planes, never written past one.
    APixmap* pix = Make({{10, 200}}, 1, 1).release();
    APixmap* before = pix;
    ASSERT_TRUE(ConvertColorMode(&pix, plugInModeRGBColor));
    std::unique_ptr<APixmap> own(pix);
    EXPECT_NE(pix, before);
    EXPECT_EQ(pix->Channels(), 3);
    EXPECT_EQ(pix->ImageMode(), plugInModeRGBColor);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(RowsOf(*pix, k), (Rows{{10, 200}}));

    // RGB to CMYK (255 is no ink): red is full magenta and yellow.
    APixmap* rgb = Make({{0}}, 3, 0, plugInModeRGBColor).release();
    rgb->Plane(0)[0] = 255;
    ASSERT_TRUE(ConvertColorMode(&rgb, plugInModeCMYKColor));
    std::unique_ptr<APixmap> ownRgb(rgb);
    ASSERT_EQ(rgb->Channels(), 4);
    // Red needs no cyan and no black, so those planes stay at 255, while full magenta and yellow
    // ink are stored as 0.
    EXPECT_EQ(rgb->Plane(0)[0], 255);
    EXPECT_EQ(rgb->Plane(1)[0], 0);
    EXPECT_EQ(rgb->Plane(2)[0], 0);
    EXPECT_EQ(rgb->Plane(3)[0], 255);

    // The same mode: nothing to do.
    APixmap* same = rgb;
    EXPECT_TRUE(ConvertColorMode(&same, plugInModeCMYKColor));
    EXPECT_EQ(same, rgb);
    EXPECT_FALSE(ConvertColorMode(nullptr, plugInModeRGBColor));
}

TEST_F(ColorModes, FailedConversionLeavesThePixmap) {
    struct Case {
        const char* name;
        int16_t mode;
        int channels;
    } cases[] = {{"into a new pixmap", plugInModeGrayScale, 3}, {"in place", plugInModeLabColor, 3}};
    // Grey needs a different number of planes and so a new pixmap. Lab has three planes like RGB,
    // so the conversion works on the existing one and must still leave no converted pixel behind
    // when it fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        // The host converts the first pixels, then fails.
        b.host.onColorServices = [&calls](ColorServicesInfo*) { return ++calls > 3 ? OSErr(-50) : OSErr(noErr); };
        APixmap* pix = Make({{10, 20, 30}, {40, 50, 60}}, c.channels, 1, plugInModeRGBColor).release();
        std::unique_ptr<APixmap> own(pix);
        APixmap* before = pix;
        // Copies the whole block, border included, so the comparison after the failure covers
        // every byte.
        std::vector<uint8_t> block(pix->PaddedData(), pix->PaddedData() + pix->BlockSize());
        EXPECT_FALSE(ConvertColorMode(&pix, c.mode));
        EXPECT_EQ(pix, before);
        EXPECT_EQ(pix->ImageMode(), plugInModeRGBColor);
        EXPECT_EQ(std::memcmp(block.data(), pix->PaddedData(), block.size()), 0);
    }
}

TEST_F(ColorModes, FillsWithoutTheHostsConversionKeepTheColoursBytes) {
    APixmap rgb(plugInModeRGBColor, VRect{0, 0, 2, 2}, 3, 8);
    // Fills the block with 9 beforehand so that a zero found later must have been written by the
    // fill.
    std::memset(rgb.PaddedData(), 9, rgb.BlockSize());
    ASSERT_TRUE(FillWithBlack(&rgb));
    EXPECT_EQ(rgb.Plane(2)[3], 0);
    // The host cannot convert: the colour's own bytes.
    b.host.onColorServices = [](ColorServicesInfo*) { return OSErr(filterBadParameters); };
    // The fill still succeeds when the host refuses, using the high byte of each 16-bit component:
    // 0xFFFF gives 255, 0x8000 gives 128 and 0 gives 0.
    EXPECT_TRUE(FillWithColor(&rgb, RGBColor{0xFFFF, 0x8000, 0}));
    EXPECT_EQ(rgb.Plane(0)[3], 255);
    EXPECT_EQ(rgb.Plane(1)[3], 128);
    EXPECT_EQ(rgb.Plane(2)[3], 0);
    EXPECT_TRUE(FillWithBlack(&rgb));
    EXPECT_EQ(rgb.Plane(0)[3], 0);
    b.host.onColorServices = nullptr;
    // A mode without a conversion gets zeros.
    APixmap duotone(plugInModeDuotone, VRect{0, 0, 1, 1}, 1, 8);
    std::memset(duotone.PaddedData(), 9, duotone.BlockSize());
    // White is asked for, yet the plane becomes 0 and the call reports success.
    EXPECT_TRUE(FillWithColor(&duotone, RGBColor{0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(duotone.Plane(0)[0], 0);
}

}  // namespace
