// The installer's process-wide state and its start-up: the privileged
// relaunch, the wait for the host application to quit, the bundle paths and
// the configuration text.
#pragma once

#include <cstdint>
#include <string>

class QProgressBar;

// Filled at start-up.
extern char gBundlePath[1024];    // the installer's own .app folder
extern char gScriptsPath[1024];   // gBundlePath + "/Contents/Resources/Scripts/"
extern char gSourcePath[1024];    // gBundlePath + "/Contents/Resources/" + gSubfolder
// Written by the destination page: the folder chosen by the user (UTF-8).
extern char gDestinationPath[2048];

// The configuration texts of config.txt.
extern char gVersionText[64];
extern char gCopyrightText[256];       // UTF-8
extern char gIntroText[1024];
extern char gCopyIntroText[1024];
extern char gSubfolder[64];            // the product folder and payload tree name
extern char gCongratulationText[512];
extern int64_t gNeededSize;            // bytes that must be free to copy (at least the payload); 7000000 unless configured

// The wizard's page (one of the kPage values below).
extern uint8_t gInstallerState;
// The wizard's pages as gInstallerState numbers them (3 is not used).
enum : uint8_t {
    kPageIntro = 1,
    kPageAgreement = 2,
    kPageDestination = 4,
    kPageInstalling = 5,
    kPageFinish = 6,
};
// major * 10000 + minor * 100 + third; 0 until known.
extern int32_t gInstallerOSVersion;
// The installing page's progress bar.
extern QProgressBar* gProgressBar;

// Puts every global above back to its initial value.
void ResetInstallerGlobals();

// The program: the whole start-up sequence, then the wizard's main loop.
// Returns the process's exit status. main() only calls this.
int InstallerMain(int argc, char** argv);

// Creates the application object once for the process (the alerts shown
// before the main loop need it). Returns true when it exists.
bool EnsureApplication(int argc, char** argv);

// The main bundle: the .app folder that holds the running executable
// ("<bundle>/Contents/MacOS/<name>"), or the executable's own folder.
// Tests name the bundle instead; "" restores the real one.
std::string MainBundlePath();
void SetMainBundlePath(const std::string& bundlePath);

bool InitBundlePaths();
void ReadConfigFile();
void SplitConfigLine(char* line, char** key, char** value);
void TrimTrailingSpaces(char** string);
void AddTrailingSlash(char* path);   // the buffer must have room for one more byte

// The system version: ParseOSVersion sets gInstallerOSVersion from a text
// such as "Version 10.15.7 (Build 19H2)" (three numbers needed);
// DetectOSVersion reads the running system's text.
void ParseOSVersion(const char* text);
void DetectOSVersion();

bool IsPhotoshopRunning();
// True when the user cancelled.
bool WaitForPhotoshopToQuit();

// The installer's application delegate.
class QWidget;
class AppDelegate {
public:
    QWidget* window = nullptr;
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    void applicationWillFinishLaunching() {}
    void applicationDidFinishLaunching() {}
    void applicationWillTerminate() {}
};
