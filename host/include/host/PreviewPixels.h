// The target layer's pixels (_PreviewPixmap, host/Background.h) at the
// preview's region and scale: interleaved into a pass's buffer, or planar
// into a buffer of their own. Source positions are those of CropBackground:
// trunc((Starti + x) * ScaleF), trunc((Startj + y) * ScaleF), held inside the
// pixmap.
#pragma once

#include <cstdint>

// Writes the region's target pixels interleaved, min(_height, pixmap height)
// rows of min(_width, pixmap width) pixels: into the record's output buffer
// (its row bytes and planes; no more than its output rectangle holds) when
// toHost, else into the frame's input buffer _byte1 (its row bytes
// _rowbytes1, _planes samples a pixel). Samples 0..2 come from planes 0..2;
// sample 3 from plane 3 when the document has more than 3 planes, else 255
// (only into the frame's buffer, and only where a pixel has a fourth sample).
// The pixmap's first interior sample, or null when there is no 8-bit target
// pixmap or no buffer to write.
uint8_t* PreviewPixToByte(bool toHost);
// Frees `out` (malloc'ed) and stores in it the region's target pixels in
// planes: _width x _height samples a channel, channel k at k * _width *
// _height. Null when there is no 8-bit pixmap or no memory.
void CropLayerSplit(const class APixmap* pix, uint8_t*& out);
