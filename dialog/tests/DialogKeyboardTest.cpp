// The main and the range dialog from the keyboard alone: keys go to the
// window as a person's do (to whatever has the focus there), and each case
// is a key sequence with what it leads to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "MainDialogFixture.h"
#include "dialog/App.h"
#include "dialog/ImgButton.h"
#include "dialog/MainDialog.h"
#include "dialog/RangeDialog.h"
#include "dialog/Slider.h"
#include "host/Plugin.h"
#include "platform/Files.h"

using dialogtest::WaitFor;

// Receives the URLs the dialog asks the system to open (the manual).
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QStringList urls;
public slots:
    void open(const QUrl& url) { urls << url.toString(); }
};

namespace {

// A key held down: the press, the platform's repeats (each a release and a
// press marked as repeated) and the release when it comes up.
void HoldKey(QWindow* window, Qt::Key key, int repeats = 3) {
    auto send = [window](QEvent::Type type, Qt::Key k, bool repeat) {
        QObject* to = window->focusObject() ? window->focusObject() : window;
        QKeyEvent e(type, k, Qt::NoModifier, QString(), repeat);
        QCoreApplication::sendEvent(to, &e);
    };
    send(QEvent::KeyPress, key, false);
    for (int i = 0; i < repeats; ++i) {
        send(QEvent::KeyRelease, key, true);
        send(QEvent::KeyPress, key, true);
    }
    send(QEvent::KeyRelease, key, false);
}

// Plays a key sequence into the window: "Tab", "Backtab", "Return", "Escape",
// "Space", "F1" are keys, "held:KEY" holds one down, anything else is typed.
void PlayKeys(QWidget* window, const std::string& sequence) {
    QWindow* w = window->windowHandle();
    const QStringList tokens = QString::fromStdString(sequence).split(' ', Qt::SkipEmptyParts);
    const std::map<QString, Qt::Key> keys = {{"Tab", Qt::Key_Tab},       {"Backtab", Qt::Key_Backtab},
                                             {"Return", Qt::Key_Return}, {"Escape", Qt::Key_Escape},
                                             {"Space", Qt::Key_Space},   {"F1", Qt::Key_F1}};
    for (const QString& t : tokens) {
        if (t.startsWith("held:")) {
            HoldKey(w, keys.at(t.mid(5)));
        } else if (keys.count(t)) {
            const Qt::Key k = keys.at(t);
            QTest::keyClick(w, k, k == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        } else {
            for (QChar c : t) QTest::keyClick(w, c.toLatin1());
        }
    }
}

class DialogKeyboard : public dialogtest::MainDialog {
protected:
    void SetUp() override {
        MainDialog::SetUp();
        QDesktopServices::setUrlHandler("file", &opened, "open");
    }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler("file");
        MainDialog::TearDown();
    }
    OpenedUrls opened;
};

TEST_F(DialogKeyboard, TabVisitsTheFieldsTheCheckBoxAndTheButtonsInOrder) {
    // Twice the preview's size: at 1:1 it can be zoomed out, not in.
    host.document = dialogtest::Gradient(plugInModeRGBColor, 1200, 1000);
    Run([](dialogmainTNQ* d) {
        QWidget* w = d->dialogMainWindow;
        ASSERT_TRUE(d->iMinusBtn->isEnabled());
        ASSERT_FALSE(d->iPlusBtn->isEnabled());  // skipped
        const std::vector<QWidget*> order = {d->iNLayer->iText,  d->iValue->iText, d->iAlpha->iText,
                                             d->iSaturation->iText, d->iBrightness->iText, d->iTest1,
                                             d->iFitBtn,         d->iNoZoomBtn,     d->iCancelBtn,
                                             d->iMinusBtn,       d->iOKBtn};
        for (QWidget* expected : order) {
            PlayKeys(w, "Tab");
            EXPECT_EQ(QApplication::focusWidget(), expected) << expected->objectName().toStdString();
        }
        PlayKeys(w, "Tab");
        EXPECT_EQ(QApplication::focusWidget(), order.front());
        PlayKeys(w, "Backtab");
        EXPECT_EQ(QApplication::focusWidget(), order.back());
    });
}

// A key sequence in the main dialog and how the dialog ends (or that it stays
// open), with the values the host records on OK.
struct MainKeys {
    const char* name;
    const char* keys;
    enum End { kOpen, kOk, kCancel } end;
    int nlys;
    double sgma;
    int tst1;
    bool editing;  // a value field is being edited afterwards
};
std::ostream& operator<<(std::ostream& os, const MainKeys& k) { return os << k.name << ": " << k.keys; }

class MainDialogKeys : public DialogKeyboard, public ::testing::WithParamInterface<MainKeys> {};

TEST_P(MainDialogKeys, SequenceEndsAsItShould) {
    const MainKeys& k = GetParam();
    bool ended = false, editing = false;
    const fh::Host::Outcome out = Run([&](dialogmainTNQ* d) {
        ASSERT_TRUE(WaitFor(dialogtest::PassDone, 20000));
        PlayKeys(d->dialogMainWindow, k.keys);
        ended = d->runEnded();
        if (!ended) editing = d->dialogMainWindow->FieldBeingEdited() != nullptr;
    });
    EXPECT_EQ(ended, k.end != MainKeys::kOpen);
    EXPECT_EQ(editing, k.editing);
    if (k.end == MainKeys::kOk) {
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(RecordedInt("NLys"), k.nlys);
        EXPECT_EQ(RecordedFloat("Sgma"), k.sgma);
        EXPECT_EQ(RecordedInt("Tst1"), k.tst1);
    } else {
        EXPECT_EQ(out.result, -128);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, MainDialogKeys,
    ::testing::Values(
        MainKeys{"ReturnIsOk", "Return", MainKeys::kOk, 5, 50, 1, false},
        MainKeys{"EscapeIsCancel", "Escape", MainKeys::kCancel, 0, 0, 0, false},
        MainKeys{"FieldReturnAppliesAndEndsTheEdit", "Tab 7 Return", MainKeys::kOpen, 0, 0, 0, false},
        MainKeys{"FieldReturnThenReturnIsOk", "Tab 7 Return Return", MainKeys::kOk, 7, 50, 1, false},
        MainKeys{"SecondFieldReturnThenReturnIsOk", "Tab Tab 70 Return Return", MainKeys::kOk, 5, 70, 1, false},
        MainKeys{"FieldEscapeRestoresAndEndsTheEdit", "Tab Tab 70 Escape", MainKeys::kOpen, 0, 0, 0, false},
        MainKeys{"FieldEscapeThenReturnIsOkWithTheOldValue", "Tab Tab 70 Escape Return", MainKeys::kOk, 5, 50, 1,
                 false},
        MainKeys{"FieldEscapeThenEscapeIsCancel", "Tab 7 Escape Escape", MainKeys::kCancel, 0, 0, 0, false},
        MainKeys{"FieldTabAppliesAndEditsTheNext", "Tab 7 Tab", MainKeys::kOpen, 0, 0, 0, true},
        MainKeys{"FieldTabThenReturnReturnIsOk", "Tab 7 Tab Return Return", MainKeys::kOk, 7, 50, 1, false},
        MainKeys{"FieldNoNumberIsRefusedAndEndsTheEdit", "Tab x Return Return", MainKeys::kOk, 5, 50, 1, false},
        MainKeys{"FieldHeldReturnAppliesOnce", "Tab 8 held:Return", MainKeys::kOpen, 0, 0, 0, false},
        MainKeys{"CheckBoxSpaceTogglesThenReturnIsOk", "Tab Tab Tab Tab Tab Tab Space Return", MainKeys::kOk, 5, 50,
                 0, false},
        MainKeys{"CheckBoxReturnIsOk", "Tab Tab Tab Tab Tab Tab Return", MainKeys::kOk, 5, 50, 1, false},
        MainKeys{"CancelButtonSpaceIsCancel", "Tab Tab Tab Tab Tab Tab Tab Tab Tab Space", MainKeys::kCancel, 0, 0, 0,
                 false},
        MainKeys{"OkButtonSpaceIsOk", "Backtab Space", MainKeys::kOk, 5, 50, 1, false},
        MainKeys{"EscapeOnTheOkButtonIsCancel", "Backtab Escape", MainKeys::kCancel, 0, 0, 0, false},
        MainKeys{"HeldEscapeIsOneCancel", "held:Escape", MainKeys::kCancel, 0, 0, 0, false}),
    [](const ::testing::TestParamInfo<MainKeys>& info) { return std::string(info.param.name); });

TEST_F(DialogKeyboard, FieldKeysAreAppliedOnceAndEndTheEdit) {
    // What the rows above leave open: the value applied (one pass for it) or
    // restored, and the window's keys working again.
    Run([](dialogmainTNQ* d) {
        ASSERT_TRUE(WaitFor(dialogtest::PassDone, 20000));
        MyMainWindowTNQ* w = d->dialogMainWindow;
        int actions = 0;
        SetSystemLogSink([&](const std::string& line) {
            if (line == "fillAlphaPressed") ++actions;
        });
        PlayKeys(w, "Tab 8 held:Return");
        SetSystemLogSink(nullptr);
        EXPECT_EQ(actions, 1);
        EXPECT_EQ(gParams->NLys, 8);
        EXPECT_EQ(d->iNLayer->iText->text(), "8");
        EXPECT_EQ(w->FieldBeingEdited(), nullptr);
        PlayKeys(w, "Tab Tab 70 Escape");
        EXPECT_EQ(d->iValue->iText->text(), "50.00");
        EXPECT_EQ(gParams->Sgma, 50.0f);
        EXPECT_EQ(w->FieldBeingEdited(), nullptr);
        // Text that is no number: refused with a beep, the edit ends.
        const int beeps = TNQBeepCount();
        PlayKeys(w, "Tab x Return");
        EXPECT_EQ(TNQBeepCount(), beeps + 1);
        EXPECT_EQ(d->iNLayer->iText->text(), "8");
        EXPECT_EQ(w->FieldBeingEdited(), nullptr);
    });
}

TEST_F(DialogKeyboard, HeldF1OpensTheManualOncePerPress) {
    Run([this](dialogmainTNQ* d) {
        MyMainWindowTNQ* w = d->dialogMainWindow;
        PlayKeys(w, "held:F1");
        EXPECT_EQ(opened.urls.size(), 1);
        PlayKeys(w, "F1");
        EXPECT_EQ(opened.urls.size(), 2);
        // Also while a value field is being edited, which keeps its edit.
        PlayKeys(w, "Tab 7 held:F1");
        EXPECT_EQ(opened.urls.size(), 3);
        EXPECT_EQ(w->FieldBeingEdited(), d->iNLayer->iText);
        EXPECT_EQ(d->iNLayer->iText->text(), "7");
        ASSERT_FALSE(opened.urls.isEmpty());
        EXPECT_TRUE(opened.urls.front().endsWith("/Help/TonquilManual.html"));
    });
}

// A key sequence in the tone range's range dialog (range 1 to 100 within 1
// to 500, value 50) and the control afterwards.
struct RangeKeys {
    const char* name;
    const char* keys;
    bool accepted;  // the dialog ended with OK (else with Cancel)
    float min, max, value;
    int beeps;
};
std::ostream& operator<<(std::ostream& os, const RangeKeys& k) { return os << k.name << ": " << k.keys; }

class RangeDialogKeys : public DialogKeyboard, public ::testing::WithParamInterface<RangeKeys> {};

TEST_P(RangeDialogKeys, SequenceEndsAsItShould) {
    const RangeKeys& k = GetParam();
    Run([&](dialogmainTNQ* d) {
        ASSERT_TRUE(WaitFor(dialogtest::PassDone, 20000));
        bool ran = false, stillOpen = true;
        int beeps = 0;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(WaitFor([] { return rangeEditController && rangeEditController->running(); }));
            RangeEditControllerTNQ* rc = rangeEditController;
            ASSERT_TRUE(WaitFor([rc] { return rc->rangeWindow->isActiveWindow(); }));
            ran = true;
            // Nobody is editing when it opens.
            EXPECT_EQ(FieldBeingEditedIn(rc->rangeWindow), nullptr);
            const int before = TNQBeepCount();
            PlayKeys(rc->rangeWindow, k.keys);
            beeps = TNQBeepCount() - before;
            stillOpen = rc->rangeWindow->isVisible();
            rc->EndRun(0);
        });
        QTest::mouseClick(d->iValue->iSlider, Qt::RightButton, {}, QPoint(10, 5));
        EXPECT_TRUE(ran);
        EXPECT_FALSE(stillOpen);
        EXPECT_EQ(beeps, k.beeps);
        EXPECT_EQ(d->iValue->Min(), k.min);
        EXPECT_EQ(d->iValue->Max(), k.max);
        EXPECT_EQ(d->iValue->Value(), k.value);
        // An accepted dialog sends the control's action: the value is stored.
        EXPECT_EQ(gParams->Sgma, k.accepted ? k.value : 50.0f);
        d->okPressed(nullptr);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, RangeDialogKeys,
    ::testing::Values(
        RangeKeys{"ReturnIsOk", "Return", true, 1, 100, 50, 0},
        RangeKeys{"EscapeIsCancel", "Escape", false, 1, 100, 50, 0},
        RangeKeys{"MaxFieldReturnThenReturnIsOk", "Tab Tab Tab 400 Return Return", true, 1, 400, 50, 0},
        RangeKeys{"ValueReturnIsCheckedThenReturnIsOk", "Tab 150 Return Return", true, 1, 100, 100, 1},
        RangeKeys{"MinAboveMaxIsCorrected", "Tab Tab 120 Return Return", true, 99, 100, 99.0f, 2},
        RangeKeys{"FieldEscapeRestoresThenEscapeIsCancel", "Tab Tab 30 Escape Escape", false, 1, 100, 50, 0},
        RangeKeys{"FieldEscapeRestoresThenReturnIsOk", "Tab Tab 30 Escape Return", true, 1, 100, 50, 0},
        RangeKeys{"FieldTabAppliesAsLeaving", "Tab Tab 30 Tab Return Return", true, 30, 100, 50, 0},
        RangeKeys{"OkButtonSpaceIsOk", "Tab Tab 20 Tab Tab Tab Space", true, 20, 100, 50, 0},
        RangeKeys{"CancelButtonSpaceIsCancel", "Tab Tab 20 Tab Tab Space", false, 1, 100, 50, 0},
        RangeKeys{"EscapeOnTheOkButtonIsCancel", "Backtab Escape", false, 1, 100, 50, 0},
        RangeKeys{"HeldReturnIsOneOk", "Tab Tab Tab 300 held:Return held:Return", true, 1, 300, 50, 0}),
    [](const ::testing::TestParamInfo<RangeKeys>& info) { return std::string(info.param.name); });

}  // namespace

#include "DialogKeyboardTest.moc"
