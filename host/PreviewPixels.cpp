/*
 * Samples the preview pixmap at the current scroll position and scale, and writes the result as
 * 8-bit bytes. One path produces interleaved pixels, for either the host's output buffer or the
 * preview's own buffer; the other produces separate planes in a newly allocated block. Both find
 * their source through the same offset calculation, so they show the same part of the picture.
 * Pixmaps of another depth or without data are refused.
 */
#include "host/PreviewPixels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/RunFrame.h"
#include "host/Background.h"
#include "host/Pixmap.h"
#include "host/Plugin.h"
#include "host/Rects.h"

namespace {

// The pixmap's sample offset (from its first interior sample) behind
// preview pixel (x, y).
inline size_t SourceAt(const APixmap& pix, int32_t x, int32_t y) {
    // With Starti 10, x 5 and ScaleF 2 the source column is 30; in a pixmap 25 wide it is clamped
    // to 24, so the edge sample repeats instead of being read past.
    const int32_t sx = std::clamp(int32_t(float(Starti + x) * ScaleF), 0, std::max(pix.Width() - 1, 0));
    const int32_t sy = std::clamp(int32_t(float(Startj + y) * ScaleF), 0, std::max(pix.Height() - 1, 0));
    return size_t(sx) + size_t(sy) * pix.RowBytes();
}

}  // namespace

uint8_t* PreviewPixToByte(bool toHost) {
    APixmap* pix = _PreviewPixmap;
    if (!pix || pix->SampleDepth() != 8 || !static_cast<const APixmap*>(pix)->PaddedData()) return nullptr;
    uint8_t* dst = nullptr;
    int64_t rowBytes = 0, rows = std::min(_height, pix->Height()), cols = std::min(_width, pix->Width());
    int32_t step = 0;
    if (toHost) {
        if (!gFilterRecord || !gFilterRecord->outData) return nullptr;
        dst = static_cast<uint8_t*>(gFilterRecord->outData);
        rowBytes = gFilterRecord->outRowBytes;
        step = gFilterRecord->planes;
        // The host may have granted a smaller area than the preview, so its output rectangle
        // limits the copy too.
        const VRect out = GetOutRect();
        rows = std::min<int64_t>(rows, RectHeight(out));
        cols = std::min<int64_t>(cols, RectWidth(out));
    } else {
        dst = _byte1;
        rowBytes = _rowbytes1;
        step = _planes;
    }
    if (!dst || step <= 0) return nullptr;
    const bool docAlpha = gFilterRecord && gFilterRecord->planes > 3;
    const int samples = std::min(step, 4);
    const uint8_t* planes[4] = {};
    for (int k = 0; k < 4; ++k) planes[k] = k < pix->Channels() ? pix->Plane(k) : nullptr;
    for (int64_t y = 0; y < rows; ++y) {
        uint8_t* row = dst + size_t(y) * size_t(rowBytes);
        for (int64_t x = 0; x < cols; ++x) {
            const size_t at = SourceAt(*pix, int32_t(x), int32_t(y));
            uint8_t* px = row + size_t(x) * size_t(step);
            for (int k = 0; k < samples; ++k) {
                // Without document alpha, the host's fourth sample is left untouched, while the
                // preview's own buffer gets an opaque 255.
                if (k == 3 && !docAlpha) {
                    if (!toHost) px[3] = 255;
                    continue;
                }
                px[k] = planes[k] ? planes[k][at] : 0;
            }
        }
    }
    // The pixmap's data serves as the sign of success; it is not the buffer that was written.
    return pix->Data();
}

// Frees the old block first, so out must be null or come from malloc, and it is null after any
// failure. The caller owns the new block.
void CropLayerSplit(const APixmap* pix, uint8_t*& out) {
    std::free(out);
    out = nullptr;
    if (!pix || pix->SampleDepth() != 8 || !pix->PaddedData() || _width <= 0 || _height <= 0) return;
    const size_t plane = size_t(_width) * size_t(_height);
    const int channels = std::max<int>(pix->Channels(), 0);
    if (channels == 0) return;
    auto* buf = static_cast<uint8_t*>(std::malloc(plane * size_t(channels)));
    if (!buf) return;
    for (int k = 0; k < channels; ++k) {
        const uint8_t* s = pix->Plane(k);
        // Planes follow one another without padding: at 10 by 4 pixels, the second starts at byte
        // 40.
        uint8_t* d = buf + plane * size_t(k);
        for (int32_t y = 0; y < _height; ++y)
            for (int32_t x = 0; x < _width; ++x)
                d[size_t(y) * size_t(_width) + size_t(x)] = s[SourceAt(*pix, x, y)];
    }
    out = buf;
}
