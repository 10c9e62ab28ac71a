// What our host program offers a previewing filter: proxy requests, the
// document of several layers with its descriptions and read ports, the
// colour-space suite, the colour services and the layer queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filterhost/Cli.h"
#include "filterhost/Host.h"

namespace {

using fh::Document;

void Set(Document& d, int32_t x, int32_t y, int32_t c, int32_t v) {
    if (d.depth == 16)
        reinterpret_cast<uint16_t*>(d.row(y))[size_t(x) * d.planes + c] = uint16_t(v);
    else
        d.row(y)[size_t(x) * d.planes + c] = uint8_t(v);
}

// Every sample tells its position: x + 100 y (low byte), plane in the high byte for 16 bits.
Document Numbered(int16_t mode, int32_t w, int32_t h, bool alpha) {
    Document d = fh::MakeDocument(mode, w, h, alpha);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < d.planes; ++c) Set(d, x, y, c, d.depth == 16 ? x + 100 * y : (x + 7 * y + c) & 0xFF);
    return d;
}

class HostSide : public ::testing::Test {
protected:
    // Sets a proxy request on the 32-bit rectangles and serves it.
    OSErr Request(const VRect& r, int32_t rate, int16_t padding) {
        FilterRecord& fr = host.record();
        fr.bigDocumentData->PluginUsing32BitCoordinates = 1;
        fr.bigDocumentData->inRect32 = fr.bigDocumentData->outRect32 = fr.bigDocumentData->maskRect32 = r;
        fr.inLoPlane = fr.outLoPlane = 0;
        fr.inHiPlane = fr.outHiPlane = int16_t(fr.planes - 1);
        fr.inputRate = fr.maskRate = FixedFromInt(rate);
        fr.inputPadding = fr.outputPadding = fr.maskPadding = padding;
        return fr.advanceState();
    }
    const void* Acquire(const char* name, int32_t version) {
        const void* s = nullptr;
        host.record().sSPBasic->AcquireSuite(name, version, &s);
        return s;
    }
    fh::Host host;
};

TEST_F(HostSide, ProxyRequestDeliversEveryNthPixelAndPadding) {
    host.document = Numbered(plugInModeRGBColor, 40, 30, false);
    host.ResetRecord();
    fh::HostScope scope(host);
    // Scaled coordinates at rate 2: the image is 20 x 15 there; the region
    // runs past its right edge.
    const VRect r{3, 5, 10, 25};
    ASSERT_EQ(Request(r, 2, 255), noErr);
    const FilterRecord& fr = host.record();
    ASSERT_NE(fr.inData, nullptr);
    ASSERT_NE(fr.outData, nullptr);
    EXPECT_EQ(fr.inRowBytes, 20 * 3);
    const auto* in = static_cast<const uint8_t*>(fr.inData);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 20; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t sx = 2 * (5 + x), sy = 2 * (3 + y);
                const int expected = sx < 40 ? host.document.row(sy)[sx * 3 + c] : 255;
                ASSERT_EQ(in[y * fr.inRowBytes + x * 3 + c], expected) << x << "," << y;
            }
    // A later request replaces the buffers; a refused one leaves none.
    host.record().planes = 7;
    EXPECT_NE(Request(r, 2, 255), noErr);
    EXPECT_EQ(host.record().inData, nullptr);
    EXPECT_EQ(host.record().outData, nullptr);
}

// A full-rate request for every plane of a region inside the picture is
// served from the documents' rows (no copy): the input from the document, the
// output from the result, which keeps what the plug-in wrote. Any other
// request (some planes, past the edge, slack after the rows) gets copies.
TEST_F(HostSide, FullRateRequestsInsideThePictureUseTheDocumentsRows) {
    host.document = Numbered(plugInModeRGBColor, 40, 30, false);
    host.ResetRecord();
    fh::HostScope scope(host);
    const VRect inside{2, 3, 10, 20};
    ASSERT_EQ(Request(inside, 1, 255), noErr);
    FilterRecord& fr = host.record();
    EXPECT_EQ(fr.inData, host.document.row(2) + 3 * 3);
    EXPECT_EQ(fr.inRowBytes, 40 * 3);
    EXPECT_EQ(fr.outRowBytes, 40 * 3);
    ASSERT_NE(fr.outData, nullptr);
    EXPECT_NE(fr.outData, fr.inData);
    EXPECT_EQ(std::memcmp(fr.outData, fr.inData, 17 * 3), 0);  // the output starts as the picture
    static_cast<uint8_t*>(fr.outData)[fr.outRowBytes + 3 + 1] = 0xEE;  // pixel (4, 3), green
    const uint8_t before = host.document.row(3)[4 * 3 + 1];

    // One plane only: a copy, which shows the output written so far.
    fr.inLoPlane = fr.inHiPlane = fr.outLoPlane = fr.outHiPlane = 1;
    fr.bigDocumentData->inRect32.left = fr.bigDocumentData->outRect32.left = 4;  // a new request
    ASSERT_EQ(fr.advanceState(), noErr);
    EXPECT_EQ(fr.outRowBytes, 16);
    EXPECT_EQ(static_cast<const uint8_t*>(fr.outData)[fr.outRowBytes], 0xEE);
    EXPECT_EQ(static_cast<const uint8_t*>(fr.inData)[fr.inRowBytes], before);  // the input is the picture's
    EXPECT_EQ(host.document.row(3)[4 * 3 + 1], before);

    // Past the right edge: a copy with padding.
    ASSERT_EQ(Request(VRect{0, 30, 2, 44}, 1, 255), noErr);
    EXPECT_EQ(fr.inRowBytes, 14 * 3);
    EXPECT_EQ(static_cast<const uint8_t*>(fr.inData)[13 * 3], 255);

    // Slack after the rows: a copy.
    host.options.extraRowBytes = 5;
    ASSERT_EQ(Request(inside, 1, 255), noErr);
    EXPECT_EQ(fr.inRowBytes, 17 * 3 + 5);
    EXPECT_NE(fr.inData, host.document.row(2) + 3 * 3);
}

TEST_F(HostSide, ProxyPaddingAtSixteenBits) {
    host.document = Numbered(plugInModeRGB48, 8, 8, false);
    host.ResetRecord();
    fh::HostScope scope(host);
    ASSERT_EQ(Request(VRect{0, 0, 2, 5}, 2, 255), noErr);
    const auto* in = static_cast<const uint16_t*>(host.record().inData);
    EXPECT_EQ(in[3 * 3], 6 + 0);       // pixel 3 is image column 6
    EXPECT_EQ(in[3 * 4], 32768);       // column 8 is outside: padding 255 is full scale
    EXPECT_EQ(in[host.record().inRowBytes / 2 + 3], 2 + 200);  // row 1 is image row 2, column 2
}

TEST_F(HostSide, DocumentDescriptionOfSeveralLayers) {
    host.document = Numbered(plugInModeRGBColor, 6, 4, true);
    host.targetLayerName = "Top";
    fh::Layer a;
    a.name = "Paper";
    a.pixels = fh::MakeDocument(plugInModeRGBColor, 6, 4, false);
    fh::Layer b;
    b.name = "Glaze";
    b.pixels = fh::MakeDocument(plugInModeRGBColor, 6, 4, false);
    b.visible = false;
    b.opacity = 50;
    host.layers = {a, b};
    host.ResetRecord();
    const ReadImageDocumentDesc* doc = host.record().documentInfo;
    ASSERT_NE(doc, nullptr);
    EXPECT_LE(doc->minVersion, 2);
    EXPECT_GE(doc->maxVersion, 2);
    EXPECT_EQ(doc->imageMode, plugInModeRGBColor);
    EXPECT_EQ(doc->targetLayerIndex, 2);
    std::vector<std::string> names;
    const ReadLayerDesc* top = nullptr;
    for (const ReadLayerDesc* l = doc->layersDescriptor; l; l = l->next) {
        names.push_back(l->name);
        top = l;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Paper", "Glaze", "Top"}));
    const ReadLayerDesc* paper = doc->layersDescriptor;
    const ReadLayerDesc* glaze = paper->next;
    EXPECT_EQ(paper->transparency, nullptr);  // opaque
    ASSERT_NE(glaze->transparency, nullptr);  // its opacity is a transparency channel
    EXPECT_FALSE(glaze->isVisible);
    ASSERT_NE(top->transparency, nullptr);
    EXPECT_EQ(doc->targetCompositeChannels, top->compositeChannelsList);
    int n = 0;
    for (const ReadChannelDesc* c = doc->targetCompositeChannels; c; c = c->next) ++n;
    EXPECT_EQ(n, 3);

    // Read ports: Glaze's transparency is 50 % of full.
    fh::HostScope scope(host);
    const auto* ports = static_cast<const PSChannelPortsSuite1*>(Acquire(kPSChannelPortsSuite, 2));
    ASSERT_NE(ports, nullptr);
    uint8_t plane[24] = {};
    PixelMemoryDesc dst{plane, 6 * 8, 8, 0, 8};
    VRect rect{0, 0, 4, 6};
    ASSERT_EQ(ports->ReadPixelsFromLevel(glaze->transparency->port, 0, &rect, &dst), kSPNoError);
    EXPECT_EQ(plane[23], 128);
    rect = VRect{0, 0, 4, 6};
    ASSERT_EQ(ports->ReadPixelsFromLevel(top->compositeChannelsList->next->port, 0, &rect, &dst), kSPNoError);
    EXPECT_EQ(plane[6 + 2], host.document.row(1)[2 * 4 + 1]);
    // A port a test made unreadable, and a read that fails.
    host.unreadableChannels.insert("Top/0");
    Boolean can = 1;
    ASSERT_EQ(ports->CanRead(top->compositeChannelsList->port, &can), kSPNoError);
    EXPECT_EQ(can, 0);
    host.onReadChannel = [](const std::string&, int32_t) { return SPErr(memFullErr); };
    EXPECT_EQ(ports->ReadPixelsFromLevel(top->compositeChannelsList->port, 0, &rect, &dst), SPErr(memFullErr));
    // The read-pixels procedure reads the same way.
    host.onReadChannel = nullptr;
    ASSERT_NE(host.record().channelPortProcs, nullptr);
    PSScaling scaling{rect, rect};
    VRect wrote{};
    EXPECT_EQ(host.record().channelPortProcs->readPixelsProc(glaze->transparency->port, &scaling, &rect, &dst, &wrote),
              noErr);
    EXPECT_EQ(wrote.right, 6);
}

TEST_F(HostSide, EachServiceCanBeTakenAway) {
    host.document = Numbered(plugInModeRGBColor, 4, 4, false);
    host.options.documentInfo = false;
    host.options.readPixels = false;
    host.options.colorServices = false;
    host.disabledSuites = {std::string(kPSChannelPortsSuite) + "/2", std::string(kPSColorSpaceSuite) + "/1"};
    host.ResetRecord();
    EXPECT_EQ(host.record().documentInfo, nullptr);
    EXPECT_EQ(host.record().channelPortProcs, nullptr);
    EXPECT_EQ(host.record().colorServices, nullptr);
    fh::HostScope scope(host);
    EXPECT_EQ(Acquire(kPSChannelPortsSuite, 2), nullptr);
    EXPECT_EQ(Acquire(kPSColorSpaceSuite, 1), nullptr);
}

TEST_F(HostSide, ColourSpaceSuiteConvertsInPlace) {
    host.document = Numbered(plugInModeCMYKColor, 2, 2, false);
    host.ResetRecord();
    fh::HostScope scope(host);
    const auto* cs = static_cast<const PSColorSpaceSuite1*>(Acquire(kPSColorSpaceSuite, 1));
    ASSERT_NE(cs, nullptr);
    Color8 c8[2] = {{0, 255, 255, 255}, {255, 255, 255, 0}};
    ASSERT_EQ(cs->Convert8(plugIncolorServicesCMYKSpace, plugIncolorServicesRGBSpace, c8, 2), kSPNoError);
    EXPECT_EQ(c8[0][1], 0);
    EXPECT_EQ(c8[0][2], 255);
    EXPECT_EQ(c8[0][3], 255);
    EXPECT_EQ(c8[1][1], 0);  // full black
    Color16 c16[1] = {{32768, 16384, 32768, 32768}};
    ASSERT_EQ(cs->Convert16(plugIncolorServicesCMYKSpace, plugIncolorServicesRGBSpace, c16, 1), kSPNoError);
    EXPECT_EQ(c16[0][1], 32768);
    EXPECT_EQ(c16[0][2], 16384);
    host.onColorConvert = [](int16_t, int16_t, int16_t) { return SPErr(memFullErr); };
    EXPECT_NE(cs->Convert8(plugIncolorServicesCMYKSpace, plugIncolorServicesRGBSpace, c8, 2), kSPNoError);

    ColorServicesInfo info{};
    info.selector = plugIncolorServicesConvertColor;
    info.sourceSpace = plugIncolorServicesRGBSpace;
    info.resultSpace = plugIncolorServicesCMYKSpace;
    ASSERT_EQ(host.record().colorServices(&info), noErr);
    EXPECT_EQ(info.colorComponents[0], 255);  // black: no colour ink
    EXPECT_EQ(info.colorComponents[3], 0);    // full black ink
}

TEST_F(HostSide, DefaultLayerQueries) {
    host.targetLayerName = "Top";
    fh::Layer a;
    a.name = "Under";
    a.visible = false;
    host.layers = {a};
    auto ask = [&](uint32_t property, fh::ReferencePart which) {
        fh::Reference ref(2);
        ref[0].form = fh::ReferencePart::Form::Property;
        ref[0].desiredClass = FourCC("Prpr");
        ref[0].property = property;
        which.desiredClass = FourCC("Lyr ");
        ref[1] = which;
        fh::Descriptor d;
        const SPErr e = host.DefaultActionGet(ref, &d);
        return std::make_pair(e, d);
    };
    fh::ReferencePart byName;
    byName.form = fh::ReferencePart::Form::Name;
    byName.name = "Under";
    auto v = ask(FourCC("Vsbl"), byName);
    ASSERT_EQ(v.first, kSPNoError);
    ASSERT_NE(v.second.Find(FourCC("Vsbl")), nullptr);
    EXPECT_FALSE(v.second.Find(FourCC("Vsbl"))->b);
    fh::ReferencePart target;
    target.form = fh::ReferencePart::Form::Enumerated;
    target.enumType = FourCC("enum");
    target.enumValue = FourCC("Trgt");
    auto n = ask(FourCC("Nm  "), target);
    ASSERT_EQ(n.first, kSPNoError);
    EXPECT_EQ(n.second.Find(FourCC("Nm  "))->s, "Top");
    byName.name = "Nobody";
    EXPECT_NE(ask(FourCC("Vsbl"), byName).first, kSPNoError);
}

TEST(LayersCli, LayerOptionsAreChecked) {
    const std::string sample = std::string(TONQUIL_SAMPLES_DIR) + "/fruits.jpg";
    const std::string other = "/work/shared/samples/coffee.png";
    EXPECT_EQ(fh::RunCommandLine({"--layer", sample + ":opacity=150", sample, "/tmp/x.png"}), 2);
    EXPECT_EQ(fh::RunCommandLine({"--layer", ":hidden", sample, "/tmp/x.png"}), 2);
    EXPECT_EQ(fh::RunCommandLine({"--layer", "/nonexistent/a.png:hidden", sample, "/tmp/x.png"}), 2);
    if (FILE* f = std::fopen(other.c_str(), "rb")) {
        std::fclose(f);
        // A layer of another size than the document is refused.
        EXPECT_EQ(fh::RunCommandLine({"--layer", other, sample, "/tmp/x.png"}), 2);
    }
}

}  // namespace
