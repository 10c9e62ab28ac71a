/*
 * Computes proxy scales and fetches the whole filter area from the host as one cached 8-bit
 * picture of four bytes per pixel. The picture is requested once through advanceState and
 * converted row by row, with CMYK going through the host's colour-space suite or, if that fails, a
 * built-in formula. The buffer, its size and its created flag are globals, and the picture is
 * reused until it is freed.
 */
#include "host/Proxy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/ColorSpace.h"
#include "host/Driver.h"
#include "host/Interface.h"
#include "host/Plugin.h"
#include "host/Rects.h"

// The buffer is malloc memory with rows of width * 4 bytes. The size fields are set before the
// pixels arrive, so only _WholeAllCreated tells that the picture can be used.
uint8_t* _WholeAllByte = nullptr;
int32_t _WholeAllWidth = 0;
int32_t _WholeAllHeight = 0;
int32_t _WholeAllRowbytes = 0;
uint8_t _WholeAllCreated = 0;

// Takes the larger of the two ratios so that both sides fit: an area 1000 high and 600 wide in a
// 200 by 200 proxy gives max(5, 3) = 5. The proxy rectangle must not be empty, and it is not
// changed.
void CalcProxyScaleFactor(const Rect* filterRect, Rect* proxyRect, float* scale) {
    if (!filterRect || !proxyRect || !scale) return;
    const int16_t h = int16_t(filterRect->bottom - filterRect->top), w = int16_t(filterRect->right - filterRect->left);
    const int16_t ph = int16_t(proxyRect->bottom - proxyRect->top), pw = int16_t(proxyRect->right - proxyRect->left);
    *scale = std::max(float(h) / float(ph), float(w) / float(pw));
}

float CalcProxyScaleFactor32(const VRect& f, const VRect& p) {
    // The difference is taken in 64 bits, since two distant 32-bit coordinates could overflow.
    const float h = float(int64_t(f.bottom) - f.top), w = float(int64_t(f.right) - f.left);
    const float ph = float(int64_t(p.bottom) - p.top), pw = float(int64_t(p.right) - p.left);
    return std::max(h / ph, w / pw);
}

// Scales the coordinates about the origin, not about the rectangle's corner. The product is formed
// in 64 bits and the division truncates toward zero: 101 at 1/2 gives 50, and -101 gives -50. A
// zero den leaves the rectangle alone.
void ScaleRect(VRect& r, int16_t num, int16_t den) {
    if (den == 0) return;
    auto s = [&](int32_t v) { return int32_t(int64_t(v) * num / den); };
    r = VRect{s(r.top), s(r.left), s(r.bottom), s(r.right)};
}

// ---------------------------------------------------------------- colour-space suite
HostColorSpace::HostColorSpace() {
    if (!sSPBasic || !sSPBasic->AcquireSuite) return;
    const void* s = nullptr;
    if (sSPBasic->AcquireSuite(kPSColorSpaceSuite, 1, &s) != kSPNoError || !s) return;
    suite_ = static_cast<const PSColorSpaceSuite1*>(s);
}

HostColorSpace::~HostColorSpace() {
    // Releases only a suite that was really acquired, with the same name and version.
    if (suite_ && sSPBasic && sSPBasic->ReleaseSuite) sSPBasic->ReleaseSuite(kPSColorSpaceSuite, 1);
}

namespace {
// Converts in pieces: the suite counts colours in 16 bits.
template <typename Color, typename Convert>
bool ConvertInPieces(Convert convert, int16_t from, int16_t to, Color* colors, int64_t count) {
    if (!convert) return false;
    for (int64_t done = 0; done < count;) {
        // 40000 colours go as 32767 and then 7233.
        const int16_t n = int16_t(std::min<int64_t>(count - done, 32767));
        // Colours are converted in place, so a failure in a later piece leaves the array partly
        // converted. Callers must go back to their source samples.
        if (convert(from, to, colors + done, n) != kSPNoError) return false;
        done += n;
    }
    return true;
}
}  // namespace

bool HostColorSpace::CMYKToRGB8(Color8* colors, int64_t count) {
    return suite_ &&
           ConvertInPieces(suite_->Convert8, plugIncolorServicesCMYKSpace, plugIncolorServicesRGBSpace, colors, count);
}

bool HostColorSpace::CMYKToRGB16(Color16* colors, int64_t count) {
    return suite_ &&
           ConvertInPieces(suite_->Convert16, plugIncolorServicesCMYKSpace, plugIncolorServicesRGBSpace, colors, count);
}

bool HostColorSpace::RGBToCMYK8(Color8* colors, int64_t count) {
    return suite_ &&
           ConvertInPieces(suite_->Convert8, plugIncolorServicesRGBSpace, plugIncolorServicesCMYKSpace, colors, count);
}

// ---------------------------------------------------------------- whole-image picture
void FreeWholeAllPicture() {
    // Clearing the flag makes the next GetWholeAllPicture request the image again.
    std::free(_WholeAllByte);
    _WholeAllByte = nullptr;
    _WholeAllCreated = 0;
}

namespace {

// CMYK samples to RGB without the host: the ink model of the image library.
inline void FallbackCMYK(int s0, int s1, int s2, int s3, uint8_t* rgb) {
    // The samples are inverted, with 0 as full ink. A 0 therefore becomes 170 for c, m and y and
    // 100 for k, while 255 becomes 0.
    const int c = int((255 - s0) / 1.5), m = int((255 - s1) / 1.5), y = int((255 - s2) / 1.5);
    const auto k = static_cast<unsigned char>(int((255 - s3) / 2.55));
    unsigned char r, g, b;
    CMYKtoRGB(c, m, y, k, r, g, b);
    rgb[0] = r, rgb[1] = g, rgb[2] = b;
}

void ConvertWholeRows(const uint8_t* in, int32_t inRowBytes, int32_t ow, int32_t oh, int32_t planes,
                      int32_t depth, bool cmyk) {
    const size_t outStride = size_t(_WholeAllRowbytes);
    if (!cmyk) {
        for (int32_t y = 0; y < oh; ++y) {
            uint8_t* dst = _WholeAllByte + size_t(y) * outStride;
            const uint8_t* row = in + size_t(y) * size_t(inRowBytes);
            for (int32_t x = 0; x < ow; ++x) {
                int s[4] = {0, 0, 0, 255};
                const size_t p = size_t(x) * size_t(planes);
                for (int32_t c = 0; c < std::min(planes, 4); ++c)
                    s[c] = depth == 16 ? Convert16to8(reinterpret_cast<const uint16_t*>(row)[p + c]) : row[p + c];
                // With one or two planes the first sample is grey and is spread over all three
                // colours; a second plane is not used.
                if (planes < 3) s[1] = s[2] = s[0];
                dst[4 * x] = uint8_t(s[0]);
                dst[4 * x + 1] = uint8_t(s[1]);
                dst[4 * x + 2] = uint8_t(s[2]);
                dst[4 * x + 3] = uint8_t(planes >= 4 ? s[3] : 255);
            }
        }
        return;
    }
    HostColorSpace suite;
    std::vector<uint8_t> b8;
    std::vector<uint16_t> b16;
    if (suite.ok()) {
        if (depth == 16) b16.resize(size_t(std::max(ow, 1)) * 4);
        else b8.resize(size_t(std::max(ow, 1)) * 4);
    }
    auto* c8 = reinterpret_cast<Color8*>(b8.data());
    auto* c16 = reinterpret_cast<Color16*>(b16.data());
    for (int32_t y = 0; y < oh; ++y) {
        uint8_t* dst = _WholeAllByte + size_t(y) * outStride;
        const uint8_t* row = in + size_t(y) * size_t(inRowBytes);
        const auto* row16 = reinterpret_cast<const uint16_t*>(row);
        // Reads the host's row rather than the scratch buffer, so the fallback still has the
        // original samples after a failed conversion.
        auto sample = [&](int32_t x, int32_t c) -> int {
            const size_t i = size_t(x) * size_t(planes) + size_t(c);
            return depth == 16 ? Convert16to8(row16[i]) : row[i];
        };
        bool converted = false;
        if (suite.ok()) {
            if (depth == 16) {
                for (int32_t x = 0; x < ow; ++x)
                    for (int c = 0; c < 4; ++c) c16[size_t(x)][c] = row16[size_t(x) * planes + c];
                converted = suite.CMYKToRGB16(c16, ow);
                // The converted RGB is in components 1 to 3 of each colour; component 0 is
                // skipped.
                if (converted)
                    for (int32_t x = 0; x < ow; ++x)
                        for (int c = 0; c < 3; ++c) dst[4 * x + c] = Convert16to8(c16[size_t(x)][c + 1]);
            } else {
                for (int32_t x = 0; x < ow; ++x)
                    for (int c = 0; c < 4; ++c) c8[size_t(x)][c] = row[size_t(x) * planes + c];
                converted = suite.CMYKToRGB8(c8, ow);
                if (converted)
                    for (int32_t x = 0; x < ow; ++x)
                        for (int c = 0; c < 3; ++c) dst[4 * x + c] = c8[size_t(x)][c + 1];
            }
        }
        // Decided for each row, so one failed call does not affect rows already converted.
        if (!converted)
            for (int32_t x = 0; x < ow; ++x)
                FallbackCMYK(sample(x, 0), sample(x, 1), sample(x, 2), sample(x, 3), dst + 4 * x);
        // The transparency is the fifth sample, with or without the suite.
        for (int32_t x = 0; x < ow; ++x) dst[4 * x + 3] = uint8_t(planes >= 5 ? sample(x, 4) : 255);
    }
}

}  // namespace

// Returns 1 when the picture is ready and 0 on failure. A failure leaves the flag at 0, so a later
// call tries again and frees the buffer left behind.
int GetWholeAllPicture() {
    if (_WholeAllCreated) return 1;
    FilterRecord* fr = gFilterRecord;
    if (!fr) return 0;
    const VRect f = GetFilterRect();
    const int32_t W = std::max(0, RectWidth(f)), H = std::max(0, RectHeight(f));
    _WholeAllWidth = W;
    _WholeAllHeight = H;
    _WholeAllRowbytes = W * 4;
    std::free(_WholeAllByte);
    // At least one byte is requested, because malloc(0) may return null and would look like a lack
    // of memory.
    _WholeAllByte = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size_t(W) * 4 * size_t(H), 1)));
    if (!_WholeAllByte) {
        DebugAlert("Cannot allocate so big intermedia memory\nTry to use smaller pictures");
        if (gResult) *gResult = userCanceledErr;
        return 0;
    }
    // The area has 16-bit fields, so a width of 40000 is stored as 32767.
    if (gData) gData->area = Rect{0, 0, int16_t(std::min(H, 32767)), int16_t(std::min(W, 32767))};

    // The whole filter rectangle at full rate.
    SetInRect(f);
    SetMaskRect(f);
    SetOutRect(f);
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = int16_t(fr->planes - 1);
    fr->inputRate = fr->maskRate = FixedFromInt(1);
    fr->inputPadding = fr->outputPadding = fr->maskPadding = 255;
    const OSErr r = fr->advanceState ? fr->advanceState() : OSErr(filterBadParameters);
    if (gResult) *gResult = r;

    const VRect o = GetOutRect();
    // The rectangle is read back after the request and limited to W by H, so the conversion cannot
    // write past the buffer.
    const int32_t ow = std::clamp(RectWidth(o), 0, W), oh = std::clamp(RectHeight(o), 0, H);
    // Only the low byte of the depth counts, and 0 is taken as 8 bits.
    const int32_t depth = (fr->depth & 0xFF) ? (fr->depth & 0xFF) : 8;
    // A refused request leaves no buffer of this request to read.
    if (r != noErr || !fr->inData) {
        DebugAlert("Photoshop cannot allocate so big memory\nTry to use smaller pictures");
        if (gResult) *gResult = userCanceledErr;
        return 0;
    }
    const bool cmyk = fr->imageMode == plugInModeCMYKColor || fr->imageMode == plugInModeCMYK64;
    _SOURCECMYKMODE = cmyk ? 1 : 0;
    if (depth == 8 || depth == 16)
        ConvertWholeRows(static_cast<const uint8_t*>(fr->inData), fr->inRowBytes, ow, oh, fr->planes, depth, cmyk);
    _WholeAllCreated = 1;
    return 1;
}
