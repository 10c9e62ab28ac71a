// The functions through which the filter driver and the preview worker reach
// the user interface. Any thread may call them; view work is handed to the
// main thread and none of them blocks on the interface.
#pragma once

#include <cstdint>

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
// The main preview's origin (0 without a dialog).
int32_t GetPreviewStarti();
int32_t GetPreviewStartj();
// Resizing, zoom, previews and parameter controls on or off together (main thread).
void EnableGlobal(bool on);
// The navigator's size and scale (0 without a navigator).
int32_t GetPreview1Width();
int32_t GetPreview1Height();
float GetPreview1ScaleS();
// Recompute after a parameter change: a new pass on the current region and
// the main preview shown at once (main thread).
void UPDATE();

// What the interface was asked to show, as far as the bridge let it through
// (counted even without a dialog window, so headless runs can be checked).
struct BridgeRecord {
    int32_t progressPosts = 0;     // SETPROGRESSOR calls passed to the dialog
    float lastDone = 0, lastTotal = 0;
    int32_t textPosts = 0;         // SETPROGRESSTEXT calls passed to the dialog
    const char* lastText = nullptr;
    int32_t marqueePosts = 0;
    int32_t rasterCalls = 0;       // RASTERPREVIEW calls that got past the cancellation point
    int32_t enableCalls = 0;       // EnablePreview calls that got past the cancellation point
};
// A copy of the record, and its reset (both thread-safe).
BridgeRecord GetBridgeRecord();
void ResetBridgeRecord();
// The origin GetPreviewStarti/j answer while no dialog provides one.
void SetHeadlessPreviewStart(int32_t i, int32_t j);
