// The start-up sequence: the privileged relaunch, the wait for the host
// application, and the program run in-process up to its main loop.
#include "InstallerTestSupport.h"

#include "installer/Wizard.h"
#include "WizardWindow.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program. FakePhotoshop hands it to posix_spawn,
// so the child gets this process's environment.
extern char** environ;

using namespace installer_test;

namespace {

// Splits at line ends. A final line end adds no empty element, while an empty line in the middle
// is kept: "env\n/x\n" gives {"env", "/x"}, because start is 7, the size of the text, after the
// second pass.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Closes the wizard's window once the main loop runs, which ends the loop.
void CloseWizardWhenShown() {
    // A zero timer fires only when an event loop runs, so this is called before Run, which blocks
    // until that loop ends.
    QTimer::singleShot(0, []() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<viewController*>(w)) w->close();
    });
}

// Tests begin as a non-administrator, which makes the relaunch the default path; those that want
// the wizard in-process change the check, pass --self-repair or name a helper that does not exist.
// The fake helper is what writes record_, so a missing file shows that no relaunch took place.
class StartupTest : public InstallerTest {
protected:
    void SetUp() override {
        // The base fixture goes first because root_ belongs to it and is used on the next line.
        InstallerTest::SetUp();
        record_ = root_ + "/helper-args.txt";
        SetAdministratorCheck([]() { return false; });
    }
    void TearDown() override {
        // Both settings are made through free functions and not held in the fixture, so they are
        // put back by hand, before the base fixture is torn down.
        SetAdministratorCheck(nullptr);
        SetPrivilegeHelper("");
        InstallerTest::TearDown();
    }
    // A stand-in for the privilege helper: records its arguments, one a line,
    // and exits with `status`.
    void FakeHelper(int status) {
        std::string script = root_ + "/fake-helper";
        // printf repeats its format for each argument, so an argument with spaces still takes one
        // line. The record path stands in single quotes in the script and must not contain one
        // itself.
        WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record_ + "'\nexit " + std::to_string(status) + "\n",
                  0755);
        SetPrivilegeHelper(script);
    }
    // Takes the arguments by value: the argv pointers lead into these copies, which are writable
    // and live until InstallerMain returns. As for a real main, a null pointer ends argv and is
    // not counted in argc.
    int Run(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return InstallerMain(int(args.size()), argv.data());
    }
    std::string record_;
};

TEST_F(StartupTest, RelaunchRunsOwnResolvedExecutableWithSelfRepair) {
    FakeHelper(0);
    // The relative program name and the extra option must both be absent from what the helper
    // gets: the path has to come from OwnExecutablePath, and --other would fail the check for '='
    // below.
    EXPECT_EQ(Run({"relative/dir/TonquilInstaller", "--other"}), 0);
    std::vector<std::string> args = Lines(ReadFile(record_));
    // Guards the size() - 2 index below, which would wrap around on a shorter list.
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args.front(), "env");
    EXPECT_EQ(args[args.size() - 2], OwnExecutablePath());
    EXPECT_EQ(args.back(), "--self-repair");
    EXPECT_EQ(args[args.size() - 2].front(), '/');
    // Between "env" and the last two arguments only NAME=VALUE settings may stand. With four
    // arguments just i = 1 is checked, since 2 + 2 is no longer below 4.
    for (size_t i = 1; i + 2 < args.size(); ++i) EXPECT_NE(args[i].find('='), std::string::npos) << args[i];
    EXPECT_TRUE(Alerts().empty());
}

// A helper that ran and ended with one of these statuses stops the program with -1 and no alert. A
// helper that could not be started at all is treated differently, see
// HelperThatCannotStartGoesOnWithoutRights.
TEST_F(StartupTest, RefusingHelperGivesMinusOne) {
    for (int status : {126, 127}) {
        FakeHelper(status);
        EXPECT_EQ(Run({"TonquilInstaller"}), -1) << status;
    }
    EXPECT_TRUE(Alerts().empty());
}

TEST_F(StartupTest, SelfRepairAnywhereSkipsTheRelaunch) {
    FakeHelper(0);
    MakeBundle("Subfolder=Filters\n");
    // The first list has the option at index 0, where the program name usually stands, so the
    // search must cover the whole of argv.
    for (std::vector<std::string> args : {std::vector<std::string>{"--self-repair"},
                                          std::vector<std::string>{"TonquilInstaller", "-x", "--self-repair", "-y"}}) {
        // One timer serves one run; without a new one the second run would stay in its main loop.
        CloseWizardWhenShown();
        EXPECT_EQ(Run(args), 0);
        EXPECT_FALSE(Exists(record_));
    }
}

TEST_F(StartupTest, AdministratorSkipsTheRelaunch) {
    FakeHelper(0);
    SetAdministratorCheck([]() { return true; });
    MakeBundle("Subfolder=Filters\n");
    CloseWizardWhenShown();
    EXPECT_EQ(Run({"TonquilInstaller"}), 0);
    // Run would also return 0 after a relaunch through this helper, so the missing record is what
    // tells the two paths apart.
    EXPECT_FALSE(Exists(record_));
}

TEST_F(StartupTest, HelperThatCannotStartGoesOnWithoutRights) {
    SetPrivilegeHelper(root_ + "/no-such-helper");
    MakeBundle("Subfolder=Filters\n");
    // Stays false when no wizard appears, which the return value 0 would not reveal.
    bool shown = false;
    QTimer::singleShot(0, [&shown]() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<viewController*>(w)) {
                shown = w->isVisible();
                w->close();
            }
    });
    EXPECT_EQ(Run({"TonquilInstaller"}), 0);
    EXPECT_TRUE(shown);
}

TEST_F(StartupTest, NoBundleEndsBeforeAnyWindow) {
    SetAdministratorCheck([]() { return true; });
    SetMainBundlePath(root_ + "/missing.app");
    EXPECT_EQ(Run({"TonquilInstaller"}), 0);
    // Other alerts may be recorded as well; only those with this message are counted, and there
    // must be exactly one.
    std::vector<AlertRequest> installerAlerts;
    for (const AlertRequest& a : Alerts())
        if (a.message == "Installer Alert") installerAlerts.push_back(a);
    ASSERT_EQ(installerAlerts.size(), 1u);
    EXPECT_EQ(installerAlerts[0].informative, "Error convert bundle to FS Path!");
}

// A process named Photoshop: a copy of sleep under that name.
class FakePhotoshop {
public:
    explicit FakePhotoshop(const std::string& folder) {
        std::string exe = folder + "/Photoshop";
        // The process takes its name from the file it is started from, so the bytes of sleep are
        // copied to a file with the wanted name.
        WriteFile(exe, ReadFile("/bin/sleep"), 0755);
        // The arguments are local strings because argv needs writable char pointers. With "20" the
        // process ends by itself after 20 seconds, even if nobody quits it.
        std::string a0 = exe, a1 = "20";
        char* argv[] = {&a0[0], &a1[0], nullptr};
        // After a failed spawn the content of pid_ is not defined, so it is set to 0, the value
        // that started() and Quit() take as no process.
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    }
    ~FakePhotoshop() { Quit(); }
    bool started() const { return pid_ > 0; }
    void Quit() {
        // kill with pid 0 would signal the whole process group of the test, so nothing is sent
        // without a child.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        // Waiting reaps the child; until then a killed process stays in the process table as a
        // zombie.
        int status;
        ::waitpid(pid_, &status, 0);
        // Makes a second call harmless: the test quits the process itself and the destructor calls
        // Quit again.
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// The only test that starts a process named Photoshop (tests run side by
// side, and every start-up looks for one).
TEST_F(StartupTest, WaitForPhotoshopToQuit) {
    // None running: no question.
    ASSERT_FALSE(IsPhotoshopRunning()) << "a process named Photoshop runs on this machine";
    // The result tells whether the user cancelled: false means go on, true means stop.
    EXPECT_FALSE(WaitForPhotoshopToQuit());
    EXPECT_TRUE(Alerts().empty());

    FakePhotoshop photoshop(root_);
    ASSERT_TRUE(photoshop.started());
    // The spawn can return before the new process is visible under its name, so the check is
    // repeated for up to five seconds.
    ASSERT_TRUE(QTest::qWaitFor([]() { return IsPhotoshopRunning(); }, 5000));

    // Cancel ends the wait with the user's cancel.
    Answer(kAlertSecondButton);
    EXPECT_TRUE(WaitForPhotoshopToQuit());
    ASSERT_EQ(Alerts().size(), 1u);
    const AlertRequest r = Alerts()[0];
    EXPECT_EQ(r.message, "Plugin Alert");
    EXPECT_EQ(r.informative, "Please quit Photoshop before continuing");
    EXPECT_EQ(r.buttons, (std::vector<std::string>{"Continue", "Cancel"}));
    EXPECT_EQ(r.style, AlertStyle::Informational);

    // Cancel at start-up ends the program before the bundle paths and any window.
    SetAdministratorCheck([]() { return true; });
    MakeBundle("Subfolder=Filters\n");
    Answer(kAlertSecondButton);
    EXPECT_EQ(Run({"TonquilInstaller"}), 0);
    EXPECT_EQ(gBundlePath[0], 0);
    // Alerts() keeps what it has gathered: one question from the direct call above and one from
    // this run.
    EXPECT_EQ(Alerts().size(), 2u);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(dynamic_cast<viewController*>(w), nullptr);

    // Continue while it still runs asks again; once it has quit Continue goes on.
    int asked = 0;
    // The sink gives the answers itself. The first Continue finds the process still running and
    // leads to a second question; the process is ended during that one, so the second Continue
    // finishes the wait.
    SetInstallerAlertSink([&](const AlertRequest&) {
        if (++asked == 2) photoshop.Quit();
        return kAlertFirstButton;
    });
    EXPECT_FALSE(WaitForPhotoshopToQuit());
    EXPECT_EQ(asked, 2);
    // The sink refers to asked and photoshop, so it is removed before they go out of scope.
    SetInstallerAlertSink(nullptr);
}

// The whole program in-process with the bundle the build lays out: intro,
// agreement, destination, installing, finish, Close.
TEST_F(StartupTest, InstallsTheBuiltPayloadThroughAllPages) {
    SetAdministratorCheck([]() { return true; });
    SetMainBundlePath(TONQUIL_INSTALLER_APP);
    MakeFolders(root_ + "/Applications/Adobe Photoshop CC 2019/Plug-Ins");
    std::string common = root_ + "/Library/Application Support/Adobe/Plug-Ins/CC";
    MakeFolders(common);

    bool reachedFinish = false;
    std::string finishPath;
    // Runs inside the main loop that Run starts. The qWaitFor calls keep handling events, so the
    // wizard moves on while this function waits.
    WhenWizardShows([&](viewController& window) {
        viewController* w = &window;
        QTest::mouseClick(w->nextButton, Qt::LeftButton);   // to the agreement
        QTest::mouseClick(w->nextButton, Qt::LeftButton);   // the question: Yes
        if (!QTest::qWaitFor([]() { return gInstallerState == 4; }, 5000)) {
            // Ends the loop so that Run returns; reachedFinish is still false and fails the test
            // instead of leaving it hanging.
            QCoreApplication::quit();
            return;
        }
        QTest::mouseClick(w->nextButton, Qt::LeftButton);   // install into the common folder
        reachedFinish = QTest::qWaitFor([]() { return gInstallerState == 6; }, 20000);
        finishPath = gDestinationPath;
        QTest::mouseClick(w->nextButton, Qt::LeftButton);   // Close
    });
    EXPECT_EQ(Run({"TonquilInstaller"}), 0);
    ASSERT_TRUE(reachedFinish);
    EXPECT_EQ(finishPath, common);
    std::string product = common + "/" + TONQUIL_INSTALLER_SUBFOLDER;
    EXPECT_TRUE(Exists(product + "/KestrovaTonquil.plugin/Contents/MacOS/KestrovaTonquil"));
    EXPECT_TRUE(Exists(product + "/KestrovaTonquil.plugin/Contents/Info.plist"));
    EXPECT_EQ(ReadFile(product + "/Tonquil/Help/TonquilManual.html"),
              ReadFile(std::string(TONQUIL_INSTALLER_APP) + "/Contents/Resources/" + TONQUIL_INSTALLER_SUBFOLDER +
                       "/Tonquil/Help/TonquilManual.html"));
    EXPECT_EQ(ModeOf(product), 0755u);
    // An error that did not keep the wizard from its finish page would show up only here.
    for (const AlertRequest& a : Alerts()) EXPECT_NE(a.message, "Installer Error") << a.informative;
}

}  // namespace
