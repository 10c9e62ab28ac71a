// Reading layers and pixels through the host, the layer queries, and the
// colour conversions the host offers.
#pragma once

#include <cstdint>

#include "platform/PIFilter.h"

class APixmap;
struct RGBColor;

// Reads a channel list into the planes of pix, one plane a channel. True
// only when every channel of the list was read; a failure leaves the host's
// error (-108 no pixmap block, -30900 an unreadable port) in the result slot.
bool ReadLayer(const ReadChannelDesc* list, APixmap* pix);
// ReadLayer, and with a scaling its resized form: each channel's source
// rectangle resized to the destination rectangle, which is placed from the
// start of each plane's block (bitOffset = rowBits * top + colBits * left) and
// must lie inside it (false, the slot untouched, when it does not).
bool ReadChannelList(const ReadChannelDesc* list, APixmap* pix, const PSScaling* scaling);
// Whether the host shows the layer; the layer's own flag when it cannot say.
bool LayerIsVisible(const ReadLayerDesc* layer);
// The target layer's name (new[]-allocated, the caller deletes it), or null.
char* TargetLayerName();
// Channels of the target composite (or the merged composite), else planes.
int16_t NumberOfChannels(const FilterRecord* record);
// Converts colour components in place between image modes.
bool ConvertColor(int16_t comps[4], int16_t fromMode, int16_t toMode);
// An RGB colour to the components of an image mode (false for 7 and 8).
bool ConvertRgbColor(const RGBColor& color, int16_t comps[4], int16_t mode);
// Planes 0..3 (C, M, Y, K) to RGB in planes 0..2 through the host.
void ConvertCMYKtoRGBChannels(APixmap* pix);
// The host colour space of an image mode.
int16_t ColorSpaceOfMode(int16_t mode);
