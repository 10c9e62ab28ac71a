// Rectangle arithmetic of the preview's proxy requests, 16-bit samples to
// 8 bits, and the whole-image picture the navigator draws from.
#pragma once

#include <cstdint>

#include "platform/PIFilter.h"

// The whole-image picture: _WholeAllHeight rows of _WholeAllRowbytes bytes,
// R, G, B, A a pixel, top row first; built once while the dialog is open.
extern uint8_t* _WholeAllByte;
extern int32_t _WholeAllWidth;
extern int32_t _WholeAllHeight;
extern int32_t _WholeAllRowbytes;
extern uint8_t _WholeAllCreated;

// The larger of filter height / proxy height and filter width / proxy width.
void CalcProxyScaleFactor(const Rect* filterRect, Rect* proxyRect, float* scale);
// The same over 32-bit rectangles (documents beyond 32767 pixels).
float CalcProxyScaleFactor32(const VRect& filterRect, const VRect& proxyRect);
// Each coordinate times num divided by den (truncated); den 0 leaves r.
// The result keeps 32 bits.
void ScaleRect(VRect& r, int16_t num, int16_t den);
// A host 16-bit sample (0..32768) to 8 bits: min(v >> 7, 255).
inline uint8_t Convert16to8(uint16_t v) {
    const uint32_t s = uint32_t(v) >> 7;
    return uint8_t(s > 255 ? 255 : s);
}
// Builds the whole-image picture once; 1 when it exists, 0 on failure.
int GetWholeAllPicture();
// Frees the picture and clears _WholeAllCreated (the dialog's close).
void FreeWholeAllPicture();

// The host's colour-space suite for the length of a conversion: acquired
// at construction, released at destruction. Rows of any length are
// converted, up to 32767 colours a call.
class HostColorSpace {
public:
    HostColorSpace();
    ~HostColorSpace();
    HostColorSpace(const HostColorSpace&) = delete;
    HostColorSpace& operator=(const HostColorSpace&) = delete;
    bool ok() const { return suite_ != nullptr; }
    // C, M, Y, K in positions 0..3 of each colour in; red, green, blue in
    // positions 1, 2 and 3 out. False when the host fails.
    bool CMYKToRGB8(Color8* colors, int64_t count);
    bool CMYKToRGB16(Color16* colors, int64_t count);
    // Red, green, blue in positions 1, 2 and 3 of each colour in; C, M, Y, K
    // in positions 0..3 out.
    bool RGBToCMYK8(Color8* colors, int64_t count);

private:
    const PSColorSpaceSuite1* suite_ = nullptr;
};
