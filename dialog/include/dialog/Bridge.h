// The dialog's side of the functions through which the filter driver and the
// preview worker reach the user interface. The functions the driver calls
// (SETPROGRESSOR, RASTERPREVIEW, ...) are the host's, host/Interface.h; they
// keep the protocol and hand the view work to the functions below, which any
// thread may call and which never block on the interface.
#pragma once

#include <cstdint>

#include "host/Interface.h"

// View work behind SETPROGRESSOR, SETPROGRESSTEXT, SETMARQUEE,
// RASTERPREVIEW and EnablePreview.
void DialogProgress(float done, float total);
void DialogProgressText(const char* text);
void DialogMarquee(bool on);
void DialogRasterPreview();
void DialogEnablePreview();
// The main preview's origin; false without a main preview.
bool DialogPreviewOrigin(int32_t* starti, int32_t* startj);

// Resizing, zoom, previews and parameter controls on or off together (main thread).
void EnableGlobal(bool on);
// The navigator's size and scale (0 without a navigator).
int32_t GetPreview1Width();
int32_t GetPreview1Height();
float GetPreview1ScaleS();
// Recompute after a parameter change: a new pass on the current region and
// the main preview shown at once (main thread).
void UPDATE();
