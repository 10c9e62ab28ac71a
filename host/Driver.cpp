// Interim driver: a direct pass copies the input to the output.
#include "host/Driver.h"

#include <cstring>
#include <cstdlib>

#include "host/Plugin.h"
#include "host/Rects.h"

uint8_t* _byte = nullptr;
uint8_t* _byte1 = nullptr;
uint8_t* _byteW = nullptr;
int32_t _width = 0, _height = 0;
int32_t _planes = 0;
int32_t _rowbytes = 0;
int32_t _rowbytes1 = 0;
int32_t _widthIn = 0, _heightIn = 0;
uint8_t _Deep = 0;
uint8_t _SOURCECMYKMODE = 0;
std::atomic<uint8_t> _NeedBreak{0};
std::atomic<uint8_t> _PreviewRenderedOnce{0};
std::atomic<uint8_t> _PreviewPresented{0};
int32_t Starti = 0, Startj = 0;
float ScaleF = 1.0f;

void DoFilter() {
    if (!gFilterRecord) return;
    const VRect out = GetOutRect();
    const int32_t w = RectWidth(out), h = RectHeight(out);
    const int32_t depth = (gFilterRecord->depth & 0xFF) ? (gFilterRecord->depth & 0xFF) : 8;
    const size_t rowLen = size_t(w) * size_t(gFilterRecord->planes) * size_t(depth / 8);
    auto* in = static_cast<const uint8_t*>(gFilterRecord->inData);
    auto* outData = static_cast<uint8_t*>(gFilterRecord->outData);
    if (in && outData)
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(outData + size_t(y) * gFilterRecord->outRowBytes,
                        in + size_t(y) * gFilterRecord->inRowBytes, rowLen);
    if (gResult) *gResult = 0;
}

void* DoFilterProc(void*) { return nullptr; }
void DoBreak() {}
void EngineDelete() {
    _byte = _byte1 = nullptr;
    std::free(_byteW);
    _byteW = nullptr;
}
void AdvancedState() {}
void UpdateProgressEng(int32_t done, int32_t total) {
    if (gFilterRecord && gFilterRecord->progressProc) gFilterRecord->progressProc(done, total);
    if (done % 5 == 0 && gFilterRecord && gFilterRecord->abortProc && gFilterRecord->abortProc()) _NeedBreak = 1;
}
void TEST_THREAD_CANCEL() {}
