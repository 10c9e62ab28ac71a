// Documents of several layers as our host program serves them to a filter:
// the document description with its layer and channel descriptions, the
// channel read ports, the read-pixels procedure, the colour-space suite and
// the colour services.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "filterhost/Document.h"
#include "platform/PIFilter.h"

namespace fh {

// A layer under the filter's target layer. Its pixels have the document's
// size, mode and depth; a layer without transparency is opaque.
struct Layer {
    std::string name;
    Document pixels;
    bool visible = true;
    int32_t opacity = 100;  // per cent; folded into the layer's transparency channel
};

// One readable channel of the document.
struct ChannelSource {
    const Document* doc = nullptr;
    std::string layer;   // the layer's name ("" for the merged image)
    int32_t channel = 0; // colour plane index, or -1 for the transparency
    int32_t plane = 0;   // plane of doc that holds the samples; -1: none (opaque)
    int32_t opacity = 100;
};

// The document description of one run, with the storage it points into.
class DocumentInfoStore {
public:
    // Describes `below` (bottom-up) with `target` on top of them.
    void Build(const std::vector<Layer>& below, const Document& target, const std::string& targetName,
               bool targetVisible, int32_t minVersion, int32_t maxVersion);
    ReadImageDocumentDesc* Desc() { return &desc_; }
    // The source behind a port handed out by this store, or null. The
    // merged image is flattened when one of its ports is first used.
    const ChannelSource* Find(PIChannelPort port) const;

private:
    ReadChannelDesc* AddList(const Document* doc, const std::string& layer, int32_t colorPlanes,
                             int32_t firstPlane);
    ReadChannelDesc* AddTransparency(const Document* doc, const std::string& layer, int32_t plane,
                                     int32_t opacity);
    ReadChannelDesc* AddChannel(const ChannelSource& src, const char* name);

    ReadImageDocumentDesc desc_{};
    std::deque<ChannelSource> sources_;
    std::deque<ReadChannelDesc> channels_;
    std::deque<ReadLayerDesc> layers_;
    std::deque<std::string> names_;
    mutable Document merged_;
    mutable bool mergedReady_ = false;
    std::vector<const Document*> visibleDocs_;
    std::vector<int32_t> visibleOpacity_;
    const Document* target_ = nullptr;
};

// Reads `src` over `rect` (document coordinates, clipped to the document)
// into a planar destination; writes the rectangle read into *wrote.
SPErr ReadChannel(const ChannelSource& src, const VRect& rect, const PixelMemoryDesc& dst, VRect* wrote);
// Reads `src` resized from scaling.sourceRect (document coordinates) to
// scaling.destinationRect, nearest sample, the top-left of each destination
// pixel; samples beyond the document repeat its edge. Only the part of the
// destination rectangle inside writeRect is written (writeRect's top-left at
// the destination's bitOffset); *wrote becomes that part.
SPErr ReadChannelScaled(const ChannelSource& src, const PSScaling& scaling, const VRect& writeRect,
                        const PixelMemoryDesc& dst, VRect* wrote);

// The colour conversions the host offers. Components and samples follow the
// document's conventions: CMYK samples are 255 (32768) for no ink.
void CmykToRgb8(const uint8_t cmyk[4], uint8_t rgb[3]);
void RgbToCmyk8(const uint8_t rgb[3], uint8_t cmyk[4]);
void CmykToRgb16(const uint16_t cmyk[4], uint16_t rgb[3]);
void RgbToCmyk16(const uint16_t rgb[3], uint16_t cmyk[4]);

// Suites and procedures handed to the plug-in; they act on CurrentHost().
const PSChannelPortsSuite1* ChannelPortsSuite();
const PSColorSpaceSuite1* ColorSpaceSuite();
OSErr HostReadPixels(ChannelReadPort port, const PSScaling* scaling, const VRect* writeRect,
                     const PixelMemoryDesc* destination, VRect* wroteRect);
OSErr HostColorServices(ColorServicesInfo* info);

}  // namespace fh
