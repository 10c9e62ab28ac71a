// The message boxes as the user sees them, and the dialog path of our host
// program when there is no display.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>

#include <string>
#include <thread>

#include "DialogTestSupport.h"
#include "dialog/Alerts.h"

using dialogtest::WaitFor;

namespace {

// What the box showed, and which of its buttons the test pressed.
struct Seen {
    QString title, text, informative;
    // Filled in the order the box lists them, so comparing with {"Yes", "No"} checks the order as
    // well as the captions.
    QStringList buttons;
    // Icon and modality start at values the checks reject, so a box that was never answered cannot
    // pass.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false;
};

// Answers the next message box with the button captioned `press`.
void AnswerNextBox(const QString& press, Seen* seen) {
    // The zero timer fires only once an event loop runs. Call this before the alert, which blocks:
    // the lambda then runs inside the box's own loop. `press` is copied, but `seen` is a bare
    // pointer and must outlive the box.
    QTimer::singleShot(0, [press, seen] {
        QMessageBox* box = nullptr;
        // The box may not be visible yet when the timer fires, hence the wait. A failed assertion
        // here leaves only the lambda, not the test.
        ASSERT_TRUE(WaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
            return box != nullptr;
        }));
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->informative = box->informativeText();
        seen->icon = box->icon();
        seen->modal = box->windowModality() == Qt::ApplicationModal;
        QAbstractButton* target = nullptr;
        // The loop runs on after a match so that every caption is recorded. The match is on the
        // exact text.
        for (QAbstractButton* b : box->buttons()) {
            seen->buttons << b->text();
            if (b->text() == press) target = b;
        }
        ASSERT_NE(target, nullptr);
        // The click comes last because it ends the box; everything in `seen` has been read by
        // then.
        QTest::mouseClick(target, Qt::LeftButton);
    });
}

TEST(Alerts, RealBoxesAskAndWarn) {
    SetAlertSink(nullptr);
    Seen yes;
    AnswerNextBox("Yes", &yes);
    EXPECT_TRUE(YesNoAlert("Replace the preset?"));
    EXPECT_EQ(yes.text, "Plugin Alert");
    EXPECT_EQ(yes.informative, "Replace the preset?");
    EXPECT_EQ(yes.buttons, QStringList({"Yes", "No"}));
    EXPECT_EQ(yes.icon, QMessageBox::Information);
    EXPECT_TRUE(yes.modal);

    Seen no;
    AnswerNextBox("No", &no);
    EXPECT_FALSE(YesNoAlert("Replace the preset?"));

    Seen warn;
    AnswerNextBox("OK", &warn);
    // The two bytes are one character, é. Decoded byte by byte they would become two, and the
    // comparison below would fail.
    DebugAlert("Cannot allocate enough memory! \xc3\xa9");  // UTF-8
    EXPECT_EQ(warn.informative, QString::fromUtf8("Cannot allocate enough memory! \xc3\xa9"));
    EXPECT_EQ(warn.buttons, QStringList({"OK"}));
    EXPECT_EQ(warn.icon, QMessageBox::Warning);
}

TEST(Alerts, SinkSeesEveryAlertAndAnswers) {
    std::vector<std::pair<std::string, bool>> seen;
    SetAlertSink([&](const std::string& text, bool yesNo) {
        seen.emplace_back(text, yesNo);
        // This becomes the result of YesNoAlert; for DebugAlert only the recorded call matters.
        return true;
    });
    DebugAlert("one");
    EXPECT_TRUE(YesNoAlert("two"));
    // A null text reaches the sink as an empty string.
    DebugAlert(nullptr);
    // The sink refers to the local `seen`, so it is removed before the assertion below can return
    // early.
    SetAlertSink(nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("one"), false));
    EXPECT_EQ(seen[1], std::make_pair(std::string("two"), true));
    EXPECT_EQ(seen[2].first, "");
}

TEST(Alerts, QuestionOffTheMainThreadIsAnsweredNo) {
    SetAlertSink(nullptr);
    // Starts as true, so a false can only come from the call.
    bool answer = true;
    // join() blocks this thread without running its event loop, so a question that waited for the
    // main thread would hang here. It also makes reading `answer` free of a race.
    std::thread([&] { answer = YesNoAlert("Overwrite?"); }).join();
    EXPECT_FALSE(answer);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible());
}

TEST(FilterhostDialog, WhereNobodySeesAWindowTheDialogIsCancelled) {
    // Without a display, and on the platform that draws nowhere, the run
    // ends at once as cancelled, with the alert on standard error; also for
    // a picture large enough that Prepare made its work block ready.
    const QString dir = QStringLiteral(TONQUIL_BUILD_DIR) + "/test-output";
    // The folder must exist: a missing one is bad input, not a cancelled dialog.
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString large = dir + "/nodisplay-large.png";
    QImage picture(1100, 1000, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    ASSERT_TRUE(picture.save(large));
    for (const QString& in : {QStringLiteral(TONQUIL_SAMPLES_DIR) + "/fruits.jpg", large}) {
        // The empty name leaves the platform variable unset; "offscreen" sets it.
        for (const char* platform : {"", "offscreen"}) {
            SCOPED_TRACE(in.toStdString() + ", " + (*platform ? platform : "no display"));
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            // Removed because the child would otherwise inherit the platform this test itself runs
            // on.
            env.remove("QT_QPA_PLATFORM");
            if (*platform) env.insert("QT_QPA_PLATFORM", platform);
            p.setProcessEnvironment(env);
            const QString out = dir + "/nodisplay.png";
            // All four runs share this output path, so a leftover file would make the last check
            // fail.
            QFile::remove(out);
            p.start(QStringLiteral(TONQUIL_BUILD_DIR) + "/bin/filterhost",
                    {"--registry", dir + "/nodisplay-registry.json", "--dialog", in, out});
            const bool finished = p.waitForFinished(120000);
            // Stops a run that exceeded two minutes before the assertion returns and destroys `p`.
            if (!finished) p.kill();
            ASSERT_TRUE(finished);
            const QByteArray err = p.readAllStandardError();
            // Checked first, since the exit code means something only after a normal exit.
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.constData();
            EXPECT_EQ(p.exitCode(), 1) << err.constData();
            EXPECT_TRUE(err.contains("Plugin Alert: no display to show the dialog on")) << err.constData();
            EXPECT_TRUE(err.contains("Start: cancelled (-128)")) << err.constData();
            EXPECT_FALSE(QFile::exists(out));
        }
    }
}

}  // namespace
