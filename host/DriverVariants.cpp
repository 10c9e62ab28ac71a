#include "host/DriverVariants.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/RunFrame.h"
#include "host/Driver.h"
#include "host/Interface.h"
#include "host/Plugin.h"
#include "host/Proxy.h"
#include "host/Rects.h"

uint8_t* _WholeSource = nullptr;
int32_t _WholeWidth = 0, _WholeHeight = 0;
int32_t ScaleLevels = 4;

namespace {

void SetResult(int16_t r) {
    if (gResult) *gResult = r;
}

// The modes this variant runs on: RGB, CMYK and their 16-bit forms.
bool SynchModeAccepted(int32_t mode) { return mode >= 0 && mode <= 13 && ((0x2818 >> mode) & 1) != 0; }

void ForgetWholePicture() {
    FreeWholeAllPicture();
    std::free(_WholeSource);
    _WholeSource = nullptr;
    _WholeWidth = _WholeHeight = 0;
}

// Each output row's first four samples, read as C, M, Y, K from the input,
// become R, G, B in the output's first three samples.
bool InputCMYKToOutputRGB(HostColorSpace& suite) {
    const FilterRecord& fr = *gFilterRecord;
    const auto* in = static_cast<const uint8_t*>(fr.inData);
    auto* out = static_cast<uint8_t*>(fr.outData);
    std::vector<uint8_t> buf(size_t(std::max(_width, 1)) * 4);
    auto* colors = reinterpret_cast<Color8*>(buf.data());
    for (int32_t y = 0; y < _height; ++y) {
        const uint8_t* src = in + size_t(y) * size_t(fr.inRowBytes);
        uint8_t* dst = out + size_t(y) * size_t(fr.outRowBytes);
        for (int32_t x = 0; x < _width; ++x) std::memcpy(colors[x], src + size_t(x) * size_t(_planes), 4);
        if (!suite.CMYKToRGB8(colors, _width)) return false;
        for (int32_t x = 0; x < _width; ++x) std::memcpy(dst + size_t(x) * size_t(_planes), colors[x] + 1, 3);
    }
    return true;
}

// The engine treats C, M, Y as R, G, B and passes the black ink; the host
// converts its result back to inks: R, G, B darkened by the black ink (the
// fourth sample) become the four inks. A fifth sample, the transparency,
// stays as it is.
void OutputRGBToCMYK(HostColorSpace& suite) {
    const FilterRecord& fr = *gFilterRecord;
    auto* out = static_cast<uint8_t*>(fr.outData);
    std::vector<uint8_t> buf(size_t(std::max(_width, 1)) * 4);
    auto* colors = reinterpret_cast<Color8*>(buf.data());
    for (int32_t y = 0; y < _height; ++y) {
        uint8_t* row = out + size_t(y) * size_t(fr.outRowBytes);
        for (int32_t x = 0; x < _width; ++x) {
            const uint8_t* px = row + size_t(x) * size_t(_planes);
            colors[x][0] = 255;
            for (int c = 0; c < 3; ++c) colors[x][c + 1] = uint8_t(px[c] * px[3] / 255);
        }
        if (!suite.RGBToCMYK8(colors, _width)) return;
        for (int32_t x = 0; x < _width; ++x) std::memcpy(row + size_t(x) * size_t(_planes), colors[x], 4);
    }
}

}  // namespace

void DoFilterSynch() {
    FilterRecord* fr = gFilterRecord;
    if (!fr) return;
    const bool dialog = DialogActive != 0;
    // One pass at a time: a preview worker would share the frame.
    DoBreak();
    _NeedBreak = 0;
    BindFrameToRecord();
    const int32_t depth = _Deep ? 16 : (fr->depth & 0xFF) ? (fr->depth & 0xFF) : 8;
    const bool empty = _width <= 0 || _height <= 0;
    // No pass on buffers the host did not deliver.
    if (!empty && (!fr->inData || !fr->outData)) return;

    if (!SynchModeAccepted(fr->imageMode)) {
        DebugAlert("Wrong Image mode!\r\n Image should be RGB or CMYK");
        bool converted = false;
        // Four 8-bit samples a pixel are needed to read them as inks.
        if (_SOURCECMYKMODE && dialog && !empty && _planes >= 4 && depth == 8) {
            HostColorSpace suite;
            converted = suite.ok() && InputCMYKToOutputRGB(suite);
        }
        if (!converted) CopyInputToOutput();
        if (!dialog) {
            ForgetWholePicture();
            EngineDelete();
        }
        SetResult(0);
        return;
    }

    _SOURCECMYKMODE = fr->imageMode == plugInModeCMYKColor ? 1 : 0;
    TakePassOrigin();
    if (!dialog) {
        _WholeAllCreated = 0;
        const VRect f = GetFilterRect();
        _widthIn = RectWidth(f);
        _heightIn = RectHeight(f);
        EngineDelete();  // a direct pass never reuses a preview frame's work buffer
    }
    _byte = static_cast<uint8_t*>(fr->outData);
    _byte1 = static_cast<uint8_t*>(fr->inData);
    if (!empty) RunEnginePass();
    if (!_NeedBreak.load() && !empty && _SOURCECMYKMODE && !dialog && _planes >= 4 && depth == 8) {
        HostColorSpace suite;
        if (suite.ok()) OutputRGBToCMYK(suite);
    }
    // Other documents keep the engine's output as it is.
    if (!dialog) {
        ForgetWholePicture();
        EngineDelete();
    } else {
        _byte = _byte1 = nullptr;
    }
    // A pass the host's abort (or a stop) ended early is no result.
    EndPass();
}

bool GetWholePicture4() {
    if (!_WholeAllCreated || !_WholeAllByte) return false;
    const int32_t w = _WholeAllWidth, h = _WholeAllHeight;
    _WholeWidth = std::min(w, 512);
    _WholeHeight = std::min(h, 512);
    std::free(_WholeSource);
    _WholeSource = static_cast<uint8_t*>(
        std::malloc(std::max<size_t>(size_t(std::max(_WholeWidth, 0)) * size_t(std::max(_WholeHeight, 0)) * 4, 1)));
    if (!_WholeSource) {
        _WholeWidth = _WholeHeight = 0;
        return false;
    }
    if (_WholeWidth <= 0 || _WholeHeight <= 0) return true;
    const float ry = float(h) / float(_WholeHeight), rx = float(w) / float(_WholeWidth);
    for (int32_t y = 0; y < _WholeHeight; ++y) {
        const int32_t sy = std::min(int32_t(float(y) * ry), h - 1);
        const uint8_t* src = _WholeAllByte + size_t(sy) * size_t(_WholeAllRowbytes);
        uint8_t* dst = _WholeSource + size_t(y) * size_t(_WholeWidth) * 4;
        for (int32_t x = 0; x < _WholeWidth; ++x) {
            const int32_t sx = std::min(int32_t(float(x) * rx), w - 1);
            std::memcpy(dst + size_t(x) * 4, src + size_t(sx) * 4, 4);
        }
    }
    return true;
}

int32_t DetectScaleLevels() {
    const VRect f = GetFilterRect();
    const int64_t s = int64_t(RectHeight(f)) + RectWidth(f);
    ScaleLevels = s < 3200 ? 4 : s < 8000 ? 3 : s < 20000 ? 2 : 1;
    return ScaleLevels;
}
