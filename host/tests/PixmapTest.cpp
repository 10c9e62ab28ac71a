// The planar pixel buffer's geometry and the composition operations.
#include <gtest/gtest.h>

#include <cstring>

#include "host/Pixmap.h"
#include "host/tests/PreviewFixture.h"

namespace {

TEST(Pixmap, GeometryExample) {
    // The depth is passed as 0, which counts as 8 bits, and the border is 2 on each side.
    APixmap p(plugInModeRGBColor, VRect{0, 0, 50, 100}, 3, 0, 2);
    EXPECT_EQ(p.SampleDepth(), 8u);
    // A row is (100 + 2 * 2) * 8 = 832 bits. The interior starts two rows and two samples in, at 2
    // * 832 + 2 * 8 = 1680 bits or 210 bytes. A plane takes 104 * 54 = 5616 bytes, and three take
    // 16848.
    EXPECT_EQ(p.RowBits(), 832);
    EXPECT_EQ(p.ColumnBits(), 8);
    EXPECT_EQ(p.BitOffset(), 1680);
    EXPECT_EQ(p.ChannelSize(), 5616u);
    EXPECT_EQ(p.PaddedWidth(), 104);
    EXPECT_EQ(p.PaddedHeight(), 54);
    EXPECT_EQ(p.PaddedData() + 210, p.Data());
    EXPECT_EQ(p.BlockSize(), 16848u);
    const uint8_t* block = p.PaddedData();
    for (size_t i = 0; i < p.BlockSize(); ++i) ASSERT_EQ(block[i], 0) << i;
    PixelMemoryDesc* d = p.MemoryDescription();
    // The description points at the start of the padded block, not at the interior; its bitOffset
    // leads from there to the first interior sample.
    EXPECT_EQ(d->data, p.PaddedData());
    EXPECT_EQ(d->rowBits, 832);
    EXPECT_EQ(d->bitOffset, 1680);
    EXPECT_EQ(d->depth, 8);
}

TEST(Pixmap, SizesOfLargeLayersDoNotWrap) {
    // 40000 x 30000 at 16 bits: 2.4e9 bytes a plane, beyond 32 bits of bits.
    APixmap p(plugInModeRGB48, VRect{0, 0, 30000, 40000}, 4, 16, 0);
    // Only sizes are asked for here. The four planes would come to 9.6e9 bytes, and no pixel
    // access makes the pixmap allocate them.
    EXPECT_EQ(p.ChannelSize(), size_t(40000) * 30000 * 2);
    EXPECT_EQ(p.BlockSize(), size_t(40000) * 30000 * 2 * 4);
}

TEST(Pixmap, CopyNeedsEqualShape) {
    APixmap a(plugInModeRGBColor, VRect{0, 0, 4, 4}, 3, 8), b(plugInModeRGBColor, VRect{0, 0, 4, 5}, 3, 8);
    b.Data()[0] = 9;
    a.Data()[0] = 1;
    EXPECT_FALSE(Copy(&a, &b));
    EXPECT_EQ(a.Data()[0], 1);
    APixmap c(plugInModeRGBColor, VRect{0, 0, 4, 4}, 3, 8);
    EXPECT_FALSE(Copy(&a, &c));  // a source without a block
    // Asking for a plane creates the block, zeroed, so the same copy now succeeds. Index 15 is the
    // last sample of the 4 x 4 plane.
    c.Plane(2)[15] = 77;
    EXPECT_TRUE(Copy(&a, &c));
    EXPECT_EQ(a.Plane(2)[15], 77);
    // The earlier 1 is overwritten by the source's 0, so the copy takes every sample and not just
    // the ones that were set.
    EXPECT_EQ(a.Data()[0], 0);
}

TEST(Pixmap, CopyWithMaskCoverage) {
    // The mask weighs source against destination out of 255, rounded to nearest: 255 * 128 / 255 =
    // 128, and 200 * 127 / 255 = 99.6 gives 100. At 0 the destination stays, at 255 the source
    // replaces it.
    const struct { uint8_t d, s, m, out; } cases[] = {{50, 200, 0, 50}, {50, 200, 255, 200}, {0, 255, 128, 128},
                                                       {200, 0, 128, 100}};
    for (const auto& c : cases) {
        // The region is given in the same coordinates as the pixmaps' bounds, so the origin (10,
        // 20) has to be subtracted before indexing. It covers 3 x 4 = 12 samples.
        const VRect r{10, 20, 13, 24};  // a non-zero origin
        APixmap dst(plugInModeRGBColor, r, 4, 8), src(plugInModeRGBColor, r, 4, 8), mask(plugInModeGrayScale, r, 1, 8);
        std::memset(dst.PaddedData(), c.d, dst.BlockSize());
        std::memset(src.PaddedData(), c.s, src.BlockSize());
        std::memset(mask.PaddedData(), c.m, mask.BlockSize());
        ASSERT_TRUE(CopyWithMask(&dst, &src, &mask, r));
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 12; ++i) EXPECT_EQ(dst.Plane(k)[i], c.out) << int(c.m) << " plane " << k;
        EXPECT_EQ(dst.Plane(3)[0], c.d);  // the transparency plane is not blended
    }
    APixmap small(plugInModeRGBColor, VRect{0, 0, 2, 2}, 3, 8), src(plugInModeRGBColor, VRect{0, 0, 4, 4}, 3, 8),
        mask(plugInModeGrayScale, VRect{0, 0, 4, 4}, 1, 8);
    // The 4 x 4 region does not fit the 2 x 2 destination. Below it is the mask that falls short,
    // with three rows for four.
    EXPECT_FALSE(CopyWithMask(&small, &src, &mask, VRect{0, 0, 4, 4}));
    APixmap odd(plugInModeGrayScale, VRect{0, 0, 3, 4}, 1, 8);
    APixmap dst(plugInModeRGBColor, VRect{0, 0, 4, 4}, 3, 8);
    EXPECT_FALSE(CopyWithMask(&dst, &src, &odd, VRect{0, 0, 4, 4}));
}

TEST(Pixmap, MergeAndFillTransparency) {
    const VRect r{0, 0, 2, 3};
    APixmap rgb(plugInModeRGBColor, r, 3, 8), mask(plugInModeGrayScale, r, 1, 8);
    std::memset(mask.PaddedData(), 200, mask.BlockSize());
    // Three RGB planes leave no transparency plane to merge into, so the colours must stay
    // untouched.
    MergeWithMask(&rgb, &mask);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rgb.Plane(k)[0], 0);

    APixmap rgba(plugInModeRGBColor, r, 4, 8);
    rgba.Plane(3)[0] = 250;
    MergeWithMask(&rgba, &mask);
    // The mask does not lower a coverage of 250 to 200, but it raises 0 to 200.
    EXPECT_EQ(rgba.Plane(3)[0], 250);
    EXPECT_EQ(rgba.Plane(3)[1], 200);

    // Grey has one colour plane, so its transparency is plane 1 and plane 0 must stay as it was.
    APixmap grey(plugInModeGrayScale, r, 2, 8);
    JustFillWithMask(&grey, 255);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(grey.Plane(1)[i], 255);
    EXPECT_EQ(grey.Plane(0)[0], 0);

    // A CMYK pixmap keeps its black ink in plane 3: the transparency is plane 4.
    APixmap cmyk(plugInModeCMYKColor, r, 5, 8);
    JustFillWithMask(&cmyk, 255);
    EXPECT_EQ(cmyk.Plane(3)[0], 0);
    EXPECT_EQ(cmyk.Plane(4)[0], 255);
}

TEST(Pixmap, FillWithColorThroughTheHost) {
    BoundHost b;
    b.host.document = fh::MakeDocument(plugInModeRGBColor, 2, 2, false);
    b.Bind();
    APixmap rgb(plugInModeRGBColor, VRect{0, 0, 2, 2}, 4, 8, 1);
    // The 16-bit components come out as 8-bit samples, 0x8000 as 128 and 0x4000 as 64. The colour
    // fills the border too, while the transparency plane stays 0.
    ASSERT_TRUE(FillWithColor(&rgb, RGBColor{0x8000, 0x4000, 0x0000}));
    EXPECT_EQ(rgb.PaddedData()[0], 128);  // padding included
    EXPECT_EQ(rgb.Plane(1)[0], 64);
    EXPECT_EQ(rgb.Plane(2)[0], 0);
    EXPECT_EQ(rgb.Plane(3)[0], 0);
    APixmap cmyk(plugInModeCMYKColor, VRect{0, 0, 2, 2}, 5, 8);
    ASSERT_TRUE(FillWithColor(&cmyk, RGBColor{0, 0, 0}));
    EXPECT_EQ(cmyk.Plane(0)[0], 255);  // black: no colour ink, full black ink
    EXPECT_EQ(cmyk.Plane(3)[0], 0);
    EXPECT_EQ(cmyk.Plane(4)[0], 0);
    EXPECT_FALSE(FillWithColor(nullptr, RGBColor{0, 0, 0}));
}

}  // namespace
