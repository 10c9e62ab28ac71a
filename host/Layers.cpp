/*
 * Reads pixels from the host into a planar pixmap, asks it about layers through action
 * descriptors, and converts colours through its colour services. The filter record, the result
 * slot and the basic suite are shared globals, and each entry point that needs one tests it before
 * use. Host errors met while reading channels go to the result slot as well as into a false
 * return; the layer queries and colour conversions report by return value alone. ConvertRgbColor
 * and the pixmap fill depend on each other for what a failed conversion leaves behind.
 */
#include "host/Layers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/Pixmap.h"
#include "host/Plugin.h"
#include "host/Proxy.h"
#include "host/Rects.h"
#include "host/Suites.h"

namespace {

constexpr uint32_t kPrpr = FourCC("Prpr");
constexpr uint32_t kLyr = FourCC("Lyr ");
constexpr uint32_t kVsbl = FourCC("Vsbl");
constexpr uint32_t kNm = FourCC("Nm  ");
constexpr uint32_t kTrgt = FourCC("Trgt");
constexpr uint32_t kEnum = FourCC("enum");

// With no result slot set the code is dropped, and the caller's false return is then the sole sign
// of failure.
void SetResult(int16_t r) {
    if (gResult) *gResult = r;
}

// Asks the host for a property of a layer; the descriptor, or null.
PIActionDescriptor GetLayerProperty(const PSActionDescriptorProcs* d, uint32_t property, const char* name) {
    AcquiredSuite<PSActionReferenceProcs> ref(kPSActionReferenceSuite, 2);
    AcquiredSuite<PSBasicActionControlProcs> control(kPSBasicActionControlSuite, 3);
    if (!ref.suite || !control.suite) return nullptr;
    PIActionReference r = nullptr;
    if (ref.suite->Make(&r) != kSPNoError || !r) return nullptr;
    // The reference is built from the inside out: first the property wanted, then the layer that
    // holds it. A null name selects the target layer by enumeration instead of by name.
    SPErr e = ref.suite->PutProperty(r, kPrpr, property);
    if (e == kSPNoError)
        e = name ? ref.suite->PutName(r, kLyr, name) : ref.suite->PutEnumerated(r, kLyr, kEnum, kTrgt);
    PIActionDescriptor result = nullptr;
    if (e == kSPNoError) e = control.suite->Get(&result, r);
    // Freed before the error test, so a failed put or get does not leak the reference.
    ref.suite->Free(r);
    if (e != kSPNoError) {
        // A descriptor handed back together with an error is released here; on success it passes
        // to the caller, who frees it through the same suite.
        if (result) d->Free(result);
        return nullptr;
    }
    return result;
}

}  // namespace

// Null scaling means a one-to-one read of the filter rectangle.
bool ReadLayer(const ReadChannelDesc* list, APixmap* pix) { return ReadChannelList(list, pix, nullptr); }

// Fills one plane for each list node, in list order. Nodes beyond the pixmap's channel count are
// ignored and still count as success; planes without a node keep what they held. The first failing
// channel ends the read, with the planes before it already written.
bool ReadChannelList(const ReadChannelDesc* list, APixmap* pix, const PSScaling* scaling) {
    if (!list || !pix || !gFilterRecord) return false;
    PixelMemoryDesc* mem = pix->MemoryDescription();
    if (!mem || !mem->data) {
        SetResult(memFullErr);
        return false;
    }
    // A copy, because its data pointer is moved from plane to plane below while the pixmap's own
    // description must keep pointing at the start of the block.
    PixelMemoryDesc desc = *mem;
    // The destination rectangle doubles as the place inside the padded plane; one that does not
    // fit fails without setting a result code.
    if (scaling && !PlacedDescription(pix, scaling->destinationRect, &desc)) return false;
    // An error already standing in the result slot is not overwritten by
    // pixels read on top of it: nothing is read, and the caller is told.
    if (gResult && *gResult != 0) return false;
    AcquiredSuite<PSChannelPortsSuite1> ports(kPSChannelPortsSuite, 2);
    // The older callback from the filter record is used when the suite cannot be had; having
    // neither is an error.
    const ReadPixelsProc readPixels =
        gFilterRecord->channelPortProcs ? gFilterRecord->channelPortProcs->readPixelsProc : nullptr;
    if (!ports.suite && !readPixels) {
        SetResult(errPlugInHostInsufficient);
        return false;
    }
    const VPoint fc = GetFloatCoord();
    int planes = 0;
    for (const ReadChannelDesc* c = list; c; c = c->next) {
        if (planes >= pix->Channels()) break;  // no plane left for it
        VRect rect = GetFilterRect();
        rect.top += fc.v;
        rect.left += fc.h;
        // Source and destination are the same rectangle, which is how an unscaled read is put to
        // the callback, since it takes a scaling on each call.
        PSScaling same{rect, rect};
        const PSScaling& how = scaling ? *scaling : same;
        VRect write = scaling ? scaling->destinationRect : rect;
        SPErr err = kSPNoError;
        if (ports.suite) {
            Boolean can = 0;
            err = ports.suite->CanRead(c->port, &can);
            if (err != kSPNoError) {
                SetResult(ToOSErr(err));
                return false;
            }
            if (!can) {
                SetResult(errPlugInHostInsufficient);
                return false;
            }
            // Unscaled reads take level 0. The scaled entry may be missing from the suite, which
            // is reported as an insufficient host and not replaced by an unscaled read.
            if (!scaling)
                err = ports.suite->ReadPixelsFromLevel(c->port, 0, &write, &desc);
            else if (ports.suite->ReadScaledPixels)
                err = ports.suite->ReadScaledPixels(c->port, &write, &how, &desc);
            else
                err = errPlugInHostInsufficient;
        } else {
            VRect wrote = write;
            err = readPixels(c->port, &how, &write, &desc, &wrote);
        }
        if (err != kSPNoError) {
            SetResult(ToOSErr(err));
            return false;
        }
        // Planes follow one another, ChannelSize bytes apart, and the bit offset stays valid in
        // each. An 8-bit plane of 100 by 50 without padding moves the pointer by 5000 bytes.
        desc.data = static_cast<uint8_t*>(desc.data) + pix->ChannelSize();
        ++planes;
    }
    return true;
}

// The record's own flag is the answer when the host gives no descriptor for the layer. Without the
// basic suite or the descriptor suite the answer is false, whatever the flag says.
bool LayerIsVisible(const ReadLayerDesc* layer) {
    if (!layer) return false;
    const bool own = layer->isVisible != 0;
    if (!sSPBasic) return false;
    AcquiredSuite<PSActionDescriptorProcs> d(kPSActionDescriptorSuite, 2);
    if (!d.suite) return false;
    // A null name must not reach GetLayerProperty, where it would select the target layer instead
    // of this one.
    PIActionDescriptor result = GetLayerProperty(d.suite, kVsbl, layer->name ? layer->name : "");
    if (!result) return own;
    bool visible = own;
    Boolean has = 0;
    // A present key decides, and a failure to read its value counts as hidden. An absent key keeps
    // the record's flag, while a failing key query counts as hidden; the second query tells those
    // two apart.
    if (d.suite->HasKey(result, kVsbl, &has) == kSPNoError && has) {
        Boolean v = 0;
        visible = d.suite->GetBoolean(result, kVsbl, &v) == kSPNoError && v;
    } else if (d.suite->HasKey(result, kVsbl, &has) != kSPNoError) {
        visible = false;
    }
    d.suite->Free(result);
    return visible;
}

// The caller owns the returned array and must release it with delete[]. Null stands for a failure
// at any step as well as for a missing name.
char* TargetLayerName() {
    if (!sSPBasic) return nullptr;
    AcquiredSuite<PSActionDescriptorProcs> d(kPSActionDescriptorSuite, 2);
    if (!d.suite) return nullptr;
    PIActionDescriptor result = GetLayerProperty(d.suite, kNm, nullptr);
    if (!result) return nullptr;
    char* name = nullptr;
    Boolean has = 0;
    if (d.suite->HasKey(result, kNm, &has) == kSPNoError && has) {
        uint32_t n = 0;
        if (d.suite->GetStringLength(result, kNm, &n) == kSPNoError) {
            // One zeroed byte beyond the reported length keeps the text terminated: a length of 5
            // gives 6 bytes, and 6 is also the limit passed to GetString.
            name = new char[size_t(n) + 1]();
            if (d.suite->GetString(result, kNm, name, n + 1) != kSPNoError) {
                delete[] name;
                name = nullptr;
            }
        }
    }
    d.suite->Free(result);
    return name;
}

// The target composite list wins, and the merged one is counted when the target list is empty.
// Without document information the record's plane count stands in.
int16_t NumberOfChannels(const FilterRecord* record) {
    if (!record) return 0;
    const ReadImageDocumentDesc* doc = record->documentInfo;
    if (!doc) return record->planes;
    auto count = [](const ReadChannelDesc* c) {
        int16_t n = 0;
        for (; c; c = c->next) ++n;
        return n;
    };
    const int16_t t = count(doc->targetCompositeChannels);
    if (t) return t;
    return count(doc->mergedCompositeChannels);
}

// Modes without a case of their own, RGB among them, map to the RGB space.
int16_t ColorSpaceOfMode(int16_t mode) {
    switch (mode) {
        case plugInModeGrayScale: return plugIncolorServicesGraySpace;
        case plugInModeCMYKColor: return plugIncolorServicesCMYKSpace;
        case plugInModeHSLColor: return plugIncolorServicesHSLSpace;
        case plugInModeHSBColor: return plugIncolorServicesHSBSpace;
        case plugInModeLabColor: return plugIncolorServicesLabSpace;
        default: return plugIncolorServicesRGBSpace;
    }
}

// Converts in place. The array must hold four components and is written only after the host
// reports success, so a failure leaves the input there.
bool ConvertColor(int16_t comps[4], int16_t fromMode, int16_t toMode) {
    if (!gFilterRecord || !gFilterRecord->colorServices || !comps) return false;
    ColorServicesInfo info{};
    info.infoSize = int32_t(sizeof info);
    info.selector = plugIncolorServicesConvertColor;
    info.sourceSpace = ColorSpaceOfMode(fromMode);
    info.resultSpace = ColorSpaceOfMode(toMode);
    std::memcpy(info.colorComponents, comps, sizeof info.colorComponents);
    const OSErr e = gFilterRecord->colorServices(&info);
    if (e != noErr) return false;
    std::memcpy(comps, info.colorComponents, sizeof info.colorComponents);
    return true;
}

// Multichannel and duotone are refused before the array is touched. In other modes a failed
// conversion leaves the RGB bytes in it, which FillWithColor uses. The shift keeps the high byte:
// 0x8000 becomes 128.
bool ConvertRgbColor(const RGBColor& color, int16_t comps[4], int16_t mode) {
    if (mode == plugInModeMultichannel || mode == plugInModeDuotone) return false;
    comps[0] = int16_t(color.red >> 8);
    comps[1] = int16_t(color.green >> 8);
    comps[2] = int16_t(color.blue >> 8);
    comps[3] = 0;
    return ConvertColor(comps, plugInModeRGBColor, mode);
}

// Works in place: the first three planes receive red, green and blue, while the fourth plane and
// the image mode stay as they were. If the suite fails part way, the rows above are already
// converted.
void ConvertCMYKtoRGBChannels(APixmap* pix) {
    if (!pix || pix->Channels() < 4 || pix->SampleDepth() != 8) return;
    HostColorSpace suite;
    if (!suite.ok()) return;
    const int32_t w = pix->Width(), h = pix->Height();
    if (w <= 0 || h <= 0) return;
    uint8_t* p[4];
    for (int k = 0; k < 4; ++k) p[k] = pix->Plane(k);
    if (!p[0]) return;
    std::vector<uint8_t> buf(size_t(w) * 4);
    auto* row = reinterpret_cast<Color8*>(buf.data());
    const size_t stride = pix->RowBytes();
    for (int32_t y = 0; y < h; ++y) {
        // The suite takes interleaved colours, so one row is gathered from the four planes first.
        for (int32_t x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) row[size_t(x)][k] = p[k][size_t(y) * stride + size_t(x)];
        // Whole rows, however wide: the suite is called in pieces.
        if (!suite.CMYKToRGB8(row, w)) return;
        // The RGB values sit in components 1 to 3 of the result, so plane 0 takes component 1.
        for (int32_t x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) p[k][size_t(y) * stride + size_t(x)] = row[size_t(x)][k + 1];
    }
}
