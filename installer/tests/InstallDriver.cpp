// Runs the installer program (InstallerMain) against a bundle and installs
// into a folder, going through the pages as a user does: intro, agreement
// (Yes), the folder, installing, Close. The tests use it where the installer
// must run in a process of its own: killed at a step of the copy, or under a
// file-size limit.
//
//   install_driver BUNDLE DESTINATION [--kill-at STEP N] [--no-exchange]
//
// --kill-at ends the process with SIGKILL the Nth time the copy engine
// reaches STEP (its test hook); --no-exchange makes it work as on a file
// system that cannot swap two entries in one step. Alerts and log lines go
// to standard error.
// Exit status: 0 installed (the finish page was shown), 1 the error alert
// was shown, 2 bad arguments or the wizard never got to an end.
#include "installer/Installer.h"
#include "installer/InstallerAlerts.h"
#include "installer/InstallerLog.h"
#include "installer/Wizard.h"
#include "platform/Folder.h"
#include "WizardWindow.h"

#include <QApplication>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    std::string bundle, destination, killStep;
    long killAt = 0;
    bool noExchange = false;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--kill-at" && i + 2 < argc) {
            killStep = argv[++i];
            killAt = std::atol(argv[++i]);
            if (killAt <= 0) positional = -100;
        } else if (a == "--no-exchange") {
            noExchange = true;
        } else if (positional == 0) {
            bundle = a, ++positional;
        } else if (positional == 1) {
            destination = a, ++positional;
        } else {
            positional = -100;
        }
    }
    if (positional != 2) {
        std::fprintf(stderr, "usage: install_driver BUNDLE DESTINATION [--kill-at STEP N] [--no-exchange]\n");
        return 2;
    }
    SetExchangeUnsupportedForTesting(noExchange);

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
    WhenWizardShows([&](viewController& w) {
        w.nextPressed();   // the agreement
        w.nextPressed();   // its question, answered Yes
        if (QTest::qWaitFor([]() { return gInstallerState == kPageDestination; }, 10000)) {
            std::snprintf(gDestinationPath, sizeof gDestinationPath, "%s", destination.c_str());
            w.SetupNextButton(true, -2);
            w.nextPressed();   // installing
            (void)QTest::qWaitFor([&]() { return failed || gInstallerState == kPageFinish; }, 120000);
            finished = gInstallerState == kPageFinish;
        }
        w.close();
    });
    const int status = InstallerMain(2, args);
    if (failed) return 1;
    return finished && status == 0 ? 0 : 2;
}
