// The one seam through which the entry point and the filter driver reach the
// user interface. The dialog library provides an implementation; the plug-in
// bundle installs it each time the host enters the plug-in
// (InstallEntryInterface), and the dialog library installs it when the
// application it runs in is created, for programs that link it directly.
// Without one (a host library linked alone, as in the headless tests) alerts
// go to standard error, questions are answered "No" and no dialog opens.
//
// The functions below the seam's struct are the ones the driver, the engine
// glue and the entry point call. They keep the protocol (the worker's
// cancellation points, the stop flag, the host's progress without a dialog)
// and hand only the view work to the implementation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct PluginInterface {
    // View work of the bridge, called on the worker or the main thread; each
    // hands what it shows to the main thread and returns at once.
    void (*progress)(float done, float total) = nullptr;
    void (*progressText)(const char* text) = nullptr;  // null clears
    void (*marquee)(bool on) = nullptr;
    void (*rasterPreview)() = nullptr;   // the finished output into the main preview
    void (*enablePreview)() = nullptr;   // both previews on after a frame's first result
    // The main preview's origin; false when there is no main preview.
    bool (*previewOrigin)(int32_t* starti, int32_t* startj) = nullptr;
    // Message boxes, shown on the main thread (see DebugAlert, YesNoAlert).
    void (*alert)(const char* text) = nullptr;
    bool (*question)(const char* text) = nullptr;
    // The modal main dialog (1 for OK, 0 for Cancel) and the About dialog.
    int (*runDialog)() = nullptr;
    int (*runAbout)() = nullptr;
    // Makes sure the application the dialogs run in exists; false when no
    // window can be shown.
    bool (*ensureApplication)() = nullptr;
};

// Installs the implementation (kept by pointer; null: the headless one).
void SetPluginInterface(const PluginInterface* ui);
// The implementation in use.
const PluginInterface& CurrentPluginInterface();
// Called by the entry point each time the host enters the plug-in, before
// the selector is handled. The plug-in bundle defines it (it installs the
// dialog); the host library's own definition, which a program linked without
// the bundle's unit keeps, leaves the seam as it is.
void InstallEntryInterface();

// Progress of the current pass. With the dialog open: a cancellation point,
// then the dialog's progress bar (nothing while the stop flag is raised).
// Without the dialog: the host's progress and abort poll on the calling
// thread (done truncated and raised to 0, total truncated), nothing while the
// stop flag is raised.
void SETPROGRESSOR(float done, float total);
// The progress text (null clears it); the pointer is kept, not copied, so
// callers pass string literals. Only with the dialog open and the stop flag down.
void SETPROGRESSTEXT(const char* text);
// The busy indicator on or off; a cancellation point, nothing shown while the
// stop flag is raised or without the dialog.
void SETMARQUEE(bool on);
// Rasterises the output buffer into the main preview and redisplays it;
// called by the worker for a finished pass.
void RASTERPREVIEW();
// Enables both previews after the first result of a frame.
void EnablePreview();
// The main preview's origin (0 without a main preview).
int32_t GetPreviewStarti();
int32_t GetPreviewStartj();

// "Plugin Alert" with the given text and one "OK" button.
void DebugAlert(const char* text);
// "Plugin Alert" with "Yes" and "No"; true for "Yes".
bool YesNoAlert(const char* text);
// Runs the modal main dialog; 1 for OK, 0 for Cancel.
int DoUI();
// Runs the modal About dialog and returns its modal code.
int ShowAboutDlg();
// Makes sure the user interface's application exists (the headless
// interface has none: false).
bool EnsureInterfaceApplication();

// Tests install a sink that sees every alert (yesNo tells which kind) and
// answers a YesNoAlert; without a sink the alerts are shown. Implementations
// of the seam ask it first (AlertToSink) wherever they would show a box.
using AlertSink = std::function<bool(const std::string& text, bool yesNo)>;
void SetAlertSink(AlertSink sink);
// True when a sink took the alert; its answer goes to *answer.
bool AlertToSink(const std::string& text, bool yesNo, bool* answer);
