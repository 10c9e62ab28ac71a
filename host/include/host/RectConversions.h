// Conversions between the host's rectangle types: Rect (int16 top, left,
// bottom, right), VRect (int32 top, left, bottom, right) and the
// left-top-right-bottom order of RECT.
#pragma once

#include <cstdint>

#include "platform/PIFilter.h"

struct RECT {
    int32_t left, top, right, bottom;
};

// Each coordinate sign-extended.
VRect SetRect(Rect r);
VRect VRectFromRect(const Rect& r);
// The four coordinates in the order left, top, right, bottom.
RECT Rect2RECT(const Rect& r);
// Stores the four coordinates, each cut to 16 bits.
void PISetRect1(Rect* r, int left, int top, int right, int bottom);
// Each coordinate = trunc(coordinate * num / den + 0.5), held to the 16-bit
// range; a denominator of 0 (or a ratio that is not a number) leaves it.
void scaleRect(Rect* r, float num, float den);
// top += dy, bottom -= dy, left += dx, right -= dx, each in 16 bits.
void ShrinkRect(VRect& r, int16_t dx, int16_t dy);
void CopyRect(VRect& to, const VRect& from);
