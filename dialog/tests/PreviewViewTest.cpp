// The preview views on their own: the zoom geometry of a proxy request, the
// bitmap over image modes, depths and backgrounds, and the navigator picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dialog/Bridge.h"
#include "dialog/Preview.h"
#include "dialog/tests/DialogTestSupport.h"
#include "dialog/tests/PreviewTestSupport.h"
#include "host/Background.h"
#include "host/Driver.h"
#include "host/Proxy.h"
#include "host/Rects.h"
#include "host/Testing.h"
#include "host/tests/PreviewFixture.h"

namespace {

using dialogtest::SizeView;

// Leaves the output equal to the input, so expected colours can be read off the document. Rows are
// copied one at a time because input and output may have different strides.
void CopyPass() {
    for (int32_t y = 0; y < _height; ++y)
        std::memcpy(_byte + size_t(y) * size_t(_rowbytes), _byte1 + size_t(y) * size_t(_rowbytes1),
                    size_t(_width) * size_t(_planes));
}

// The zoom level, the origin and the preview buffers are globals that outlive a view, so the
// fixture puts them into a known state around the tests.
class PreviewView : public ::testing::Test {
protected:
    // A negative AddScale stands for "not chosen yet" and leads to 1:1 on the first request.
    // ScaleF must be set as well, because a request re-centres the region by the change from the
    // previous scale.
    void SetUp() override {
        _NeedBreak = 0;  // a dialog closed before leaves the stop flag raised
        AddScale = -1.0f;
        ScaleF = 1.0f;
        scaleFactor = 0.0f;
        Starti = Startj = 0;
    }
    // Stopping the pass has to come before its engine and buffers go. DialogActive is lowered here
    // because a test may raise it and SetUp doesn't touch it.
    void TearDown() override {
        DoBreak();
        SetPassEngineForTesting(nullptr);
        DialogActive = 0;
        FreePreviewBuffers();
        ScaleF = 1.0f;
        Starti = Startj = 0;
    }
    BoundHost b;
};

TEST_F(PreviewView, ZoomGeometryOfTheWorkedExample) {
    b.host.document = fh::MakeDocument(plugInModeRGBColor, 4000, 3000, false);
    b.Bind();
    SetPassEngineForTesting(CopyPass);
    DialogActive = 1;
    MyPreviewTNQ p;
    p.resize(800, 600);
    p.Initialize();
    // The fit is 4000 / 800 = 3000 / 600 = 5. The scale is the fit less AddScale, so AddScale 4
    // gives 5 - 4 = 1, which is 1:1.
    EXPECT_FLOAT_EQ(scaleFactor, 5.0f);
    EXPECT_FLOAT_EQ(AddScale, 4.0f);
    EXPECT_FLOAT_EQ(ScaleF, 1.0f);
    VRect in = GetInRect();
    EXPECT_EQ(in.top, 0);
    EXPECT_EQ(in.left, 0);
    EXPECT_EQ(in.bottom, 600);
    EXPECT_EQ(in.right, 800);
    // Rates are 16.16 fixed point: 65536 is 1.0, and the 131072 below is 2.0.
    EXPECT_EQ(b.host.record().inputRate, 65536);

    // One step out: ScaleF 2, re-centred by -1000 and -750, limited at 0.
    DoBreak();
    AddScale = 3.0f;
    p.setPreviewWidth(800);
    p.setPreviewHeight(600);
    p.SetupFilterRecordForProxy();
    EXPECT_FLOAT_EQ(ScaleF, 2.0f);
    EXPECT_EQ(b.host.record().inputRate, 131072);
    EXPECT_EQ(b.host.record().maskRate, 131072);
    EXPECT_EQ(b.host.record().inputPadding, 255);
    // At scale 2 the document is 2000 x 1500 preview pixels instead of 4000 x 3000. Half of each
    // difference, 1000 and 750, is taken from an origin of 0, and the negative result is limited
    // to 0.
    EXPECT_EQ(p.Starti, 0);
    EXPECT_EQ(p.Startj, 0);
    in = GetInRect();
    // The rectangle counts preview pixels at the current scale, so it stays 800 x 600 although it
    // now covers 1600 x 1200 document pixels.
    EXPECT_EQ(in.bottom, 600);
    EXPECT_EQ(in.right, 800);
    EXPECT_EQ(b.host.lastRequest().inRect.right, 800);

    // Back in: re-centred by +1000 and +750.
    AddScale = 4.0f;
    // The shift starts from the limited origin, not from the unlimited -1000, so zooming out and
    // in again ends at (1000, 750) and not back at (0, 0).
    p.SetupFilterRecordForProxy();
    EXPECT_FLOAT_EQ(ScaleF, 1.0f);
    EXPECT_EQ(p.Starti, 1000);
    EXPECT_EQ(p.Startj, 750);
    in = GetInRect();
    EXPECT_EQ(in.top, 750);
    EXPECT_EQ(in.left, 1000);
    EXPECT_EQ(in.bottom, 1350);
    EXPECT_EQ(in.right, 1800);

    // The fit level shows the whole rectangle from the origin.
    AddScale = 0.0f;
    // AddScale 0 leaves the scale at the fit itself. 4000 / 5 = 800 and 3000 / 5 = 600 fill the
    // view exactly, so the origin can only be 0.
    p.SetupFilterRecordForProxy();
    EXPECT_FLOAT_EQ(ScaleF, 5.0f);
    EXPECT_EQ(p.Starti, 0);
    in = GetInRect();
    EXPECT_EQ(in.right, 800);
    EXPECT_EQ(in.bottom, 600);
}

TEST_F(PreviewView, RequestsBeyond32767PixelsKeepTheirRegion) {
    // A narrow strip 80000 pixels wide: the fit and region work in 32 bits.
    b.host.document = fh::MakeDocument(plugInModeGrayScale, 80000, 8, false);
    b.Bind();
    // The 32-bit coordinates are switched on before the first request, as the region asked for
    // later lies beyond what 16 bits hold.
    b.host.record().bigDocumentData->PluginUsing32BitCoordinates = 1;
    MyPreviewTNQ p;
    SizeView(p, 400, 300);
    // This request establishes scaleFactor, on which the AddScale of 199 below relies. The width
    // decides the fit: 80000 / 400 = 200, while the 8 rows would fit without any reduction.
    AddScale = 0.0f;  // the fit first
    p.SetupFilterRecordForProxy();
    EXPECT_FLOAT_EQ(scaleFactor, 200.0f);
    EXPECT_FLOAT_EQ(ScaleF, 200.0f);
    AddScale = 199.0f;  // 1:1
    p.SetupFilterRecordForProxy();
    EXPECT_FLOAT_EQ(ScaleF, 1.0f);
    const VRect in = GetInRect();
    EXPECT_GE(in.left, 0);
    EXPECT_EQ(in.right - in.left, 400);
    // From the fit, where the strip is 400 pixels wide, the origin moves by (80000 - 400) / 2 =
    // 39800, which is more than the 32767 a signed 16-bit value can hold.
    EXPECT_EQ(in.left, 39800);  // re-centred on the middle, past 16 bits
    EXPECT_FALSE(p.requestFailed());
}

struct RasterCase {
    const char* name;
    int16_t mode;
    bool alpha;
    // One value for each plane, with alpha last where there is one. CMYK inks are stored inverted,
    // so 0 is full ink and {0, 255, 255, 255} is pure cyan.
    std::vector<int32_t> samples;
    int below;  // 0 no background composed, 1 the target alone, 2 an opaque layer (10, 20, 30) under it
    bool suite;
    QPoint at;
    int r, g, b;
};

TEST_F(PreviewView, RasterBufferTable) {
    // The board's cells are 8 pixels wide and start white, so (0, 0) gives 255 and (8, 0) gives
    // 204. The background's own board has 7-pixel cells: (7, 7) would still be white on the first
    // board, and 204 there proves which one was used. Samples of 16 bits run from 0 to 32768 and
    // are rounded: 16384 becomes 127.5 and then 128, and 128 becomes 1.
    const RasterCase cases[] = {
        {"rgb", plugInModeRGBColor, false, {10, 20, 30}, 0, true, {3, 2}, 10, 20, 30},
        {"grey", plugInModeGrayScale, false, {77}, 0, true, {3, 2}, 77, 77, 77},
        {"rgba board white cell", plugInModeRGBColor, true, {10, 20, 30, 0}, 0, true, {0, 0}, 255, 255, 255},
        {"rgba board grey cell", plugInModeRGBColor, true, {10, 20, 30, 0}, 0, true, {8, 0}, 204, 204, 204},
        {"rgba half over board", plugInModeRGBColor, true, {0, 0, 0, 128}, 0, true, {0, 0}, 126, 126, 126},
        {"rgba over background", plugInModeRGBColor, true, {90, 90, 90, 0}, 2, true, {5, 5}, 10, 20, 30},
        {"rgba sole layer: the background's 7-pixel board", plugInModeRGBColor, true, {90, 90, 90, 0}, 1, true,
         {7, 7}, 204, 204, 204},
        {"grey+alpha board", plugInModeGrayScale, true, {50, 0}, 0, true, {8, 8}, 255, 255, 255},
        {"rgb48", plugInModeRGB48, false, {32768, 16384, 128}, 0, true, {1, 1}, 255, 128, 1},
        {"rgb48 alpha: board, not background", plugInModeRGB48, true, {0, 0, 0, 0}, 2, true, {8, 0}, 204, 204,
         204},
        {"cmyk", plugInModeCMYKColor, false, {0, 255, 255, 255}, 0, true, {2, 2}, 0, 255, 255},
        {"cmyk+alpha transparent is black", plugInModeCMYKColor, true, {255, 255, 255, 255, 0}, 0, true, {2, 2}, 0,
         0, 0},
        {"cmyk+alpha over background", plugInModeCMYKColor, true, {255, 255, 255, 255, 0}, 2, true, {2, 2}, 10,
         20, 30},
        {"cmyk64", plugInModeCMYK64, false, {32768, 32768, 0, 32768}, 0, true, {2, 2}, 255, 255, 0},
        {"cmyk without the suite stays as made", plugInModeCMYKColor, false, {0, 255, 255, 255}, 0, false, {2, 2},
         0, 0, 0},
    };
    for (const RasterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases differ in mode, depth and plane count, so a case must not inherit the buffers
        // of the one before it.
        FreePreviewBuffers();
        b.host.document = fh::MakeDocument(c.mode, 20, 12, c.alpha);
        BoundHost::Fill(b.host.document, c.samples);
        b.host.layers.clear();
        if (c.below == 2) {
            fh::Layer l;
            l.name = "Below";
            // The layer below takes the depth and colour mode of the document under test.
            const int16_t rgbMode = (c.mode == plugInModeRGB48) ? plugInModeRGB48 : plugInModeRGBColor;
            l.pixels = fh::MakeDocument(c.mode == plugInModeCMYKColor ? int16_t(plugInModeCMYKColor) : rgbMode, 20, 12, false);
            if (c.mode == plugInModeCMYKColor) {
                // Inks that the host turns into (10, 20, 30).
                BoundHost::Fill(l.pixels, {10, 20, 30, 255});
            } else if (rgbMode == plugInModeRGB48) {
                // 10, 20 and 30 on the scale of 0 to 32768: 10 * 32768 / 255 is about 1285, and
                // the others are two and three times that.
                BoundHost::Fill(l.pixels, {1285, 2570, 3855});
            } else {
                BoundHost::Fill(l.pixels, {10, 20, 30});
            }
            b.host.layers.push_back(l);
        }
        b.host.disabledSuites.clear();
        // The set was emptied just above, so a suite disabled for one case is back for the next.
        if (!c.suite) b.host.disabledSuites.insert(std::string(kPSColorSpaceSuite) + "/1");
        b.Bind();
        AddScale = -1.0f;
        ScaleF = 1.0f;
        // Both 1 and 2 compose a background. They differ in the layer list, which stays empty for
        // 1.
        if (c.below) InitializeUnderlied();
        MyPreviewTNQ p;
        p.resize(20, 12);
        p.setPreviewWidth(20);
        p.setPreviewHeight(12);
        p.SetupFilterRecordForProxy();
        // The region's size and origin are set by hand, so the background is cropped to the same
        // 20 x 12 pixels that the bitmap shows.
        _width = 20;
        _height = 12;
        Starti = Startj = 0;
        CropBackground();
        // The test itself starts no pass, so the expected colours are those of the document's own
        // pixels.
        p.RasterBuffer();
        const QImage img = p.bitmap();
        ASSERT_EQ(img.width(), 20);
        ASSERT_EQ(img.height(), 12);
        EXPECT_EQ(p.PreviewWidth.load(), 20);
        const QRgb px = img.pixel(c.at);
        EXPECT_EQ(qRed(px), c.r);
        EXPECT_EQ(qGreen(px), c.g);
        EXPECT_EQ(qBlue(px), c.b);
        // A suite still held at this point would mean an acquire without its release.
        EXPECT_EQ(b.host.outstandingSuites(), 0);
    }
}

TEST_F(PreviewView, MainBoardFollowsTheOrigin) {
    b.host.document = fh::MakeDocument(plugInModeRGBColor, 200, 100, true);  // all transparent
    b.Bind();
    MyPreviewTNQ p;
    SizeView(p, 40, 20);
    AddScale = 1.0f;  // any level but the fit: the origin is kept
    p.SetupFilterRecordForProxy();
    ASSERT_FLOAT_EQ(ScaleF, 4.0f);
    // OriginI is the origin asked for, and Starti takes it over at the next request. The level is
    // unchanged, so no re-centring is added, and 4 is within the limit of 200 / 4 - 40 = 10.
    p.OriginI = 4;  // panned by 4 preview columns
    p.SetupFilterRecordForProxy();
    ASSERT_EQ(p.Starti, 4);
    p.RasterBuffer();
    const QImage img = p.bitmap();
    // With the origin at 4, bitmap column 3 is column 7 of the whole picture, the last of the
    // white cell, and column 4 is column 8, the first of the grey one.
    EXPECT_EQ(qRed(img.pixel(3, 0)), 255);
    EXPECT_EQ(qRed(img.pixel(4, 0)), 204);  // the first cell boundary, 4 columns in
}

TEST_F(PreviewView, NavigatorPictureAndFrame) {
    b.host.document = fh::MakeDocument(plugInModeRGBColor, 60, 40, true);
    BoundHost::Fill(b.host.document, {0, 0, 0, 0});
    b.Bind();
    MyPreviewTNQ nav;
    nav.resize(60, 40);
    nav.SetStyle(1);
    // Before its size is known the picture is empty.
    CreateWholePixtureForPreview1();
    nav.SetupFilterRecordForProxyAll();
    EXPECT_FLOAT_EQ(nav.ScaleS, 1.0f);
    EXPECT_EQ(nav.PreviewWidth.load(), 60);
    MyPreviewTNQ main;
    main.resize(20, 10);
    main.setPreviewWidth(20);
    main.setPreviewHeight(10);
    nav.SetPreview(&main);
    main.SetPreview1(&nav);
    // The navigator's size is read through the dialog, which this test has
    // not: build the picture by hand at the navigator's size.
    std::free(_Preview1RGB);
    // The buffer has to come from malloc, because it is released with std::free.
    _Preview1RGB = static_cast<uint8_t*>(std::malloc(60 * 40 * 3));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            // Cells are 15 pixels wide and start grey: (30, 30) is in cell (2, 2), an even sum, so
            // 204, and (16, 30) is in cell (1, 2), an odd sum, so 255.
            const int v = ((x / 15 + y / 15) % 2 == 0) ? 204 : 255;
            // The picture is stored bottom row first, so row y goes to row 39 - y of the buffer.
            uint8_t* o = _Preview1RGB + (size_t(39 - y) * 60 + size_t(x)) * 3;
            o[0] = o[1] = o[2] = uint8_t(v);
        }
    // The frame is the main view's region at ScaleS 1: its 20 x 10 pixels from (5, 4) reach to
    // (25, 14).
    main.OriginI = 5;
    main.OriginJ = 4;
    nav.RasterBuffer();
    const QImage img = nav.bitmap();
    ASSERT_EQ(img.width(), 60);
    EXPECT_EQ(qRed(img.pixel(30, 30)), 204);  // inside, untouched board
    EXPECT_EQ(qRed(img.pixel(16, 30)), 255);
    // The frame from (5, 4) to (25, 14), each outline pixel inverted once.
    EXPECT_EQ(qRed(img.pixel(5, 4)), 255 - 204);
    // A corner belongs to two sides of the frame. Inverting it for both would restore 255, so 0
    // shows that it was done once.
    EXPECT_EQ(qRed(img.pixel(25, 14)), 255 - 255);
    EXPECT_EQ(qRed(img.pixel(15, 4)), 255 - 255);
    EXPECT_EQ(qRed(img.pixel(10, 9)), 204);  // the inside is not touched
}

// Red and green give the column and row modulo 256, so they repeat in larger documents. The
// constant blue of 77 marks a pixel as coming from the bitmap.
fh::Document Ramp(int32_t w, int32_t h) {
    fh::Document d = fh::MakeDocument(plugInModeRGBColor, w, h, false);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = d.row(y) + size_t(x) * 3;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 77;
        }
    return d;
}

TEST_F(PreviewView, SmallBitmapIsCentred) {
    b.host.document = Ramp(400, 300);
    b.Bind();
    MyPreviewTNQ p;
    // The odd width tests the rounding: (801 - 400) / 2 = 200.5 becomes a left margin of 200, and
    // (600 - 300) / 2 gives 150 above. The last bitmap pixel therefore lies at (599, 449).
    SizeView(p, 801, 600);
    p.SetupFilterRecordForProxy();
    p.RasterBuffer();
    ASSERT_EQ(p.bitmap().size(), QSize(400, 300));
    const QImage shot = p.grab().toImage();
    EXPECT_EQ(shot.pixel(200, 150), p.bitmap().pixel(0, 0));
    EXPECT_EQ(shot.pixel(599, 449), p.bitmap().pixel(399, 299));
    EXPECT_NE(qBlue(shot.pixel(199, 150)), 77);  // outside the bitmap
}

TEST_F(PreviewView, PanDrawsTheBitmapUnderThePointerThenRequests) {
    b.host.document = Ramp(200, 100);
    b.Bind();
    SetPassEngineForTesting(CopyPass);
    MyPreviewTNQ p;
    SizeView(p, 40, 20);
    p.OriginI = 50;
    p.OriginJ = 30;
    AddScale = -1.0f;  // 1:1
    p.SetupFilterRecordForProxy();
    p.RasterBuffer();
    ASSERT_EQ(p.Starti, 50);
    const QImage bmp = p.bitmap();
    QTest::mousePress(&p, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    QTest::mouseMove(&p, QPoint(20, 8));
    // Taken with the button still down, so it shows the old bitmap moved along and not a newly
    // requested region.
    const QImage during = p.grab().toImage();
    // Displaced by (10, 3); what left the view is cut.
    EXPECT_EQ(during.pixel(10, 3), bmp.pixel(0, 0));
    EXPECT_EQ(during.pixel(39, 19), bmp.pixel(29, 16));
    const size_t before = b.host.log().size();
    QTest::mouseRelease(&p, Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
    // Dragging the picture right and down moves the origin the other way: 50 - 10 = 40 and 30 - 3
    // = 27.
    EXPECT_EQ(p.Starti, 40);
    EXPECT_EQ(p.Startj, 27);
    EXPECT_GT(b.host.log().size(), before);  // a new region was requested
    EXPECT_EQ(GetInRect().left, 40);
    // A drag back to within a pixel of its start requests nothing.
    const size_t now = b.host.log().size();
    QTest::mousePress(&p, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    // The move goes 20 pixels away, but the release is 1 pixel from the press, and that final
    // distance decides whether a region is requested.
    QTest::mouseMove(&p, QPoint(30, 5));
    QTest::mouseRelease(&p, Qt::LeftButton, Qt::NoModifier, QPoint(11, 5));
    EXPECT_EQ(b.host.log().size(), now);
    // OriginI takes the one pixel, 40 - 1 = 39, while Starti still names the region the bitmap was
    // made from.
    EXPECT_EQ(p.OriginI, 39);  // the small change is kept for the next request
    EXPECT_EQ(p.Starti, 40);
}

}  // namespace
