// The bridge without a dialog window: progress of a direct pass goes to the
// host, everything meant for the dialog is only recorded.
#include "dialog/Bridge.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "host/Driver.h"
#include "host/Plugin.h"

namespace {

std::mutex gBridgeMutex;
BridgeRecord gRecord;
std::atomic<int32_t> gStarti{0}, gStartj{0};

bool StopRaised() { return _NeedBreak.load() != 0; }

}  // namespace

void SETPROGRESSOR(float done, float total) {
    if (DialogActive) {
        TEST_THREAD_CANCEL();
        if (StopRaised()) return;
        std::lock_guard<std::mutex> lock(gBridgeMutex);
        ++gRecord.progressPosts;
        gRecord.lastDone = done;
        gRecord.lastTotal = total;
        return;
    }
    if (StopRaised()) return;
    const int32_t d = std::max<int32_t>(0, int32_t(done));
    UpdateProgressEng(d, int32_t(total));
}

void SETPROGRESSTEXT(const char* text) {
    if (StopRaised() || !DialogActive) return;
    TEST_THREAD_CANCEL();
    std::lock_guard<std::mutex> lock(gBridgeMutex);
    ++gRecord.textPosts;
    gRecord.lastText = text;
}

void SETMARQUEE(bool) {
    TEST_THREAD_CANCEL();
    if (StopRaised() || !DialogActive) return;
    std::lock_guard<std::mutex> lock(gBridgeMutex);
    ++gRecord.marqueePosts;
}

void RASTERPREVIEW() {
    TEST_THREAD_CANCEL();
    std::lock_guard<std::mutex> lock(gBridgeMutex);
    ++gRecord.rasterCalls;
}

void EnablePreview() {
    TEST_THREAD_CANCEL();
    std::lock_guard<std::mutex> lock(gBridgeMutex);
    ++gRecord.enableCalls;
}

int32_t GetPreviewStarti() { return gStarti.load(); }
int32_t GetPreviewStartj() { return gStartj.load(); }

BridgeRecord GetBridgeRecord() {
    std::lock_guard<std::mutex> lock(gBridgeMutex);
    return gRecord;
}

void ResetBridgeRecord() {
    std::lock_guard<std::mutex> lock(gBridgeMutex);
    gRecord = BridgeRecord{};
}

void SetHeadlessPreviewStart(int32_t i, int32_t j) {
    gStarti = i;
    gStartj = j;
}
