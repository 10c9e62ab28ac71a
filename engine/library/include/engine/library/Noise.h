// Procedural noise: simplex noise in one to four dimensions, a five-octave
// fractal sum of the two-dimensional noise, a turbulence displacement of a
// plane that stays fixed to the document under the preview's zoom and pan,
// and a colour made of three one-dimensional noise samples.
#pragma once

#include <cstdint>

namespace tonquil::imagelib {

class SimplexNoise1234 {
public:
    // Roughly -1 to 1; 0 at every integer in one dimension and at the origin
    // in two to four. Lattice indices wrap every 256 cells.
    static float noise(float x);
    static float noise(float x, float y);
    static float noise(float x, float y, float z);
    static float noise(float x, float y, float z, float w);

    // The dot product of the gradient that the hash selects with the offset.
    static float grad(int hash, float x);
    static float grad(int hash, float x, float y);
    static float grad(int hash, float x, float y, float z);
    static float grad(int hash, float x, float y, float z, float w);

    // The reference permutation of 0..255 stored twice in a row.
    static const unsigned char perm[512];
};

// (n(x, y) + n(2x, 2y) / 2 + n(4x, 4y) / 4 + n(8x, 8y) / 8 + n(16x, 16y) / 16) / 1.5.
float PerlinNoise(float x, float y);

// The turbulence settings: strength, base frequency and anisotropy.
extern float _value_turbulence;   // 12
extern float _scalex_turbulence;  // 0.035
extern float _scaley_turbulence;  // 0.035

// Moves every pixel of the plane along the turbulence field at the preview's
// scale ScaleF and origin Starti, Startj (the run frame). Nothing happens for
// a null plane, a size below 1, a scale that is not above 0, a raised stop
// flag or no memory for the work copy; a stop raised during the pass leaves
// the plane as it was.
void TurbulenceDisplace(unsigned char* plane, int width, int height);
void TurbulenceDisplaceInt(int* plane, int width, int height);

class TOneSlice {
public:
    // The colour from three noise samples at index x 10.123 + phase: the
    // first in bits 0-7, the second in 8-15, the third in 16-23.
    uint32_t GenerateOne(int index, float phase);
    // The channel byte of one sample n: ((n + 1) x 127.5 - 100) x 4 + 100,
    // clamped to 0..255 and truncated.
    static unsigned char Channel(float n);

    uint32_t colour = 0;
};

}  // namespace tonquil::imagelib
