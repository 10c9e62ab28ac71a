// The colour swatch button on the real widget: its colour values, the host's
// colour picker on a click (through our host, with a scripted user), and
// what it draws enabled, disabled, hovered and transparent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>

#include <string>

#include "DialogTestSupport.h"
#include "dialog/ColorButton.h"
#include "host/tests/PreviewFixture.h"

using dialogtest::ActionCounter;

namespace {

QRgb Rgb(int r, int g, int b) { return qRgb(r, g, b); }

// A click on the button goes to the picker of the host in b, which answers from chooseColorAnswer
// and writes a line to its log; an accepted colour then comes back as an action on counter.
// Members are destroyed in reverse order, so the button goes before the counter it targets and the
// host it is bound to.
class ColorButton : public ::testing::Test {
protected:
    void SetUp() override {
        b.host.document = fh::MakeDocument(plugInModeRGBColor, 2, 2, false);
        b.Bind();
        button.setTarget(&counter);
        button.setAction("act");
        button.setEnabled(1);
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    }
    // Sets three components and leaves the rest of the answer, the cancel flag included, at the
    // defaults of fh::ColorChoice.
    static fh::ColorChoice Choice(int r, int g, int bl) {
        fh::ColorChoice c;
        c.components[0] = int16_t(r), c.components[1] = int16_t(g), c.components[2] = int16_t(bl);
        return c;
    }
    // rfind with position 0 matches at the start of the line only, so this is a prefix test. The
    // count covers the host's whole log since the fixture was made.
    int Picks() {
        int n = 0;
        for (const std::string& l : b.host.log()) n += l.rfind("chooseColor", 0) == 0;
        return n;
    }
    std::string LastPick() {
        std::string last;
        for (const std::string& l : b.host.log())
            if (l.rfind("chooseColor", 0) == 0) last = l;
        return last;
    }
    // Format_RGB32 stores every pixel as opaque, so pixel() can be compared directly with qRgb
    // values.
    QImage Shot() { return button.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The event is sent straight to the widget and the real pointer stays where it is. (30, 20) is
    // the middle of the 60 x 40 button.
    void Enter() {
        QEnterEvent e(QPointF(30, 20), QPointF(30, 20), QPointF(30, 20));
        QApplication::sendEvent(&button, &e);
    }
    void Leave() {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(&button, &e);
    }

    BoundHost b;
    ActionCounter counter;
    MyColorButtonTNQ button{QRect(0, 0, 60, 40)};
};

TEST(ColorButtonValues, PackedColourAndComponents) {
    MyColorButtonTNQ button(QRect(0, 0, 60, 40));
    EXPECT_FALSE(button.isEnabled());  // made in code: disabled until enabled
    // Red is the lowest byte: 255 + 128 * 256 + 0 * 65536 = 33023.
    button.SetColor(33023);            // red 255, green 128, blue 0
    EXPECT_EQ(button.Red(), 1.0f);
    EXPECT_EQ(button.Green(), 128.0f / 255.0f);
    EXPECT_EQ(button.Blue(), 0.0f);
    EXPECT_EQ(button.getIntColor(), 33023);
    // Every byte value must survive the round trip. Green runs against red and blue, and v never
    // equals 255 - v, so green swapped with a neighbour would show at each step.
    for (int v = 0; v < 256; ++v) {
        button.SetColor(v | (255 - v) << 8 | v << 16);
        ASSERT_EQ(button.getIntColor(), v | (255 - v) << 8 | v << 16) << v;
    }
    // Components are clamped to 0..1 and then cut, not rounded: 0.999 * 255 = 254.7 gives 254, 0.5
    // * 255 = 127.5 gives 127, and 0.004 * 255 = 1.02 gives 1. 2.0 ends as 255 and -1.0 as 0.
    struct Case {
        float r, g, bl;
        int32_t packed;
    } cases[] = {{0.999f, 0, 0, 254}, {0, 0.5f, 1, 127 << 8 | 255 << 16}, {2.0f, -1.0f, 0.004f, 255 | 1 << 16}};
    for (const Case& c : cases) {
        button.SetColor8(c.r, c.g, c.bl);
        EXPECT_EQ(button.getIntColor(), c.packed) << c.r << " " << c.g << " " << c.bl;
    }
    button.awakeFromNib();
    EXPECT_TRUE(button.isEnabled());
    EXPECT_FALSE(button.hovered());
    EXPECT_TRUE(button.acceptsFirstMouse());
    EXPECT_FALSE(button.sendAction());  // no action set
}

TEST_F(ColorButton, ChosenColourIsTakenAndSent) {
    button.SetColor(33023);
    b.host.chooseColorAnswer = Choice(10, 200, 30);
    QTest::mouseClick(&button, Qt::LeftButton);
    // The picker starts from the button's present colour, 33023 split into 255, 128, 0.
    EXPECT_EQ(LastPick(), "chooseColor prompt=\"Select Ink Color\" space=0 start=255,128,0,255");
    EXPECT_EQ(button.getIntColor(), 10 | 200 << 8 | 30 << 16);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.lastSender, &button);
    EXPECT_FALSE(button.pressed());
    EXPECT_FALSE(button.pickerOpen());
    EXPECT_EQ(Shot().pixel(30, 20), Rgb(10, 200, 30));
}

TEST_F(ColorButton, CancelledPickerChangesNothing) {
    button.SetColor(33023);
    fh::ColorChoice cancel;
    cancel.cancel = true;
    b.host.chooseColorAnswer = cancel;
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(Picks(), 1);
    EXPECT_EQ(button.getIntColor(), 33023);
    EXPECT_EQ(counter.count, 0);
    // A host without colour services cannot pick either.
    b.host.options.colorServices = false;
    // The host is bound again after the option changes, so this click meets a host without colour
    // services.
    b.Bind();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.getIntColor(), 33023);
    EXPECT_EQ(counter.count, 0);
}

TEST_F(ColorButton, OnePickerAtATime) {
    b.host.chooseColorAnswer = Choice(1, 2, 3);
    int chooses = 0;
    bool openDuringPick = false;
    // The hook runs inside the host's callback, while the first click is still being handled. It
    // counts only the choose selector, and the test on the first count keeps the nested click from
    // nesting further should it open a second picker.
    b.host.onColorServices = [&](ColorServicesInfo* info) {
        if (info->selector != plugIncolorServicesChooseColor) return OSErr(noErr);
        if (++chooses == 1) {
            openDuringPick = button.pickerOpen();
            QTest::mouseClick(&button, Qt::LeftButton);  // another click while the picker is open
        }
        return OSErr(noErr);
    };
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(openDuringPick);
    EXPECT_EQ(chooses, 1);
    EXPECT_EQ(counter.count, 1);
    EXPECT_FALSE(button.pickerOpen());
}

TEST_F(ColorButton, SwatchAndOutlineFollowTheMouse) {
    button.SetColor8(0.2f, 0.4f, 1.0f);  // 51, 102, 255
    Leave();  // wherever the pointer was when the window opened
    EXPECT_FALSE(button.hovered());
    const QRect c = button.colorRect();
    // The swatch is inset by 5 on each side: 60 - 10 = 50 wide and 40 - 10 = 30 high.
    EXPECT_EQ(c, QRect(5, 5, 50, 30));
    QImage img = Shot();
    EXPECT_EQ(img.pixel(c.center()), Rgb(51, 102, 255));
    // Not hovered: half the inverse colour, one pixel wide.
    const QRgb half = QColor::fromRgbF(0.4f, 0.3f, 0.0f).rgb();
    EXPECT_EQ(img.pixel(c.left(), c.center().y()), half);
    EXPECT_EQ(img.pixel(c.left() + 1, c.center().y()), Rgb(51, 102, 255));
    // Hovered: the inverse colour, two pixels wide.
    Enter();
    EXPECT_TRUE(button.hovered());
    img = Shot();
    // The inverse is 1 minus each component: 0.2, 0.4, 1.0 become 0.8, 0.6, 0.0. The outline
    // without hover uses half of that, 0.4, 0.3, 0.0.
    const QRgb inverse = QColor::fromRgbF(0.8f, 0.6f, 0.0f).rgb();
    EXPECT_EQ(img.pixel(c.left(), c.center().y()), inverse);
    EXPECT_EQ(img.pixel(c.left() + 1, c.center().y()), inverse);
    // QRect::right() is left + width - 1, here 54, so 53 is the inner of the two outline pixels on
    // that side.
    EXPECT_EQ(img.pixel(c.right() - 1, c.top() + 10), inverse);
    EXPECT_EQ(img.pixel(c.left() + 2, c.center().y()), Rgb(51, 102, 255));
    Leave();
    EXPECT_FALSE(button.hovered());
    // The press shows until the release.
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_TRUE(button.pressed());
    b.host.chooseColorAnswer = std::nullopt;  // nobody to pick: cancelled
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_FALSE(button.pressed());
    EXPECT_EQ(counter.count, 0);
}

TEST_F(ColorButton, DisabledButtonIgnoresTheMouseAndDrawsSmaller) {
    QLabel caption;
    button.setCaption(&caption);
    EXPECT_EQ(caption.palette().color(QPalette::WindowText), QColor(Qt::black));
    button.SetColor8(1.0f, 0.0f, 0.0f);
    Leave();
    button.setEnabled(0);
    EXPECT_EQ(caption.palette().color(QPalette::WindowText), QColor(Qt::gray));
    // An answer is ready, so a click that got through would change the colour and be counted, not
    // just be cancelled.
    b.host.chooseColorAnswer = Choice(1, 2, 3);
    Enter();
    EXPECT_FALSE(button.hovered());
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_FALSE(button.pressed());
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(Picks(), 0);
    EXPECT_EQ(counter.count, 0);

    const QRect small = button.disabledColorRect();
    // Disabled, the swatch is inset by 13 at the sides and 8 at top and bottom: 60 - 26 = 34 and
    // 40 - 16 = 24.
    EXPECT_EQ(small, QRect(13, 8, 34, 24));
    const QImage img = Shot();
    EXPECT_EQ(img.pixel(small.center()), Rgb(255, 0, 0));
    EXPECT_EQ(img.pixel(small.left(), small.center().y()), Rgb(128, 128, 128));  // grey outline
    // x = 10 lies inside the enabled swatch, which spans 5 to 54, so red here would mean the
    // larger swatch was drawn.
    EXPECT_NE(img.pixel(small.left() - 3, small.center().y()), Rgb(255, 0, 0));  // outside: no swatch
    button.setEnabled(1);
    EXPECT_EQ(caption.palette().color(QPalette::WindowText), QColor(Qt::black));
}

TEST_F(ColorButton, TransparentShowsTheBoard) {
    // The board's dark cells are lighter when disabled, 230 against 210. The outline is plain
    // black or grey here and does not come from the inverse of the colour.
    struct Case {
        const char* name;
        bool enabled;
        int dark;
        QRgb outline;
    } cases[] = {{"enabled", true, 210, Rgb(0, 0, 0)}, {"disabled", false, 230, Rgb(128, 128, 128)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyColorButtonTNQ t(QRect(0, 0, 60, 40));
        t.setEnabled(c.enabled ? 1 : 0);
        t.SetColor8(1, 0, 0);
        t.setTransparent(1);
        EXPECT_EQ(t.transparent(), 1);
        t.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
        const QImage img = t.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect s = c.enabled ? t.colorRect() : t.disabledColorRect();
        ASSERT_EQ(t.chessboard().size(), s.size());  // made at the swatch's size
        // 6 x 6 cells from the swatch's corner; the outline on its edge.
        EXPECT_EQ(img.pixel(s.topLeft() + QPoint(1, 1)), Rgb(c.dark, c.dark, c.dark));
        EXPECT_EQ(img.pixel(s.topLeft() + QPoint(5, 5)), Rgb(c.dark, c.dark, c.dark));
        EXPECT_EQ(img.pixel(s.topLeft() + QPoint(6, 1)), Rgb(255, 255, 255));
        EXPECT_EQ(img.pixel(s.topLeft() + QPoint(1, 6)), Rgb(255, 255, 255));
        // (7, 7) is in the second cell both across and down, so it is dark again; the two cells
        // beside it, reached at x = 6 or y = 6, are white.
        EXPECT_EQ(img.pixel(s.topLeft() + QPoint(7, 7)), Rgb(c.dark, c.dark, c.dark));
        EXPECT_EQ(img.pixel(s.topLeft() + QPoint(0, 3)), c.outline);
        // The colour set is pure red, with red 255 and green 0, so equal channels show that the
        // board hides it.
        EXPECT_EQ(qRed(img.pixel(s.center())), qGreen(img.pixel(s.center())));  // grey, not the colour
    }
}

TEST_F(ColorButton, ToolTipKeptWhileSwitchedOff) {
    button.setToolTip("Ink");
    // Switching off takes the text away and keeps it aside; switching on puts it back. With
    // nothing kept, switching on leaves a text that was set in between, as the second button
    // shows.
    button.AllowToolTip(0);
    EXPECT_TRUE(button.toolTip().isEmpty());
    button.AllowToolTip(1);
    EXPECT_EQ(button.toolTip(), "Ink");
    MyColorButtonTNQ none(QRect(0, 0, 30, 30));
    none.AllowToolTip(0);
    none.setToolTip("Later");
    none.AllowToolTip(1);  // nothing was kept
    EXPECT_EQ(none.toolTip(), "Later");
}

}  // namespace
