// Readers of layers and pixels beside the live ones of host/Layers.h: the
// layer-list test, read-pixels replacements that copy from the record's
// input buffer, scaled reads through the host, and loading a layer by name.
#pragma once

#include <cstdint>

#include "platform/PIFilter.h"

class APixmap;

// Whether the host's document description lists the layers: it exists and
// its version range includes 2.
bool mHasLayerList(const FilterRecord* record);

// Copies sample `channel` of each pixel of the record's input buffer into a
// planar destination (its first sample at the description's bitOffset), for
// as many rows and columns as the write rectangle, the input rectangle and
// the output rectangle all have; the input buffer is read from its top-left
// with its own row bytes. 0, or filterBadParameters for a channel beyond the
// record's planes, a destination of another depth, or no input buffer.
int16_t readPixelsProcMy(int32_t channel, const PSScaling* scaling, const VRect* writeRect,
                         const PixelMemoryDesc* destination, VRect* wroteRect);
// Nearest-sampled copy of sample `channel` of the record's input buffer:
// destination row r, column c (from the description's bitOffset, for the
// destination rectangle's height and width) takes the source rectangle's
// row trunc(r / (destination height / source height)) and column likewise,
// when that lies inside the source rectangle and the delivered input. The
// source rectangle is in document coordinates. 0, or filterBadParameters as
// readPixelsProcMy.
int16_t readPixelsScaledProcMy(const APixmap* source, int32_t channel, const PSScaling* scaling,
                               const VRect* destinationRect, const PixelMemoryDesc* destination,
                               const VRect* sourceRect);
// Reads every plane of pix from the record's input buffer over the pixmap's
// bounds. False, with the error in the result slot, at the first plane that
// fails (-108 for a pixmap without a block); false without reading when an
// error already stands in the slot.
bool ReadLayerMy(APixmap* pix);
// Every plane of pix from the record's input buffer, the scaling's source
// rectangle resized to its destination rectangle, which is placed from the
// start of each plane's block (rowBits * top + colBits * left) and must lie
// inside it. False as ReadLayerMy, or for a destination outside the pixmap.
bool ReadScaledLayerMy(const APixmap* source, APixmap* pix, const PSScaling& scaling);
// ReadLayer (host/Layers.h) with the scaling: through the channel-ports
// suite's scaled read, else the record's read-pixels procedure.
bool ReadScaledLayer(const ReadChannelDesc* list, APixmap* pix, const PSScaling& scaling);
// A new pixmap with the named layer's pixels and its transparency (the caller
// deletes it), at the depth of the document's composite channels; null
// without a name, without a layer list, for a name no layer has, or when the
// layer cannot be read.
APixmap* LoadLayer(const char* name);
