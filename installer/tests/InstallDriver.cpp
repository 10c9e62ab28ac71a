// Runs the installer program (InstallerMain) against a bundle and installs
// into a folder, going through the pages as a user does: intro, agreement
// (Yes), the folder, installing, Close. The tests use it where the installer
// must run in a process of its own: killed at a step of the copy, or under a
// file-size limit.
//
//   install_driver BUNDLE DESTINATION [--kill-at STEP N]
//
// --kill-at ends the process with SIGKILL the Nth time the copy engine
// reaches STEP (its test hook). Alerts and log lines go to standard error.
// Exit status: 0 installed (the finish page was shown), 1 the error alert
// was shown, 2 bad arguments or the wizard never got to an end.
#include "installer/Installer.h"
#include "installer/InstallerAlerts.h"
#include "installer/InstallerLog.h"
#include "installer/Wizard.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 6) {
        std::fprintf(stderr, "usage: install_driver BUNDLE DESTINATION [--kill-at STEP N]\n");
        return 2;
    }
    const std::string bundle = argv[1];
    const std::string destination = argv[2];
    std::string killStep;
    long killAt = 0;
    if (argc == 6) {
        if (std::strcmp(argv[3], "--kill-at") != 0 || (killAt = std::atol(argv[5])) <= 0) {
            std::fprintf(stderr, "install_driver: bad --kill-at\n");
            return 2;
        }
        killStep = argv[4];
    }

    static char arg0[] = "install_driver";
    static char selfRepair[] = "--self-repair";
    static char* args[] = {arg0, selfRepair, nullptr};
    EnsureApplication(2, args);
    SetMainBundlePath(bundle);

    bool failed = false;
    SetInstallerAlertSink([&failed](const AlertRequest& r) {
        std::fprintf(stderr, "alert: %s: %s\n", r.message.c_str(), r.informative.c_str());
        if (r.message == "Installer Error") failed = true;
        return kAlertFirstButton;
    });
    SetInstallerLogSink([](const std::string& line) { std::fprintf(stderr, "log: %s\n", line.c_str()); });
    long reached = 0;
    viewController::copyStepHook = [&](const char* step, const std::string&) {
        if (!killStep.empty() && killStep == step && ++reached == killAt) ::kill(::getpid(), SIGKILL);
    };

    bool finished = false;
    QTimer::singleShot(0, [&]() {
        viewController* w = nullptr;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* v = dynamic_cast<viewController*>(t)) w = v;
        if (!w) {
            QCoreApplication::quit();
            return;
        }
        w->nextPressed();   // the agreement
        w->nextPressed();   // its question, answered Yes
        if (QTest::qWaitFor([]() { return gInstallerState == kPageDestination; }, 10000)) {
            std::snprintf(gDestinationPath, sizeof gDestinationPath, "%s", destination.c_str());
            w->SetupNextButton(true, -2);
            w->nextPressed();   // installing
            QTest::qWaitFor([&]() { return failed || gInstallerState == kPageFinish; }, 600000);
            finished = gInstallerState == kPageFinish;
        }
        w->close();
    });
    const int status = InstallerMain(2, args);
    if (failed) return 1;
    return finished && status == 0 ? 0 : 2;
}
