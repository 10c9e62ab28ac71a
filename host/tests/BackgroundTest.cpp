// The background composed of the layers under the target, and its crop to
// the preview region over the checkerboard.
#include <gtest/gtest.h>

#include <array>

#include "host/Background.h"
#include "host/Driver.h"
#include "host/Pixmap.h"
#include "host/tests/PreviewFixture.h"

namespace {

fh::Layer MakeLayer(const std::string& name, bool alpha, std::vector<int32_t> samples, bool visible = true,
                    int32_t opacity = 100, int16_t mode = plugInModeRGBColor) {
    return BoundHost::MakeLayer(name, mode, 30, 20, alpha, std::move(samples), visible, opacity);
}

class Background : public ::testing::Test {
protected:
    void SetUp() override {
        b.host.document = fh::MakeDocument(plugInModeRGBColor, 30, 20, true);
        BoundHost::Fill(b.host.document, {90, 91, 92, 0});
        b.host.targetLayerName = "Target";
        Starti = Startj = 0;
        ScaleF = 1.0f;
    }
    void TearDown() override {
        FreeBackground();
        Starti = Startj = 0;
        ScaleF = 1.0f;
    }
    // Crops the whole filter rectangle and returns pixel (x, y).
    std::array<int, 3> Cropped(int x, int y) {
        _width = 30;
        _height = 20;
        CropBackground();
        EXPECT_NE(_byteBackground, nullptr);
        if (!_byteBackground) return {-1, -1, -1};
        const uint8_t* p = _byteBackground + size_t(y) * size_t(_rowbytesBackground) + 3 * size_t(x);
        return {p[0], p[1], p[2]};
    }
    BoundHost b;
};

TEST_F(Background, SoleLayerShowsTheCheckerboard) {
    b.Bind();
    ASSERT_TRUE(InitializeUnderlied());
    ASSERT_NE(_Background, nullptr);
    EXPECT_EQ(_Background->Channels(), 4);
    EXPECT_EQ(_Background->Plane(3)[0], 0);  // fully transparent
    ASSERT_NE(_PreviewPixmap, nullptr);
    EXPECT_EQ(_PreviewPixmap->Plane(0)[0], 90);
    EXPECT_EQ(_PreviewPixmap->Plane(2)[0], 92);
    EXPECT_EQ(_PreviewPixmap->Plane(3)[0], 0);  // the target's own transparency
    EXPECT_EQ(Cropped(0, 0), (std::array<int, 3>{204, 204, 204}));
    EXPECT_EQ(Cropped(7, 0), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(Cropped(7, 7), (std::array<int, 3>{204, 204, 204}));
    EXPECT_EQ(_rowbytesBackground, 90);
}

TEST_F(Background, HiddenLayerContributesNothing) {
    b.host.layers.push_back(MakeLayer("Hidden", false, {200, 100, 50}, false));
    b.Bind();
    ASSERT_TRUE(InitializeUnderlied());
    EXPECT_EQ(Cropped(0, 0), (std::array<int, 3>{204, 204, 204}));
}

TEST_F(Background, OpaqueAndHalfLayers) {
    b.host.layers.push_back(MakeLayer("Paper", false, {200, 100, 50}));
    b.host.layers.push_back(MakeLayer("Half", false, {0, 0, 250}, true, 50));
    b.Bind();
    ASSERT_TRUE(InitializeUnderlied());
    ASSERT_NE(_Background, nullptr);
    EXPECT_EQ(_Background->Plane(3)[0], 255);  // the opaque layer made it opaque
    // 50 %: the host's transparency is 128; D + (S - D) * 128 / 255.
    const int r = 200 + (0 - 200) * 128 / 255, g = 100 + (0 - 100) * 128 / 255, bl = 50 + (250 - 50) * 128 / 255;
    EXPECT_EQ(Cropped(3, 3), (std::array<int, 3>{r, g, bl}));
}

TEST_F(Background, CropFollowsScaleAndOrigin) {
    fh::Layer l = MakeLayer("Ramp", false, {0, 0, 0});
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) BoundHost::Set(l.pixels, x, y, 0, x * 8);
    b.host.layers.push_back(l);
    b.Bind();
    ASSERT_TRUE(InitializeUnderlied());
    ScaleF = 2.0f;
    Starti = 10;
    _width = 6;
    _height = 4;
    CropBackground();
    ASSERT_NE(_byteBackground, nullptr);
    EXPECT_EQ(_byteBackground[0], 20 * 8);  // preview column 0 samples column 20
    EXPECT_EQ(_byteBackground[3], 22 * 8);
    EXPECT_EQ(_byteBackground[3 * 4], 28 * 8);
    EXPECT_EQ(_byteBackground[3 * 5], 29 * 8);  // clamped to the last column
}

TEST_F(Background, FailedLayerReadGivesNoBackground) {
    b.host.layers.push_back(MakeLayer("Broken", false, {200, 100, 50}));
    b.host.layers.push_back(MakeLayer("Fine", true, {1, 2, 3, 255}));
    b.host.onReadChannel = [](const std::string& layer, int32_t) {
        return layer == "Broken" ? SPErr(memFullErr) : kSPNoError;
    };
    b.Bind();
    EXPECT_FALSE(InitializeUnderlied());
    EXPECT_EQ(_Background, nullptr);
    _width = 4;
    _height = 4;
    CropBackground();
    EXPECT_EQ(_byteBackground, nullptr);
}

TEST_F(Background, NoDocumentDescriptionGivesBlack) {
    b.host.options.documentInfo = false;
    b.Bind();
    ASSERT_TRUE(InitializeUnderlied());
    ASSERT_NE(_Background, nullptr);
    EXPECT_EQ(_Background->Plane(0)[0], 0);
    EXPECT_EQ(Cropped(8, 0), (std::array<int, 3>{255, 255, 255}));  // transparent black: the board
}

TEST_F(Background, SixteenBitAndCMYKLayers) {
    b.host.document = fh::MakeDocument(plugInModeRGB48, 30, 20, true);
    b.host.layers.push_back(MakeLayer("Deep", false, {32768, 16384, 0}, true, 100, plugInModeRGB48));
    b.Bind();
    ASSERT_TRUE(InitializeUnderlied());
    EXPECT_EQ(Cropped(1, 1), (std::array<int, 3>{255, 128, 0}));
    FreeBackground();

    // CMYK: the inks become RGB, the transparency is the fifth plane.
    b.host.document = fh::MakeDocument(plugInModeCMYKColor, 30, 20, true);
    b.host.layers.clear();
    b.host.layers.push_back(MakeLayer("Ink", false, {0, 255, 255, 255}, true, 100, plugInModeCMYKColor));
    b.Bind();
    ASSERT_TRUE(InitializeUnderlied());
    ASSERT_EQ(_Background->Channels(), 5);
    EXPECT_EQ(_Background->Plane(4)[0], 255);
    EXPECT_EQ(Cropped(1, 1), (std::array<int, 3>{0, 255, 255}));
}

}  // namespace
