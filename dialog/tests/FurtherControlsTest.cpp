// The image view button, the whole-number field, the screen-colour reader and
// the clickable text, on the real widgets.
#include <gtest/gtest.h>

#include <QTest>

#include "DialogTestSupport.h"
#include "dialog/App.h"
#include "dialog/FurtherControls.h"
#include "dialog/MainDialog.h"

using dialogtest::ActionCounter;

namespace {

// A main dialog controller that hears the integer field's action.
class ListeningDialog : public dialogmainTNQ {
    Q_OBJECT
public:
    int heard = 0;
    // Holds what the field reported at the last delivery, so after a refused entry it still shows
    // the earlier number.
    int32_t value = 0;
public slots:
    // Reached by name through setAction("fieldChanged"). The cast is unchecked, so an object of
    // another type must not be connected to this slot as sender.
    void fieldChanged(QObject* sender) {
        ++heard;
        value = static_cast<MyTextFieldIntegerTNQ*>(sender)->iValue();
    }
};

// Replaces the whole content of the field and ends the entry with `key`: Return applies it, Escape
// drops it. The selection made first is what lets the new text overwrite the old.
void Type(QLineEdit* f, const QString& text, Qt::Key key = Qt::Key_Return) {
    f->setFocus();
    f->selectAll();
    // Typing an empty string would send no key at all and leave the old text in place, so the
    // selection is deleted with Backspace instead.
    if (text.isEmpty())
        QTest::keyClick(f, Qt::Key_Backspace);  // an emptied field
    else
        QTest::keyClicks(f, text);
    QTest::keyClick(f, key);
}

TEST(IntegerField, AppliesWholeNumbersAndReportsToTheMainDialog) {
    QWidget window;
    auto* field = new MyTextFieldIntegerTNQ(&window);
    // The field gets an action but no target. The action then goes to whatever dialogMainControl
    // holds at the moment of sending, which is why the field can be made before the dialog.
    field->setAction("fieldChanged");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    field->setValue(3);
    EXPECT_EQ(field->text(), "3");
    {
        // Constructing the dialog registers it in dialogMainControl, and leaving this block clears
        // it again. The last part of the test depends on that scope.
        ListeningDialog dialog;
        ASSERT_EQ(dialogMainControl.load(), &dialog);
        // Text that is no number is refused with the beep: the field shows
        // its value again and nobody is told.
        struct Case {
            const char* text;
            // Rows build on each other: a refused entry expects the value left by the row before,
            // so "abc", "" and "7x" all expect the -7 from "-7.8". Fractions are cut toward zero
            // (12.9 gives 12, -7.8 gives -7), and 1e12 is held at the largest int32_t. Reordering
            // the rows changes what they must expect.
            int32_t value;
            bool sent;
        } cases[] = {{"12.9", 12, true}, {"-7.8", -7, true}, {"abc", -7, false},
                     {"", -7, false},    {"7x", -7, false},  {"1e12", 2147483647, true}};
        int heard = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            // The beep count keeps running, so each row compares with the count taken just before
            // its own entry: no beep more when sent, one more when refused.
            const int beeps = TNQBeepCount();
            Type(field, c.text);
            EXPECT_EQ(field->iValue(), c.value);
            if (c.sent) ++heard;
            EXPECT_EQ(dialog.heard, heard);
            EXPECT_EQ(dialog.value, c.value);
            EXPECT_EQ(TNQBeepCount(), beeps + (c.sent ? 0 : 1));
            if (!c.sent) {
                EXPECT_EQ(field->text(), QString::number(c.value));
            }
        }
        // Escape shows the last applied value again and sends nothing.
        Type(field, "12.9");
        Type(field, "55", Qt::Key_Escape);
        EXPECT_EQ(field->text(), "12");
        EXPECT_EQ(field->iValue(), 12);
        // The one extra action comes from entering "12.9" again; the 55 ended by Escape adds none.
        EXPECT_EQ(dialog.heard, heard + 1);
    }
    // No main dialog: the value is applied and nobody is told.
    ASSERT_EQ(dialogMainControl.load(), nullptr);
    Type(field, "41.5");
    EXPECT_EQ(field->iValue(), 41);
}

// The reader's y runs upward while QImage's runs downward, so row y is image row height - 1 - y.
// With two rows, (0, 0) reads image pixel (0, 1), which is 10, 20, 30.
TEST(ScreenReader, ColoursCountFromTheBottomRow) {
    // Width and height differ and the six pixels have six colours, so a swapped axis or a missing
    // flip gives a wrong answer somewhere.
    QImage shot(3, 2, QImage::Format_RGB32);
    shot.setPixel(0, 0, qRgb(1, 2, 3));     // top left
    shot.setPixel(2, 0, qRgb(4, 5, 6));     // top right
    shot.setPixel(0, 1, qRgb(10, 20, 30));  // bottom left
    shot.setPixel(1, 1, qRgb(40, 50, 60));
    shot.setPixel(2, 1, qRgb(70, 80, 90));
    shot.setPixel(1, 0, qRgb(7, 8, 9));
    const MyScreenReader reader(shot);
    EXPECT_EQ(reader.width, 3u);
    EXPECT_EQ(reader.height, 2u);
    // Counted in bytes: a 32-bit pixel takes four.
    EXPECT_EQ(reader.bpp, 4u);
    struct Case {
        int x, y;
        QColor expect;
    } cases[] = {{0, 0, QColor(10, 20, 30)}, {2, 0, QColor(70, 80, 90)}, {0, 1, QColor(1, 2, 3)},
                 {2, 1, QColor(4, 5, 6)},    {3, 0, QColor(0, 0, 0)},    {0, 2, QColor(0, 0, 0)},
                 {-1, 0, QColor(0, 0, 0)},   {0, -1, QColor(0, 0, 0)}};
    for (const Case& c : cases) {
        // Starting from 99 shows that a read outside writes black rather than leaving the
        // arguments untouched. The first columns and rows outside are x = 3, y = 2 and -1.
        uint8_t r = 99, g = 99, b = 99;
        reader.colorAt(c.x, c.y, r, g, b);
        EXPECT_EQ(QColor(r, g, b), c.expect) << c.x << "," << c.y;
    }
    // The platform's screen: whatever it gives, a read outside is black.
    const MyScreenReader screen;
    uint8_t r = 9, g = 9, b = 9;
    // x equal to the width is the first column past the right edge, and stays outside even if the
    // screen came back with width 0.
    screen.colorAt(int32_t(screen.width), 0, r, g, b);
    EXPECT_EQ(QColor(r, g, b), QColor(0, 0, 0));
    if (!screen.pixels) {
        screen.colorAt(0, 0, r, g, b);
        EXPECT_EQ(QColor(r, g, b), QColor(0, 0, 0));
    }
}

struct ClickableFixture : ::testing::Test {
    void SetUp() override {
        window.resize(300, 100);
        text = CreateTextControl(10, 10, 160, 22, &window, "Visit the site", 1, 0);
        text->setTarget(&counter);
        text->setAction("act");
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Sends the enter or leave event straight to the text, so the result does not depend on where
    // the real pointer is. The second point is the first one shifted by the text's position in the
    // window, 10 + 5.
    void Hover(bool in) {
        QEvent leave(QEvent::Leave);
        QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), text->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(text, in ? static_cast<QEvent*>(&enter) : &leave);
    }
    QWidget window;
    ClickableTextTNQ* text = nullptr;
    ActionCounter counter;
};

TEST_F(ClickableFixture, ReleaseOutsideSendsNothingInsideVisits) {
    EXPECT_EQ(text->parentWidget(), &window);
    EXPECT_EQ(text->geometry(), QRect(10, 10, 160, 22));
    const QColor basic(0, 53, 241), tracking(255, 0, 0), visited(85, 40, 141);
    EXPECT_EQ(text->textColor(), basic);
    QTest::mousePress(text, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(text->textColor(), tracking);
    // The point is in the text's own coordinates and lies outside its 160 by 22 area. The tracking
    // colour goes as soon as the pointer leaves, with the button still down.
    QTest::mouseMove(text, QPoint(250, 60));
    EXPECT_EQ(text->textColor(), basic);
    QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(250, 60));
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(text->beenClicked, 0);
    EXPECT_EQ(text->textColor(), basic);
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.lastSender, text);
    EXPECT_EQ(text->textColor(), visited);
    // Once visited it stays so, also after a press released outside.
    QTest::mousePress(text, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(-40, 5));
    EXPECT_EQ(text->textColor(), visited);
    EXPECT_EQ(counter.count, 1);
}

TEST_F(ClickableFixture, UnderlineModesAndDisabledText) {
    struct Case {
        int8_t mode;
        // Mode 1 underlines at rest and under the pointer, mode 0 under the pointer alone, and
        // mode -1 not at all; there the tracking colour marks the hover instead.
        bool resting, hovered;
        bool trackingColourOnHover;
    } cases[] = {{-1, false, false, true}, {1, true, true, false}, {0, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        text->setAlwaysUnderlined(c.mode);
        EXPECT_EQ(text->underlined(), c.resting);
        Hover(true);
        EXPECT_EQ(text->underlined(), c.hovered);
        EXPECT_EQ(text->textColor() == QColor(255, 0, 0), c.trackingColourOnHover);
        Hover(false);
        EXPECT_EQ(text->textColor(), QColor(0, 53, 241));
    }
    // Drawn: the underline lies along the bottom row, under the text only.
    text->setAlwaysUnderlined(1);
    const QImage img = text->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(5, img.height() - 1)), QColor(0, 53, 241));
    EXPECT_NE(QColor(img.pixel(img.width() - 2, img.height() - 1)), QColor(0, 53, 241));
    // Disabled: grey, no hover, no click, no cursor change.
    text->setAlwaysUnderlined(0);
    text->setEnabled(int8_t(0));
    EXPECT_EQ(text->textColor(), QColor(127, 127, 127));
    // Gives the cursor a known shape first, so that a change made by the mouse move below would
    // show.
    text->setCursor(Qt::ArrowCursor);
    Hover(true);
    EXPECT_EQ(text->isActive, 0);
    QTest::mouseMove(text, QPoint(6, 6));
    EXPECT_EQ(text->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(text->textColor(), QColor(127, 127, 127));
    text->setEnabled(int8_t(1));
    // The basic colour, not the visited one, comes back: the click on the disabled text did not
    // count as a visit.
    EXPECT_EQ(text->textColor(), QColor(0, 53, 241));
}

TEST(ClickableText, ColouredFactoriesSetEverything) {
    QWidget window;
    // Five different colours, so that two arguments passed on in the wrong order are noticed.
    const QColor n(1, 2, 3), t(4, 5, 6), v(7, 8, 9), d(10, 11, 12), back(200, 210, 220);
    ClickableTextTNQ* a = CreateTextControlColored(0, 0, 100, 20, &window, "a", 1, 0, n, t, v, d, 15.0f, -1);
    EXPECT_EQ(a->textColor(), n);
    EXPECT_EQ(a->basicClickableTextColor(), n);
    EXPECT_EQ(a->trackingClickableTextColor(), t);
    EXPECT_EQ(a->visitedClickableTextColor(), v);
    EXPECT_EQ(a->disableClickableTextColor(), d);
    EXPECT_DOUBLE_EQ(a->font().pointSizeF(), 15.0);
    ClickableTextTNQ* b =
        CreateTextControlColoredBack(0, 30, 100, 20, &window, 42, "b", 0, 0, n, t, v, d, 11.0f, 1, back);
    EXPECT_EQ(b->iID(), 42);
    EXPECT_EQ(b->textColor(), d);  // made disabled
    EXPECT_TRUE(b->autoFillBackground());
    EXPECT_EQ(b->palette().color(QPalette::Window), back);
    EXPECT_TRUE(b->underlined());
    EXPECT_EQ(b->text(), "b");
}

TEST(ImageView, PressSendsAtOnceAndThePointerShowsAHand) {
    QWidget window;
    window.resize(100, 100);
    auto* view = new myImageViewTNQ(&window);
    view->setGeometry(10, 10, 40, 40);
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    view->setImage(img);
    ActionCounter counter;
    view->setTarget(&counter);
    view->setAction("act");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Unlike the clickable text, which waits for a release inside, the view sends on the press, so
    // dragging out before the release cannot take it back.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(counter.count, 1);  // before any release
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(counter.count, 1);
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), view->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(view, &enter);
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

}  // namespace

#include "FurtherControlsTest.moc"
