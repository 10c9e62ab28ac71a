// The slider control, its parts and the range dialog, and the image button,
// check box and banner, driven with mouse and key events.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <cmath>

#include "DialogTestSupport.h"
#include "dialog/Alerts.h"
#include "dialog/App.h"
#include "dialog/ImgButton.h"
#include "dialog/RangeDialog.h"
#include "dialog/Slider.h"
#include "settings/Paths.h"

using dialogtest::ActionCounter;
using dialogtest::WaitFor;

namespace {

// A control as the main dialog sets up its tone-range slider.
struct SliderFixture : ::testing::Test {
    // The current range 1..100 lies inside the allowed range 1..500, and the tests rely on that
    // gap. SetValue sends no action, so counter starts each test at 0 and rises only through what
    // the user does.
    void SetUp() override {
        s.resize(270, 30);
        s.SetRange(1, 100);
        s.SetAllowedRange(1, 500);
        s.setDefaultValue(50);
        s.SetLineType();
        s.setIsInteger(0);
        s.setTarget(&counter);
        s.setAction("act");
        s.SetValue(50);
        s.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
    }
    // Selecting the old text makes the typed keys replace it, and the final key, Return by
    // default, applies it. Without that key the text stays an open edit.
    void Type(const QString& text, Qt::Key key = Qt::Key_Return) {
        s.iText->setFocus();
        if (!s.iText->text().isEmpty()) s.iText->selectAll();
        QTest::keyClicks(s.iText, text);
        QTest::keyClick(s.iText, key);
    }
    // Declared before the slider, so the action target outlives the control that points to it.
    ActionCounter counter;
    MySliderTNQ s;
};

TEST(SliderText, NumbersInEveryLocale) {
    // The user's locale must not change how values are written and read.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = old ? old : "C";
    // The German locale writes a decimal comma. If it is not installed, setlocale returns null and
    // changes nothing; the expected texts are the same either way.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Whole numbers are cut toward zero: -3.7 gives -3 and 9.99 gives 9. -0.4 gives 0 without a
    // minus sign.
    struct Case {
        float v;
        const char* integer;
        const char* twoDecimals;
    } cases[] = {{-3.7f, "-3", "-3.70"}, {9.99f, "9", "9.99"}, {0.0f, "0", "0.00"}, {1234.5f, "1234", "1234.50"},
                 {-0.4f, "0", "-0.40"}};
    for (const Case& c : cases) {
        EXPECT_EQ(FormatInt(c.v).toStdString(), c.integer) << c.v;
        EXPECT_EQ(FormatFloat2(c.v).toStdString(), c.twoDecimals) << c.v;
    }
    // The whole text has to be a number, with blanks allowed around it but nothing else after it.
    // 1e39 does not fit a float and comes back as 3.4e38, not as infinity, while the words nan and
    // inf are refused.
    struct Parse {
        const char* text;
        bool number;
        float v;
    } parses[] = {{"12.5", true, 12.5f}, {"  -3 ", true, -3.0f}, {"1e3", true, 1000.0f}, {".5", true, 0.5f},
                  {"+2", true, 2.0f},     {"7.", true, 7.0f},     {"1e39", true, 3.4e38f},  {"7.5abc", false, 0},
                  {"abc", false, 0},      {"", false, 0},         {"3,5", false, 0},        {"-", false, 0},
                  {"1e", false, 0},       {"nan", false, 0},      {"inf", false, 0},        {"1 2", false, 0}};
    for (const Parse& p : parses) {
        float v = -1;
        EXPECT_EQ(ParseNumberText(p.text, &v), p.number) << p.text;
        if (p.number) {
            EXPECT_FLOAT_EQ(v, p.v) << p.text;
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SliderRange, TickMarksFollowSmallSpans) {
    MySliderTNQ s;
    EXPECT_EQ(s.iSlider->numberOfTickMarks(), 10);
    EXPECT_FALSE(s.iSlider->allowsTickMarkValuesOnly());
    s.SetRange(2, 10);  // the levels control: one stop per whole number
    // A span of 8 needs 9 marks, one at each end and 7 between. The slider then stops on marks
    // only, so each of its positions reads as a whole number.
    EXPECT_EQ(s.iSlider->numberOfTickMarks(), 9);
    EXPECT_TRUE(s.iSlider->allowsTickMarkValuesOnly());
    for (int pos = s.iSlider->minimum(); pos <= s.iSlider->maximum(); ++pos) {
        s.iSlider->setValue(pos);
        const double v = s.iSlider->doubleValue();
        EXPECT_EQ(v, std::round(v)) << pos;
    }
    s.SetRange(0, 1);  // span 1 keeps what the control had
    EXPECT_EQ(s.iSlider->numberOfTickMarks(), 9);
    s.SetRange(0, 20);  // so does a span of 20
    EXPECT_EQ(s.iSlider->numberOfTickMarks(), 9);
    // The stepper takes the new range even where the tick marks stay as they were.
    EXPECT_EQ(s.iStepper->minValue(), 0);
    EXPECT_EQ(s.iStepper->maxValue(), 20);
}

TEST(SliderRange, AllowedRangeHoldsTheCurrentRangeAndSetValueWidens) {
    MySliderTNQ s;
    s.SetRange(-50, 100);
    s.SetAllowedRange(-10, 50);  // narrower than the current range: widened
    EXPECT_EQ(s.iAllowedMin(), -50);
    EXPECT_EQ(s.iAllowedMax(), 100);
    s.SetRange(1, 100);
    s.SetAllowedRange(1, 500);
    // 300 is above the current maximum of 100 but inside the allowed 500, so the range grows just
    // to 300. 900 is beyond both, so range and value stop at 500.
    s.SetValue(300);
    EXPECT_EQ(s.Max(), 300);
    EXPECT_EQ(s.Value(), 300);
    s.SetValue(900);
    EXPECT_EQ(s.Max(), 500);
    EXPECT_EQ(s.Value(), 500);
    EXPECT_EQ(s.iText->text(), "500.00");
    // Without an allowed range the value is clamped and the range stays.
    MySliderTNQ t;
    t.SetRange(0, 200);
    t.SetValue(250);
    EXPECT_EQ(t.Value(), 200);
    EXPECT_EQ(t.Max(), 200);
}

TEST_F(SliderFixture, TypedValuesClampToTheAllowedRange) {
    Type("300");
    EXPECT_EQ(s.Value(), 300);
    EXPECT_EQ(s.Max(), 100);  // the current range is not widened
    // The typed 300 is held as the value while the slider part, whose range still ends at 100,
    // rests at its end. SetValue with the same number would have widened the range instead.
    EXPECT_EQ(s.iSlider->doubleValue(), 100);
    EXPECT_EQ(counter.count, 1);
    Type("900");
    EXPECT_EQ(s.Value(), 500);
    EXPECT_EQ(s.iText->text(), "500.00");
    EXPECT_EQ(counter.count, 2);
    // The value the control holds: no action.
    Type("500");
    EXPECT_EQ(counter.count, 2);
    // Escape drops what was typed.
    s.iText->selectAll();
    QTest::keyClicks(s.iText, "42");
    QTest::keyClick(s.iText, Qt::Key_Escape);
    EXPECT_EQ(s.iText->text(), "500.00");
    EXPECT_EQ(s.Value(), 500);
    EXPECT_EQ(counter.count, 2);
}

TEST_F(SliderFixture, TypedTextIsAppliedAsANumberOrRefused) {
    // Text that is no number is refused with a beep: the field shows the
    // value again and nothing is sent. A number is shown as the control
    // shows its values.
    struct Case {
        const char* typed;
        bool applied;
        float value;
        const char* shown;
    } cases[] = {
        {"abc", false, 50, "50.00"}, {"", false, 50, "50.00"},  {"7x", false, 50, "50.00"},
        {"1,5", false, 50, "50.00"}, {"-", false, 50, "50.00"}, {"120", true, 120, "120.00"},
        {" 2.5 ", true, 2.5f, "2.50"}, {"1e2", true, 100, "100.00"}, {"50", true, 50, "50.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts again from 50, so a refused text must bring back 50.00 and a case that
        // types 50 changes nothing.
        s.SetValue(50);
        const int sent = counter.count, beeps = TNQBeepCount();
        s.iText->setFocus();
        s.iText->selectAll();
        // The field is emptied first because the empty case types nothing: Return must then meet
        // an empty field, not the old 50.00.
        QTest::keyClick(s.iText, Qt::Key_Backspace);
        Type(c.typed);
        EXPECT_FLOAT_EQ(s.Value(), c.value);
        EXPECT_EQ(s.iText->text(), c.shown);
        // An action needs both a valid number and a changed value, so typing 50 over 50 is applied
        // without a beep and without an action.
        EXPECT_EQ(counter.count, sent + (c.applied && c.value != 50 ? 1 : 0));
        EXPECT_EQ(TNQBeepCount() > beeps, !c.applied);
    }
    // Leaving the field with bad text refuses it too.
    s.iText->setFocus();
    s.iText->setText("x");
    // Losing the focus ends the edit just as Return does. setText alone applies nothing.
    s.iText->clearFocus();
    EXPECT_EQ(s.iText->text(), "50.00");
    EXPECT_FLOAT_EQ(s.Value(), 50);
}

TEST_F(SliderFixture, IntegerControlAppliesTheWholeNumber) {
    s.SetRange(2, 10);
    s.setIsInteger(1);
    s.SetValue(5);
    EXPECT_EQ(s.iText->text(), "5");
    // The fraction is cut from the stored value too, not only from the text: rounding would have
    // made 8 of 7.5.
    Type("7.5");
    EXPECT_EQ(s.iText->text(), "7");
    EXPECT_FLOAT_EQ(s.Value(), 7.0f);
    EXPECT_EQ(s.iSlider->doubleValue(), 7.0);
    EXPECT_EQ(counter.count, 1);
    Type("2.5");
    EXPECT_EQ(s.iText->text(), "2");
    EXPECT_FLOAT_EQ(s.Value(), 2.0f);
    EXPECT_EQ(counter.count, 2);
}

TEST_F(SliderFixture, DragActsOnceAfterRelease) {
    MySliderSmallTNQ* part = s.iSlider;
    const int y = part->height() / 2;
    // The press is at a quarter of the width and the release at three quarters, so the value has
    // to end above the middle, where 50 lies.
    QTest::mousePress(part, Qt::LeftButton, {}, QPoint(part->width() / 4, y));
    for (int x = part->width() / 4; x < part->width() * 3 / 4; x += 10) QTest::mouseMove(part, QPoint(x, y));
    QTest::mouseRelease(part, Qt::LeftButton, {}, QPoint(part->width() * 3 / 4, y));
    // The field follows at once; the action waits.
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(s.iText->text(), s.StringValue(float(part->doubleValue())));
    EXPECT_TRUE(s.HasPending());
    // The action comes from a timer started by the gesture, and WaitFor lets the event loop run
    // until it fires. The whole drag counts as one change.
    ASSERT_TRUE(WaitFor([&] { return counter.count > 0; }));
    EXPECT_EQ(counter.count, 1);
    EXPECT_FALSE(s.HasPending());
    EXPECT_FLOAT_EQ(s.Value(), float(part->doubleValue()));
    EXPECT_GT(s.Value(), 50.0f);
}

TEST_F(SliderFixture, DoubleClickResetsOnce) {
    s.SetValue(80);
    MySliderSmallTNQ* part = s.iSlider;
    const QPoint p(part->width() / 3, part->height() / 2);
    QTest::mouseClick(part, Qt::LeftButton, {}, p);
    // The double-click event is built by hand to complete the order press, release, double click,
    // release, in which the first click has already started its timer.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(p), QPointF(part->mapToGlobal(p)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(part, &dbl);
    QTest::mouseRelease(part, Qt::LeftButton, {}, p);
    EXPECT_EQ(counter.count, 1);  // at once, with the default
    EXPECT_EQ(s.Value(), 50);
    EXPECT_EQ(s.iText->text(), "50.00");
    // The first click's timer finds the double click and sends nothing.
    ASSERT_TRUE(WaitFor([&] { return !part->HasPendingTimer(); }));
    EXPECT_EQ(counter.count, 1);
}

TEST_F(SliderFixture, StepperBurstActsOnce) {
    MyStepperTNQ* st = s.iStepper;
    const QPoint up(st->width() / 2, 3);
    // Three clicks near the top step up by 1 each, 50 to 53. The value and the field change with
    // each click; only the action is held back, and the burst shares one.
    for (int i = 0; i < 3; ++i) QTest::mouseClick(st, Qt::LeftButton, {}, up);
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(s.iText->text(), "53.00");
    EXPECT_EQ(s.Value(), 53);
    ASSERT_TRUE(WaitFor([&] { return counter.count > 0; }));
    EXPECT_EQ(counter.count, 1);
    EXPECT_FALSE(s.HasPending());
    // Down steps stop at the current range's end.
    s.SetValue(1);
    // A click near the lower edge steps down. At 1, the end of the current range, the value stays.
    QTest::mouseClick(st, Qt::LeftButton, {}, QPoint(st->width() / 2, st->height() - 3));
    EXPECT_EQ(s.Value(), 1);
}

TEST_F(SliderFixture, HeldStepperRepeatsAndActsOnceAfterRelease) {
    MyStepperTNQ* st = s.iStepper;
    const QPoint up(st->width() / 2, 3);
    QTest::mousePress(st, Qt::LeftButton, {}, up);
    // While held the field follows every repeat and nothing is sent.
    ASSERT_TRUE(WaitFor([&] { return s.Value() >= 54; }));
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(s.iText->text(), s.StringValue(s.Value()));
    QTest::mouseRelease(st, Qt::LeftButton, {}, up);
    // Kept before waiting, so a repeat still running after the release would show as a different
    // value.
    const float released = s.Value();
    EXPECT_EQ(counter.count, 0);
    ASSERT_TRUE(WaitFor([&] { return counter.count > 0; }));
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(s.Value(), released);
    EXPECT_FALSE(s.HasPending());
}

TEST_F(SliderFixture, PendingGesturesCommitOrDrop) {
    MyStepperTNQ* st = s.iStepper;
    QTest::mouseClick(st, Qt::LeftButton, {}, QPoint(st->width() / 2, 3));
    ASSERT_TRUE(s.HasPending());
    // CommitPending tells whether it had a value to apply. A stepper click leaves only its action
    // waiting, so the answer is false; typed text still has to become the value, so the answer is
    // true.
    EXPECT_FALSE(s.CommitPending());  // the stepper already set the value
    EXPECT_EQ(s.Value(), 51);
    EXPECT_FALSE(s.HasPending());
    // Typed but not applied: committed without an action.
    s.iText->setFocus();
    s.iText->selectAll();
    QTest::keyClicks(s.iText, "64");
    EXPECT_TRUE(s.HasPending());
    EXPECT_TRUE(s.CommitPending());
    EXPECT_EQ(s.Value(), 64);
    // A slider release dropped: nothing is sent.
    MySliderSmallTNQ* part = s.iSlider;
    // A slider click moves the slider part but not yet the control's value. DropPending therefore
    // still finds 64 and puts the field back to it.
    QTest::mouseClick(part, Qt::LeftButton, {}, QPoint(part->width() - 5, part->height() / 2));
    ASSERT_TRUE(s.HasPending());
    s.DropPending();
    EXPECT_FALSE(s.HasPending());
    EXPECT_EQ(s.Value(), 64);
    EXPECT_EQ(s.iText->text(), "64.00");
    // None of the three ways out sent an action, including the two commits.
    EXPECT_EQ(counter.count, 0);
}

TEST_F(SliderFixture, DisabledControlIgnoresGestures) {
    QLabel caption("Tone Range");
    s.linkCaption(&caption);
    s.SetEnable(0);
    EXPECT_EQ(caption.palette().color(QPalette::WindowText), QColor(Qt::gray));
    QTest::mouseClick(s.iStepper, Qt::LeftButton, {}, QPoint(6, 3));
    QTest::mouseClick(s.iSlider, Qt::LeftButton, {}, QPoint(s.iSlider->width() - 4, 5));
    // On an enabled control with an allowed range, a right click would open the modal range
    // dialog.
    QTest::mouseClick(s.iSlider, Qt::RightButton, {}, QPoint(10, 5));
    EXPECT_EQ(s.Value(), 50);
    EXPECT_FALSE(s.HasPending());
    s.SetEnable(1);
    EXPECT_EQ(caption.palette().color(QPalette::WindowText), QColor(Qt::black));
}

// Runs `script` inside the range dialog's modal run once it shows.
void WhenRangeDialogShows(std::function<void(RangeEditControllerTNQ*)> script) {
    // The timer is queued before the click that opens the dialog and fires inside the dialog's own
    // event loop, because that click does not return until the dialog closes. The script is
    // captured by value, since this function has returned by then.
    QTimer::singleShot(0, [script] {
        ASSERT_TRUE(WaitFor([] {
            return rangeEditController && rangeEditController->rangeWindow &&
                   rangeEditController->rangeWindow->isVisible();
        }));
        RangeEditControllerTNQ* c = rangeEditController;
        script(c);
        // Closes a dialog that the script left open; otherwise its modal run would go on and the
        // test would hang.
        if (c->rangeWindow->isVisible()) c->rangeWindow->done(0);
    });
}

// Return applies the text to the dialog's own values, so a field entered afterwards is checked
// against it.
void Enter(MyTextFieldRangeTNQ* f, const QString& text) {
    f->setFocus();
    f->selectAll();
    QTest::keyClicks(f, text);
    QTest::keyClick(f, Qt::Key_Return);
}

TEST(RangeDialog, ValidationCorrectsAndBeeps) {
    RangeEditControllerTNQ c;
    // The dialog needs the bundle and shows an alert without it, so it is looked up here if no
    // earlier code has set it.
    widgetBundle = widgetBundle ? widgetBundle : BundleGetWithIdentifier("com.kestrova.tonquil");
    // The value is held inside the current range. Minimum and maximum stay at least 1 apart, so a
    // minimum of 120 under a maximum of 100 becomes 99 and a maximum of 0.5 over a minimum of 1
    // becomes 2. Both also stop at the allowed limits 0 and 500.
    struct Case {
        int field;  // 0 value, 1 min, 2 max
        const char* text;
        float curMin, curMax;
        float expect;
        bool beep;
    } cases[] = {
        {0, "150", 1, 100, 100, true},   {0, "-5", 1, 100, 1, true},     {0, "42", 1, 100, 42, false},
        {1, "100", 1, 100, 99, true},    {1, "120", 1, 100, 99, true},   {1, "-20", 1, 100, 0, true},
        {1, "10", 1, 100, 10, false},    {2, "1", 1, 100, 2, true},      {2, "700", 1, 100, 500, true},
        {2, "300", 1, 100, 300, false},  {2, "0.5", 1, 100, 2, true},
        // Text that is no number is refused: the field shows its value again.
        {0, "4x", 1, 100, 50, true},     {1, "abc", 1, 100, 1, true},    {2, "", 1, 100, 100, true},
    };
    for (const Case& k : cases) {
        c.setIsInteger(0);
        c.setCurValue(50);
        c.setCurMin(k.curMin);
        c.setCurMax(k.curMax);
        c.setAllowedMin(0);
        c.setAllowedMax(500);
        // Copies the numbers set above into the fields and labels. It runs for each case because
        // Apply in the one before may have changed a stored value.
        c.SetControllers();
        MyTextFieldRangeTNQ* f = k.field == 0 ? c.iValueE : k.field == 1 ? c.iCurMinE : c.iCurMaxE;
        const int beeps = TNQBeepCount();
        f->setText(k.text);
        // Called directly, so the check needs no focus, key events or visible dialog.
        f->Apply();
        const float stored = k.field == 0 ? c.CurValue : k.field == 1 ? c.CurMin : c.CurMax;
        EXPECT_FLOAT_EQ(stored, k.expect) << k.field << " " << k.text;
        EXPECT_EQ(TNQBeepCount() > beeps, k.beep) << k.field << " " << k.text;
        EXPECT_EQ(f->text(), f->StringValue(k.expect)) << k.text;
    }
    // The labels show what the dialog opened with, in its number form.
    c.setIsInteger(1);
    c.setCurValue(7.9f);
    c.setCurMin(2);
    c.setCurMax(10);
    c.setAllowedMin(-3.5f);
    c.setAllowedMax(20);
    c.SetControllers();
    EXPECT_EQ(c.iValTypeL->text(), "Integer");
    // In integer form the labels are cut toward zero as well: 7.9 shows as 7 and -3.5 as -3.
    EXPECT_EQ(c.iValueL->text(), "7");
    EXPECT_EQ(c.iCurRangeL->text(), "2..10");
    EXPECT_EQ(c.iAllowedRangeL->text(), "-3..20");
}

TEST_F(SliderFixture, RightClickEditsTheRange) {
    WhenRangeDialogShows([](RangeEditControllerTNQ* c) {
        EXPECT_EQ(c->iValTypeL->text(), "Float");
        EXPECT_EQ(c->iAllowedRangeL->text(), "1.00..500.00");
        // The maximum has to go first: the value is clamped to the range of the moment, and 350
        // would be cut to 100.
        Enter(c->iCurMaxE, "400");
        Enter(c->iValueE, "350");
        QTest::mouseClick(c->iOKBtn, Qt::LeftButton);
    });
    // The click returns after the dialog has closed, so its result can be read on the next line.
    // OK sends one action for range and value together.
    QTest::mouseClick(s.iSlider, Qt::RightButton, {}, QPoint(10, 5));
    EXPECT_EQ(s.Max(), 400);
    EXPECT_EQ(s.Value(), 350);
    EXPECT_EQ(counter.count, 1);

    // Cancel while a field is edited only ends the edit; the second closes.
    WhenRangeDialogShows([](RangeEditControllerTNQ* c) {
        c->iCurMinE->setFocus();
        c->iCurMinE->selectAll();
        QTest::keyClicks(c->iCurMinE, "77");
        QTest::mouseClick(c->iCancelBtn, Qt::LeftButton);
        EXPECT_TRUE(c->rangeWindow->isVisible());
        EXPECT_EQ(c->iCurMinE->text(), "1.00");
        QTest::mouseClick(c->iCancelBtn, Qt::LeftButton);
        EXPECT_FALSE(c->rangeWindow->isVisible());
    });
    // A left press with Control counts as a right click and opens the same dialog.
    QMouseEvent ctrlClick(QEvent::MouseButtonPress, QPointF(10, 5), QPointF(s.iSlider->mapToGlobal(QPoint(10, 5))),
                          Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(s.iSlider, &ctrlClick);
    EXPECT_EQ(s.Max(), 400);
    // The typed 77 went with the first Cancel, so the minimum is still 1.
    EXPECT_EQ(s.Min(), 1);
    EXPECT_EQ(counter.count, 1);

    // The close box is Cancel; the stepper's right click opens the dialog too.
    WhenRangeDialogShows([](RangeEditControllerTNQ* c) {
        // 450 is applied inside the dialog, but the control takes new values only on OK, so its
        // maximum stays 400.
        Enter(c->iCurMaxE, "450");
        c->rangeWindow->close();
        EXPECT_FALSE(c->rangeWindow->isVisible());
    });
    QTest::mouseClick(s.iStepper, Qt::RightButton, {}, QPoint(4, 4));
    EXPECT_EQ(s.Max(), 400);
    EXPECT_EQ(counter.count, 1);
}

TEST_F(SliderFixture, ResetAfterNarrowingKeepsTheNarrowedRange) {
    // The range dialog narrows the range; a double click then resets to the
    // default brought into that range, and the range stays.
    struct Case {
        const char *min, *max;
        float reset;
    } cases[] = {{"60", "100", 60}, {"1", "40", 40}, {"10", "90", 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.min) + ".." + c.max);
        // Undoes the narrowing of the round before, so every case starts from 1..100.
        s.SetRange(1, 100);
        s.SetValue(70);
        WhenRangeDialogShows([&c](RangeEditControllerTNQ* rc) {
            Enter(rc->iCurMaxE, c.max);
            Enter(rc->iCurMinE, c.min);
            // 39 is clamped too: with a minimum of 60 it becomes 60, which is already the reset
            // value. The double click must still send its action in that case.
            Enter(rc->iValueE, "39");
            QTest::mouseClick(rc->iOKBtn, Qt::LeftButton);
        });
        QTest::mouseClick(s.iSlider, Qt::RightButton, {}, QPoint(10, 5));
        const float lo = s.Min(), hi = s.Max();
        MySliderSmallTNQ* part = s.iSlider;
        const QPoint p(part->width() / 3, part->height() / 2);
        // Read after the dialog has closed, because OK may have sent an action of its own.
        const int sent = counter.count;
        QTest::mousePress(part, Qt::LeftButton, {}, p);
        QTest::mouseRelease(part, Qt::LeftButton, {}, p);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(p), QPointF(part->mapToGlobal(p)), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(part, &dbl);
        QTest::mouseRelease(part, Qt::LeftButton, {}, p);
        EXPECT_EQ(counter.count, sent + 1);
        EXPECT_FLOAT_EQ(s.Value(), c.reset);
        EXPECT_EQ(s.Min(), lo);
        EXPECT_EQ(s.Max(), hi);
        EXPECT_FLOAT_EQ(float(part->doubleValue()), c.reset);
        EXPECT_EQ(s.iText->text(), s.StringValue(c.reset));
        // A timer left from this round could otherwise fire during the next one and disturb its
        // count.
        ASSERT_TRUE(WaitFor([&] { return !part->HasPendingTimer(); }));
    }
}

TEST(RangeDialog, WithoutTheBundleItAlertsAndChangesNothing) {
    std::vector<std::string> alerts;
    // The sink receives the alert's text in place of a message on screen, so the test does not
    // wait for a user.
    SetAlertSink([&](const std::string& text, bool) {
        alerts.push_back(text);
        return false;
    });
    BundleRef saved = widgetBundle;
    widgetBundle = nullptr;
    float value = 5, lo = 1, hi = 10;
    EXPECT_EQ(ShowRangeDlg(0, value, lo, hi, 0, 100), 0);
    // The bundle and the alert sink are shared by the whole program, so both are restored right
    // after the call, before the checks.
    widgetBundle = saved;
    SetAlertSink(nullptr);
    EXPECT_EQ(alerts, std::vector<std::string>{"Error get Bundle with Identifier"});
    EXPECT_EQ(value, 5);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 10);
    // The controller and its window are made even when the call fails; the window is just not
    // shown.
    ASSERT_NE(rangeEditController, nullptr);
    EXPECT_FALSE(rangeEditController->rangeWindow->isVisible());
}

TEST(RangeDialog, ControlWithoutAllowedRangeHasNone) {
    MySliderTNQ s;
    s.resize(270, 30);
    s.SetRange(0, 200);
    s.show();
    RangeEditControllerTNQ* before = rangeEditController;
    bool shown = false;
    // WhenRangeDialogShows would fail when no dialog appears, which is the expected result here.
    // The repeating timer only looks, and closes a dialog that does open so that the click can
    // return.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (rangeEditController && rangeEditController->rangeWindow->isVisible()) {
            shown = true;
            rangeEditController->rangeWindow->done(0);
        }
    });
    probe.start(5);
    QTest::mouseClick(s.iSlider, Qt::RightButton, {}, QPoint(10, 5));
    EXPECT_FALSE(shown);
    // The click stops before a controller is made, so the pointer is the same as before.
    EXPECT_EQ(rangeEditController, before);
}

// ---------------------------------------------------------------- buttons

TEST(ImgButton, ActionOnReleaseAnywhereAndDisabledWhileItRuns) {
    QWidget parent;
    parent.resize(300, 100);
    MyImgButtonTNQ* b = CreateImgControl(10, 10, 80, 24, &parent, 2, true);
    ActionCounter counter;
    bool enabledDuringAction = true;
    int stateDuringAction = -1;
    counter.onAction = [&](QObject*) {
        enabledDuringAction = b->isEnabled();
        stateDuringAction = b->iState;
        b->setEnabled(false);  // the action may disable it; it is enabled again afterwards
    };
    b->setTarget(&counter);
    b->setAction("act");
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    // State 2 is pressed, 0 active and 1 passive.
    EXPECT_EQ(b->iState, 2);
    // The point is relative to the button, which is 80 x 24. The press decides that the action is
    // sent, not where the release happens.
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(250, 80));  // outside the button
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.lastSender, b);
    EXPECT_FALSE(enabledDuringAction);
    // The button is enabled again after the action, although the action itself had disabled it.
    EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(stateDuringAction, 0);  // released: active
}

TEST(ImgButton, ImageChoiceFollowsStateAndType) {
    MyImgButtonTNQ b;
    b.setType(2);
    b.setEnabled(false);
    EXPECT_TRUE(b.CurrentImage().isNull());  // disabled, no disabled image: nothing drawn
    b.SetImages(widgetBundle, "help_passive", "help_active", "help_passive", nullptr);
    b.setEnabled(true);
    const QImage pas = LoadBundleImage(widgetBundle, "help_passive");
    const QImage act = LoadBundleImage(widgetBundle, "help_active");
    ASSERT_FALSE(pas.isNull());
    ASSERT_FALSE(act.isNull());
    EXPECT_EQ(b.CurrentImage(), pas);
    // Called directly, so neither a window nor a real pointer is needed.
    b.mouseEntered();
    EXPECT_EQ(b.CurrentImage(), act);
    b.mouseExited();
    EXPECT_EQ(b.CurrentImage(), pas);
    // A name that is not there leaves the image as it was.
    b.SetImages(widgetBundle, "no_such_image", nullptr, nullptr, nullptr);
    EXPECT_EQ(b.CurrentImage(), pas);
    // Toggle: the second set while on.
    MyImgButtonTNQ t;
    t.setType(1);
    t.setEnabled(true);
    t.SetImages(widgetBundle, "help_passive", "help_active", nullptr, nullptr);
    t.SetImages2(widgetBundle, "quorvex_passive", "quorvex_active", nullptr, nullptr);
    EXPECT_EQ(t.CurrentImage(), pas);
    // For type 1 the state picks the image set: the first while off, the second while on. Hovering
    // chooses within the set.
    t.setState(1);
    EXPECT_EQ(t.CurrentImage(), LoadBundleImage(widgetBundle, "quorvex_passive"));
}

TEST(ImgButton, AnimationLoopsAndFadesOut) {
    MyImgButtonTNQ b;
    b.setType(3);
    b.setEnabled(true);
    const QStringList frames = {"help_passive", "help_active", "QX_passive"};
    b.SetImagesArray(widgetBundle, 3, frames);
    b.SetImagesArrayFade(widgetBundle, 2, {"QX_active", "quorvex_passive"});
    ASSERT_EQ(b.iNFrames, 3);
    ASSERT_EQ(b.iNFramesFade, 2);
    // A frame that is not found drops the whole array.
    MyImgButtonTNQ c;
    c.SetImagesArray(widgetBundle, 2, {"help_passive", "missing"});
    EXPECT_EQ(c.iNFrames, 0);

    b.mouseEntered();
    EXPECT_TRUE(b.timerRunning());
    EXPECT_EQ(b.iState, 0);
    // Frames are stepped by hand, with no waiting. The event loop does not run in this test, so
    // the real timer adds no steps of its own.
    for (int i = 0; i < 4; ++i) b.timerEvent();
    EXPECT_EQ(b.curFrame, 1);  // 0 1 2 0 1: it loops
    b.mouseExited();
    EXPECT_EQ(b.iState, 0);  // active until the fade has ended
    // The limit of 10 makes a fade that does not end fail the check below and not loop forever.
    for (int i = 0; i < 10 && b.iState == 0; ++i) b.timerEvent();
    EXPECT_EQ(b.iState, 1);
    EXPECT_EQ(b.curFrame, 0);
    EXPECT_EQ(b.curFrameFade, 0);
    EXPECT_FALSE(b.timerRunning());
}

TEST(CheckBox, FlipsAndSendsOnReleaseAnywhere) {
    QWidget parent;
    parent.resize(300, 100);
    // The box belongs to its parent, which deletes it.
    auto* box = new MyCheckBoxTNQ(&parent);
    box->setGeometry(10, 10, 120, 22);
    ActionCounter counter;
    box->setTarget(&counter);
    box->setAction("act");
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    EXPECT_EQ(box->state(), 0);
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(box->isDown());
    // The release is far outside the 120 x 22 box, yet the state flips and the action is sent, as
    // with the image button.
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(280, 90));
    EXPECT_EQ(box->state(), 1);
    EXPECT_EQ(counter.count, 1);
    box->setEnabled(false);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(box->state(), 1);
    EXPECT_EQ(counter.count, 1);
}

TEST(CheckBox, PushCaptionIsCentredAndGreyWhenDisabled) {
    MyCheckBoxTNQ b;
    b.resize(100, 28);
    b.setMyCaption("OK");
    b.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    // Measures the caption from a screenshot, leaving out 4 pixels along each edge so that the
    // frame is not taken for text. It returns the number of dark pixels, their leftmost and
    // rightmost column, and the darkest colour found.
    auto captionPixels = [&](bool enabled) {
        b.setEnabled(enabled);
        QImage img = b.grab().toImage().convertToFormat(QImage::Format_RGB32);
        int dark = 0, minX = img.width(), maxX = 0;
        QColor darkest(255, 255, 255);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c(img.pixel(x, y));
                if (c.lightness() < 140 && x > 3 && x < img.width() - 4 && y > 3 && y < img.height() - 4) {
                    ++dark;
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
                // Kept apart from the limit of 140, because a grey caption may have no pixel that
                // dark and its darkest colour is still needed.
                if (c.lightness() < darkest.lightness() && x > 3 && x < img.width() - 4 && y > 3 &&
                    y < img.height() - 4)
                    darkest = c;
            }
        return std::make_tuple(dark, minX, maxX, darkest);
    };
    auto [dark, minX, maxX, darkest] = captionPixels(true);
    // Must come before the centre check: with no dark pixel at all, minX stays 100 and maxX 0, and
    // their middle would be exactly 50.
    ASSERT_GT(dark, 5);
    EXPECT_NEAR((minX + maxX) / 2.0, 50.0, 6.0);  // centred across the width
    EXPECT_LT(darkest.lightness(), 60);
    auto [dark2, minX2, maxX2, darkest2] = captionPixels(false);
    (void)dark2, (void)minX2, (void)maxX2;
    EXPECT_GT(darkest2.lightness(), darkest.lightness());  // grey, not black
}

TEST(Banner, TilesAreCutNotSqueezed) {
    TileableImgTNQ banner;
    banner.resize(250, 40);
    QImage tile(100, 20, QImage::Format_ARGB32);
    // Red on columns 0 to 49 and blue on 50 to 99, so a squeezed or shifted tile would move the
    // colour edges.
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 20; ++y) tile.setPixel(x, y, x < 50 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    banner.setTile(tile);
    EXPECT_EQ(banner.iImgWidth, 100);
    EXPECT_EQ(banner.iImgHeight, 20);
    const QImage img = banner.grab().toImage();
    // The banner is 40 high and the tile 20, so the tiles cover rows 20 to 39.
    const int y = 30;  // the tiles lie along the bottom edge
    // Tiles start at 0, 100 and 200. The points are the first and last columns of each half, where
    // an error of one pixel would show.
    for (int x : {0, 49, 100, 149, 200, 249}) EXPECT_EQ(QColor(img.pixel(x, y)), QColor(Qt::red)) << x;
    for (int x : {50, 99, 150, 199}) EXPECT_EQ(QColor(img.pixel(x, y)), QColor(Qt::blue)) << x;
    // The last tile keeps the image's left part: it is cut at 250, so 200..249 is red only.
    EXPECT_NE(QColor(img.pixel(10, 5)), QColor(Qt::red));  // above the tile nothing is drawn
    // Without a tile nothing is drawn at all.
    TileableImgTNQ empty;
    empty.setTile(QImage());
    EXPECT_EQ(empty.iImgWidth, 0);
}

}  // namespace
