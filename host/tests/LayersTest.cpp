// Reading layers, the layer queries and the colour conversions through our
// host's document of several layers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host/Layers.h"
#include "host/Pixmap.h"
#include "host/tests/PreviewFixture.h"

namespace {

// The key under which the host's reply carries a layer's visibility.
constexpr uint32_t kVsbl = FourCC("Vsbl");

// Fixes the size at the document's 6 by 4; the samples, one for each channel, fill the whole
// layer.
fh::Layer MakeLayer(const std::string& name, int16_t mode, bool alpha, std::vector<int32_t> samples,
                    bool visible = true) {
    return BoundHost::MakeLayer(name, mode, 6, 4, alpha, std::move(samples), visible);
}

// The document stands for the layer "Top" with samples 1 to 4, unlike those of the added layers,
// so reading the wrong one shows. Tests add their layers first and then call Bind.
class Layers : public ::testing::Test {
protected:
    void SetUp() override {
        b.host.document = fh::MakeDocument(plugInModeRGBColor, 6, 4, true);
        BoundHost::Fill(b.host.document, {1, 2, 3, 4});
        b.host.targetLayerName = "Top";
    }
    BoundHost b;
};

// Checks the first and last pixel of each plane: plane k holds 10 * (k + 1), so swapped channels
// would show as well.
TEST_F(Layers, ReadLayerFillsOnePlaneAChannel) {
    b.host.layers.push_back(MakeLayer("Under", plugInModeRGBColor, false, {10, 20, 30}));
    b.Bind();
    const ReadLayerDesc* under = b.host.record().documentInfo->layersDescriptor;
    ASSERT_NE(under, nullptr);
    APixmap pix(plugInModeRGBColor, VRect{0, 0, 4, 6}, 3, 8, 1);
    ASSERT_TRUE(ReadLayer(under->compositeChannelsList, &pix));
    EXPECT_EQ(b.result, 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(pix.Plane(k)[0], 10 * (k + 1));
        EXPECT_EQ(pix.Plane(k)[3 * pix.RowBytes() + 5], 10 * (k + 1));
    }
    EXPECT_EQ(pix.PaddedData()[0], 0);  // the border stays clear
    EXPECT_EQ(b.host.outstandingSuites(), 0);
}

TEST_F(Layers, ReadLayerWithoutThePortsSuiteUsesReadPixels) {
    b.host.layers.push_back(MakeLayer("Under", plugInModeRGBColor, false, {10, 20, 30}));
    // Only the read-pixels callback is left once the ports suite is gone.
    b.host.disabledSuites.insert(std::string(kPSChannelPortsSuite) + "/2");
    b.Bind();
    APixmap pix(plugInModeRGBColor, VRect{0, 0, 4, 6}, 3, 8);
    ASSERT_TRUE(ReadLayer(b.host.record().documentInfo->layersDescriptor->compositeChannelsList, &pix));
    EXPECT_EQ(pix.Plane(2)[7], 30);
    bool viaProc = false;
    // The pixels alone cannot tell the two routes apart, so the host's log is searched for the
    // callback's read of channel 2.
    for (const std::string& l : b.host.log()) viaProc |= l.rfind("readPixels Under/2", 0) == 0;
    EXPECT_TRUE(viaProc);
}

// A channel marked unreadable and a read that returns an error are told apart by the result: the
// first gives errPlugInHostInsufficient, the second passes on the host's own code.
TEST_F(Layers, FailedReadsAreReported) {
    b.host.layers.push_back(MakeLayer("Under", plugInModeRGBColor, false, {10, 20, 30}));
    b.host.unreadableChannels.insert("Under/1");
    b.Bind();
    const ReadChannelDesc* list = b.host.record().documentInfo->layersDescriptor->compositeChannelsList;
    APixmap pix(plugInModeRGBColor, VRect{0, 0, 4, 6}, 3, 8);
    EXPECT_FALSE(ReadLayer(list, &pix));
    EXPECT_EQ(b.result, errPlugInHostInsufficient);

    b.host.unreadableChannels.clear();
    // Channels 0 and 1 read well, so the failure comes after part of the pixmap is filled.
    b.host.onReadChannel = [](const std::string&, int32_t c) { return c == 2 ? SPErr(memFullErr) : kSPNoError; };
    b.result = 0;
    EXPECT_FALSE(ReadLayer(list, &pix));  // a read error is a failure, not a half-read success
    EXPECT_EQ(b.result, memFullErr);
    // An error already standing reads nothing.
    b.host.onReadChannel = nullptr;
    // The host would succeed now, but memFullErr is still in the result; clearing it is what lets
    // the next read through.
    EXPECT_FALSE(ReadLayer(list, &pix));
    b.result = 0;
    EXPECT_TRUE(ReadLayer(list, &pix));
    EXPECT_FALSE(ReadLayer(nullptr, &pix));
}

TEST_F(Layers, VisibilityAndTargetName) {
    b.host.layers.push_back(MakeLayer("Shown", plugInModeRGBColor, false, {1, 1, 1}));
    b.host.layers.push_back(MakeLayer("Hidden", plugInModeRGBColor, false, {1, 1, 1}, false));
    b.Bind();
    const ReadLayerDesc* shown = b.host.record().documentInfo->layersDescriptor;
    // The descriptions are linked in the order in which the layers were added.
    const ReadLayerDesc* hidden = shown->next;
    EXPECT_TRUE(LayerIsVisible(shown));
    EXPECT_FALSE(LayerIsVisible(hidden));
    // The name is an array the caller must free, hence the array form of unique_ptr.
    std::unique_ptr<char[]> name(TargetLayerName());
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name.get(), "Top");

    // The host says otherwise than the description: the host wins.
    b.host.onActionGet = [](const fh::Reference&, fh::Descriptor* d) {
        d->Put(kVsbl, fh::Value::Bool(true));
        return kSPNoError;
    };
    EXPECT_TRUE(LayerIsVisible(hidden));
    // A host that cannot say: the description's own flag.
    b.host.onActionGet = [](const fh::Reference&, fh::Descriptor*) { return SPErr(errMissingParameter); };
    EXPECT_TRUE(LayerIsVisible(shown));
    EXPECT_FALSE(LayerIsVisible(hidden));
    EXPECT_EQ(TargetLayerName(), nullptr);
    // Without the descriptor suite even the shown layer counts as hidden: the fallback covers a
    // failed query, not a missing suite.
    b.host.disabledSuites.insert(std::string(kPSActionDescriptorSuite) + "/2");
    EXPECT_FALSE(LayerIsVisible(shown));
    EXPECT_EQ(b.host.outstandingSuites(), 0);
}

// The count comes from the target's composite channels, then from the merged ones, and is 0 if
// both lists are missing. Only a record without document information falls back on its planes,
// here three colours and the alpha.
TEST_F(Layers, NumberOfChannels) {
    b.Bind();
    EXPECT_EQ(NumberOfChannels(&b.host.record()), 3);
    // Copies of the description and the record, so that lists can be taken away without touching
    // the host's own.
    ReadImageDocumentDesc doc = *b.host.record().documentInfo;
    doc.targetCompositeChannels = nullptr;
    ReadChannelDesc c[4]{};
    // Links four channels; the last keeps the null next from its initialisation and ends the list.
    for (int i = 0; i < 3; ++i) c[i].next = &c[i + 1];
    doc.mergedCompositeChannels = c;
    FilterRecord fr = b.host.record();
    fr.documentInfo = &doc;
    EXPECT_EQ(NumberOfChannels(&fr), 4);
    doc.mergedCompositeChannels = nullptr;
    EXPECT_EQ(NumberOfChannels(&fr), 0);
    fr.documentInfo = nullptr;
    EXPECT_EQ(NumberOfChannels(&fr), 4);  // the record's planes
}

TEST_F(Layers, ColourConversions) {
    b.Bind();
    int16_t comps[4] = {-1, -1, -1, -1};
    int16_t seen[4] = {0, 0, 0, 0};
    // Records the components as the host receives them and changes nothing, so the values after
    // the call are those that were sent.
    b.host.onColorServices = [&](ColorServicesInfo* info) {
        std::memcpy(seen, info->colorComponents, sizeof seen);
        return OSErr(noErr);
    };
    // The 16-bit components are brought down to 8 bits before the call: 0x8000 becomes 128 and
    // 0x4000 becomes 64.
    ASSERT_TRUE(ConvertRgbColor(RGBColor{0x8000, 0x4000, 0x0000}, comps, plugInModeRGBColor));
    EXPECT_EQ(seen[0], 128);
    EXPECT_EQ(seen[1], 64);
    EXPECT_EQ(seen[2], 0);
    int16_t untouched[4] = {7, 7, 7, 7};
    // Duotone is no target for the conversion, so the call is refused and the components keep
    // their values.
    EXPECT_FALSE(ConvertRgbColor(RGBColor{1, 2, 3}, untouched, plugInModeDuotone));
    EXPECT_EQ(untouched[0], 7);
    ASSERT_TRUE(ConvertRgbColor(RGBColor{0xFFFF, 0xFFFF, 0xFFFF}, comps, plugInModeGrayScale));
    EXPECT_EQ(comps[0], 255);
    b.host.onColorServices = [](ColorServicesInfo*) { return OSErr(filterBadParameters); };
    EXPECT_FALSE(ConvertColor(comps, plugInModeRGBColor, plugInModeCMYKColor));
    b.host.options.colorServices = false;
    b.Bind();
    EXPECT_FALSE(ConvertColor(comps, plugInModeRGBColor, plugInModeCMYKColor));
}

// Ink samples are inverted, with 0 as full ink and 255 as none. The conversion overwrites planes 0
// to 2 and leaves the black and the extra plane as they were.
TEST_F(Layers, CMYKChannelsToRGB) {
    b.Bind();
    APixmap pix(plugInModeCMYKColor, VRect{0, 0, 2, 3}, 5, 8);
    for (int i = 0; i < 6; ++i) {
        pix.Plane(0)[i] = 0;    // full cyan ink
        pix.Plane(1)[i] = 255;  // no magenta
        pix.Plane(2)[i] = 255;
        pix.Plane(3)[i] = 128;  // half black
        pix.Plane(4)[i] = 99;
    }
    ConvertCMYKtoRGBChannels(&pix);
    EXPECT_EQ(pix.Plane(0)[5], 0);
    // No magenta, 255, under a black of 128 gives 255 * 128 / 255 = 128; full cyan gives 0
    // whatever the black.
    EXPECT_EQ(pix.Plane(1)[5], 128);
    EXPECT_EQ(pix.Plane(2)[5], 128);
    EXPECT_EQ(pix.Plane(3)[5], 128);  // the black ink stays
    EXPECT_EQ(pix.Plane(4)[5], 99);
    // The mode still says CMYK although the first three planes now hold RGB, so a caller cannot
    // tell from it whether the conversion has run.
    EXPECT_EQ(pix.ImageMode(), plugInModeCMYKColor);
    // Without the suite the samples stay CMYK.
    b.host.disabledSuites.insert(std::string(kPSColorSpaceSuite) + "/1");
    APixmap keep(plugInModeCMYKColor, VRect{0, 0, 1, 1}, 4, 8);
    keep.Plane(1)[0] = 255;
    ConvertCMYKtoRGBChannels(&keep);
    EXPECT_EQ(keep.Plane(1)[0], 255);
    EXPECT_EQ(b.host.outstandingSuites(), 0);
}

}  // namespace
