// The program's start-up: the privileged relaunch, the wait for the host
// application, the bundle paths, then the wizard's main loop.
#include "installer/Installer.h"

#include "installer/InstallerAlerts.h"
#include "installer/InstallerLog.h"
#include "installer/Wizard.h"
#include "platform/Privileges.h"
#include "platform/Processes.h"

#include <QApplication>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex gBundleMutex;
std::string gBundleOverride;

// The application object keeps references to the arguments for its lifetime.
int gAppArgc = 1;
std::vector<std::string> gAppArgStrings;
std::vector<char*> gAppArgv;

}  // namespace

bool EnsureApplication(int argc, char** argv) {
    if (QApplication::instance()) return true;
    gAppArgStrings.clear();
    for (int i = 0; i < argc && argv && argv[i]; ++i) gAppArgStrings.push_back(argv[i]);
    if (gAppArgStrings.empty()) gAppArgStrings.push_back("TonquilInstaller");
    gAppArgv.clear();
    for (std::string& s : gAppArgStrings) gAppArgv.push_back(&s[0]);
    gAppArgv.push_back(nullptr);
    gAppArgc = static_cast<int>(gAppArgStrings.size());
    // Lives until the process ends.
    new QApplication(gAppArgc, gAppArgv.data());
    return QApplication::instance() != nullptr;
}

void SetMainBundlePath(const std::string& bundlePath) {
    std::lock_guard<std::mutex> lock(gBundleMutex);
    gBundleOverride = bundlePath;
}

std::string MainBundlePath() {
    {
        std::lock_guard<std::mutex> lock(gBundleMutex);
        if (!gBundleOverride.empty()) return gBundleOverride;
    }
    std::string exe = OwnExecutablePath();
    if (exe.empty()) return std::string();
    std::string folder = exe.substr(0, exe.rfind('/'));
    const std::string macos = "/Contents/MacOS";
    if (folder.size() > macos.size() &&
        folder.compare(folder.size() - macos.size(), macos.size(), macos) == 0)
        return folder.substr(0, folder.size() - macos.size());
    return folder.empty() ? std::string("/") : folder;
}

bool IsPhotoshopRunning() { return IsProcessRunning("Photoshop"); }

bool WaitForPhotoshopToQuit() {
    while (IsPhotoshopRunning()) {
        if (!ContinueCancelAlert("Please quit Photoshop before continuing")) return true;
    }
    return false;
}

int InstallerMain(int argc, char** argv) {
    // A write beyond the file-size limit fails with EFBIG, as one on a full
    // disk does, and the copy ends with its alert; the signal would end the
    // program on the spot, with the staging entries left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    bool selfRepair = false;
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        if (!std::strcmp(argv[i], "--self-repair")) selfRepair = true;

    if (!selfRepair && !HasAdministratorRights()) {
        // The program to run with rights is our own executable as the
        // system knows it, never a path the caller chose.
        std::string self = OwnExecutablePath();
        if (!self.empty()) {
            switch (RunWithAdministratorRights(self, {"--self-repair"})) {
            case RelaunchResult::Finished: return 0;     // the privileged copy did the work
            case RelaunchResult::Refused: return -1;
            case RelaunchResult::NotStarted: break;      // go on without rights
            }
        }
        InstallerLog("Cannot start with administrator rights; going on without them");
    }

    EnsureApplication(argc, argv);
    if (WaitForPhotoshopToQuit()) return 0;
    if (!InitBundlePaths()) return 0;

    AppDelegate delegate;
    delegate.applicationWillFinishLaunching();
    QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
    int status = 0;
    {
        viewController window;   // the main window with its pages
        delegate.window = &window;
        window.show();
        // This process comes to the front.
        window.raise();
        window.activateWindow();
        delegate.applicationDidFinishLaunching();
        status = QApplication::exec();
        delegate.applicationWillTerminate();
        delegate.window = nullptr;
    }
    return status;
}
