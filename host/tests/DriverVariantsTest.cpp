// The driver's variants: the pass on the calling thread over our host's RGB
// and CMYK documents, the reduced whole picture and the scale levels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/RunFrame.h"
#include "host/Driver.h"
#include "host/DriverVariants.h"
#include "host/EntryVariants.h"
#include "host/Proxy.h"
#include "host/tests/PreviewFixture.h"

namespace {

// The passes are compared with each other: Open builds a document and has the host supply its
// buffers, DoFilter gives the reference result, and DoFilterSynch runs over the same record.
// Output copies the bytes out in between, because both passes write to the same outData.
// Parameters, dialog flag, stop flag and work buffers are globals, so SetUp and TearDown put them
// in a known state around each test.
class Synch : public ::testing::Test {
protected:
    void SetUp() override {
        params = ParamsRecord{};
        gParams = &params;
        ResetParametersInner();
        savedDialog = DialogActive;
        DialogActive = 0;
    }
    void TearDown() override {
        // params dies with the fixture, so the global must not go on pointing at it.
        gParams = nullptr;
        DialogActive = savedDialog;
        _NeedBreak = 0;
        EngineDelete();
        FreeWholeAllPicture();
    }
    // A document of the mode with varied samples, bound, with the whole
    // filter rectangle requested.
    void Open(int16_t mode, int32_t w = 24, int32_t h = 16, bool alpha = false) {
        b.host.document = fh::MakeDocument(mode, w, h, alpha);
        fh::Document& d = b.host.document;
        // The i / 7 term keeps the pattern from repeating every 256 samples; sample 7, for
        // example, is (371 + 1) % 256 = 116.
        for (size_t i = 0; i < d.pixels.size(); ++i) d.pixels[i] = uint8_t((i * 53 + i / 7) % 256);
        b.Bind();
        FilterRecord& fr = b.host.record();
        // The request has to be complete before advanceState, which acts on it. Planes are
        // inclusive: five planes, four inks and transparency, are asked for as 0 to 4.
        fr.inRect = fr.outRect = fr.filterRect;
        fr.inLoPlane = fr.outLoPlane = 0;
        fr.inHiPlane = fr.outHiPlane = int16_t(fr.planes - 1);
        ASSERT_EQ(fr.advanceState(), noErr);
    }
    std::vector<uint8_t> Output() const {
        const FilterRecord& fr = const_cast<fh::Host&>(b.host).record();
        const auto* p = static_cast<const uint8_t*>(fr.outData);
        // The copy takes whole rows of outRowBytes, padding included, so pixel offsets must use
        // that stride.
        return std::vector<uint8_t>(p, p + size_t(fr.outRowBytes) * size_t(fr.outRect.bottom - fr.outRect.top));
    }
    ParamsRecord params{};
    int32_t savedDialog = 0;
    BoundHost b;
};

TEST_F(Synch, RGBPassIsTheDirectPass) {
    Open(plugInModeRGBColor);
    DoFilter();
    ASSERT_EQ(b.result, 0);
    const std::vector<uint8_t> direct = Output();
    // Cleared so that the later match cannot come from what the direct pass left there.
    std::memset(b.host.record().outData, 0, direct.size());
    // The whole picture of a dialog that was open is forgotten.
    _WholeAllByte = static_cast<uint8_t*>(std::malloc(16));
    _WholeAllCreated = 1;
    // A non-zero start value shows that the pass itself reports success.
    b.result = 1;
    DoFilterSynch();
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(Output(), direct);
    EXPECT_EQ(_WholeAllCreated, 0);
    EXPECT_EQ(_WholeAllByte, nullptr);
    EXPECT_EQ(_byte, nullptr);
    EXPECT_EQ(_byteW, nullptr);
}

TEST_F(Synch, CMYKResultGoesBackToInksThroughTheHost) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with transparency" : "inks only");
        Open(plugInModeCMYKColor, 24, 16, alpha);
        DoFilter();
        ASSERT_EQ(b.result, 0);
        const std::vector<uint8_t> direct = Output();
        DoFilterSynch();
        ASSERT_EQ(b.result, 0);
        const std::vector<uint8_t> synch = Output();
        const FilterRecord& fr = b.host.record();
        // Bytes per pixel in the interleaved rows: four inks, plus one for transparency.
        const size_t step = alpha ? 5 : 4;
        // Each result pixel: R, G, B darkened by the black ink, then to inks;
        // the transparency as the engine left it.
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 24; ++x) {
                const uint8_t* d = direct.data() + size_t(y) * size_t(fr.outRowBytes) + size_t(x) * step;
                // The product is formed in int and the division truncates: 200 with black 128
                // gives 25600 / 255 = 100. Black 255 leaves the colour as it is, and black 0 makes
                // it 0.
                const uint8_t rgb[3] = {uint8_t(d[0] * d[3] / 255), uint8_t(d[1] * d[3] / 255),
                                        uint8_t(d[2] * d[3] / 255)};
                uint8_t cmyk[4];
                fh::RgbToCmyk8(rgb, cmyk);
                const uint8_t* s = synch.data() + size_t(y) * size_t(fr.outRowBytes) + size_t(x) * step;
                ASSERT_EQ(std::memcmp(s, cmyk, 4), 0) << x << "," << y;
                if (alpha) {
                    ASSERT_EQ(s[4], d[4]) << x << "," << y;
                }
            }
        bool converted = false;
        // The log proves that the host did the conversion; n=24 is the width of the document, so
        // one row's worth of pixels.
        for (const std::string& l : b.host.log()) converted |= l.rfind("Convert8 0->2 n=24", 0) == 0;
        EXPECT_TRUE(converted);
        // Every suite acquired for the conversion must have been released by the end of the pass.
        EXPECT_EQ(b.host.outstandingSuites(), 0);
    }
}

TEST_F(Synch, RefusedModesAndStoppedPasses) {
    // Greyscale is not for this pass: the input is copied, and that is success.
    Open(plugInModeGrayScale);
    DoFilterSynch();
    EXPECT_EQ(b.result, 0);
    ASSERT_EQ(b.alerts.size(), 1u);
    EXPECT_EQ(b.alerts[0], "Wrong Image mode!\r\n Image should be RGB or CMYK");
    const FilterRecord& fr = b.host.record();
    EXPECT_EQ(std::memcmp(fr.outData, fr.inData, size_t(fr.inRowBytes) * 16), 0);

    // With the dialog open and a CMYK frame before it, the one-plane pixels
    // are not read as four inks: copied.
    std::memset(b.host.record().outData, 0, size_t(fr.outRowBytes) * 16);
    // Stands for what an earlier CMYK frame would have left in the global; the current document is
    // still greyscale.
    _SOURCECMYKMODE = 1;
    DialogActive = 1;
    DoFilterSynch();
    DialogActive = 0;
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(std::memcmp(fr.outData, fr.inData, size_t(fr.inRowBytes) * 16), 0);

    // The host's abort ends the pass, and a stopped pass is no result.
    Open(plugInModeRGBColor, 64, 48);
    // The host answers yes from its first poll on.
    b.host.onAbort = [] { return true; };
    DoFilterSynch();
    EXPECT_EQ(b.result, userCanceledErr);
}

TEST(WholePicture4, SampledToAtMost512) {
    FreeWholeAllPicture();
    _WholeAllWidth = 600;
    _WholeAllHeight = 300;
    _WholeAllRowbytes = 600 * 4;
    _WholeAllByte = static_cast<uint8_t*>(std::malloc(600 * 300 * 4));
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 600; ++x) {
            uint8_t* p = _WholeAllByte + size_t(y) * 2400 + size_t(x) * 4;
            // Each pixel stores its own coordinates, low byte first, so a sampled pixel tells
            // where it came from: x = 598 is stored as 86, 2.
            p[0] = uint8_t(x), p[1] = uint8_t(x >> 8), p[2] = uint8_t(y), p[3] = uint8_t(y >> 8);
        }
    // Size and pixels are already in place here; the created flag alone decides.
    EXPECT_FALSE(GetWholePicture4());  // not built yet
    _WholeAllCreated = 1;
    ASSERT_TRUE(GetWholePicture4());
    // Each side is limited on its own: 600 columns shrink to 512, while 300 rows fit and stay, so
    // the proportions change.
    EXPECT_EQ(_WholeWidth, 512);
    EXPECT_EQ(_WholeHeight, 300);
    auto column = [](int32_t x, int32_t y) {
        // The reduced picture has no row padding: a row is exactly 512 pixels of 4 bytes.
        const uint8_t* p = _WholeSource + (size_t(y) * 512 + size_t(x)) * 4;
        return int(p[0]) | int(p[1]) << 8;
    };
    auto row = [](int32_t x, int32_t y) {
        const uint8_t* p = _WholeSource + (size_t(y) * 512 + size_t(x)) * 4;
        return int(p[2]) | int(p[3]) << 8;
    };
    EXPECT_EQ(column(0, 0), 0);
    EXPECT_EQ(column(511, 0), 598);  // trunc(511 * 600 / 512)
    // 256 * 600 / 512 is exactly 300, so no truncation is involved here.
    EXPECT_EQ(column(256, 7), 300);
    EXPECT_EQ(row(100, 299), 299);
    FreeWholeAllPicture();
    // The reduced picture is a separate allocation from the full one released above, and the
    // pointer is cleared so nothing later uses freed memory.
    std::free(_WholeSource);
    _WholeSource = nullptr;
}

TEST(ScaleLevels, FollowTheDocumentsSize) {
    // The level depends on height plus width, and the cases sit on both sides of each step: 3199
    // gives 4 and 3200 gives 3, 7999 gives 3 and 8000 gives 2, 19999 gives 2 and 20000 gives 1. An
    // empty rectangle gets the full 4.
    struct Case {
        int16_t height, width;
        int32_t levels;
    } cases[] = {{1599, 1600, 4}, {1600, 1600, 3}, {3999, 4000, 3}, {4000, 4000, 2},
                 {9999, 10000, 2}, {10000, 10000, 1}, {0, 0, 4}};
    FilterRecord fr{};
    FilterRecord* saved = gFilterRecord;
    gFilterRecord = &fr;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " + " << c.width);
        fr.filterRect = Rect{0, 0, c.height, c.width};
        EXPECT_EQ(DetectScaleLevels(), c.levels);
        // The result is also kept in the global, which must agree with the return value.
        EXPECT_EQ(ScaleLevels, c.levels);
    }
    // fr is local to this test, so the global record is put back before it goes out of scope.
    gFilterRecord = saved;
}

}  // namespace
