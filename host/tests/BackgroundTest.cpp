// The background composed of the layers under the target, and its crop to
// the preview region over the checkerboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "host/Background.h"
#include "host/Driver.h"
#include "host/Pixmap.h"
#include "host/PreviewPixels.h"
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

TEST_F(Background, HostWithoutColourServicesGivesBlack) {
    // The black fill needs no conversion from the host: the sole target
    // layer leaves a transparent black background, the board shows.
    struct Kind {
        const char* name;
        int16_t mode;
        int channels;
    } kinds[] = {{"RGB", plugInModeRGBColor, 4}, {"grey", plugInModeGrayScale, 2}, {"CMYK", plugInModeCMYKColor, 5}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        b.host.document = fh::MakeDocument(k.mode, 30, 20, true);
        b.host.options.colorServices = false;
        b.Bind();
        ASSERT_EQ(b.host.record().colorServices, nullptr);
        ASSERT_TRUE(InitializeUnderlied());
        ASSERT_NE(_Background, nullptr);
        ASSERT_EQ(_Background->Channels(), k.channels);
        for (int c = 0; c < k.channels; ++c) EXPECT_EQ(_Background->Plane(c)[0], 0) << c;
        EXPECT_EQ(Cropped(0, 0), (std::array<int, 3>{204, 204, 204}));
        EXPECT_EQ(Cropped(7, 0), (std::array<int, 3>{255, 255, 255}));
        FreeBackground();
    }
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

TEST_F(Background, LayerWithoutPixelsAddsNothing) {
    // The background with a half-covering layer alone...
    b.host.layers.push_back(MakeLayer("Half", false, {200, 100, 50}, true, 50));
    b.Bind();
    ASSERT_TRUE(InitializeUnderlied());
    const std::array<int, 3> alone = Cropped(3, 3);
    FreeBackground();
    // ...stays as it is under a visible layer the host gives no pixels for,
    // whose transparency would blend the half layer's pixels in once more.
    b.host.layers.push_back(MakeLayer("Hollow", true, {0, 0, 0, 255}));
    b.Bind();
    ReadLayerDesc* hollow = b.host.record().documentInfo->layersDescriptor->next;
    ASSERT_STREQ(hollow->name, "Hollow");
    hollow->compositeChannelsList = nullptr;
    ASSERT_TRUE(InitializeUnderlied());
    EXPECT_EQ(Cropped(3, 3), alone);
}

TEST_F(Background, TargetPixelsAtThePreviewRegion) {
    fh::Document& target = b.host.document;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) BoundHost::Set(target, x, y, 0, x * 8);
    b.Bind();
    ASSERT_TRUE(InitializeUnderlied());
    ScaleF = 2.0f;
    Starti = 10;
    _width = 6;
    _height = 3;
    // Into the frame's buffer, with row bytes of its own.
    std::vector<uint8_t> frame(3 * 32, 0xEE);
    _byte1 = frame.data();
    _rowbytes1 = 32;
    _rowbytes = 24;  // the output's: not this buffer's
    _planes = 4;
    ASSERT_EQ(PreviewPixToByte(false), _PreviewPixmap->Data());
    EXPECT_EQ(frame[0], 20 * 8);            // preview column 0 shows column 20
    EXPECT_EQ(frame[4 * 5], 29 * 8);        // clamped to the last column
    EXPECT_EQ(frame[32 + 1], 91);
    EXPECT_EQ(frame[3], 0);                 // the document's own transparency
    EXPECT_EQ(frame[4 * 6], 0xEE);          // nothing past the region's width

    // A three-plane pixel gets no fourth sample.
    _planes = 3;
    std::fill(frame.begin(), frame.end(), 0xEE);
    ASSERT_NE(PreviewPixToByte(false), nullptr);
    EXPECT_EQ(frame[3], 22 * 8);
    EXPECT_EQ(frame[3 * 6], 0xEE);

    // Planar, a plane after the other.
    uint8_t* planes = static_cast<uint8_t*>(std::malloc(4));
    CropLayerSplit(_PreviewPixmap, planes);
    ASSERT_NE(planes, nullptr);
    EXPECT_EQ(planes[0], 20 * 8);
    EXPECT_EQ(planes[6 * 3 + 5], 91);        // plane 1, row 0, column 5
    EXPECT_EQ(planes[2 * 6 * 3 + 6 + 1], 92);  // plane 2, row 1, column 1
    CropLayerSplit(nullptr, planes);
    EXPECT_EQ(planes, nullptr);
    _byte1 = nullptr;
}

TEST_F(Background, TargetPixelsIntoTheHostsOutput) {
    b.host.document = fh::MakeDocument(plugInModeRGBColor, 30, 20, false);
    BoundHost::Fill(b.host.document, {90, 91, 92});
    b.Bind();
    ASSERT_TRUE(InitializeUnderlied());
    FilterRecord& fr = b.host.record();
    fr.inRect = fr.outRect = Rect{0, 0, 2, 4};
    fr.inLoPlane = fr.outLoPlane = 0;
    fr.inHiPlane = fr.outHiPlane = 2;
    ASSERT_EQ(fr.advanceState(), noErr);
    _width = 30;  // more than the output rectangle holds
    _height = 20;
    ASSERT_NE(PreviewPixToByte(true), nullptr);
    const auto* out = static_cast<const uint8_t*>(fr.outData);
    EXPECT_EQ(out[0], 90);
    EXPECT_EQ(out[fr.outRowBytes + 3 * 3 + 2], 92);
    fr.outData = nullptr;
    EXPECT_EQ(PreviewPixToByte(true), nullptr);
    FreeBackground();
    EXPECT_EQ(PreviewPixToByte(true), nullptr);  // no target pixels
}

}  // namespace
