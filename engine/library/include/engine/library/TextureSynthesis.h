// Operations that make and combine textures: area-average and interpolating
// scalers, wrap-around tiling with bilinear sampling, a blend with a noise
// texture weighted by darkness and opacity, levels driven by a map, and a
// sharpness blend between two textures. The two noise generators are
// members of TMyTexture (Texture.h).
#pragma once

#include "engine/library/Texture.h"

namespace tonquil::imagelib {

// Scale2 with the factor on both axes.
bool Scale(TMyTexture** out, const TMyTexture* source, float factor);
// A new texture of round(width * wf) x round(height * hf) with the source's
// planes and flags: an area average when wf <= 1, a four-neighbour
// interpolation when wf > 1 (both axes take the branch wf chooses). Stored
// through out (the caller's) when out is not null. False for a null source,
// one without pixels, a factor that is not above 0 or a result smaller than
// one pixel; "Not enough memory!" and false when no buffer can be had.
bool Scale2(TMyTexture** out, const TMyTexture* source, float widthFactor, float heightFactor);

// dest(x, y) = the source sampled bilinearly at (x * xStep + xOffset,
// y * yStep + yOffset), the source repeated in both directions; dest's tiled
// becomes 1. False, nothing changed, when a texture is null or has no
// pixels, the plane counts differ or lie outside 1 to 5, or a step is not finite.
bool Tilling(TMyTexture* dest, TMyTexture* source, float xStep, float yStep, int xOffset, int yOffset);

// dest = source blended towards noise by f = opacity x darkness of the
// source pixel (and by the noise's own opacity where it has one). Needs all
// three with pixels and the same width and height.
void CombineWithNoise(TMyTexture* dest, TMyTexture* source, TMyTexture* noise);

// Levels per pixel from a map of four bytes a pixel (the fourth unused): a
// map byte m gives the level 80 - 60 m / 255, which darkens above 50 and
// lightens below. One plane takes the largest of the three map bytes; with
// three planes or more planes 0, 1 and 2 take bytes 0, 1 and 2; two planes
// adjust plane 0 with byte 0.
void ProcessLevels(TMyTexture* texture, int width, int height, const unsigned char* map);

// dest moves towards the source by amount / 40 (away from it for negative
// amounts) on plane 0, and planes 1 and 2 with three planes or more.
void Sharpness(TMyTexture* dest, const TMyTexture* source, float amount);

}  // namespace tonquil::imagelib
