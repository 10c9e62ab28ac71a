// What the tests see and replace of the filter driver and the user-interface
// seam. This is the tonquil_host_testing library, which only the test
// programs link: the plug-in carries none of it.
#pragma once

#include <cstdint>

// What the interface was asked to show, as far as the protocol let it
// through. The record stands in front of the implementation installed when
// it starts (the headless one too, so that headless runs can be checked) and
// passes every call on to it.
struct BridgeRecord {
    int32_t progressPosts = 0;     // SETPROGRESSOR calls passed to the dialog
    float lastDone = 0, lastTotal = 0;
    float mostDone = 0;            // the largest value posted (a pass ends by posting 0)
    int32_t textPosts = 0;         // SETPROGRESSTEXT calls passed to the dialog
    const char* lastText = nullptr;
    int32_t marqueePosts = 0;
    int32_t rasterCalls = 0;       // RASTERPREVIEW calls that got past the cancellation point
    int32_t enableCalls = 0;       // EnablePreview calls
};
// A copy of the record, and its reset (both thread-safe). Each puts the
// record in front of the installed interface when it is not there yet; it
// counts from then on.
BridgeRecord GetBridgeRecord();
void ResetBridgeRecord();
// The origin GetPreviewStarti/j answer while no main preview provides one
// (as ResetBridgeRecord, it puts the record in front of the interface).
void SetHeadlessPreviewStart(int32_t i, int32_t j);

// A pass of the test's own in place of the engine; null restores doEngine.
void SetPassEngineForTesting(void (*engine)());
