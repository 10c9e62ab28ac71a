/*
 * Computes simplex noise in one to four dimensions and uses it for two effects. Every noise
 * overload finds the lattice cell of a point, hashes the corners of the enclosing simplex through
 * the shared table perm, and sums a fading gradient share from each corner. The displacement
 * functions add five octaves of the two-dimensional noise into a field that moves the pixels of a
 * plane, steered by the turbulence globals and the frame's scale and origin. TOneSlice turns three
 * one-dimensional samples into a packed colour.
 */
#include "engine/library/Noise.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "Arithmetic.h"
#include "engine/RunFrame.h"

namespace tonquil::imagelib {

using detail::ClampToByte;
using detail::TruncToInt64;

// Strength of the displacement: at 12 and a scale of 1, A is 0.12 and the anchor lies up to 18
// pixels away.
float _value_turbulence = 12.0f;
// Base frequency of the field on both axes.
float _scalex_turbulence = 0.035f;
// Stretches the field rather than setting a frequency: a positive value raises the row frequency,
// a negative one the column frequency.
float _scaley_turbulence = 0.035f;

#define TONQUIL_PERMUTATION                                                                                          \
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69, 142, 8, 99, 37, 240, \
        21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32, 57, 177, 33,  \
        88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, \
        231, 83, 111, 229, 122, 60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63,  \
        161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169, 200, 196, 135, 130, 116, 188, 159, 86, 164, 100,    \
        109, 198, 173, 186, 3, 64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212, 207, 206, \
        59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153,  \
        101, 155, 167, 43, 172, 9, 129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218,    \
        246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107,  \
        49, 192, 214, 31, 181, 199, 106, 157, 184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205,   \
        93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180

// The sequence is stored twice so that nested lookups need no wrapping: the largest index is 255 +
// 1 + 255 = 511.
const unsigned char SimplexNoise1234::perm[512] = {TONQUIL_PERMUTATION, TONQUIL_PERMUTATION};

#undef TONQUIL_PERMUTATION

namespace {

// The lattice cell of a coordinate: trunc(s) for s > 0, trunc(s) - 1
// otherwise (an integer s <= 0 lands one cell lower, where the
// contributions vanish all the same).
inline int64_t Cell(float s) {
    const int64_t t = TruncToInt64(s);
    // Both 2.7 and -0.3 end up 0.7 into their cells, 2 and -1.
    return s > 0.0f ? t : t - 1;
}

// A corner's share: (falloff)^4 x the gradient's dot product, 0 where the
// falloff term is negative.
inline float Corner(float falloff, float dot) {
    // Without this cut the even power would turn a distant corner's negative falloff into a
    // positive share.
    if (falloff < 0.0f) return 0.0f;
    falloff *= falloff;
    return falloff * falloff * dot;
}

// The five-octave sum of the two-dimensional noise, in extended precision.
long double Octaves(float x, float y) {
    long double sum = 0.0L;
    float scale = 1.0f;
    float weight = 1.0f;
    for (int octave = 0; octave < 5; ++octave) {
        // Each octave doubles the frequency and halves the weight, so the weights add up to
        // 1.9375.
        sum += (long double)weight * (long double)SimplexNoise1234::noise(scale * x, scale * y);
        scale *= 2.0f;
        weight *= 0.5f;
    }
    return sum;
}

}  // namespace

float SimplexNoise1234::grad(int hash, float x) {
    // The low three bits give a slope of 1 to 8 and bit 3 its sign: hash 11 gives -4x.
    const int h = hash & 15;
    float g = 1.0f + float(h & 7);
    if (h & 8) g = -g;
    return g * x;
}

float SimplexNoise1234::grad(int hash, float x, float y) {
    // Eight gradients, with one axis weighted twice the other: hash 5 gives 2x - y.
    const int h = hash & 7;
    const float u = h < 4 ? x : y;
    const float v = h < 4 ? y : x;
    return ((h & 1) ? -u : u) + ((h & 2) ? -2.0f * v : 2.0f * v);
}

float SimplexNoise1234::grad(int hash, float x, float y, float z) {
    // Sixteen codes cover twelve directions, each a signed sum of two coordinates. Codes 12 to 15
    // repeat earlier ones: 12 gives x + y, as 0 does.
    const int h = hash & 15;
    const float u = h < 8 ? x : y;
    const float v = h < 4 ? y : (h == 12 || h == 14) ? x : z;
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

float SimplexNoise1234::grad(int hash, float x, float y, float z, float w) {
    // Each gradient leaves out one coordinate and signs the other three by the low three bits;
    // codes 0 to 7 drop w, 24 to 31 drop x.
    const int h = hash & 31;
    const float u = h < 24 ? x : y;
    const float v = h < 16 ? y : z;
    const float t = h < 8 ? z : w;
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v) + ((h & 4) ? -t : t);
}

float SimplexNoise1234::noise(float x) {
    const int64_t i0 = Cell(x);
    const float x0 = x - float(i0);
    const float x1 = x0 - 1.0f;
    // The mask wraps negative cells too, -1 becoming 255, so the pattern repeats every 256 cells.
    // At whole x both shares are zero.
    const float n0 = Corner(1.0f - x0 * x0, grad(perm[i0 & 0xff], x0));
    const float n1 = Corner(1.0f - x1 * x1, grad(perm[(i0 + 1) & 0xff], x1));
    return 0.25f * (n0 + n1);
}

float SimplexNoise1234::noise(float x, float y) {
    constexpr float F2 = 0.366025403f;  // (sqrt(3) - 1) / 2
    constexpr float G2 = 0.211324865f;  // (3 - sqrt(3)) / 6
    // Skewing turns the triangular grid into a square one, so truncation finds the cell; t then
    // undoes the skew. For (1.0, 0.2), s is about 0.439, the cell is (1, 0), and the offsets are
    // about 0.211 and 0.411, which picks the upper triangle.
    const float s = (x + y) * F2;
    const int64_t i = Cell(x + s);
    const int64_t j = Cell(y + s);
    const float t = float(i + j) * G2;
    const float x0 = x - (float(i) - t);
    const float y0 = y - (float(j) - t);
    const int i1 = x0 > y0 ? 1 : 0;  // the lower triangle is (0,0), (1,0), (1,1)
    const int j1 = 1 - i1;           // the upper one (0,0), (0,1), (1,1)
    // A unit step in the skewed grid is 1 - G2 along its own axis and -G2 along the other, so each
    // step taken adds G2 back to both offsets.
    const float x1 = x0 - float(i1) + G2;
    const float y1 = y0 - float(j1) + G2;
    const float x2 = x0 - 1.0f + 2.0f * G2;
    const float y2 = y0 - 1.0f + 2.0f * G2;
    const int ii = int(i & 0xff);
    const int jj = int(j & 0xff);
    // Corner cuts the share to zero once the squared distance passes 0.5.
    const float n0 = Corner(0.5f - x0 * x0 - y0 * y0, grad(perm[ii + perm[jj]], x0, y0));
    const float n1 = Corner(0.5f - x1 * x1 - y1 * y1, grad(perm[ii + i1 + perm[jj + j1]], x1, y1));
    const float n2 = Corner(0.5f - x2 * x2 - y2 * y2, grad(perm[ii + 1 + perm[jj + 1]], x2, y2));
    return 40.0f * (n0 + n1 + n2);
}

float SimplexNoise1234::noise(float x, float y, float z) {
    constexpr float F3 = 0.333333333f;
    constexpr float G3 = 0.166666667f;
    // The same skew and unskew as in two dimensions, with the factors for three axes.
    const float s = (x + y + z) * F3;
    const int64_t i = Cell(x + s);
    const int64_t j = Cell(y + s);
    const int64_t k = Cell(z + s);
    const float t = float(i + j + k) * G3;
    const float x0 = x - (float(i) - t);
    const float y0 = y - (float(j) - t);
    const float z0 = z - (float(k) - t);
    // The simplex is found by the order of the offsets.
    int i1, j1, k1, i2, j2, k2;
    if (x0 >= y0) {
        if (y0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;  // x y z
        } else if (x0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;  // x z y
        } else {
            i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;  // z x y
        }
    } else {
        // The second corner steps along the axis with the largest offset, the third along the two
        // largest. Offsets (0.2, 0.5, 0.1) reach the last branch: y first, then x, then z.
        if (y0 < z0) {
            i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;  // z y x
        } else if (x0 < z0) {
            i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;  // y z x
        } else {
            i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;  // y x z
        }
    }
    // Corner m has taken m steps, so m times G3 is added back.
    const float x1 = x0 - float(i1) + G3, y1 = y0 - float(j1) + G3, z1 = z0 - float(k1) + G3;
    const float x2 = x0 - float(i2) + 2.0f * G3, y2 = y0 - float(j2) + 2.0f * G3, z2 = z0 - float(k2) + 2.0f * G3;
    const float x3 = x0 - 1.0f + 3.0f * G3, y3 = y0 - 1.0f + 3.0f * G3, z3 = z0 - 1.0f + 3.0f * G3;
    const int ii = int(i & 0xff), jj = int(j & 0xff), kk = int(k & 0xff);
    const float n0 = Corner(0.6f - x0 * x0 - y0 * y0 - z0 * z0, grad(perm[ii + perm[jj + perm[kk]]], x0, y0, z0));
    const float n1 = Corner(0.6f - x1 * x1 - y1 * y1 - z1 * z1,
                            grad(perm[ii + i1 + perm[jj + j1 + perm[kk + k1]]], x1, y1, z1));
    const float n2 = Corner(0.6f - x2 * x2 - y2 * y2 - z2 * z2,
                            grad(perm[ii + i2 + perm[jj + j2 + perm[kk + k2]]], x2, y2, z2));
    const float n3 = Corner(0.6f - x3 * x3 - y3 * y3 - z3 * z3,
                            grad(perm[ii + 1 + perm[jj + 1 + perm[kk + 1]]], x3, y3, z3));
    return 32.0f * (n0 + n1 + n2 + n3);
}

float SimplexNoise1234::noise(float x, float y, float z, float w) {
    constexpr float F4 = 0.309016994f;  // (sqrt(5) - 1) / 4
    constexpr float G4 = 0.138196601f;  // (5 - sqrt(5)) / 20
    const float s = (x + y + z + w) * F4;
    const int64_t i = Cell(x + s);
    const int64_t j = Cell(y + s);
    const int64_t k = Cell(z + s);
    const int64_t l = Cell(w + s);
    const float t = float(i + j + k + l) * G4;
    const float x0 = x - (float(i) - t);
    const float y0 = y - (float(j) - t);
    const float z0 = z - (float(k) - t);
    const float w0 = w - (float(l) - t);
    // The rank of each offset among the four (3 the largest) orders the
    // simplex's corners: the axis of rank 3 steps first, rank 0 last.
    int rx = 0, ry = 0, rz = 0, rw = 0;
    (x0 > y0 ? rx : ry)++;
    (x0 > z0 ? rx : rz)++;
    (x0 > w0 ? rx : rw)++;
    (y0 > z0 ? ry : rz)++;
    (y0 > w0 ? ry : rw)++;
    (z0 > w0 ? rz : rw)++;
    // Every comparison credits exactly one axis and a tie goes to the later one, so the ranks are
    // always 0 to 3 without repeats. Offsets (0.4, 0.1, 0.3, 0.2) rank 3, 0, 2, 1, and the corners
    // step along x, z, w, then y.
    const int i1 = rx >= 3, j1 = ry >= 3, k1 = rz >= 3, l1 = rw >= 3;
    const int i2 = rx >= 2, j2 = ry >= 2, k2 = rz >= 2, l2 = rw >= 2;
    const int i3 = rx >= 1, j3 = ry >= 1, k3 = rz >= 1, l3 = rw >= 1;
    const float x1 = x0 - float(i1) + G4, y1 = y0 - float(j1) + G4, z1 = z0 - float(k1) + G4,
                w1 = w0 - float(l1) + G4;
    const float x2 = x0 - float(i2) + 2.0f * G4, y2 = y0 - float(j2) + 2.0f * G4, z2 = z0 - float(k2) + 2.0f * G4,
                w2 = w0 - float(l2) + 2.0f * G4;
    const float x3 = x0 - float(i3) + 3.0f * G4, y3 = y0 - float(j3) + 3.0f * G4, z3 = z0 - float(k3) + 3.0f * G4,
                w3 = w0 - float(l3) + 3.0f * G4;
    const float x4 = x0 - 1.0f + 4.0f * G4, y4 = y0 - 1.0f + 4.0f * G4, z4 = z0 - 1.0f + 4.0f * G4,
                w4 = w0 - 1.0f + 4.0f * G4;
    const int ii = int(i & 0xff), jj = int(j & 0xff), kk = int(k & 0xff), ll = int(l & 0xff);
    // Takes a corner's steps, 0 or 1 per axis, and chains the table from the last axis to the
    // first.
    auto hash = [&](int a, int b, int c, int d) { return perm[ii + a + perm[jj + b + perm[kk + c + perm[ll + d]]]]; };
    const float n0 = Corner(0.6f - x0 * x0 - y0 * y0 - z0 * z0 - w0 * w0, grad(hash(0, 0, 0, 0), x0, y0, z0, w0));
    const float n1 = Corner(0.6f - x1 * x1 - y1 * y1 - z1 * z1 - w1 * w1, grad(hash(i1, j1, k1, l1), x1, y1, z1, w1));
    const float n2 = Corner(0.6f - x2 * x2 - y2 * y2 - z2 * z2 - w2 * w2, grad(hash(i2, j2, k2, l2), x2, y2, z2, w2));
    const float n3 = Corner(0.6f - x3 * x3 - y3 * y3 - z3 * z3 - w3 * w3, grad(hash(i3, j3, k3, l3), x3, y3, z3, w3));
    const float n4 = Corner(0.6f - x4 * x4 - y4 * y4 - z4 * z4 - w4 * w4, grad(hash(1, 1, 1, 1), x4, y4, z4, w4));
    return 27.0f * (n0 + n1 + n2 + n3 + n4);
}

// Dividing by 1.5 while the weights total 1.9375 lets the result reach about 1.29 times the bound
// of a single octave.
float PerlinNoise(float x, float y) { return float(Octaves(x, y) / 1.5L); }

namespace {

// Fills a separate buffer and copies it back at the end, so no pixel is sampled after it has been
// moved. A stop, a failed allocation or an unusable scale leaves the plane as it was.
template <typename P>
void Displace(P* plane, int width, int height) {
    if (!plane || width < 1 || height < 1 || _NeedBreak.load(std::memory_order_relaxed)) return;
    const float S = ScaleF;
    // S is a divisor below; written this way, the test rejects NaN as well as zero and negative
    // values.
    if (!(S > 0.0f) || !std::isfinite(S)) return;
    const size_t w = size_t(width);
    const size_t n = w * size_t(height);
    std::unique_ptr<P[]> work(new (std::nothrow) P[n]);
    if (!work) return;
    const float a = _scaley_turbulence;
    const float f = _scalex_turbulence;
    // Only one axis is stretched at a time. With both globals at 0.035, the row factor is 1.175 *
    // 0.035, about 0.0411, and the column factor stays 0.035.
    const float rowFactor = a >= 0.0f ? (1.0f + 5.0f * a) * f : f;
    const float columnFactor = a >= 0.0f ? f : (1.0f - 5.0f * a) * f;
    // The field coordinates grow with S while the shift shrinks with it: at S = 2 the reach D
    // falls from 18 to 9 pixels.
    const float A = _value_turbulence / S / 100.0f;
    const float D = 150.0f * A;
    for (int y = 0; y < height; ++y) {
        // Adding the frame origin before scaling makes the field continuous across frames: column
        // 0 of a frame starting at 100 samples the same X as column 100 of one starting at 0.
        const float Y = (float(int64_t(y) + Startj) + 113.23f) * rowFactor * S;
        for (int x = 0; x < width; ++x) {
            const float X = (float(int64_t(x) + Starti) - 31.35f) * columnFactor * S;
            const float T = float(Octaves(X, Y));
            // Turn the pixel about an anchor displaced along the field.
            const float px = float(x) + D * std::cos(T);
            // fabs keeps the anchor on one side of the row, whatever the sign of the sine.
            const float py = float(y) + D * std::fabs(std::sin(T));
            const float c = std::cos(A * T);
            const float s = std::sin(A * T);
            // Rotates the pixel about the anchor by the angle A * T. Where T is 0 the rotation
            // vanishes and the pixel samples itself.
            float sx = px + c * (float(x) - px) - s * (float(y) - py);
            float sy = py + s * (float(x) - px) + c * (float(y) - py);
            // The negated test also sends NaN to 0, so the cast to size_t below stays defined.
            if (!(sx >= 0.0f)) sx = 0.0f;
            if (!(sy >= 0.0f)) sy = 0.0f;
            // Truncation makes anything below width a valid column, so only values from width up
            // are pulled in.
            if (sx >= float(width)) sx = float(width - 1);
            if (sy >= float(height)) sy = float(height - 1);
            work[size_t(y) * w + size_t(x)] = plane[size_t(sy) * w + size_t(sx)];
        }
        // Checked once per row, before anything reaches the plane.
        if (_NeedBreak.load(std::memory_order_relaxed)) return;
    }
    // A byte copy suits the two pixel types used below, unsigned char and int.
    std::memcpy(plane, work.get(), n * sizeof(P));
}

}  // namespace

// The field depends on position and globals, not on pixel values, so planes processed with the
// same settings shift alike.
void TurbulenceDisplace(unsigned char* plane, int width, int height) { Displace(plane, width, height); }

void TurbulenceDisplaceInt(int* plane, int width, int height) { Displace(plane, width, height); }

// Works out to 510n + 210 before clamping, a fourfold contrast about 100: n = 0 gives 210, n =
// -0.2 gives 108, and anything above about 0.09 saturates at 255.
unsigned char TOneSlice::Channel(float n) { return ClampToByte(((n + 1.0f) * 0.5f * 255.0f - 100.0f) * 4.0f + 100.0f); }

uint32_t TOneSlice::GenerateOne(int index, float phase) {
    // Neighbouring indices lie 10.123 apart on the noise line, and phase slides them all together.
    const float t = float(index) * 10.123f + phase;
    const uint32_t first = Channel(SimplexNoise1234::noise(123.765f + t));
    const uint32_t second = Channel(SimplexNoise1234::noise(104.234f + t));
    const uint32_t third = Channel(SimplexNoise1234::noise(t + 151.567f));
    // The first channel takes the low byte and the top byte stays zero: channels 1, 2, 3 pack to
    // 0x030201. The value is kept in the object as well as returned.
    colour = first | second << 8 | third << 16;
    return colour;
}

}  // namespace tonquil::imagelib
