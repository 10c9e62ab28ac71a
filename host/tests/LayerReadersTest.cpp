// The readers beside the live layer readers: the layer-list test, the
// read-pixels replacements over the record's input buffer, scaled reads
// through our host, and layers loaded by name.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/LayerReaders.h"
#include "host/Layers.h"
#include "host/Pixmap.h"
#include "host/tests/PreviewFixture.h"

namespace {

// Sample (x, y, c) of the fixtures' documents.
int32_t Pattern(int32_t x, int32_t y, int32_t c) { return 10 * y + x + 60 * c; }

// In a 6 by 4 document a plane's values run from 0 to 35 and planes lie 60 apart, so every sample
// is unique and the largest, 155, fits in 8 bits. A wrong row, column or plane therefore gives a
// wrong number.
void FillPattern(fh::Document& d) {
    for (int32_t y = 0; y < d.height; ++y)
        for (int32_t x = 0; x < d.width; ++x)
            for (int32_t c = 0; c < d.planes; ++c) BoundHost::Set(d, x, y, c, Pattern(x, y, c));
}

// Counts from the plane's first pixel inside any border, and takes one byte a sample, so it suits
// 8-bit pixmaps only.
int At(const APixmap& p, int k, int32_t x, int32_t y) { return p.Plane(k)[size_t(y) * p.RowBytes() + size_t(x)]; }

// The document carries the pattern and stands for the layer "Top". Each test calls Bind itself,
// after setting the host options it needs.
class LayerReaders : public ::testing::Test {
protected:
    void SetUp() override {
        b.host.document = fh::MakeDocument(plugInModeRGBColor, 6, 4, false);
        FillPattern(b.host.document);
        b.host.targetLayerName = "Top";
    }
    // The host delivers the input rectangle `in` and the output rectangle `out`.
    void Request(const Rect& in, const Rect& out) {
        FilterRecord& fr = b.host.record();
        fr.inRect = in;
        fr.outRect = out;
        fr.maskRect = Rect{0, 0, 0, 0};
        // The plane range is inclusive: 0 to 2 for three planes.
        fr.inLoPlane = fr.outLoPlane = 0;
        fr.inHiPlane = fr.outHiPlane = int16_t(fr.planes - 1);
        // The host fills the buffers from the rectangles and planes set above, so this call has to
        // come last.
        ASSERT_EQ(fr.advanceState(), noErr);
    }
    // Matches the start of a log line, so a caller can name a call and its layer and leave out the
    // remaining details.
    bool Logged(const std::string& prefix) const {
        for (const std::string& l : const_cast<fh::Host&>(b.host).log())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    BoundHost b;
};

// The list counts as present when version 2 lies within the range the host announces: 0..1 ends
// too early and 3..4 starts too late.
TEST_F(LayerReaders, LayerListNeedsVersionTwo) {
    struct Case {
        int32_t min, max;
        bool listed;
    } cases[] = {{0, 2, true}, {2, 2, true}, {2, 5, true}, {0, 1, false}, {3, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "versions " << c.min << ".." << c.max);
        b.host.options.documentMinVersion = c.min;
        b.host.options.documentMaxVersion = c.max;
        // Bound again for every case, so that the record reflects the new version range.
        b.Bind();
        EXPECT_EQ(mHasLayerList(&b.host.record()), c.listed);
    }
    // Without document information there is no range to test, and a null record gets the same
    // answer.
    b.host.options.documentInfo = false;
    b.Bind();
    EXPECT_FALSE(mHasLayerList(&b.host.record()));
    EXPECT_FALSE(mHasLayerList(nullptr));
}

TEST_F(LayerReaders, ReadPixelsStepsWithTheInputsRowBytes) {
    b.host.options.rowsInPlace = false;  // buffers of the rectangles' own widths
    b.Bind();
    // The input is wider than the output: their row bytes differ.
    Request(Rect{0, 0, 4, 6}, Rect{0, 0, 3, 4});
    // With equal row bytes the test could not tell which of the two the reader steps by.
    ASSERT_NE(b.host.record().inRowBytes, b.host.record().outRowBytes);
    APixmap pix(plugInModeRGBColor, VRect{0, 0, 4, 6}, 3, 8, 1);
    PixelMemoryDesc desc = *pix.MemoryDescription();
    // The description starts at plane 0, and the caller chooses the target plane by moving the
    // data pointer.
    desc.data = static_cast<uint8_t*>(desc.data) + pix.ChannelSize() * 2;  // plane 2
    const VRect write{0, 0, 4, 6};
    VRect wrote{};
    // The write rectangle asks for 4 rows of 6, but the output rectangle has 3 rows of 4. The
    // smaller size is copied and reported in wrote.
    ASSERT_EQ(readPixelsProcMy(2, nullptr, &write, &desc, &wrote), noErr);
    // As many rows and columns as the output rectangle has.
    EXPECT_EQ(wrote.bottom, 3);
    EXPECT_EQ(wrote.right, 4);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(At(pix, 2, x, y), Pattern(x, y, 2)) << x << "," << y;
    // Column 4 and row 3 lie just past the copied part and must keep their zeros.
    EXPECT_EQ(At(pix, 2, 4, 0), 0);
    EXPECT_EQ(At(pix, 2, 0, 3), 0);

    EXPECT_EQ(readPixelsProcMy(3, nullptr, &write, &desc, &wrote), filterBadParameters);  // no such plane
    PixelMemoryDesc deep = desc;
    // The input has 8-bit samples, so a 16-bit target is refused and not converted.
    deep.depth = 16;
    EXPECT_EQ(readPixelsProcMy(0, nullptr, &write, &deep, &wrote), filterBadParameters);
    b.host.record().inData = nullptr;
    EXPECT_EQ(readPixelsProcMy(0, nullptr, &write, &desc, &wrote), filterBadParameters);
}

TEST_F(LayerReaders, ReadLayerMyReportsTheFirstFailure) {
    b.Bind();
    Request(Rect{0, 0, 4, 6}, Rect{0, 0, 4, 6});
    APixmap pix(plugInModeRGBColor, VRect{0, 0, 4, 6}, 3, 8, 2);
    ASSERT_TRUE(ReadLayerMy(&pix));
    EXPECT_EQ(b.result, 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(At(pix, k, 5, 3), Pattern(5, 3, k));
    // The first padded byte belongs to the border of 2, which the read leaves clear.
    EXPECT_EQ(pix.PaddedData()[0], 0);

    // A fourth plane the input does not have: the failure stays reported.
    APixmap four(plugInModeRGBColor, VRect{0, 0, 4, 6}, 4, 8);
    // Planes 0 to 2 can be read, and plane 3 fails with the error of readPixelsProcMy.
    EXPECT_FALSE(ReadLayerMy(&four));
    EXPECT_EQ(b.result, filterBadParameters);
    // With an error standing nothing is read.
    APixmap again(plugInModeRGBColor, VRect{0, 0, 4, 6}, 3, 8);
    // The result still holds the last error. A read would have put 35 at this pixel of plane 0.
    EXPECT_FALSE(ReadLayerMy(&again));
    EXPECT_EQ(At(again, 0, 5, 3), 0);
}

TEST_F(LayerReaders, ScaledReadsFromTheInputBuffer) {
    b.host.options.rowsInPlace = false;  // buffers of the rectangles' own widths
    b.Bind();
    Request(Rect{0, 0, 4, 6}, Rect{0, 0, 1, 2});  // the output's rows are shorter than the input's
    ASSERT_NE(b.host.record().inRowBytes, b.host.record().outRowBytes);
    // A destination pixel is mapped back to the source by the ratio of the rectangles, rounded
    // down: doubled, (5, 3) shows (2, 1). With the source at column 2, row 1 and equal sizes, (3,
    // 1) shows (5, 2).
    struct Case {
        const char* name;
        VRect source, destination;
        int32_t x, y;    // a destination pixel (from the destination's origin)
        int32_t sx, sy;  // the document pixel it shows; -1: not written
    } cases[] = {
        {"halved", {0, 0, 4, 6}, {0, 0, 2, 3}, 2, 1, 4, 2},
        {"doubled", {0, 0, 2, 3}, {0, 0, 4, 6}, 5, 3, 2, 1},
        {"a source away from the origin", {1, 2, 3, 6}, {0, 0, 2, 4}, 3, 1, 5, 2},
        {"placed inside the padded plane", {0, 0, 4, 6}, {1, 1, 5, 7}, 5, 3, 5, 3},
        {"beyond the delivered input", {2, 3, 6, 9}, {0, 0, 4, 6}, 4, 1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An error left standing from one case would stop the reads of the next.
        b.result = 0;
        APixmap pix(plugInModeRGBColor, VRect{0, 0, 6, 8}, 3, 8);
        // The channel list may be null because the samples come from the record's input buffer. A
        // source partly beyond that buffer still counts as success; its pixels are just not
        // written.
        ASSERT_TRUE(ReadScaledLayerMy(nullptr, &pix, PSScaling{c.source, c.destination}));
        const int32_t px = c.destination.left + c.x, py = c.destination.top + c.y;
        for (int k = 0; k < 3; ++k) {
            // Indexed from the padded corner, because the destination rectangle counts from there
            // and not from the first pixel inside the border.
            const int got = pix.PaddedData()[pix.ChannelSize() * size_t(k) + size_t(py) * pix.RowBytes() + size_t(px)];
            EXPECT_EQ(got, c.sx < 0 ? 0 : Pattern(c.sx, c.sy, k)) << "plane " << k;
        }
    }
    APixmap small(plugInModeRGBColor, VRect{0, 0, 2, 2}, 3, 8);
    // Three destination columns do not fit in a plane two wide, so the call is refused.
    EXPECT_FALSE(ReadScaledLayerMy(nullptr, &small, PSScaling{{0, 0, 4, 6}, {0, 0, 2, 3}}));  // outside the pixmap
}

// Both routes, the channel ports and the read-pixels callback, must give the same pixels. The
// scaling is left to the host, as the rectangles in its log show.
TEST_F(LayerReaders, ScaledLayerReadsThroughTheHost) {
    b.host.layers.push_back(BoundHost::MakeLayer("Under", plugInModeRGBColor, 6, 4, false, {0, 0, 0}));
    FillPattern(b.host.layers.back().pixels);
    struct Case {
        const char* name;
        bool ports;
        const char* logged;
    } cases[] = {{"channel ports", true, "readPortScaled Under/0"}, {"read-pixels", false, "readPixels Under/0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.host.disabledSuites.clear();
        // Taking this suite away forces the read-pixels route.
        if (!c.ports) b.host.disabledSuites.insert(std::string(kPSChannelPortsSuite) + "/2");
        b.Bind();
        const ReadChannelDesc* list = b.host.record().documentInfo->layersDescriptor->compositeChannelsList;
        APixmap pix(plugInModeRGBColor, VRect{0, 0, 4, 6}, 3, 8, 1);
        // The whole layer halved into the top-left of the padded planes.
        ASSERT_TRUE(ReadScaledLayer(list, &pix, PSScaling{{0, 0, 4, 6}, {0, 0, 2, 3}}));
        EXPECT_EQ(b.result, 0);
        EXPECT_TRUE(Logged(std::string(c.logged) + " rect=0,0,2,3 from=0,0,4,6 to=0,0,2,3"));
        // Destination pixel (x, y) shows document pixel (2x, 2y): (2, 1) in plane 1 shows (4, 2),
        // which is 20 + 4 + 60 = 84.
        for (int k = 0; k < 3; ++k)
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < 3; ++x)
                    EXPECT_EQ(pix.PaddedData()[pix.ChannelSize() * size_t(k) + size_t(y) * pix.RowBytes() + size_t(x)],
                              Pattern(2 * x, 2 * y, k));
        EXPECT_EQ(b.host.outstandingSuites(), 0);
    }
    // The ports suite is still disabled from the last case, so this failure comes through the
    // read-pixels route. Plane 0 succeeds before plane 1 fails.
    b.host.onReadChannel = [](const std::string&, int32_t c) { return c == 1 ? SPErr(memFullErr) : kSPNoError; };
    b.Bind();
    APixmap pix(plugInModeRGBColor, VRect{0, 0, 4, 6}, 3, 8);
    const ReadChannelDesc* list = b.host.record().documentInfo->layersDescriptor->compositeChannelsList;
    EXPECT_FALSE(ReadScaledLayer(list, &pix, PSScaling{{0, 0, 4, 6}, {0, 0, 2, 3}}));
    EXPECT_EQ(b.result, memFullErr);
    b.result = 0;
    // A destination that does not fit is turned down without an error in the result, unlike a
    // failed read.
    EXPECT_FALSE(ReadScaledLayer(list, &pix, PSScaling{{0, 0, 4, 6}, {0, 0, 9, 9}}));  // beyond the planes
    EXPECT_EQ(b.result, 0);
}

// A loaded layer has a transparency plane after its colours whether or not the layer has one
// itself: "Under" has none and reads as 255, opaque.
TEST_F(LayerReaders, LoadLayerByName) {
    b.host.layers.push_back(BoundHost::MakeLayer("Under", plugInModeRGBColor, 6, 4, false, {10, 20, 30}));
    b.host.layers.push_back(BoundHost::MakeLayer("Glass", plugInModeRGBColor, 6, 4, true, {1, 2, 3, 77}));
    // "Top" is the document itself under the target layer's name, so its samples are the ones
    // filled in here.
    b.host.document = fh::MakeDocument(plugInModeRGBColor, 6, 4, true);
    BoundHost::Fill(b.host.document, {5, 6, 7, 200});
    b.Bind();
    struct Case {
        const char* name;
        int first;  // plane 0's sample
        int alpha;
    } cases[] = {{"Under", 10, 255}, {"Glass", 1, 77}, {"Top", 5, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The caller owns the pixmap.
        std::unique_ptr<APixmap> pix(LoadLayer(c.name));
        ASSERT_NE(pix, nullptr);
        EXPECT_EQ(pix->Channels(), 4);
        EXPECT_EQ(pix->Width(), 6);
        EXPECT_EQ(At(*pix, 0, 5, 3), c.first);
        EXPECT_EQ(At(*pix, 3, 5, 3), c.alpha);
    }
    EXPECT_EQ(LoadLayer("Nowhere"), nullptr);
    EXPECT_EQ(LoadLayer("under"), nullptr);  // names compare exactly
    EXPECT_EQ(LoadLayer(nullptr), nullptr);

    // A layer that cannot be read is no layer.
    b.host.unreadableChannels.insert("Glass/2");
    b.Bind();
    EXPECT_EQ(LoadLayer("Glass"), nullptr);
    b.host.unreadableChannels.clear();
    // A negative index marks a channel outside the colours, here the transparency, so the colour
    // planes still read well.
    b.host.onReadChannel = [](const std::string& layer, int32_t c) {
        return layer == "Glass" && c < 0 ? SPErr(memFullErr) : kSPNoError;
    };
    b.Bind();
    EXPECT_EQ(LoadLayer("Glass"), nullptr);  // its transparency fails
    b.host.onReadChannel = nullptr;
    // "Under" is still in the host, so the null result comes from the missing list alone.
    b.host.options.documentMaxVersion = 1;  // no layer list
    b.Bind();
    EXPECT_EQ(LoadLayer("Under"), nullptr);
    b.host.options.documentInfo = false;
    b.Bind();
    EXPECT_EQ(LoadLayer("Under"), nullptr);
}

// The plane count follows the mode, and 16-bit samples arrive unscaled.
TEST_F(LayerReaders, LoadLayerOfCMYKAndDeepDocuments) {
    b.host.document = fh::MakeDocument(plugInModeCMYKColor, 6, 4, false);
    b.host.layers.push_back(BoundHost::MakeLayer("Ink", plugInModeCMYKColor, 6, 4, false, {1, 2, 3, 4}));
    b.Bind();
    std::unique_ptr<APixmap> ink(LoadLayer("Ink"));
    ASSERT_NE(ink, nullptr);
    EXPECT_EQ(ink->Channels(), 5);  // four inks and the transparency
    EXPECT_EQ(At(*ink, 3, 0, 0), 4);
    EXPECT_EQ(At(*ink, 4, 0, 0), 255);

    b.host.document = fh::MakeDocument(plugInModeRGB48, 6, 4, true);
    b.host.layers.clear();
    // In 16-bit modes the samples run from 0 to 32768, so this is full red with half transparency.
    b.host.layers.push_back(BoundHost::MakeLayer("Deep", plugInModeRGB48, 6, 4, true, {32768, 100, 0, 16384}));
    b.Bind();
    std::unique_ptr<APixmap> deep(LoadLayer("Deep"));
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->SampleDepth(), 16u);
    // Plane gives bytes, so two of them are copied out to form the first sample of plane k.
    auto sample16 = [&](int k) {
        uint16_t v;
        std::memcpy(&v, deep->Plane(k), 2);
        return int(v);
    };
    EXPECT_EQ(sample16(0), 32768);
    EXPECT_EQ(sample16(3), 16384);
}

}  // namespace
