// The tests' record of the bridge, their stand-in for a main preview's
// origin and their replacement of the engine pass.
#include "host/Testing.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "host/Interface.h"

namespace {

std::mutex gRecordMutex;
BridgeRecord gRecord;
// The implementation the record passes the calls on to.
std::atomic<const PluginInterface*> gInner{nullptr};
std::atomic<int32_t> gStarti{0}, gStartj{0};
std::atomic<void (*)()> gPassEngine{nullptr};

const PluginInterface& Inner() { return *gInner.load(); }

// Notes a call in the record.
template <typename Update>
void Note(Update update) {
    std::lock_guard<std::mutex> lock(gRecordMutex);
    update(gRecord);
}

void RecordProgress(float done, float total) {
    Note([&](BridgeRecord& r) {
        ++r.progressPosts;
        r.lastDone = done;
        r.mostDone = std::max(r.mostDone, done);
        r.lastTotal = total;
    });
    if (auto f = Inner().progress) f(done, total);
}

void RecordProgressText(const char* text) {
    Note([&](BridgeRecord& r) {
        ++r.textPosts;
        r.lastText = text;
    });
    if (auto f = Inner().progressText) f(text);
}

void RecordMarquee(bool on) {
    Note([](BridgeRecord& r) { ++r.marqueePosts; });
    if (auto f = Inner().marquee) f(on);
}

void RecordRaster() {
    Note([](BridgeRecord& r) { ++r.rasterCalls; });
    if (auto f = Inner().rasterPreview) f();
}

void RecordEnable() {
    Note([](BridgeRecord& r) { ++r.enableCalls; });
    if (auto f = Inner().enablePreview) f();
}

bool PreviewOrigin(int32_t* starti, int32_t* startj) {
    if (auto f = Inner().previewOrigin; f && f(starti, startj)) return true;
    *starti = gStarti.load();
    *startj = gStartj.load();
    return true;
}

// The rest is passed on unchanged (every implementation has them).
void Alert(const char* text) {
    if (auto f = Inner().alert) f(text);
}
bool Question(const char* text) {
    auto f = Inner().question;
    return f ? f(text) : false;
}
int RunDialog() {
    auto f = Inner().runDialog;
    return f ? f() : 0;
}
int RunAbout() {
    auto f = Inner().runAbout;
    return f ? f() : 0;
}
bool EnsureApplication() {
    auto f = Inner().ensureApplication;
    return f ? f() : false;
}

PluginInterface MakeRecording() {
    PluginInterface ui;
    ui.progress = RecordProgress;
    ui.progressText = RecordProgressText;
    ui.marquee = RecordMarquee;
    ui.rasterPreview = RecordRaster;
    ui.enablePreview = RecordEnable;
    ui.previewOrigin = PreviewOrigin;
    ui.alert = Alert;
    ui.question = Question;
    ui.runDialog = RunDialog;
    ui.runAbout = RunAbout;
    ui.ensureApplication = EnsureApplication;
    return ui;
}

const PluginInterface kRecording = MakeRecording();

// Called with gRecordMutex held.
void PutRecordInFront() {
    const PluginInterface* current = &CurrentPluginInterface();
    if (current == &kRecording) return;
    gInner = current;
    SetPluginInterface(&kRecording);
}

}  // namespace

BridgeRecord GetBridgeRecord() {
    std::lock_guard<std::mutex> lock(gRecordMutex);
    PutRecordInFront();
    return gRecord;
}

void ResetBridgeRecord() {
    std::lock_guard<std::mutex> lock(gRecordMutex);
    PutRecordInFront();
    gRecord = BridgeRecord{};
}

void SetHeadlessPreviewStart(int32_t i, int32_t j) {
    {
        std::lock_guard<std::mutex> lock(gRecordMutex);
        PutRecordInFront();
    }
    gStarti = i;
    gStartj = j;
}

void SetPassEngineForTesting(void (*engine)()) { gPassEngine = engine; }

// The test programs are linked with --wrap for doEngine (see
// host/CMakeLists.txt): the driver's call of the engine pass comes here.
void RealEngine() __asm__("__real__Z8doEnginev");
void WrappedEngine() __asm__("__wrap__Z8doEnginev");

void WrappedEngine() {
    if (auto pass = gPassEngine.load())
        pass();
    else
        RealEngine();
}
