// The seam to the user interface, and the protocol the driver's calls keep
// whatever implementation is installed.
#include "host/Interface.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "engine/RunFrame.h"
#include "host/Driver.h"
#include "host/Plugin.h"
#include "settings/Hooks.h"

namespace {

// The headless implementation: nothing to show, alerts on standard error.
void HeadlessAlert(const char* text) {
    bool answer = false;
    const std::string s = text ? text : "";
    if (!AlertToSink(s, false, &answer)) std::fprintf(stderr, "Plugin Alert: %s\n", s.c_str());
}

bool HeadlessQuestion(const char* text) {
    bool answer = false;
    const std::string s = text ? text : "";
    if (AlertToSink(s, true, &answer)) return answer;
    std::fprintf(stderr, "Plugin Alert (no one to answer, taken as No): %s\n", s.c_str());
    return false;
}

// The 0 reads as a cancel in doStartCocoa, so without a user interface a start that wants the
// dialog ends with userCanceledErr.
int HeadlessDialog() {
    std::fprintf(stderr, "Plugin Alert: no user interface to show the dialog in\n");
    return 0;
}

int HeadlessAbout() {
    std::fprintf(stderr, "Plugin Alert: no user interface to show the About dialog in\n");
    return 0;
}

// Members not set here keep PluginInterface's defaults; the wrappers below test a function for
// null before calling it.
PluginInterface MakeHeadless() {
    PluginInterface ui;
    ui.alert = HeadlessAlert;
    ui.question = HeadlessQuestion;
    ui.runDialog = HeadlessDialog;
    ui.runAbout = HeadlessAbout;
    return ui;
}

const PluginInterface kHeadless = MakeHeadless();
// Read atomically because progress calls can come from a preview's thread while the main thread
// installs an interface.
std::atomic<const PluginInterface*> sInterface{&kHeadless};

bool DialogIsActive() { return DialogActive != 0; }

// The settings code shows its problems, and asks whether the dialog is open,
// through the host.
const bool kSettingsHooked = [] {
    tonquil::settings::SetAlertHook(&DebugAlert);
    tonquil::settings::SetDialogActiveHook(&DialogIsActive);
    return true;
}();

std::mutex gSinkMutex;
AlertSink gSink;

bool StopRaised() { return _NeedBreak.load() != 0; }

const PluginInterface& Ui() { return *sInterface.load(); }

}  // namespace

// The pointer is stored, not the object, so the interface must stay alive while installed. Null
// brings the headless one back.
void SetPluginInterface(const PluginInterface* ui) { sInterface = ui ? ui : &kHeadless; }

const PluginInterface& CurrentPluginInterface() { return Ui(); }

// The plug-in bundle's own definition replaces this one when it is linked.
__attribute__((weak)) void InstallEntryInterface() {}

// In a dialog the values go to the interface unchanged. In a direct pass they go to
// UpdateProgressEng as whole numbers: done 12.7 becomes 12 and -3 becomes 0. A raised stop
// silences both routes.
void SETPROGRESSOR(float done, float total) {
    if (DialogActive) {
        TEST_THREAD_CANCEL();
        if (StopRaised()) return;
        if (auto f = Ui().progress) f(done, total);
        return;
    }
    if (StopRaised()) return;
    const int32_t d = std::max<int32_t>(0, int32_t(done));
    UpdateProgressEng(d, int32_t(total));
}

void SETPROGRESSTEXT(const char* text) {
    // Progress text belongs to the dialog; a direct pass drops it.
    if (StopRaised() || !DialogActive) return;
    TEST_THREAD_CANCEL();
    if (auto f = Ui().progressText) f(text);
}

void SETMARQUEE(bool on) {
    // Tested before the stop and dialog checks, so cancellation is looked at even when the marquee
    // is not changed.
    TEST_THREAD_CANCEL();
    if (StopRaised() || !DialogActive) return;
    if (auto f = Ui().marquee) f(on);
}

void RASTERPREVIEW() {
    TEST_THREAD_CANCEL();
    if (auto f = Ui().rasterPreview) f();
}

void EnablePreview() {
    if (auto f = Ui().enablePreview) f();
}

int32_t GetPreviewStarti() {
    int32_t i = 0, j = 0;
    // Each getter asks for the whole origin and keeps one half, so a pair of calls is two separate
    // queries. No function, or a false answer, gives 0.
    if (auto f = Ui().previewOrigin; f && f(&i, &j)) return i;
    return 0;
}

int32_t GetPreviewStartj() {
    int32_t i = 0, j = 0;
    if (auto f = Ui().previewOrigin; f && f(&i, &j)) return j;
    return 0;
}

void DebugAlert(const char* text) {
    // An installed interface that lacks this function falls back to the headless one, so the
    // message is not lost.
    auto f = Ui().alert;
    (f ? f : HeadlessAlert)(text);
}

bool YesNoAlert(const char* text) {
    auto f = Ui().question;
    return (f ? f : HeadlessQuestion)(text);
}

int DoUI() {
    auto f = Ui().runDialog;
    return (f ? f : HeadlessDialog)();
}

int ShowAboutDlg() {
    auto f = Ui().runAbout;
    return (f ? f : HeadlessAbout)();
}

bool EnsureInterfaceApplication() {
    auto f = Ui().ensureApplication;
    return f ? f() : false;
}

void SetAlertSink(AlertSink sink) {
    std::lock_guard<std::mutex> lock(gSinkMutex);
    gSink = std::move(sink);
}

bool AlertToSink(const std::string& text, bool yesNo, bool* answer) {
    // The sink is copied under the lock and called outside it. Called inside, a sink that raised
    // another alert or called SetAlertSink would deadlock on the mutex. A sink replaced meanwhile
    // may therefore still get this one call.
    AlertSink sink;
    {
        std::lock_guard<std::mutex> lock(gSinkMutex);
        sink = gSink;
    }
    // Without a sink *answer is left untouched, and the caller must handle the message itself.
    if (!sink) return false;
    *answer = sink(text, yesNo);
    return true;
}
