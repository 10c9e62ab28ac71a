// The list control on a real window: its pictures, clicks, arrow keys, the
// wheel and the scroller, and the selection band.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "dialog/List.h"

using dialogtest::ActionCounter;

namespace {

constexpr int kLine = MyListTNQ::kLineHeight;

// Lines as a caller would hand them over.
struct Lines {
    explicit Lines(int n, const char* stem = "Preset ") {
        for (int i = 0; i < n; ++i) text.push_back(stem + std::to_string(i));
        for (const std::string& s : text) ptrs.push_back(s.c_str());
    }
    std::vector<std::string> text;
    std::vector<const char*> ptrs;
};

// A list 200 points wide whose list area is 100 points high, on screen.
struct ListFixture : ::testing::Test {
    void SetUp() override {
        list.setTarget(&counter);
        list.setAction("act");
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }
    void Fill(int n) {
        Lines l(n);
        list.CreateImage(n, l.ptrs.data());
    }
    // A click in the list area, `y` points below its top edge.
    void ClickAt(int y, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(&list, button, {}, QPoint(40, kLine + y));
    }
    void Key(Qt::Key key) { QTest::keyClick(&list, key); }
    void Wheel(int angle) {
        const QPointF at(40, kLine + 30);
        QWheelEvent e(at, list.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&list, &e);
    }
    ActionCounter counter;
    MyListTNQ list{QRect(0, 0, 200, 100 + kLine)};
};

TEST_F(ListFixture, PictureHeightAndScrollerFollowTheLines) {
    const int scroller = list.iScroller->width();
    EXPECT_EQ(list.iClipHeight(), 100);
    EXPECT_EQ(list.iClipWidth(), 200 - scroller);
    EXPECT_EQ(list.iScroller->geometry(), QRect(200 - scroller, kLine, scroller, 100));
    EXPECT_EQ(list.iHeader->geometry(), QRect(0, 0, 200, kLine));
    struct Case {
        const char* what;
        int lines;
        int height;
        bool scrolls;
    } cases[] = {
        {"no lines", 0, 100, false},
        {"five lines", 5, 100, false},
        {"six lines", 6, 102, true},
        {"ten lines", 10, 170, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wheel(-120);  // new lines scroll back to the top
        Fill(c.lines);
        EXPECT_EQ(list.iCount(), c.lines);
        EXPECT_EQ(list.iScrollHeight(), c.height);
        EXPECT_EQ(list.ScrollImage().size(), QSize(list.iClipWidth(), c.height));
        EXPECT_EQ(list.iScroller->isEnabled(), c.scrolls);
        EXPECT_EQ(list.iOffset(), 0.0f);
        EXPECT_EQ(list.iScroller->doubleValue(), 0.0);
    }
    list.SetTitle("Presets");
    EXPECT_EQ(list.Title(), "Presets");
}

TEST_F(ListFixture, ClicksSelectTheLineUnderTheMouse) {
    Fill(10);
    struct Case {
        const char* what;
        int wheel;  // wheel notches down before the click
        int y;
        Qt::MouseButton button;
        int selected;
        int actions;
    } cases[] = {
        {"the first line", 0, 3, Qt::LeftButton, 0, 1},
        {"the third line", 0, 2 * kLine + 1, Qt::LeftButton, 2, 2},
        {"the right button does nothing", 0, 3 * kLine + 1, Qt::RightButton, 2, 2},
        // Ten lines in 100 points scroll by 70; a notch is a tenth: 7 points.
        {"scrolled by a notch", 1, 2 * kLine + 1, Qt::LeftButton, 2, 3},
        {"scrolled by a notch, the line above", 1, 2 * kLine - 8, Qt::LeftButton, 1, 4},
        {"scrolled to the end", 10, 3, Qt::LeftButton, 4, 5},
        {"scrolled to the end, the last line", 10, 99, Qt::LeftButton, 9, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wheel(1200);  // back to the top
        for (int i = 0; i < c.wheel; ++i) Wheel(-120);
        ClickAt(c.y, c.button);
        EXPECT_EQ(list.iSelected(), c.selected);
        EXPECT_EQ(counter.count, c.actions);
    }
    EXPECT_EQ(counter.lastSender, &list);
    // The title bar is not a line.
    QTest::mouseClick(list.iHeader, Qt::LeftButton, {}, QPoint(40, 8));
    EXPECT_EQ(list.iSelected(), 9);
    EXPECT_EQ(counter.count, 6);
}

TEST_F(ListFixture, ClickBelowTheLastLineOrWithoutLines) {
    Fill(5);
    ClickAt(kLine + 2);
    ASSERT_EQ(list.iSelected(), 1);
    ASSERT_EQ(counter.count, 1);
    ClickAt(5 * kLine + 1);  // the first point under the last line
    EXPECT_EQ(list.iSelected(), 1);
    EXPECT_EQ(counter.count, 1);
    ClickAt(99);
    EXPECT_EQ(list.iSelected(), 1);
    EXPECT_EQ(counter.count, 1);

    Fill(0);
    EXPECT_EQ(list.iSelected(), 1);  // new lines keep the selection
    ClickAt(3);
    EXPECT_EQ(list.iSelected(), -1);
    EXPECT_EQ(counter.count, 1);
    list.SetSelected(2);
    Key(Qt::Key_Down);
    Key(Qt::Key_Up);
    EXPECT_EQ(list.iSelected(), 2);
    EXPECT_EQ(counter.count, 1);
}

TEST_F(ListFixture, ArrowKeysMoveTheSelectionAndScrollItIntoView) {
    Fill(10);
    list.SetSelected(-1);
    EXPECT_EQ(counter.count, 0);  // setting sends nothing
    struct Step {
        Qt::Key key;
        int times;
        int selected;
        int offset;  // pixel rows scrolled
    } steps[] = {
        {Qt::Key_Down, 1, 0, 0},
        {Qt::Key_Down, 4, 4, 0},   // line 4 ends at 85, inside the area
        {Qt::Key_Down, 1, 5, 17},  // line 5 reaches the bottom edge: one line down
        {Qt::Key_Down, 3, 8, 68},
        {Qt::Key_Down, 1, 9, 70},  // the end of the list
        {Qt::Key_Down, 1, 9, 70},  // the last line stays selected
        {Qt::Key_Up, 4, 5, 70},
        {Qt::Key_Up, 1, 4, 53},  // line 4 begins above the top edge: one line up
        {Qt::Key_Up, 4, 0, 0},
        {Qt::Key_Up, 1, 0, 0},  // the first line stays selected
    };
    int actions = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE((s.key == Qt::Key_Down ? "down to " : "up to ") + std::to_string(s.selected));
        for (int i = 0; i < s.times; ++i) Key(s.key);
        actions += s.times;
        EXPECT_EQ(list.iSelected(), s.selected);
        EXPECT_EQ(list.ScrollOffset(), s.offset);
        EXPECT_NEAR(list.iScroller->doubleValue(), list.iOffset(), 1e-6);
        EXPECT_EQ(counter.count, actions);
    }
    // Other keys do nothing.
    Key(Qt::Key_Left);
    Key(Qt::Key_A);
    EXPECT_EQ(list.iSelected(), 0);
    EXPECT_EQ(counter.count, actions);
}

TEST_F(ListFixture, WheelAndScrollerPartsScroll) {
    Fill(10);
    struct Step {
        const char* what;
        std::function<void()> act;
        double value;
    } steps[] = {
        {"a notch down", [&] { Wheel(-120); }, 0.1},
        {"two notches down", [&] { Wheel(-240); }, 0.3},
        {"the line arrow up", [&] { list.iScroller->triggerAction(QAbstractSlider::SliderSingleStepSub); }, 0.2},
        {"the page down", [&] { list.iScroller->triggerAction(QAbstractSlider::SliderPageStepAdd); }, 0.4},
        {"the line arrow down", [&] { list.iScroller->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 0.5},
        {"to the end is no part", [&] { list.iScroller->triggerAction(QAbstractSlider::SliderToMaximum); }, 0.5},
        {"the page up twice", [&] {
             list.iScroller->triggerAction(QAbstractSlider::SliderPageStepSub);
             list.iScroller->triggerAction(QAbstractSlider::SliderPageStepSub);
         }, 0.1},
        {"past the top", [&] { Wheel(480); }, 0.0},
        {"past the end", [&] { Wheel(-1200); }, 1.0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_NEAR(list.iScroller->doubleValue(), s.value, 1e-9);
        EXPECT_NEAR(list.iOffset(), s.value, 1e-6);
        const int bar = list.iScroller->maximum() - list.iScroller->minimum();
        EXPECT_NEAR(double(list.iScroller->value()) / bar, s.value, 1e-6);
    }
    EXPECT_EQ(list.ScrollOffset(), 70);

    // The knob dragged with the mouse: the list follows the knob.
    MyListScrollerTNQ* bar = list.iScroller;
    const int x = bar->width() / 2;
    const int knobY = bar->height() * 4 / 5;
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(x, knobY));
    for (int y = knobY; y > knobY - 25; y -= 5) QTest::mouseMove(bar, QPoint(x, y));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(x, knobY - 25));
    EXPECT_EQ(bar->hitPart(), MyListScrollerTNQ::Knob);
    EXPECT_LT(list.iOffset(), 1.0f);
    EXPECT_GT(list.iOffset(), 0.0f);
    EXPECT_NEAR(list.iOffset(), bar->doubleValue(), 1e-6);

    // The arrow at the scroller's lower end steps a line.
    Wheel(1200);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() - 3));
    EXPECT_EQ(bar->hitPart(), MyListScrollerTNQ::IncrementLine);
    EXPECT_NEAR(list.iOffset(), 0.1, 1e-6);

    // Five lines fit: the wheel does nothing.
    Fill(5);
    Wheel(-120);
    EXPECT_EQ(list.iOffset(), 0.0f);
    EXPECT_EQ(list.ScrollOffset(), 0);
}

TEST_F(ListFixture, DisabledListIgnoresEverything) {
    Fill(10);
    list.SetSelected(3);
    list.setEnabled(false);
    ClickAt(3);
    Key(Qt::Key_Down);
    Key(Qt::Key_Up);
    Wheel(-120);
    list.iScroller->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(list.iSelected(), 3);
    EXPECT_EQ(list.iOffset(), 0.0f);
    EXPECT_EQ(counter.count, 0);
    EXPECT_FALSE(list.sendAction());
    EXPECT_FALSE(list.sendAction("act", &counter));
    EXPECT_EQ(counter.count, 0);
    list.setEnabled(true);
    EXPECT_TRUE(list.sendAction());
    EXPECT_FALSE(list.sendAction("noSuchSlot", &counter));
    EXPECT_FALSE(list.sendAction(nullptr, &counter));
    EXPECT_EQ(counter.count, 1);
}

TEST_F(ListFixture, LinesAreKeptAfterTheCallerFreesThem) {
    std::vector<char*> owned;
    for (const char* s : {"Portrait", "\tLandscapes", "Night Sky", "\t.."}) owned.push_back(::strdup(s));
    list.CreateImage(int32_t(owned.size()), owned.data());
    for (char* s : owned) {
        std::memset(s, 'X', std::strlen(s));
        std::free(s);
    }
    // The resize draws the lines again, for the new height.
    list.resize(200, 150 + kLine);
    ASSERT_TRUE(dialogtest::WaitFor([&] { return list.iClipHeight() == 150; }));
    EXPECT_EQ(list.iClipWidth(), 200 - list.iScroller->width());
    EXPECT_EQ(list.iScroller->height(), 150);
    EXPECT_EQ(list.iHeader->geometry().top(), 0);
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"Portrait", "\tLandscapes", "Night Sky", "\t.."}));

    // The same picture as from lines that are still there.
    const char* fresh[] = {"Portrait", "\tLandscapes", "Night Sky", "\t.."};
    MyListTNQ other(QRect(0, 0, 200, 150 + kLine));
    other.CreateImage(4, fresh);
    EXPECT_EQ(list.ScrollImage(), other.ScrollImage());
}

// Whether the picture has a dark pixel in a part of a line.
bool DarkIn(const QImage& img, int line, int x0, int x1) {
    for (int y = line * kLine; y < (line + 1) * kLine; ++y)
        for (int x = x0; x < x1; ++x)
            if (qGray(img.pixel(x, y)) < 128) return true;
    return false;
}

TEST_F(ListFixture, FolderEntriesGetTheirIconsAndAnIndent) {
    const char* lines[] = {"\t..", "\tPhotos", "Photos", "\tno icon"};
    Fill(0);
    list.CreateImage(4, lines);
    // No icons set: no icon is drawn, the text is still indented.
    EXPECT_FALSE(DarkIn(list.ScrollImage(), 0, 0, 24));
    EXPECT_FALSE(DarkIn(list.ScrollImage(), 1, 0, 24));
    EXPECT_TRUE(DarkIn(list.ScrollImage(), 1, 24, 80));
    EXPECT_TRUE(DarkIn(list.ScrollImage(), 2, 5, 24));

    QImage folder(16, 16, QImage::Format_ARGB32);
    folder.fill(QColor(255, 0, 0));
    QImage back(16, 16, QImage::Format_ARGB32);
    back.fill(QColor(0, 160, 0));
    _FolderIconImg = folder;
    _BackIconImg = back;
    list.CreateImage(4, lines);
    _FolderIconImg = QImage();
    _BackIconImg = QImage();
    const QImage& img = list.ScrollImage();
    EXPECT_EQ(img.pixelColor(12, 7), QColor(0, 160, 0));
    EXPECT_EQ(img.pixelColor(12, kLine + 7), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(12, 3 * kLine + 7), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(22, kLine + 7), QColor(Qt::white));  // the icon is 16 points wide, from 5
    EXPECT_NE(img.pixelColor(12, 2 * kLine + 7), QColor(255, 0, 0));
}

// The colours agree within the rounding of 8-bit channels.
bool Near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

// max(0, S + D - 1) per channel, the band being opaque over an opaque list.
QColor PlusDarker(QColor s, QColor d) {
    return QColor(std::max(0, s.red() + d.red() - 255), std::max(0, s.green() + d.green() - 255),
                  std::max(0, s.blue() + d.blue() - 255));
}

TEST_F(ListFixture, SelectionBandIsBlendedPlusDarker) {
    Fill(10);
    const QImage band = list.SelectImage();
    ASSERT_EQ(band.size(), QSize(list.iClipWidth(), kLine));
    // The gradient runs from light blue at the lower left to deep blue at the right.
    EXPECT_TRUE(Near(band.pixelColor(0, kLine - 1), QColor::fromRgbF(0.3f, 0.7f, 1.0f)));
    EXPECT_EQ(band.pixelColor(band.width() - 1, 0).blue(), 255);
    EXPECT_LT(band.pixelColor(band.width() - 1, 0).red(), 10);

    struct Case {
        const char* what;
        int selected;
        int offset;
        int bandTop;  // the band's first row in the list area, negative when cut
    } cases[] = {
        {"the second line", 1, 0, kLine},
        {"half scrolled off the top", 1, 25, kLine - 25},
        {"the line under the last visible one", 7, 25, 7 * kLine - 25},
        {"scrolled out of view", 0, 25, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.SetSelected(c.selected);
        // The knob at the place that scrolls by `offset` rows.
        list.iScroller->setSliderPosition(
            int(std::lround(double(c.offset) / 70 * list.iScroller->maximum())));
        ASSERT_EQ(list.ScrollOffset(), c.offset);
        const QImage shown = list.grab(list.ListArea()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage& picture = list.ScrollImage();
        ASSERT_EQ(shown.size(), QSize(list.iClipWidth(), 100));
        int blended = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor under = picture.pixelColor(x, y + c.offset);
                const bool inBand = y >= c.bandTop && y < c.bandTop + kLine;
                const QColor want = inBand ? PlusDarker(band.pixelColor(x, y - c.bandTop), under) : under;
                ASSERT_EQ(shown.pixelColor(x, y), want) << x << "," << y;
                blended += inBand;
            }
        const int visibleRows = std::max(0, std::min(100, c.bandTop + kLine) - std::max(0, c.bandTop));
        EXPECT_EQ(blended, visibleRows * shown.width());
    }
    // Over white the band shows its own colour; over the black of the text, black.
    list.SetSelected(0);
    list.iScroller->setSliderPosition(0);
    const QImage area = list.ListAreaImage();
    EXPECT_TRUE(Near(area.pixelColor(0, kLine - 1), QColor::fromRgbF(0.3f, 0.7f, 1.0f)));
    EXPECT_EQ(area.pixelColor(0, kLine - 1), band.pixelColor(0, kLine - 1));
}

}  // namespace
