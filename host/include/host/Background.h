// The background behind the preview: the visible layers under the target
// composed when the dialog opens, the target layer's own pixels, and the
// background cropped to the preview region over a checkerboard.
#pragma once

#include <cstdint>

#include "platform/PIFilter.h"

class APixmap;

// The composed layers under the target (bounds: the filter rectangle), 8 bits
// a sample; for a CMYK document its first three planes hold RGB. Null when
// there is none.
extern APixmap* _Background;
// The target layer's own pixels with its transparency folded in, 8 bits a sample.
extern APixmap* _PreviewPixmap;
// The background of the current preview region: _height rows of
// _rowbytesBackground bytes, R, G, B a pixel, over a 7-pixel checkerboard.
extern uint8_t* _byteBackground;
extern int32_t _rowbytesBackground;

// The channel count of the pixmaps that hold the document's layers: the
// colour planes and a transparency plane.
int LayerPixmapChannels(const FilterRecord* record);
// Composes the background from the host's document description.
bool InitializeUnderlied();
bool InitializeUnderSource(const ReadChannelDesc* desc);
// Crops the background to the preview region (_width x _height at Starti,
// Startj, ScaleF); called by the frame reset while the dialog is open.
void CropBackground();
// Frees the pixmaps and the cropped background (the dialog's close).
void FreeBackground();
// The checkerboard of the cropped background: 7-pixel cells, 204 where the
// cell indices have the same parity, else 255.
inline uint8_t BackgroundBoard(int32_t x, int32_t y) { return ((x / 7) % 2 == (y / 7) % 2) ? 204 : 255; }
