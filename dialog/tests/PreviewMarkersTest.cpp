// Markers on the main preview: drawn by difference over the bitmap, dragged,
// placed by a Command or right press, and the pointing hand over them.
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <cstring>

#include "dialog/Preview.h"
#include "dialog/tests/PreviewTestSupport.h"
#include "host/Driver.h"
#include "host/Rects.h"
#include "host/Testing.h"
#include "host/tests/PreviewFixture.h"

namespace {

// No test resets this count, so tests take its value before an action and compare against it
// afterwards.
std::atomic<int> gPasses{0};

// Copies the input to the output row by row, since the two buffers have separate row strides. With
// the colours left as the document has them, a test can work out the expected bitmap from the
// document alone. The count goes up before the copy, so it tells of passes begun, not finished.
void CountingCopyPass() {
    ++gPasses;
    for (int32_t y = 0; y < _height; ++y)
        std::memcpy(_byte + size_t(y) * size_t(_rowbytes), _byte1 + size_t(y) * size_t(_rowbytes1),
                    size_t(_width) * size_t(_planes));
}

class PreviewMarkers : public ::testing::Test {
protected:
    void SetUp() override {
        _NeedBreak = 0;
        AddScale = -1.0f;
        ScaleF = 1.0f;
        b.host.document = fh::MakeDocument(plugInModeRGBColor, 200, 100, false);
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 200; ++x) {
                // Red gives the column and green twice the row, both below 256 in a 200 x 100
                // document, so no two pixels are alike. An inverted pixel can't pass for an
                // untouched one either, because 255 - v never equals v for a whole number.
                uint8_t* px = b.host.document.row(y) + size_t(x) * 3;
                px[0] = uint8_t(x), px[1] = uint8_t(2 * y), px[2] = 77;
            }
        b.Bind();
        SetPassEngineForTesting(CountingCopyPass);
        // The whole rectangle at 1:1 fills the view.
        dialogtest::SizeView(p, 200, 100);
        p.SetupFilterRecordForProxy();
        AdvancedState();
        DoFilter();
        p.RasterBuffer();
        p.allocCrossHairs(2);
        TCrossHairObject* m = p.CrossHairs();
        m[0].visible = 1;  // a full cross at the centre
        m[1].visible = 1;
        m[1].kind = 3;
        // Marker positions run from -100 to 100 from the centre, with y upwards. In this 200 x 100
        // view x = 50 lands at 100 + 50 = 150, and y = -50 at 50 + 25 = 75.
        m[1].x = 50;
        m[1].y = -50;  // right of the centre, below it
        p.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
        shot = p.grab().toImage();
    }
    // The pass is stopped first, because it works through the engine and the buffers that the next
    // two calls take away.
    void TearDown() override {
        DoBreak();
        SetPassEngineForTesting(nullptr);
        FreePreviewBuffers();
    }
    // Delivers the move directly to the view with no button down, so it counts as hovering and not
    // as a drag. sendEvent returns after the handler has run, so the cursor can be checked at
    // once.
    void Hover(QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), p.mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&p, &move);
    }
    // Declared before the preview, so it is built first and destroyed after it.
    BoundHost b;
    MyPreviewTNQ p;
    QImage shot;
};

TEST_F(PreviewMarkers, DrawnByDifferenceWhereTheyLie) {
    const TCrossHairObject* m = p.CrossHairs();
    EXPECT_FLOAT_EQ(m[0].screenX, 100);  // x = y = 0: the middle of the filter rectangle
    EXPECT_FLOAT_EQ(m[0].screenY, 50);
    EXPECT_FLOAT_EQ(m[1].screenX, 150);
    EXPECT_FLOAT_EQ(m[1].screenY, 75);
    const QImage bmp = p.bitmap();
    auto turned = [&](int x, int y) {
        const QRgb under = bmp.pixel(x, y);
        return qRgb(255 - qRed(under), 255 - qGreen(under), 255 - qBlue(under));
    };
    // The first six points belong to marker 0 at (100, 50), whose square reaches 10 pixels to each
    // side. At (110, 50) the square and an arm share a pixel: inverting it twice would bring back
    // the bitmap's colour, so the case demands a single inversion.
    struct Case {
        const char* name;
        int x, y;
        bool turnedOnce;
    } cases[] = {
        {"centre of the cross", 100, 50, true}, {"horizontal arm", 115, 50, true}, {"vertical arm", 100, 35, true},
        {"square meets an arm", 110, 50, true}, {"square corner", 90, 40, true},   {"inside the square", 95, 45, false},
        {"kind 3 arm to the right", 165, 75, true}, {"kind 3 has no arm to the left", 135, 75, false},
        {"kind 3 has no arm below", 150, 90, false}, {"away from both", 20, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shot.pixel(c.x, c.y), c.turnedOnce ? turned(c.x, c.y) : bmp.pixel(c.x, c.y));
    }
}

TEST_F(PreviewMarkers, PressOnAMarkerDragsItAndRestartsThePass) {
    const size_t requests = b.host.log().size();
    const int passes = gPasses.load();
    // The press is 5 pixels off the marker in both directions. The drag doesn't keep that offset:
    // the marker's centre goes to the pointer, so (160, 60) gives x = 60 and y = (50 - 60) / 50 *
    // 100 = -20.
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(155, 70));  // within 10 of marker 1
    QTest::mouseMove(&p, QPoint(160, 60));
    const TCrossHairObject* m = p.CrossHairs();
    EXPECT_EQ(m[1].dragging, 1);
    EXPECT_FLOAT_EQ(m[1].x, 60);
    EXPECT_FLOAT_EQ(m[1].y, -20);
    EXPECT_FLOAT_EQ(m[0].x, 0);  // the other stays
    // The last column is 199, one short of the full width, hence x = 99, while row 0 gives exactly
    // y = 100.
    QTest::mouseMove(&p, QPoint(199, 0));
    EXPECT_FLOAT_EQ(m[1].x, 99);
    EXPECT_FLOAT_EQ(m[1].y, 100);
    QTest::mouseRelease(&p, Qt::LeftButton, {}, QPoint(199, 0));
    EXPECT_EQ(m[1].dragging, 0);
    // The two moves and the release cost one pass in all, and the unchanged host log shows that
    // the input was not fetched again.
    EXPECT_EQ(gPasses.load(), passes + 1);  // restarted on the same region
    EXPECT_EQ(b.host.log().size(), requests);
    EXPECT_EQ(p.Starti, 0);
    EXPECT_EQ(p.cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(PreviewMarkers, CommandOrRightPressPlacesTheFirstMarker) {
    // The cases run on the same preview, so the second moves the marker from where the first left
    // it. Both presses are more than 10 pixels from marker 1 and so can't grab it. For (40, 20), x
    // = 40 - 100 = -60 and y = (50 - 20) / 50 * 100 = 60.
    struct Case {
        const char* name;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        QPoint at;
        float x, y;
    } cases[] = {
        {"right press", Qt::RightButton, Qt::NoModifier, QPoint(40, 20), -60, 60},
        {"Command press", Qt::LeftButton, Qt::ControlModifier, QPoint(180, 90), 80, -80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int passes = gPasses.load();
        const size_t requests = b.host.log().size();
        QTest::mousePress(&p, c.button, c.modifiers, c.at);
        const TCrossHairObject* m = p.CrossHairs();
        EXPECT_FLOAT_EQ(m[0].x, c.x);
        EXPECT_FLOAT_EQ(m[0].y, c.y);
        EXPECT_FLOAT_EQ(m[1].x, 50);
        QTest::mouseRelease(&p, c.button, c.modifiers, c.at);
        EXPECT_EQ(gPasses.load(), passes + 1);
        EXPECT_EQ(b.host.log().size(), requests);
        // Drawn where it was placed.
        p.grab();
        EXPECT_FLOAT_EQ(p.CrossHairs()[0].screenX, float(c.at.x()));
        EXPECT_FLOAT_EQ(p.CrossHairs()[0].screenY, float(c.at.y()));
    }
    // A plain press away from the markers pans instead.
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&p, Qt::LeftButton, {}, QPoint(10, 10));
    // 80 is the place the Command press gave it.
    EXPECT_FLOAT_EQ(p.CrossHairs()[0].x, 80);
}

TEST_F(PreviewMarkers, PointingHandOverAMarker) {
    // The hit area is a square: (110, 60) is 10 pixels off in both directions and still hits,
    // though its straight distance is about 14, while (111, 50) is 11 off in one direction and
    // misses.
    struct Case {
        QPoint at;
        Qt::CursorShape shape;
    } cases[] = {{QPoint(100, 50), Qt::PointingHandCursor}, {QPoint(110, 60), Qt::PointingHandCursor},
                 {QPoint(111, 50), Qt::OpenHandCursor},      {QPoint(150, 75), Qt::PointingHandCursor},
                 {QPoint(5, 5), Qt::OpenHandCursor}};
    for (const Case& c : cases) {
        Hover(c.at);
        EXPECT_EQ(p.cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
    }
    // A hidden marker is neither hit nor drawn.
    p.CrossHairs()[1].visible = 0;
    Hover(QPoint(150, 75));
    EXPECT_EQ(p.cursor().shape(), Qt::OpenHandCursor);
    // Without markers the preview shows the open hand everywhere.
    p.allocCrossHairs(0);
    // Marker 0 was visible at this point until the markers were dropped.
    Hover(QPoint(100, 50));
    EXPECT_EQ(p.cursor().shape(), Qt::OpenHandCursor);
}

}  // namespace
