// The alerts as message boxes, answered by clicking their buttons.
#include "InstallerTestSupport.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace installer_test;

namespace {

// Puts the installer's alerts up as visible message boxes, presses their buttons from a timer and
// checks the texts, the button titles and the answer that comes back. ContinueCancelAlert and
// InstallerAlert answer only once a button is pressed, so the click has to be armed before they
// are called. RunSheet returns with the box still open, so there the click can be armed afterwards
// and the test waits for the callback.
class AlertsTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        SetInstallerAlertSink(nullptr);   // the real boxes
    }
};

// Clicks the button titled `title` of the first message box that shows up,
// and records what the box said.
void ClickWhenShown(const QString& title, QString* text, QString* informative, QStringList* buttons) {
    // The timer polls because the box does not exist yet when the click is armed. It has no parent
    // and outlives this function, so the strings and the list behind the pointers must live until
    // the click.
    QTimer* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=]() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            *text = box->text();
            *informative = box->informativeText();
            // Titles are appended at each tick that finds a visible box, so the list is exact only
            // if the first box seen has the wanted button.
            for (QAbstractButton* b : box->buttons()) buttons->append(b->text());
            for (QAbstractButton* b : box->buttons())
                if (b->text() == title) {
                    // The timer stops before the click, since the click may close the box and run
                    // other handlers. deleteLater is needed because this code runs inside the
                    // timer's own signal.
                    timer->stop();
                    timer->deleteLater();
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
        }
    });
    timer->start();
}

TEST_F(AlertsTest, ContinueCancelBox) {
    for (const char* choice : {"Cancel", "Continue"}) {
        QString text, informative;
        QStringList buttons;
        ClickWhenShown(choice, &text, &informative, &buttons);
        EXPECT_EQ(ContinueCancelAlert("Please quit Photoshop before continuing"), QString(choice) == "Continue");
        EXPECT_EQ(text, "Plugin Alert");
        EXPECT_EQ(informative, "Please quit Photoshop before continuing");
        EXPECT_EQ(buttons, (QStringList{"Continue", "Cancel"}));
    }
}

TEST_F(AlertsTest, InstallerAlertBox) {
    QString text, informative;
    QStringList buttons;
    ClickWhenShown("OK", &text, &informative, &buttons);
    InstallerAlert("Cannot read config file");
    EXPECT_EQ(text, "Installer Alert");
    EXPECT_EQ(informative, "Cannot read config file");
    EXPECT_EQ(buttons, QStringList{"OK"});
}

TEST_F(AlertsTest, SheetAnswersLater) {
    QWidget window;
    window.show();
    AlertRequest r;
    r.message = "Question";
    r.informative = "Yes or no?";
    r.buttons = {"Yes", "No"};
    r.sheet = true;
    int response = 0;
    QString text, informative;
    QStringList buttons;
    RunSheet(&window, r, [&](int answer) { response = answer; });
    EXPECT_EQ(response, 0);   // still open
    ClickWhenShown("No", &text, &informative, &buttons);
    // qWaitFor runs the event loop, which lets both the click timer and the sheet's callback do
    // their work.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return response == kAlertSecondButton; }, 5000));
    EXPECT_EQ(text, "Question");
    EXPECT_EQ(buttons, (QStringList{"Yes", "No"}));

    response = 0;
    RunSheet(&window, r, [&](int answer) { response = answer; });
    ClickWhenShown("Yes", &text, &informative, &buttons);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return response == kAlertFirstButton; }, 5000));
}

}  // namespace
