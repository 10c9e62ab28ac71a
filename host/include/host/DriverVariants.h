// Variants of the filter driver and the whole-image picture: a pass on the
// calling thread that also forgets the whole picture, the picture reduced to
// at most 512 x 512, and the scale levels of a document's size.
#pragma once

#include <cstdint>

// The whole-image picture at most 512 x 512 (R, G, B, A a pixel), or null.
extern uint8_t* _WholeSource;
extern int32_t _WholeWidth, _WholeHeight;
// The levels DetectScaleLevels found (initially 4).
extern int32_t ScaleLevels;

// One engine pass over the host's buffers of the current request on the
// calling thread, for RGB and CMYK documents (8 and 16 bits): a CMYK
// document's result is brought back to the host's inks through the
// colour-space suite when the dialog is closed. Another mode gets the alert
// "Wrong Image mode!\r\n Image should be RGB or CMYK" and its input copied.
// Without the dialog the whole picture is forgotten and the buffers freed
// afterwards. The result slot: 0, or -128 for a pass that was stopped.
void DoFilterSynch();
// The whole-image picture sampled down to min(W, 512) x min(H, 512) into
// _WholeSource; false when there is no picture or no memory.
bool GetWholePicture4();
// 4, 3, 2 or 1 levels for a filter rectangle whose height plus width is
// below 3200, 8000, 20000 or not; kept in ScaleLevels.
int32_t DetectScaleLevels();
