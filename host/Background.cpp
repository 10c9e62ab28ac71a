/*
 * Composes the visible layers that precede the target in the host's layer list into one 8-bit
 * pixmap, reads the target layer into a second one, and resamples the first into a packed RGB
 * buffer of the pass's size. InitializeUnderSource builds the two pixmaps; CropBackground then
 * samples _Background through Starti, Startj and ScaleF, so it has to run again when any of these
 * or the frame size changes. The results live in globals that are replaced on each rebuild and
 * released together by FreeBackground.
 */
#include "host/Background.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/Driver.h"
#include "host/LayerReaders.h"
#include "host/Layers.h"
#include "host/Pixmap.h"
#include "host/Plugin.h"
#include "host/Proxy.h"
#include "host/Rects.h"

// Null until a composition succeeds, and null again after one fails.
APixmap* _Background = nullptr;
APixmap* _PreviewPixmap = nullptr;
// Comes from malloc and must go back through free, unlike the two pixmaps, which use new and
// delete.
uint8_t* _byteBackground = nullptr;
int32_t _rowbytesBackground = 0;

namespace {

bool IsCMYK(int16_t mode) { return mode == plugInModeCMYKColor || mode == plugInModeCMYK64; }

// Reads a channel list into an 8-bit pixmap; 16-bit channels are read at
// their depth first and brought to 8 bits.
bool ReadLayer8(const ReadChannelDesc* list, APixmap* pix) {
    if (!list || !pix) return false;
    if (list->depth != 16) return ReadLayer(list, pix);
    // The deep pixmap copies the geometry and padding of the 8-bit one, so sample i lies at the
    // same place in both and differs only in its size.
    APixmap deep(pix->ImageMode(), pix->Bounds(), pix->Channels(), 16, pix->Padding());
    if (!ReadLayer(list, &deep)) return false;
    uint8_t* dst = pix->PaddedData();
    const uint8_t* src = deep.PaddedData();
    if (!dst || !src) {
        if (gResult) *gResult = memFullErr;
        return false;
    }
    // Counted on the 8-bit pixmap, where one byte is one sample; sample i of the deep one
    // therefore starts at byte 2 * i.
    const size_t n = pix->BlockSize();
    for (size_t i = 0; i < n; ++i) {
        uint16_t v;
        // Copying the two bytes avoids reading a uint16_t through a byte pointer, which the
        // aliasing and alignment rules do not allow.
        std::memcpy(&v, src + 2 * i, 2);
        dst[i] = Convert16to8(v);
    }
    return true;
}

}  // namespace

// Works out how many planes a layer pixmap needs, with room for transparency. A record of 4 planes
// whose mode has 3 channels gives 4; a grey record of 2 planes and 1 channel gives 2. A CMYK count
// of 4 becomes 5, and one of 6 becomes 7.
int LayerPixmapChannels(const FilterRecord* record) {
    if (!record) return 1;
    const int16_t n = NumberOfChannels(record);
    const int16_t p = record->planes;
    const int16_t mode = record->imageMode;
    int c = p >= 4 ? (n < 5 ? 4 : n) : n;
    if (mode == plugInModeGrayScale && p >= 2 && c < 3) c = 2;
    // A CMYK pixmap keeps its four inks and the transparency in plane 4.
    if (IsCMYK(mode)) c = std::max<int>(n, 4) + 1;
    // The callers cast the count to int8_t, whose largest value is 127.
    return std::clamp(c, 1, 127);
}

// Prefers the target's composite channels over the merged ones. With no record or document info it
// passes null on, and the missing record is refused by InitializeUnderSource.
bool InitializeUnderlied() {
    const ReadChannelDesc* list = nullptr;
    if (gFilterRecord && gFilterRecord->documentInfo) {
        const ReadImageDocumentDesc* doc = gFilterRecord->documentInfo;
        list = doc->targetCompositeChannels ? doc->targetCompositeChannels : doc->mergedCompositeChannels;
    }
    return InitializeUnderSource(list);
}

// Walks the layer list up to the target's name, laying each visible layer over what is already in
// bg. Without a record it returns false and touches nothing. Otherwise the old _Background is
// dropped even on failure, so callers find either a whole composition or null.
bool InitializeUnderSource(const ReadChannelDesc* desc) {
    if (!gFilterRecord) return false;
    const VRect r = GetFilterRect();
    const int16_t mode = gFilterRecord->imageMode;
    const int c = LayerPixmapChannels(gFilterRecord);
    (void)desc;  // the pixmaps are composed at 8 bits a sample whatever the channel depth

    // Composed in a local owner, so a failure at any layer frees it; only a complete one is
    // released into the global.
    auto bg = std::make_unique<APixmap>(mode, r, int8_t(c), 8, 0);
    const RGBColor black{0, 0, 0};
    bool ok = FillWithColor(bg.get(), black);
    APixmap scratch(mode, r, int8_t(c), 8, 0);
    APixmap transparency(plugInModeGrayScale, r, 1, 8, 0);

    std::unique_ptr<char[]> name(TargetLayerName());
    const ReadImageDocumentDesc* doc = gFilterRecord->documentInfo;
    // With no layer list or no target name there is nothing to place beneath the target, and plain
    // black serves as the background.
    if (!mHasLayerList(gFilterRecord) || !name) {
        ok = FillWithColor(bg.get(), black);
    } else {
        const ReadLayerDesc* layer = doc->layersDescriptor;
        for (; layer; layer = layer->next) {
            // The first layer with the target's name ends the walk, so with duplicate names the
            // earliest one counts as the target.
            if (layer->name && std::strcmp(layer->name, name.get()) == 0) break;
            // A layer without pixels adds nothing (the scratch pixmap still
            // holds the previous layer's).
            if (!layer->compositeChannelsList || !LayerIsVisible(layer)) continue;
            ok = ReadLayer8(layer->compositeChannelsList, &scratch);
            if (ok) {
                if (layer->transparency) {
                    if (ReadLayer8(layer->transparency, &transparency)) {
                        ok = CopyWithMask(bg.get(), &scratch, &transparency, r);
                        if (bg->AlphaPlane() >= 0) MergeWithMask(bg.get(), &transparency);
                    } else {
                        ok = false;
                    }
                } else {
                    ok = Copy(bg.get(), &scratch);
                    // A layer without a transparency channel is opaque all over, hence full alpha.
                    if (bg->AlphaPlane() >= 0) JustFillWithMask(bg.get(), 255);
                }
            }
            // A layer that cannot be read ends the composition: a background
            // without it would be wrong.
            if (!ok) break;
        }
        // A non-null layer means the walk stopped early, either at the target or at a failed read;
        // ok tells the two apart.
        if (layer && ok) {
            delete _PreviewPixmap;
            _PreviewPixmap = new APixmap(mode, r, int8_t(c), 8, 0);
            if (layer->compositeChannelsList) {
                bool read = ReadLayer8(layer->compositeChannelsList, _PreviewPixmap);
                if (read && layer->transparency) {
                    read = ReadLayer8(layer->transparency, &transparency);
                    if (read && _PreviewPixmap->AlphaPlane() >= 0) MergeWithMask(_PreviewPixmap, &transparency);
                } else if (read && _PreviewPixmap->AlphaPlane() >= 0) {
                    JustFillWithMask(_PreviewPixmap, 255);
                }
                if (!read) {
                    // A target that cannot be read is not shown half-read.
                    delete _PreviewPixmap;
                    _PreviewPixmap = nullptr;
                    ok = false;
                }
            }
        }
    }
    delete _Background;
    _Background = nullptr;
    if (ok) {
        _Background = bg.release();
        // Converted once, after the last layer, because the layers are merged as inks.
        // _PreviewPixmap is not converted here.
        if (IsCMYK(mode)) ConvertCMYKtoRGBChannels(_Background);
    }
    return ok;
}

// Fills the buffer by nearest-sample lookup, three bytes a pixel with no row padding. _width,
// _height and the preview origin must be set first, as AdvancedState does. Without a _Background
// the buffer stays null.
void CropBackground() {
    std::free(_byteBackground);
    _byteBackground = nullptr;
    if (!_Background) return;
    const int32_t w = std::max(_width, 0), h = std::max(_height, 0);
    _rowbytesBackground = w * 3;
    // Asks for at least one byte, since malloc(0) may return null and an empty frame would then
    // look like a failed allocation.
    _byteBackground = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size_t(w) * size_t(h) * 3, 1)));
    if (!_byteBackground) return;
    const APixmap& bg = *_Background;
    const uint8_t* p0 = bg.Plane(0);
    if (!p0) return;
    const int32_t bw = bg.Width(), bh = bg.Height();
    const size_t stride = bg.RowBytes();
    const bool grey = bg.ColorPlanes() == 1;
    const int a = bg.AlphaPlane();
    const uint8_t* pa = a >= 0 ? bg.Plane(a) : nullptr;
    // Pixmaps with fewer than three channels fall back to plane 0, so the lookups below have a
    // plane to read.
    const uint8_t* p1 = bg.Channels() > 1 ? bg.Plane(1) : p0;
    const uint8_t* p2 = bg.Channels() > 2 ? bg.Plane(2) : p0;
    for (int32_t y = 0; y < h; ++y) {
        // Positions outside the pixmap repeat its edge row. The inner max keeps the upper bound
        // from dropping below 0 when the height is 0.
        const int32_t sy = std::clamp(int32_t(float(Startj + y) * ScaleF), 0, std::max(bh - 1, 0));
        uint8_t* out = _byteBackground + size_t(y) * size_t(_rowbytesBackground);
        for (int32_t x = 0; x < w; ++x) {
            // With Starti 10, ScaleF 2 and x 5 the source column is (10 + 5) * 2 = 30.
            const int32_t sx = std::clamp(int32_t(float(Starti + x) * ScaleF), 0, std::max(bw - 1, 0));
            const size_t k = size_t(sx) + size_t(sy) * stride;
            // Asked for by output position, not source position; it shows through where alpha is
            // low. Alpha 0 gives g alone, alpha 255 the layer colour alone.
            const float g = BackgroundBoard(x, y);
            uint8_t R, G, B;
            if (grey) {
                if (pa) {
                    const float al = pa[k] / 255.0f;
                    R = G = B = uint8_t((1.0f - al) * g + p0[k] * al);
                } else {
                    R = G = B = p0[k];
                }
            } else if (pa) {
                const float al = pa[k] / 255.0f;
                R = uint8_t(p0[k] * al + (1.0f - al) * g);
                G = uint8_t(p1[k] * al + (1.0f - al) * g);
                B = uint8_t(p2[k] * al + (1.0f - al) * g);
            } else {
                R = p0[k], G = p1[k], B = p2[k];
            }
            out[3 * x] = R;
            out[3 * x + 1] = G;
            out[3 * x + 2] = B;
        }
    }
}

// Nulling each pointer makes a second call harmless and lets CropBackground see that there is
// nothing to sample.
void FreeBackground() {
    std::free(_byteBackground);
    _byteBackground = nullptr;
    delete _Background;
    _Background = nullptr;
    delete _PreviewPixmap;
    _PreviewPixmap = nullptr;
}
