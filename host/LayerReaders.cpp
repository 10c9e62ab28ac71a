/*
 * Fills pixmaps with the document's pixels by two routes. ReadLayerMy and ReadScaledLayerMy copy
 * from the input buffer the host last delivered, one plane after another through ReadPlanes, so
 * that buffer must be in place before they are called. ReadScaledLayer and LoadLayer read through
 * the document's channel descriptions instead, and LoadLayer also merges in the layer's
 * transparency. Both routes depend on the global filter record; the first also reports its errors
 * in the shared result slot and does not read while an error stands there.
 */
#include "host/LayerReaders.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/Background.h"
#include "host/Layers.h"
#include "host/Pixmap.h"
#include "host/Plugin.h"
#include "host/Rects.h"

namespace {

void SetResult(int16_t r) {
    if (gResult) *gResult = r;
}

// The record's input buffer of the last request, as delivered.
struct InputBuffer {
    // Borrowed from the filter record; nothing here frees it.
    const uint8_t* data = nullptr;
    int64_t rowBytes = 0;
    VRect rect{};           // the input rectangle: the buffer's top-left is its top-left
    int32_t planes = 0;
    int32_t depth = 8;
};

bool CurrentInput(InputBuffer* in) {
    const FilterRecord* fr = gFilterRecord;
    if (!fr || !fr->inData || fr->planes <= 0) return false;
    // The low byte holds the depth, and 0 there means 8. Any other depth than 8 or 16 is refused,
    // since CopySample moves whole samples of one or two bytes.
    const int32_t d = fr->depth & 0xFF;
    in->depth = d ? d : 8;
    if (in->depth != 8 && in->depth != 16) return false;
    in->data = static_cast<const uint8_t*>(fr->inData);
    in->rowBytes = fr->inRowBytes;
    in->rect = GetInRect();
    in->planes = fr->planes;
    return true;
}

bool Usable(const InputBuffer& in, int32_t channel, const PixelMemoryDesc* dst) {
    // Depths must match because samples are copied without conversion. Strides may not be
    // negative, as CopySample adds them up from the start of the block. The block's size is not
    // known here, so the description must cover the rectangle asked for.
    return dst && dst->data && channel >= 0 && channel < in.planes && dst->depth == in.depth &&
           dst->rowBits >= 0 && dst->colBits >= 0;
}

// Sample `channel` of the buffer's pixel (x, y) into destination position (r, c).
inline void CopySample(const InputBuffer& in, int32_t channel, int64_t x, int64_t y, const PixelMemoryDesc& dst,
                       int64_t r, int64_t c) {
    const size_t bps = size_t(in.depth / 8);
    // With 16-bit samples, 4 planes and 800-byte rows, channel 1 of pixel (3, 2) starts at 2 * 800
    // + (3 * 4 + 1) * 2 = byte 1626.
    const uint8_t* s = in.data + size_t(y) * size_t(in.rowBytes) + (size_t(x) * size_t(in.planes) + size_t(channel)) * bps;
    // Strides are in bits: row 2, column 3 with rowBits 1600 and colBits 16 is bit 3248, which is
    // byte 406. The division drops a remainder, so positions must fall on whole bytes.
    const int64_t bit = int64_t(dst.bitOffset) + r * dst.rowBits + c * dst.colBits;
    std::memcpy(static_cast<uint8_t*>(dst.data) + bit / 8, s, bps);
}

// transparency = max(transparency, mask) at the pixmap's depth (mask null:
// fully opaque, 255 or the host's 16-bit 32768).
void MergeTransparency(APixmap* pix, const APixmap* mask) {
    if (pix->SampleDepth() == 8) {
        if (mask) MergeWithMask(pix, mask);
        else JustFillWithMask(pix, 255);
        return;
    }
    const int a = pix->AlphaPlane();
    uint8_t* t = a >= 0 ? pix->Plane(a) : nullptr;
    const uint8_t* m = mask ? mask->Plane(0) : nullptr;
    if (!t || (mask && !m)) return;
    // The loop runs over the size of pix, so the mask must be at least as large; each side steps
    // by its own row bytes.
    for (int32_t y = 0; y < pix->Height(); ++y)
        for (int32_t x = 0; x < pix->Width(); ++x) {
            // w keeps 32768 when there is no mask, so every sample is raised to at least fully
            // opaque. With a mask, 12000 against 20000 gives 20000.
            uint16_t v, w = 32768;
            std::memcpy(&v, t + size_t(y) * pix->RowBytes() + 2 * size_t(x), 2);
            if (m) std::memcpy(&w, m + size_t(y) * mask->RowBytes() + 2 * size_t(x), 2);
            v = std::max(v, w);
            std::memcpy(t + size_t(y) * pix->RowBytes() + 2 * size_t(x), &v, 2);
        }
}

}  // namespace

bool mHasLayerList(const FilterRecord* record) {
    const ReadImageDocumentDesc* doc = record ? record->documentInfo : nullptr;
    // True when the supported version range includes 2: 2 to 4 passes, 0 to 1 and 3 to 4 do not.
    return doc && doc->minVersion < 3 && doc->maxVersion >= 2;
}

// Copies from the top-left of the input buffer, wherever writeRect lies; its position matters just
// for the rectangle reported back.
int16_t readPixelsProcMy(int32_t channel, const PSScaling* /*scaling*/, const VRect* writeRect,
                         const PixelMemoryDesc* destination, VRect* wroteRect) {
    InputBuffer in;
    if (!writeRect || !CurrentInput(&in) || !Usable(in, channel, destination)) return filterBadParameters;
    // No more than the buffer holds: the input rectangle's rows and columns.
    const VRect out = GetOutRect();
    // The smallest of three heights wins: 300 asked for, 256 in the output and 200 in the input
    // give 200 rows. The outer max turns a negative height into none.
    const int64_t rows = std::max<int64_t>(
        0, std::min({int64_t(RectHeight(*writeRect)), int64_t(RectHeight(out)), int64_t(RectHeight(in.rect))}));
    const int64_t cols = std::max<int64_t>(
        0, std::min({int64_t(RectWidth(*writeRect)), int64_t(RectWidth(out)), int64_t(RectWidth(in.rect))}));
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < cols; ++c) CopySample(in, channel, c, r, *destination, r, c);
    // Reports what was really copied, which may be less than asked: 200 rows for a writeRect from
    // 50 to 350 come back as 50 to 250.
    if (wroteRect)
        *wroteRect = VRect{writeRect->top, writeRect->left, writeRect->top + int32_t(rows),
                           writeRect->left + int32_t(cols)};
    return noErr;
}

// Nearest-sample scaling out of the input buffer. The destination description must already point
// at the corner of destinationRect, because rows and columns are counted from there.
int16_t readPixelsScaledProcMy(const APixmap* /*source*/, int32_t channel, const PSScaling* /*scaling*/,
                               const VRect* destinationRect, const PixelMemoryDesc* destination,
                               const VRect* sourceRect) {
    InputBuffer in;
    if (!destinationRect || !sourceRect || !CurrentInput(&in) || !Usable(in, channel, destination))
        return filterBadParameters;
    const int32_t dh = RectHeight(*destinationRect), dw = RectWidth(*destinationRect);
    const int32_t sh = RectHeight(*sourceRect), sw = RectWidth(*sourceRect);
    // An empty rectangle is no error; it also has to leave here before the divisions below.
    if (dh <= 0 || dw <= 0 || sh <= 0 || sw <= 0) return noErr;
    const float ry = float(dh) / float(sh), rx = float(dw) / float(sw);
    const int64_t inH = RectHeight(in.rect), inW = RectWidth(in.rect);
    for (int32_t r = 0; r < dh; ++r) {
        // Going from 400 source rows to 100 gives ry = 0.25, so destination row 10 takes source
        // row 40.
        const int64_t sr = int64_t(float(r) / ry);
        // Turns the source row into a buffer row: with the source top at 30 and the input top at
        // 20, row 40 becomes 50.
        const int64_t y = int64_t(sourceRect->top) - in.rect.top + sr;
        // Rounding may reach one past the source, and the source may extend beyond the buffer.
        // Such rows are skipped and keep what the pixmap already held.
        if (sr >= sh || y < 0 || y >= inH) continue;
        for (int32_t c = 0; c < dw; ++c) {
            const int64_t sc = int64_t(float(c) / rx);
            const int64_t x = int64_t(sourceRect->left) - in.rect.left + sc;
            if (sc >= sw || x < 0 || x >= inW) continue;
            CopySample(in, channel, x, y, *destination, r, c);
        }
    }
    return noErr;
}

namespace {

// The pixmap's memory description, or null with -108 in the result slot
// when it has no block.
const PixelMemoryDesc* BlockOf(APixmap* pix) {
    const PixelMemoryDesc* mem = pix->MemoryDescription();
    if (mem && mem->data) return mem;
    SetResult(memFullErr);
    return nullptr;
}

// Reads plane k of pix with read(k, description of plane k), plane after
// plane; false, with the error in the result slot, at the first that fails,
// and false without reading when an error already stands there.
template <typename ReadPlane>
bool ReadPlanes(APixmap* pix, PixelMemoryDesc desc, ReadPlane read) {
    // Keeps an earlier failure from being overwritten by a later one.
    if (gResult && *gResult != 0) return false;
    for (int k = 0; k < pix->Channels(); ++k) {
        // Plane k is read from channel k of the record. A pixmap with more channels than the
        // record has planes fails at the first extra one, with the earlier planes already written.
        const int16_t err = read(k, desc);
        if (err != noErr) {
            SetResult(err);
            return false;
        }
        // Planes lie ChannelSize bytes apart. desc is a copy, so the pixmap's own description does
        // not move.
        desc.data = static_cast<uint8_t*>(desc.data) + pix->ChannelSize();
    }
    return true;
}

}  // namespace

bool ReadLayerMy(APixmap* pix) {
    if (!pix || !gFilterRecord) return false;
    const PixelMemoryDesc* mem = BlockOf(pix);
    if (!mem) return false;
    const VRect bounds = pix->Bounds();
    const PSScaling scaling{bounds, bounds};
    return ReadPlanes(pix, *mem, [&](int k, const PixelMemoryDesc& desc) {
        VRect wrote{};
        return readPixelsProcMy(k, &scaling, &bounds, &desc, &wrote);
    });
}

bool ReadScaledLayerMy(const APixmap* source, APixmap* pix, const PSScaling& scaling) {
    // BlockOf is called here for its check and error code; the description used for reading comes
    // from PlacedDescription.
    if (!pix || !gFilterRecord || !BlockOf(pix)) return false;
    PixelMemoryDesc placed{};
    if (!PlacedDescription(pix, scaling.destinationRect, &placed)) return false;
    return ReadPlanes(pix, placed, [&](int k, const PixelMemoryDesc& desc) {
        return readPixelsScaledProcMy(source, k, &scaling, &scaling.destinationRect, &desc, &scaling.sourceRect);
    });
}

bool ReadScaledLayer(const ReadChannelDesc* list, APixmap* pix, const PSScaling& scaling) {
    return ReadChannelList(list, pix, &scaling);
}

// Builds a new pixmap of the filter rectangle from the first layer with exactly this name. The
// caller owns the result; null means no such layer, no usable layer list or a failed read.
APixmap* LoadLayer(const char* name) {
    if (!name || !gFilterRecord || !gFilterRecord->documentInfo) return nullptr;
    const ReadImageDocumentDesc* doc = gFilterRecord->documentInfo;
    const int16_t mode = gFilterRecord->imageMode;
    int channels = LayerPixmapChannels(gFilterRecord);
    // CMYK needs four inks and a transparency plane, so 4 channels become 5, while 6 or more stay.
    if ((mode == plugInModeCMYKColor || mode == plugInModeCMYK64) && channels < 6) channels = 5;
    const ReadChannelDesc* composite =
        doc->targetCompositeChannels ? doc->targetCompositeChannels : doc->mergedCompositeChannels;
    // The depth comes from the target composite, else the merged one, and is 8 when neither gives
    // one.
    const int32_t depth = composite && composite->depth ? composite->depth : 8;
    // Must pass before layersDescriptor is read below.
    if (!mHasLayerList(gFilterRecord)) return nullptr;
    const ReadLayerDesc* layer = doc->layersDescriptor;
    while (layer && !(layer->name && std::strcmp(layer->name, name) == 0)) layer = layer->next;
    if (!layer || !layer->compositeChannelsList) return nullptr;

    const VRect r = GetFilterRect();
    auto pix = std::make_unique<APixmap>(mode, r, int8_t(channels), uint32_t(depth), 0);
    if (!ReadLayer(layer->compositeChannelsList, pix.get())) return nullptr;
    if (pix->AlphaPlane() >= 0) {
        if (layer->transparency) {
            // Same rectangle and depth as pix, which MergeTransparency relies on when it walks
            // both together.
            APixmap transparency(plugInModeGrayScale, r, 1, uint32_t(depth), 0);
            if (!ReadLayer(layer->transparency, &transparency)) return nullptr;
            MergeTransparency(pix.get(), &transparency);
        } else {
            // A layer without a transparency channel counts as opaque everywhere.
            MergeTransparency(pix.get(), nullptr);
        }
    }
    return pix.release();
}
