/*
 * Converts between the 16-bit, 32-bit and window-style rectangles, whose fields come in different
 * orders, and scales, shrinks or copies them.
 */
#include "host/RectConversions.h"

#include <algorithm>
#include <cmath>

VRect SetRect(Rect r) { return VRectFromRect(r); }

VRect VRectFromRect(const Rect& r) { return VRect{r.top, r.left, r.bottom, r.right}; }

RECT Rect2RECT(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

void PISetRect1(Rect* r, int left, int top, int right, int bottom) {
    if (!r) return;
    r->left = int16_t(left);
    r->top = int16_t(top);
    r->right = int16_t(right);
    r->bottom = int16_t(bottom);
}

void scaleRect(Rect* r, float num, float den) {
    if (!r || den == 0.0f) return;
    // An overflowing or undefined ratio leaves the rectangle unchanged.
    if (!std::isfinite(double(num) / double(den))) return;
    // A coordinate beyond the 16-bit range stops at its end.
    auto s = [num, den](int16_t v) {
        // Adds a half and then truncates: 5 at 1/2 gives 3, and -5 gives -2.
        const double x = std::trunc(double(v) * num / den + 0.5);
        return int16_t(std::clamp(x, double(INT16_MIN), double(INT16_MAX)));
    };
    *r = Rect{s(r->top), s(r->left), s(r->bottom), s(r->right)};
}

// Moves every side inward, so a width of 100 with dx 10 becomes 80; negative amounts enlarge the
// rectangle.
void ShrinkRect(VRect& r, int16_t dx, int16_t dy) {
    r.top = int16_t(r.top + dy);
    r.bottom = int16_t(r.bottom - dy);
    r.left = int16_t(r.left + dx);
    r.right = int16_t(r.right - dx);
}

void CopyRect(VRect& to, const VRect& from) { to = from; }
