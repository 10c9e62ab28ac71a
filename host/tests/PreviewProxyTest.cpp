// Rectangle arithmetic of the proxy requests and the whole-image picture
// over image modes and depths.
#include <gtest/gtest.h>

#include "host/Driver.h"
#include "host/Proxy.h"
#include "host/Rects.h"
#include "host/tests/PreviewFixture.h"

namespace {

// The table fits a step of 128 with a cap: 127 / 128 gives 0, 128 gives 1 and 32640 / 128 gives
// 255. 32768 / 128 would be 256, so it and larger input must be held at 255 instead of wrapping to
// 0 in a byte.
TEST(PreviewProxy, Convert16to8Edges) {
    const struct { uint16_t in; uint8_t out; } cases[] = {
        {0, 0}, {127, 0}, {128, 1}, {32640, 255}, {32767, 255}, {32768, 255}, {65535, 255}};
    for (const auto& c : cases) EXPECT_EQ(Convert16to8(c.in), c.out) << c.in;
}

// Each coordinate is multiplied by the second argument and divided by the third, with the fraction
// dropped: 110 * 1 / 4 = 27.5 becomes 27.
TEST(PreviewProxy, ScaleRectKeeps32Bits) {
    VRect r{10, 20, 110, 220};
    ScaleRect(r, 1, 4);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.bottom, 27);
    EXPECT_EQ(r.right, 55);
    VRect same{10, 20, 110, 220};
    // A divisor of 0 leaves the rectangle as it was.
    ScaleRect(same, 3, 0);
    EXPECT_EQ(same.bottom, 110);
    EXPECT_EQ(same.right, 220);
    // A document wider than 32767 pixels keeps its coordinates.
    VRect wide{0, 0, 30000, 80000};
    ScaleRect(wide, 1, 2);
    EXPECT_EQ(wide.right, 40000);
    EXPECT_EQ(wide.bottom, 15000);
    // Here the input fits 16 bits and only the result, 20000 * 2 = 40000, goes past 32767.
    VRect grown{0, 0, 20000, 20000};
    ScaleRect(grown, 2, 1);
    EXPECT_EQ(grown.right, 40000);
}

// The larger of the two side ratios decides, so that the whole filter area fits the proxy: 3000 /
// 600 = 5 beats 2000 / 800 = 2.5.
TEST(PreviewProxy, CalcProxyScaleFactor) {
    const Rect filter{0, 0, 3000, 2000};
    Rect proxy{0, 0, 600, 800};
    float s = 0;
    CalcProxyScaleFactor(&filter, &proxy, &s);
    EXPECT_FLOAT_EQ(s, 5.0f);
    // A proxy larger than the image gives a factor below 1, here 3000 / 4000 = 0.75; it is not
    // raised to 1.
    Rect big{0, 0, 4000, 4000};
    CalcProxyScaleFactor(&filter, &big, &s);
    EXPECT_FLOAT_EQ(s, 0.75f);
    // In this case the width decides: 80000 / 800 = 100 against 30000 / 600 = 50.
    EXPECT_FLOAT_EQ(CalcProxyScaleFactor32(VRect{0, 0, 30000, 80000}, VRect{0, 0, 600, 800}), 100.0f);
}

// The picture is held in globals that outlive a test, so TearDown frees it while the bound host
// still exists; otherwise the next test would start with this one's picture.
class WholePicture : public ::testing::Test {
protected:
    void TearDown() override { FreeWholeAllPicture(); }
    BoundHost b;
};

struct WholeCase {
    const char* name;
    int16_t mode;
    bool alpha;
    std::vector<int32_t> samples;  // of every pixel
    bool suite;                    // the colour-space suite is offered
    uint8_t r, g, b, a;
};

// Every pixel of a case holds the same samples, so checking one pixel is enough. For grey with
// alpha the second sample is not taken over and the result stays opaque. The 16-bit modes run from
// 0 to 32768: an alpha of 16384 comes out as 128.
TEST_F(WholePicture, ConversionTable) {
    const WholeCase cases[] = {
        {"rgb", plugInModeRGBColor, false, {10, 20, 30}, true, 10, 20, 30, 255},
        {"rgba", plugInModeRGBColor, true, {10, 20, 30, 40}, true, 10, 20, 30, 40},
        {"grey", plugInModeGrayScale, false, {77}, true, 77, 77, 77, 255},
        {"grey+alpha", plugInModeGrayScale, true, {77, 5}, true, 77, 77, 77, 255},
        {"rgb48", plugInModeRGB48, false, {32768, 16384, 128}, true, 255, 128, 1, 255},
        {"rgb48+alpha", plugInModeRGB48, true, {0, 0, 0, 16384}, true, 0, 0, 0, 128},
        // CMYK samples are 255 for no ink: cyan ink only gives R 0.
        {"cmyk suite", plugInModeCMYKColor, false, {0, 255, 255, 255}, true, 0, 255, 255, 255},
        {"cmyk+alpha suite", plugInModeCMYKColor, true, {255, 255, 255, 255, 60}, true, 255, 255, 255, 60},
        // Without the suite: the library's ink model; the transparency is
        // still the fifth sample.
        {"cmyk fallback", plugInModeCMYKColor, false, {0, 255, 255, 255}, false, 85, 255, 255, 255},
        {"cmyk+alpha fallback", plugInModeCMYKColor, true, {255, 255, 255, 255, 60}, false, 255, 255, 255, 60},
        {"cmyk64 suite", plugInModeCMYK64, false, {32768, 32768, 0, 32768}, true, 255, 255, 0, 255},
        {"cmyk64+alpha suite", plugInModeCMYK64, true, {32768, 32768, 32768, 32768, 16384}, true, 255, 255, 255,
         128},
    };
    for (const WholeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A picture that exists is kept by GetWholeAllPicture, so without this call every later
        // case would check the pixels of the first.
        FreeWholeAllPicture();
        b.host.document = fh::MakeDocument(c.mode, 5, 3, c.alpha);
        BoundHost::Fill(b.host.document, c.samples);
        b.host.disabledSuites.clear();
        // Suites are named with their version. The choice is made before Bind, and the list is
        // cleared first so that one case's setting does not reach the next.
        if (!c.suite) b.host.disabledSuites.insert(std::string(kPSColorSpaceSuite) + "/1");
        b.Bind();
        ASSERT_EQ(GetWholeAllPicture(), 1);
        ASSERT_NE(_WholeAllByte, nullptr);
        EXPECT_EQ(_WholeAllWidth, 5);
        EXPECT_EQ(_WholeAllHeight, 3);
        // The picture has four bytes per pixel whatever the source mode: 5 * 4 = 20, without
        // padding.
        EXPECT_EQ(_WholeAllRowbytes, 20);
        EXPECT_EQ(_SOURCECMYKMODE, (c.mode == 4 || c.mode == 13) ? 1 : 0);
        // Row 2 and column 4 give offset 40 + 16 = 56, the last four of 60 bytes; a wrong row step
        // or a short last row would show here.
        const uint8_t* px = _WholeAllByte + 2 * 20 + 4 * 4;  // the last pixel
        EXPECT_EQ(px[0], c.r);
        EXPECT_EQ(px[1], c.g);
        EXPECT_EQ(px[2], c.b);
        EXPECT_EQ(px[3], c.a);
        EXPECT_EQ(b.host.outstandingSuites(), 0);
    }
}

TEST_F(WholePicture, BuiltOncePerDialog) {
    b.host.document = fh::MakeDocument(plugInModeRGBColor, 4, 4, false);
    b.Bind();
    ASSERT_EQ(GetWholeAllPicture(), 1);
    // The length of the host's log serves as the request count: it must stand still while the
    // picture exists and grow again once it has been freed.
    const size_t requests = b.host.log().size();
    EXPECT_EQ(GetWholeAllPicture(), 1);
    EXPECT_EQ(b.host.log().size(), requests);  // no second request
    FreeWholeAllPicture();
    EXPECT_EQ(GetWholeAllPicture(), 1);
    EXPECT_GT(b.host.log().size(), requests);
}

TEST_F(WholePicture, RefusedRequestReadsNoBuffer) {
    b.host.document = fh::MakeDocument(plugInModeRGBColor, 4, 4, false);
    b.host.options.extraRowBytes = 0;
    b.Bind();
    // A plane range the host refuses.
    b.host.record().planes = 9;
    EXPECT_EQ(GetWholeAllPicture(), 0);
    EXPECT_EQ(_WholeAllCreated, 0);
    // The caller learns of the failure from the return value 0, the host from userCanceledErr in
    // the result, and the user from exactly one alert.
    EXPECT_EQ(b.result, userCanceledErr);
    ASSERT_EQ(b.alerts.size(), 1u);
    EXPECT_EQ(b.alerts[0], "Photoshop cannot allocate so big memory\nTry to use smaller pictures");
}

}  // namespace
