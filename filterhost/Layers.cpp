/*
 * Serves a plug-in the layers and channels of a document, reads pixels out of them, and converts
 * or picks colours for it. Build turns the layer stack into linked descriptors whose ports are
 * addresses of stored ChannelSource records, and Find turns such a port back into its record. The
 * callbacks look a port up through the current host, then pass through ReadLogged to ReadChannel
 * or ReadChannelScaled. The merged image is flattened only when one of its channels is first
 * looked up, and is kept until the next Build. The colour callbacks share one set of RGB and CMYK
 * formulas, in which a CMYK sample at full scale means no ink.
 */
#include "filterhost/Layers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "filterhost/Host.h"
#include "HostSuites.h"

namespace fh {

namespace {

int32_t ColorPlanesOf(const Document& d) { return d.colorPlanes(); }

// Full-scale sample of a depth.
inline int32_t Full(int32_t depth) { return depth == 16 ? 32768 : 255; }

// Planes are interleaved, so sample (x, plane) sits at x * planes + plane: with 4 planes, x 2 and
// plane 1 it is index 9. Nothing is range-checked here; callers must clip x, y and plane first.
inline int32_t SampleAt(const Document& d, int32_t x, int32_t y, int32_t plane) {
    const uint8_t* row = d.row(y);
    if (d.depth == 16) return reinterpret_cast<const uint16_t*>(row)[size_t(x) * d.planes + plane];
    return row[size_t(x) * d.planes + plane];
}

// The caller keeps v between 0 and the full scale of the depth, because the casts would wrap a
// larger value instead of limiting it.
inline void SampleSet(Document& d, int32_t x, int32_t y, int32_t plane, int32_t v) {
    uint8_t* row = d.row(y);
    if (d.depth == 16)
        reinterpret_cast<uint16_t*>(row)[size_t(x) * d.planes + plane] = uint16_t(v);
    else
        row[size_t(x) * d.planes + plane] = uint8_t(v);
}

// The value of one channel sample as the host serves it.
inline int32_t ChannelSample(const ChannelSource& s, int32_t x, int32_t y) {
    // A negative plane means that no stored samples exist and the opacity alone is the value: 50
    // percent at 8 bits gives (255 * 50 + 50) / 100 = 128. The 64-bit product keeps rounding exact
    // at either depth.
    const int32_t full = Full(s.doc->depth);
    if (s.plane < 0) return int32_t((int64_t(full) * s.opacity + 50) / 100);
    const int32_t v = SampleAt(*s.doc, x, y, s.plane);
    // Colour channels (0 and up) are served as stored, whatever the opacity; only transparency,
    // channel -1, is scaled by it.
    if (s.channel >= 0 || s.opacity >= 100) return v;
    return int32_t((int64_t(v) * s.opacity + 50) / 100);
}

// Flattens the visible layers bottom-up ("over" with their transparency).
Document Flatten(const std::vector<const Document*>& docs, const std::vector<int32_t>& opacity,
                 const Document& like) {
    // MakeDocument is not told the depth, so the depth is set afterwards and the pixels are
    // allocated again at the row size that goes with it. The zero fill is the fully transparent
    // start that the first layer is laid over.
    Document out = MakeDocument(like.mode, like.width, like.height, true);
    out.depth = like.depth;
    out.pixels.assign(out.rowBytes() * size_t(out.height), 0);
    const int32_t color = out.colorPlanes();
    const double full = Full(out.depth);
    for (size_t i = 0; i < docs.size(); ++i) {
        const Document& d = *docs[i];
        // The loops use one set of coordinates and colour planes for both documents, so a layer of
        // another size or plane count is left out.
        if (d.width != out.width || d.height != out.height || d.colorPlanes() != color) continue;
        for (int32_t y = 0; y < out.height; ++y)
            for (int32_t x = 0; x < out.width; ++x) {
                // The last plane holds the transparency; a layer without one counts as solid
                // before its opacity is applied.
                double a = d.hasAlpha ? SampleAt(d, x, y, d.planes - 1) / full : 1.0;
                a *= opacity[i] / 100.0;
                // Read before the colour loop and written back only after it, since each colour
                // plane needs the old coverage of the result.
                const double ao = SampleAt(out, x, y, color) / full;
                const double ar = a + ao * (1.0 - a);
                for (int c = 0; c < color; ++c) {
                    const double s = SampleAt(d, x, y, c), o = SampleAt(out, x, y, c);
                    // Colours are stored unweighted, so the sum is divided by the new coverage. A
                    // sample of 200 at 50 percent over a solid 100 gives a = 0.5, ao = 1, ar = 1
                    // and (100 + 50) / 1 = 150. Where both are fully transparent ar is 0 and the
                    // test avoids dividing by it.
                    const double v = ar > 0 ? (s * a + o * ao * (1.0 - a)) / ar : 0.0;
                    SampleSet(out, x, y, c, int32_t(std::lround(v)));
                }
                SampleSet(out, x, y, color, int32_t(std::lround(ar * full)));
            }
    }
    return out;
}

}  // namespace

// Stores the source and a descriptor whose port is the address of that stored source. Both the
// port and the returned pointer refer to container elements, so the containers must not move their
// elements as more are added. The size and depth are copied now, so the document must have them
// set already.
ReadChannelDesc* DocumentInfoStore::AddChannel(const ChannelSource& src, const char* name) {
    sources_.push_back(src);
    ReadChannelDesc c{};
    c.minVersion = 0;
    c.maxVersion = 1;
    c.next = nullptr;
    c.port = reinterpret_cast<PIChannelPort>(&sources_.back());
    c.bounds = VRect{0, 0, src.doc->height, src.doc->width};
    c.depth = src.doc->depth;
    c.name = name;
    // Colour channels carry their index here and transparency carries -1.
    c.channelType = int16_t(src.channel);
    c.shown = 1;
    c.target = 0;
    channels_.push_back(c);
    return &channels_.back();
}

// Makes one descriptor for each colour plane and chains them through next, in plane order. Returns
// the head of the chain, or null when there are no colour planes.
ReadChannelDesc* DocumentInfoStore::AddList(const Document* doc, const std::string& layer, int32_t colorPlanes,
                                            int32_t firstPlane) {
    static const char* kNames[] = {"Channel 1", "Channel 2", "Channel 3", "Channel 4", "Channel 5"};
    ReadChannelDesc* head = nullptr;
    ReadChannelDesc* last = nullptr;
    for (int32_t c = 0; c < colorPlanes; ++c) {
        ChannelSource s;
        s.doc = doc;
        s.layer = layer;
        s.channel = c;
        s.plane = firstPlane + c;
        // The index stops at the last name, so a sixth or later plane is called "Channel 5" as
        // well.
        ReadChannelDesc* d = AddChannel(s, kNames[std::min(c, 4)]);
        if (last) last->next = d;
        else head = d;
        last = d;
    }
    return head;
}

// Adds one descriptor that belongs to no chain. A plane of -1 asks for a constant value made from
// the opacity, which ChannelSample then computes.
ReadChannelDesc* DocumentInfoStore::AddTransparency(const Document* doc, const std::string& layer, int32_t plane,
                                                    int32_t opacity) {
    ChannelSource s;
    s.doc = doc;
    s.layer = layer;
    s.channel = -1;
    s.plane = plane;
    s.opacity = std::clamp(opacity, 0, 100);
    return AddChannel(s, "Transparency");
}

// Rebuilds the whole description, which ends the use of ports and descriptors from an earlier
// call. Only pointers to the documents are kept, so the layers in below and the target must stay
// alive and in place while the description is used.
void DocumentInfoStore::Build(const std::vector<Layer>& below, const Document& target, const std::string& targetName,
                              bool targetVisible, int32_t minVersion, int32_t maxVersion) {
    desc_ = ReadImageDocumentDesc{};
    sources_.clear();
    channels_.clear();
    layers_.clear();
    names_.clear();

    desc_.minVersion = minVersion;
    desc_.maxVersion = maxVersion;
    desc_.imageMode = target.mode;
    desc_.depth = target.depth;
    desc_.bounds = VRect{0, 0, target.height, target.width};

    ReadLayerDesc* last = nullptr;
    auto addLayer = [&](const Document& d, const std::string& name, bool visible, int32_t opacity) {
        // The descriptor points at the characters of the stored copy, so the name has to be stored
        // before its pointer is taken.
        names_.push_back(name);
        ReadLayerDesc l{};
        l.minVersion = 0;
        l.maxVersion = 1;
        l.name = names_.back().c_str();
        l.isVisible = visible ? 1 : 0;
        // Maps percent to a byte: 20 becomes 51 and 100 becomes 255.
        l.opacity = uint8_t(std::lround(std::clamp(opacity, 0, 100) * 2.55));
        l.compositeChannelsList = AddList(&d, name, ColorPlanesOf(d), 0);
        // Transparency takes the last plane if there is one. A layer without it but below 100
        // percent gets a constant channel instead, and a solid layer at 100 percent keeps a null
        // transparency.
        if (d.hasAlpha) l.transparency = AddTransparency(&d, name, d.planes - 1, opacity);
        else if (opacity < 100) l.transparency = AddTransparency(&d, name, -1, opacity);
        layers_.push_back(l);
        // Linking uses the address of the stored element, not of the local l, which is gone when
        // the lambda returns.
        if (last) last->next = &layers_.back();
        else desc_.layersDescriptor = &layers_.back();
        last = &layers_.back();
    };
    visibleDocs_.clear();
    visibleOpacity_.clear();
    // Drops the earlier flattened image, so that the next lookup of a merged channel composes the
    // new layers.
    mergedReady_ = false;
    target_ = &target;
    for (const Layer& l : below) {
        addLayer(l.pixels, l.name, l.visible, l.opacity);
        // Hidden layers are still described to the plug-in; they are only kept out of the merged
        // image.
        if (l.visible) {
            visibleDocs_.push_back(&l.pixels);
            visibleOpacity_.push_back(l.opacity);
        }
    }
    // The target goes in last, on top of the layers below it, so its index equals the number of
    // those layers.
    addLayer(target, targetName, targetVisible, 100);
    desc_.targetLayerIndex = int32_t(layers_.size()) - 1;
    desc_.targetCompositeChannels = layers_.back().compositeChannelsList;
    desc_.targetTransparency = layers_.back().transparency;
    if (targetVisible) {
        visibleDocs_.push_back(&target);
        visibleOpacity_.push_back(100);
    }
    // The merged image has the target's colour planes and a transparency.
    merged_ = Document{};
    // Only the shape is filled in, because AddChannel copies size and depth from it; the pixels
    // come later from Find.
    merged_.mode = target.mode;
    merged_.depth = target.depth;
    merged_.width = target.width;
    merged_.height = target.height;
    merged_.hasAlpha = true;
    merged_.planes = target.colorPlanes() + 1;
    desc_.mergedCompositeChannels = AddList(&merged_, "", merged_.colorPlanes(), 0);
    // The opacity is 100 because Flatten has already applied each layer's own opacity.
    desc_.mergedTransparency = AddTransparency(&merged_, "", merged_.planes - 1, 100);
}

// Compares addresses and never reads through the port, so a value that matches no stored source
// gives null.
const ChannelSource* DocumentInfoStore::Find(PIChannelPort port) const {
    for (const ChannelSource& s : sources_)
        if (reinterpret_cast<PIChannelPort>(const_cast<ChannelSource*>(&s)) == port) {
            // The first lookup of a merged channel composes the image, even if only its depth is
            // wanted. Assigning into merged_ keeps its address, so the sources that point to it
            // stay valid.
            if (s.doc == &merged_ && !mergedReady_ && target_) {
                merged_ = Flatten(visibleDocs_, visibleOpacity_, *target_);
                mergedReady_ = true;
            }
            return &s;
        }
    return nullptr;
}

// Copies the part of rect that lies inside the document into dst and reports that part in wrote,
// which may be null. Depths must match, as samples are not converted. A bad argument fails before
// anything is written.
SPErr ReadChannel(const ChannelSource& src, const VRect& rect, const PixelMemoryDesc& dst, VRect* wrote) {
    if (!src.doc || !dst.data || (dst.depth != 8 && dst.depth != 16) || dst.colBits <= 0) return kSPBadParameterError;
    if (dst.depth != src.doc->depth) return kSPBadParameterError;
    VRect r{std::max(rect.top, 0), std::max(rect.left, 0), std::min(rect.bottom, src.doc->height),
            std::min(rect.right, src.doc->width)};
    // A rectangle wholly outside would come out inverted: rows 20 to 30 of a 10-row document clip
    // to 20 to 10. Raising the end to the start makes it empty, so the loops do nothing and the
    // read still succeeds.
    if (r.bottom < r.top) r.bottom = r.top;
    if (r.right < r.left) r.right = r.left;
    auto* base = static_cast<uint8_t*>(dst.data);
    const Document& d = *src.doc;
    // True when ChannelSample would return the stored sample unchanged, so that bytes can be
    // copied directly.
    const bool plain = src.plane >= 0 && (src.channel >= 0 || src.opacity >= 100);
    if (plain && dst.colBits == dst.depth && dst.rowBits % 8 == 0 && dst.bitOffset % 8 == 0) {
        // Whole samples a column apart: row by row.
        const int32_t bps = d.depth / 8;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            // Offsets count from the corner asked for, not from the clipped one. With rect.top -2
            // the first document row lands in the third row of the buffer, and the two rows before
            // it are left untouched.
            uint8_t* out = base + (int64_t(dst.bitOffset) + int64_t(y - rect.top) * dst.rowBits) / 8 +
                           size_t(r.left - rect.left) * bps;
            const uint8_t* in = d.row(y) + (size_t(r.left) * d.planes + size_t(src.plane)) * bps;
            const size_t step = size_t(d.planes) * bps;
            if (bps == 1) {
                for (int32_t x = r.left; x < r.right; ++x, in += step) *out++ = *in;
            } else {
                // Copied as bytes because the destination need not be aligned for 16-bit access.
                for (int32_t x = r.left; x < r.right; ++x, in += step, out += 2) std::memcpy(out, in, 2);
            }
        }
        if (wrote) *wrote = r;
        return kSPNoError;
    }
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            // Positions are counted in bits, so a column step wider than the sample fills one
            // channel of an interleaved buffer: with bitOffset 8 and colBits 32, column 2 is at
            // bit 72, byte 9. The bytes between are not touched.
            const int64_t bit = int64_t(dst.bitOffset) + int64_t(y - rect.top) * dst.rowBits +
                                int64_t(x - rect.left) * dst.colBits;
            const int32_t v = ChannelSample(src, x, y);
            if (dst.depth == 16) {
                const uint16_t v16 = uint16_t(v);
                std::memcpy(base + bit / 8, &v16, 2);
            } else
                base[bit / 8] = uint8_t(v);
        }
    if (wrote) *wrote = r;
    return kSPNoError;
}

// Fills the part of writeRect inside the destination rectangle by picking one source sample for
// each pixel, without averaging. As in ReadChannel, dst begins at the corner of writeRect and
// wrote receives the clipped area.
SPErr ReadChannelScaled(const ChannelSource& src, const PSScaling& scaling, const VRect& writeRect,
                        const PixelMemoryDesc& dst, VRect* wrote) {
    const VRect& s = scaling.sourceRect;
    const VRect& t = scaling.destinationRect;
    // Equal rectangles mean no resizing, so the plain read takes over, with its clipping to the
    // document.
    if (std::memcmp(&s, &t, sizeof s) == 0) return ReadChannel(src, writeRect, dst, wrote);
    if (!src.doc || !dst.data || (dst.depth != 8 && dst.depth != 16) || dst.colBits <= 0) return kSPBadParameterError;
    if (dst.depth != src.doc->depth) return kSPBadParameterError;
    const int64_t sh = int64_t(s.bottom) - s.top, sw = int64_t(s.right) - s.left;
    const int64_t th = int64_t(t.bottom) - t.top, tw = int64_t(t.right) - t.left;
    // An empty source has nothing to pick from and is refused. An empty destination is allowed: it
    // leaves r empty, so the divisions by th and tw below are not reached.
    if (sh <= 0 || sw <= 0 || th < 0 || tw < 0) return kSPBadParameterError;
    const VRect r{std::max(writeRect.top, t.top), std::max(writeRect.left, t.left),
                  std::max(std::min(writeRect.bottom, t.bottom), std::max(writeRect.top, t.top)),
                  std::max(std::min(writeRect.right, t.right), std::max(writeRect.left, t.left))};
    const Document& d = *src.doc;
    auto* base = static_cast<uint8_t*>(dst.data);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        // Maps a destination row back to a source row, rounding down: with 100 source rows onto
        // 50, both starting at 0, row 10 reads row 20. Clamping repeats the edge row where the
        // source rectangle reaches past the document.
        const int64_t sy = std::clamp<int64_t>(s.top + (int64_t(y) - t.top) * sh / th, 0, d.height - 1);
        for (int32_t x = r.left; x < r.right; ++x) {
            const int64_t sx = std::clamp<int64_t>(s.left + (int64_t(x) - t.left) * sw / tw, 0, d.width - 1);
            const int64_t bit = int64_t(dst.bitOffset) + (int64_t(y) - writeRect.top) * dst.rowBits +
                                (int64_t(x) - writeRect.left) * dst.colBits;
            const int32_t v = ChannelSample(src, int32_t(sx), int32_t(sy));
            if (dst.depth == 16) {
                const uint16_t v16 = uint16_t(v);
                std::memcpy(base + bit / 8, &v16, 2);
            } else {
                base[bit / 8] = uint8_t(v);
            }
        }
    }
    if (wrote) *wrote = r;
    return kSPNoError;
}

// ---------------------------------------------------------------- colour
void CmykToRgb8(const uint8_t cmyk[4], uint8_t rgb[3]) {
    // Since 255 is no ink, colour and black simply multiply, and 127 rounds the division: 128 with
    // black 128 gives 16511 / 255 = 64.
    for (int c = 0; c < 3; ++c) rgb[c] = uint8_t((uint32_t(cmyk[c]) * cmyk[3] + 127) / 255);
}
void CmykToRgb16(const uint16_t cmyk[4], uint16_t rgb[3]) {
    for (int c = 0; c < 3; ++c) {
        // Limiting both factors to 32768 keeps the result in range and the product, at most 2 to
        // the power 30, within 32 bits. Two halves of 16384 give 8192.
        const uint32_t s = std::min<uint32_t>(cmyk[c], 32768), k = std::min<uint32_t>(cmyk[3], 32768);
        rgb[c] = uint16_t((s * k + 16384) / 32768);
    }
}

namespace {
// Takes out as much black as the brightest component allows and spreads the rest over the three
// inks. RGB 0.5, 0.25, 0 gives k = 0.5 and inks 0, 0.5, 1, returned as 1, 0.5, 0, 0.5; multiplying
// each colour by the last value gives the RGB back.
void RgbToCmykUnit(double r, double g, double b, double out[4]) {
    const double k = 1.0 - std::max(r, std::max(g, b));
    double c = 0, m = 0, y = 0;
    // Pure black has k = 1, which would divide by zero; the inks stay 0 and only black is used.
    if (k < 1.0) {
        c = (1.0 - r - k) / (1.0 - k);
        m = (1.0 - g - k) / (1.0 - k);
        y = (1.0 - b - k) / (1.0 - k);
    }
    // Samples are 1 for no ink.
    out[0] = 1.0 - c;
    out[1] = 1.0 - m;
    out[2] = 1.0 - y;
    out[3] = 1.0 - k;
}
}  // namespace

void RgbToCmyk8(const uint8_t rgb[3], uint8_t cmyk[4]) {
    double o[4];
    RgbToCmykUnit(rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, o);
    for (int c = 0; c < 4; ++c) cmyk[c] = uint8_t(std::lround(o[c] * 255.0));
}
void RgbToCmyk16(const uint16_t rgb[3], uint16_t cmyk[4]) {
    double o[4];
    // Samples above full scale are limited first, so that no unit value passes 1 and black cannot
    // become negative.
    RgbToCmykUnit(std::min(rgb[0], uint16_t(32768)) / 32768.0, std::min(rgb[1], uint16_t(32768)) / 32768.0,
                  std::min(rgb[2], uint16_t(32768)) / 32768.0, o);
    for (int c = 0; c < 4; ++c) cmyk[c] = uint16_t(std::lround(o[c] * 32768.0));
}

// ---------------------------------------------------------------- host callbacks
namespace {

// Gives null both without a current host and for an unknown port. A caller that got a source can
// therefore use CurrentHost() without testing it again.
const ChannelSource* PortSource(PIChannelPort port) {
    Host* h = CurrentHost();
    return h ? h->FindChannel(port) : nullptr;
}

// The key used in the log and in unreadableChannels: "Under/1" for a colour plane, "Under/-1" for
// transparency, and "/0" for the first merged channel, whose layer name is empty.
std::string ChannelId(const ChannelSource& s) { return s.layer + "/" + std::to_string(s.channel); }

// Only the full-size level exists, which is why ReadPixelsFromLevel accepts level 0 alone.
SPErr CountLevels(PIChannelPort port, int32_t* count) {
    if (!PortSource(port) || !count) return kSPBadParameterError;
    *count = 1;
    return kSPNoError;
}
SPErr GetDepth(PIChannelPort port, int32_t* depth) {
    const ChannelSource* s = PortSource(port);
    if (!s || !depth) return kSPBadParameterError;
    *depth = s->doc->depth;
    return kSPNoError;
}
SPErr GetDataBounds(PIChannelPort port, VRect* bounds) {
    const ChannelSource* s = PortSource(port);
    if (!s || !bounds) return kSPBadParameterError;
    *bounds = VRect{0, 0, s->doc->height, s->doc->width};
    return kSPNoError;
}
SPErr CanRead(PIChannelPort port, Boolean* can) {
    const ChannelSource* s = PortSource(port);
    if (!s || !can) return kSPBadParameterError;
    *can = CurrentHost()->unreadableChannels.count(ChannelId(*s)) ? 0 : 1;
    return kSPNoError;
}

// Logs a read ("readPort Under/1 rect=..."; a resized one adds its source and
// destination rectangles) and lets the test's hook fail it.
SPErr ReadLogged(const ChannelSource& s, const VRect& rect, const PixelMemoryDesc& dst, VRect* wrote,
                 const char* how, const PSScaling* scaling = nullptr) {
    Host* h = CurrentHost();
    char line[240];
    int n = std::snprintf(line, sizeof line, "%s %s rect=%d,%d,%d,%d", how, ChannelId(s).c_str(), rect.top, rect.left,
                          rect.bottom, rect.right);
    const bool scaled =
        scaling && std::memcmp(&scaling->sourceRect, &scaling->destinationRect, sizeof(VRect)) != 0;
    // snprintf returns the length the text would have needed, so a cut line can report more than
    // the buffer holds. The test keeps the remaining size from wrapping round.
    if (scaled && n > 0 && size_t(n) < sizeof line)
        std::snprintf(line + n, sizeof line - size_t(n), " from=%d,%d,%d,%d to=%d,%d,%d,%d", scaling->sourceRect.top,
                      scaling->sourceRect.left, scaling->sourceRect.bottom, scaling->sourceRect.right,
                      scaling->destinationRect.top, scaling->destinationRect.left, scaling->destinationRect.bottom,
                      scaling->destinationRect.right);
    // Logged before the hook runs, so a read that the hook fails still shows up in the log.
    h->log().push_back(line);
    if (h->onReadChannel) {
        const SPErr e = h->onReadChannel(s.layer, s.channel);
        if (e != kSPNoError) return e;
    }
    return scaling ? ReadChannelScaled(s, *scaling, rect, dst, wrote) : ReadChannel(s, rect, dst, wrote);
}

SPErr ReadPixelsFromLevel(PIChannelPort port, int32_t level, VRect* rect, const PixelMemoryDesc* dst) {
    const ChannelSource* s = PortSource(port);
    if (!s || !rect || !dst) return kSPBadParameterError;
    if (level != 0) return kSPBadParameterError;
    VRect wrote{};
    const SPErr e = ReadLogged(*s, *rect, *dst, &wrote, "readPort");
    // rect is both request and answer: it shrinks to the area written on success and keeps the
    // request on failure.
    if (e == kSPNoError) *rect = wrote;
    return e;
}

SPErr ReadScaledPixels(PIChannelPort port, VRect* writeRect, const PSScaling* scaling, const PixelMemoryDesc* dst) {
    const ChannelSource* s = PortSource(port);
    if (!s || !writeRect || !scaling || !dst) return kSPBadParameterError;
    VRect wrote{};
    const SPErr e = ReadLogged(*s, *writeRect, *dst, &wrote, "readPortScaled", scaling);
    if (e == kSPNoError) *writeRect = wrote;
    return e;
}

const PSChannelPortsSuite1 kChannelPorts = {CountLevels, GetDepth, GetDataBounds, CanRead, ReadPixelsFromLevel,
                                            ReadScaledPixels};

template <typename Color, typename Sample>
SPErr ConvertColors(int16_t in, int16_t out, Color* colors, int16_t count,
                    void (*toRgb)(const Sample*, Sample*), void (*toCmyk)(const Sample*, Sample*), const char* name) {
    Host* h = CurrentHost();
    if (!h || !colors || count < 0) return kSPBadParameterError;
    // The call is logged and offered to the hook before the spaces are checked, so an unsupported
    // pair is recorded too.
    h->log().push_back(std::string(name) + " " + std::to_string(in) + "->" + std::to_string(out) + " n=" +
                       std::to_string(count));
    if (h->onColorConvert) {
        const SPErr e = h->onColorConvert(in, out, count);
        if (e != kSPNoError) return e;
    }
    // Equal spaces succeed with the colours untouched, even for a space the loop below would
    // refuse.
    if (in == out) return kSPNoError;
    for (int16_t i = 0; i < count; ++i) {
        Sample* c = colors[i];
        // The pair is the same for the whole array, so an unsupported one fails at the first
        // colour, before any has changed; with a count of 0 it is not noticed. RGB sits in slots 1
        // to 3 with slot 0 set to 0, while CMYK uses all four.
        if (in == plugIncolorServicesCMYKSpace && out == plugIncolorServicesRGBSpace) {
            Sample rgb[3];
            toRgb(c, rgb);
            c[0] = 0;
            c[1] = rgb[0];
            c[2] = rgb[1];
            c[3] = rgb[2];
        } else if (in == plugIncolorServicesRGBSpace && out == plugIncolorServicesCMYKSpace) {
            const Sample rgb[3] = {c[1], c[2], c[3]};
            toCmyk(rgb, c);
        } else {
            return kSPBadParameterError;
        }
    }
    return kSPNoError;
}

SPErr Convert8(int16_t in, int16_t out, Color8* colors, int16_t count) {
    return ConvertColors<Color8, uint8_t>(in, out, colors, count, CmykToRgb8, RgbToCmyk8, "Convert8");
}
SPErr Convert16(int16_t in, int16_t out, Color16* colors, int16_t count) {
    return ConvertColors<Color16, uint16_t>(in, out, colors, count, CmykToRgb16, RgbToCmyk16, "Convert16");
}

const PSColorSpaceSuite1 kColorSpace = {Convert8, Convert16};

}  // namespace

const PSChannelPortsSuite1* ChannelPortsSuite() { return &kChannelPorts; }
const PSColorSpaceSuite1* ColorSpaceSuite() { return &kColorSpace; }

// Unlike ReadScaledPixels it takes a null scaling, which means a plain read, and leaves the
// request alone, reporting the area through the optional wroteRect.
OSErr HostReadPixels(ChannelReadPort port, const PSScaling* scaling, const VRect* writeRect,
                     const PixelMemoryDesc* dst, VRect* wroteRect) {
    const ChannelSource* s = PortSource(port);
    if (!s || !writeRect || !dst) return OSErr(filterBadParameters);
    VRect wrote{};
    const SPErr e = ReadLogged(*s, *writeRect, *dst, &wrote, "readPixels", scaling);
    // The bad-parameter code is translated for this interface; other codes, such as those from the
    // read hook, are passed on.
    if (e != kSPNoError) return OSErr(e == kSPBadParameterError ? filterBadParameters : e);
    if (wroteRect) *wroteRect = wrote;
    return noErr;
}

namespace {

// Converts colour components (0..255 each) between the spaces the host knows:
// RGB, CMYK and Gray.
OSErr ConvertComponents(int16_t from, int16_t to, int16_t c[4]) {
    // Equal spaces return at once, so out-of-range components are neither limited nor refused on
    // this path.
    if (from == to) return noErr;
    auto clamp8 = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
    uint8_t rgb[3];
    if (from == plugIncolorServicesRGBSpace) {
        // Here RGB fills slots 0 to 2, unlike the arrays in ConvertColors. All conversions go
        // through this 8-bit RGB value, and c is not written until the result space is known to be
        // supported.
        rgb[0] = clamp8(c[0]), rgb[1] = clamp8(c[1]), rgb[2] = clamp8(c[2]);
    } else if (from == plugIncolorServicesCMYKSpace) {
        const uint8_t k[4] = {clamp8(c[0]), clamp8(c[1]), clamp8(c[2]), clamp8(c[3])};
        CmykToRgb8(k, rgb);
    } else if (from == plugIncolorServicesGraySpace) {
        rgb[0] = rgb[1] = rgb[2] = clamp8(c[0]);
    } else {
        return OSErr(filterBadParameters);
    }
    if (to == plugIncolorServicesRGBSpace) {
        c[0] = rgb[0], c[1] = rgb[1], c[2] = rgb[2], c[3] = 0;
    } else if (to == plugIncolorServicesCMYKSpace) {
        uint8_t k[4];
        RgbToCmyk8(rgb, k);
        for (int i = 0; i < 4; ++i) c[i] = k[i];
    } else if (to == plugIncolorServicesGraySpace) {
        // The weights add up to 1000 and 500 rounds to nearest: pure red gives (255 * 299 + 500) /
        // 1000 = 76, and white stays 255.
        c[0] = int16_t((rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114 + 500) / 1000);
        c[1] = c[2] = c[3] = 0;
    } else {
        return OSErr(filterBadParameters);
    }
    return noErr;
}

// The choose selector: the scripted answer, else the picker where a user can
// reach it, else cancelled. The colour comes back in the result space asked
// for, or in the space it was picked in when the plug-in leaves that open.
OSErr ChooseColor(Host& h, ColorServicesInfo* info) {
    int16_t* c = info->colorComponents;
    char line[200];
    std::snprintf(line, sizeof line, "chooseColor prompt=\"%s\" space=%d start=%d,%d,%d,%d",
                  info->pickerPrompt ? info->pickerPrompt : "", info->sourceSpace, c[0], c[1], c[2], c[3]);
    h.log().push_back(line);
    ColorChoice choice;
    if (h.chooseColorAnswer) {
        choice = *h.chooseColorAnswer;
    } else {
        // Works on a copy, so that cancelling leaves the plug-in's components as they were. A
        // starting colour that cannot be converted opens the picker at black.
        int16_t start[4] = {c[0], c[1], c[2], c[3]};
        if (ConvertComponents(info->sourceSpace, plugIncolorServicesRGBSpace, start) != noErr)
            start[0] = start[1] = start[2] = 0;
        // Still needed after the conversion, because an RGB start passes through ConvertComponents
        // without being limited.
        uint8_t rgb[3] = {uint8_t(std::clamp<int>(start[0], 0, 255)), uint8_t(std::clamp<int>(start[1], 0, 255)),
                          uint8_t(std::clamp<int>(start[2], 0, 255))};
        choice.cancel = !PickColorInWindow(h, info->pickerPrompt, rgb);
        choice.space = plugIncolorServicesRGBSpace;
        for (int i = 0; i < 3; ++i) choice.components[i] = rgb[i];
        choice.components[3] = 0;
    }
    if (choice.cancel) return userCanceledErr;
    int16_t out[4] = {choice.components[0], choice.components[1], choice.components[2], choice.components[3]};
    // With the space left open, the target equals the space picked in, so the conversion changes
    // nothing.
    const int16_t to = info->resultSpace == plugIncolorServicesChosenSpace ? choice.space : info->resultSpace;
    const OSErr e = ConvertComponents(choice.space, to, out);
    if (e != noErr) return e;
    // Results are stored only after the conversion has succeeded. The space is written back too,
    // so the plug-in learns which one was used if it left that open.
    std::memcpy(c, out, sizeof out);
    info->resultSpace = to;
    info->resultGamutInfoValid = 1;
    info->resultInGamut = 1;
    return noErr;
}

}  // namespace

OSErr HostColorServices(ColorServicesInfo* info) {
    Host* h = CurrentHost();
    if (!h || !info) return OSErr(filterBadParameters);
    // The hook sees the request first and may alter it, since the selector is read only
    // afterwards; an error from it ends the call.
    if (h->onColorServices) {
        const OSErr e = h->onColorServices(info);
        if (e != noErr) return e;
    }
    if (info->selector == plugIncolorServicesChooseColor) return ChooseColor(*h, info);
    if (info->selector != plugIncolorServicesConvertColor) return OSErr(filterBadParameters);
    // Converts in place and leaves the components unchanged on failure. No gamut is computed: a
    // successful conversion is reported as in gamut.
    const OSErr e = ConvertComponents(info->sourceSpace, info->resultSpace, info->colorComponents);
    if (e != noErr) return e;
    info->resultGamutInfoValid = 1;
    info->resultInGamut = 1;
    return noErr;
}

}  // namespace fh
