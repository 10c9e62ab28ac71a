// Simplex noise (permutation, gradients, zeros, slopes, range, the wrap of
// the lattice with negative coordinates), the fractal sum, the turbulence
// displacement with its stop flag and pan, and the colour from noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "LibrarySupport.h"
#include "engine/library/Noise.h"

using namespace tonquil::imagelib;
using namespace imagelibtest;

namespace {

using N = SimplexNoise1234;

// Restores the turbulence settings.
struct TurbulenceGuard {
    // The globals are read when the guard is made, so it has to come before the first change to
    // them; the destructor then puts them back even when an ASSERT leaves the test early.
    float value = _value_turbulence, sx = _scalex_turbulence, sy = _scaley_turbulence;
    ~TurbulenceGuard() {
        _value_turbulence = value;
        _scalex_turbulence = sx;
        _scaley_turbulence = sy;
    }
};

// Each cell holds its own index, so after a displacement the value in a cell names the pixel it
// was taken from.
std::vector<int> Indices(int width, int height) {
    std::vector<int> v(size_t(width) * size_t(height));
    for (size_t i = 0; i < v.size(); ++i) v[i] = int(i);
    return v;
}

}  // namespace

TEST(SimplexNoise, PermutationIsTheReferenceTableTwice) {
    const std::vector<int> start(N::perm, N::perm + 6);
    EXPECT_EQ(start, (std::vector<int>{151, 160, 137, 91, 90, 15}));
    EXPECT_EQ(N::perm[255], 180);
    std::set<int> seen;
    for (int i = 0; i < 256; ++i) {
        seen.insert(N::perm[i]);
        // With the second half equal to the first, an index up to 511 reads the same entry as its
        // low eight bits, so a sum of two byte values needs no wrap before the lookup.
        EXPECT_EQ(N::perm[i], N::perm[i + 256]) << i;
    }
    EXPECT_EQ(seen.size(), 256u);
}

TEST(SimplexNoise, GradientsFromTheHash) {
    struct Case {
        const char* name;
        int hash;
        float expected;
        int dimensions;
    };
    // Offsets x = 1, y = 10, z = 100, w = 1000 make every sum recognisable.
    const Case cases[] = {
        {"1D: 1 + (h & 7)", 0, 1, 1},
        {"1D: 8", 7, 8, 1},
        {"1D: negated by bit 3", 8, -1, 1},
        {"1D: -8", 15, -8, 1},
        {"1D: only the low four bits", 16 + 7, 8, 1},
        {"2D: x + 2y", 0, 21, 2},
        {"2D: -x + 2y", 1, 19, 2},
        {"2D: x - 2y", 2, -19, 2},
        {"2D: y + 2x", 4, 12, 2},
        {"2D: -y - 2x", 7, -12, 2},
        {"2D: only the low three bits", 8, 21, 2},
        {"3D: x + y", 0, 11, 3},
        {"3D: -x - y", 3, -11, 3},
        {"3D: x + z", 4, 101, 3},
        {"3D: y + z", 8, 110, 3},
        {"3D: y + x for 12", 12, 11, 3},
        {"3D: -y + z for 13", 13, 90, 3},
        {"3D: y - x for 14", 14, 9, 3},
        {"3D: -y - z for 15", 15, -110, 3},
        {"4D: x + y + z", 0, 111, 4},
        {"4D: -x + y - z", 5, -91, 4},
        {"4D: x + y + w", 8, 1011, 4},
        {"4D: x + z + w", 16, 1101, 4},
        {"4D: y + z + w", 24, 1110, 4},
        {"4D: -y - z - w", 31, -1110, 4},
    };
    // Small whole numbers are exact in float, so the sums can be compared for equality. In 4D,
    // hash 5 has bits 0 and 2 set, which negate the first and third terms: -1 + 10 - 100 = -91.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.dimensions) {
            case 1: EXPECT_EQ(N::grad(c.hash, 1.0f), c.expected); break;
            case 2: EXPECT_EQ(N::grad(c.hash, 1.0f, 10.0f), c.expected); break;
            case 3: EXPECT_EQ(N::grad(c.hash, 1.0f, 10.0f, 100.0f), c.expected); break;
            default: EXPECT_EQ(N::grad(c.hash, 1.0f, 10.0f, 100.0f, 1000.0f), c.expected); break;
        }
    }
}

TEST(SimplexNoise, ZeroOnTheLattice) {
    for (int i = -300; i <= 300; ++i) EXPECT_EQ(N::noise(float(i)), 0.0f) << i;
    EXPECT_NEAR(N::noise(0.0f, 0.0f), 0.0f, 1e-6);
    EXPECT_NEAR(N::noise(0.0f, 0.0f, 0.0f), 0.0f, 1e-6);
    EXPECT_NEAR(N::noise(0.0f, 0.0f, 0.0f, 0.0f), 0.0f, 1e-6);
    // Every corner of the two-dimensional simplex grid, negative ones included.
    const float G2 = 0.211324865f;
    for (int i = -4; i <= 4; ++i) {
        for (int j = -4; j <= 4; ++j) {
            // Lattice corners are whole numbers in skewed space; this takes (i, j) back to the
            // plane, for example (1, 0) to (0.789, -0.211). The rounded G2 puts the point slightly
            // beside the corner, hence the wider tolerance.
            const float x = float(i) - float(i + j) * G2;
            const float y = float(j) - float(i + j) * G2;
            EXPECT_NEAR(N::noise(x, y), 0.0f, 1e-4) << i << "," << j;
        }
    }
}

TEST(SimplexNoise, OneDimensionalSlopeAtEachIntegerIsItsGradient) {
    // Right of an integer n the noise is 0.25 x gradient(perm[n & 255]) x offset.
    struct Case {
        int n;
        float slope;
    };
    const Case cases[] = {
        {0, 2.0f},    // perm 151: +8
        {1, 0.25f},   // 160: +1
        {2, -0.5f},   // 137: -2
        {3, -1.0f},   // 91: -4
        {4, -0.75f},  // 90: -3
        {5, -2.0f},   // 15: -8
        {256, 2.0f},  // the lattice wraps
        {-256, 2.0f},
        {-255, 0.25f},
    };
    // A power of two is exact in float, and so is n + e even at 256. The step is small enough for
    // the next corner to add next to nothing, so noise / e is the slope at n.
    const float e = 1.0f / 1024.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_NEAR(N::noise(float(c.n) + e) / e, c.slope, 1e-3);
    }
    // And exactly periodic over 256 cells, negative coordinates alike.
    for (int k = -80; k <= 80; ++k) {
        // Multiples of 1/64 in this range keep their fraction exactly when 256 is added or 512
        // taken away, which allows EXPECT_EQ. The added 1/64 keeps x off the integers, where both
        // sides would be 0 anyway.
        const float x = float(k) / 8.0f + 1.0f / 64.0f;
        EXPECT_EQ(N::noise(x), N::noise(x + 256.0f)) << x;
        EXPECT_EQ(N::noise(x), N::noise(x - 512.0f)) << x;
    }
}

TEST(SimplexNoise, LatticeWrapsWithNegativeCoordinates) {
    // A shift of 256 cells along every skewed axis lands on the same
    // corners: (147.80, 147.80) in 2D, (128, 128, 128) in 3D and
    // 114.49 along each of the four axes in 4D.
    const float d2 = 256.0f - 512.0f * 0.211324865f;
    // Moving all skewed coordinates by 256 moves each plain one by 256 - 256 x (number of axes) x
    // G, which in 3D, with G = 1/6, is 256 - 128 = 128.
    const float d4 = 256.0f - 1024.0f * 0.138196601f;
    for (int k = 0; k < 40; ++k) {
        const float x = -30.0f + 1.37f * float(k), y = 25.0f - 1.91f * float(k), z = -3.3f * float(k % 7), w = 0.77f * float(k);
        SCOPED_TRACE(k);
        // The shifted point is negative on each axis, so its cell numbers have to be rounded down
        // and wrapped correctly to reach the same table entries. The shift costs float coordinates
        // some fraction bits, so a small difference is allowed.
        EXPECT_NEAR(N::noise(x, y), N::noise(x - d2, y - d2), 2e-3);
        EXPECT_NEAR(N::noise(x, y, z), N::noise(x - 128.0f, y - 128.0f, z - 128.0f), 2e-3);
        EXPECT_NEAR(N::noise(x, y, z, w), N::noise(x - d4, y - d4, z - d4, w - d4), 2e-3);
    }
}

TEST(SimplexNoise, RangeAndContinuity) {
    float largest[4] = {};
    const float e = 1e-3f;
    for (int i = 0; i < 2000; ++i) {
        const float x = -40.0f + 0.0413f * float(i);
        const float y = 17.0f - 0.0291f * float(i);
        const float z = -5.0f + 0.0077f * float(i);
        const float w = 3.0f - 0.0131f * float(i);
        const float n[4] = {N::noise(x), N::noise(x, y), N::noise(x, y, z), N::noise(x, y, z, w)};
        const float m[4] = {N::noise(x + e), N::noise(x + e, y + e), N::noise(x + e, y + e, z + e),
                            N::noise(x + e, y + e, z + e, w + e)};
        for (int d = 0; d < 4; ++d) {
            ASSERT_LE(std::fabs(n[d]), 1.0f) << d + 1 << "D at " << i;
            // A step of 0.001 may change the noise by less than 0.05; a corner whose share did not
            // fade out before the cell border would show as a jump.
            ASSERT_LT(std::fabs(n[d] - m[d]), 0.05f) << d + 1 << "D at " << i;
            largest[d] = std::max(largest[d], std::fabs(n[d]));
        }
    }
    for (int d = 0; d < 4; ++d) EXPECT_GT(largest[d], 0.3f) << d + 1 << "D";
}

TEST(SimplexNoise, FractalSumOfFiveOctaves) {
    EXPECT_NEAR(PerlinNoise(0.0f, 0.0f), 0.0f, 1e-6);
    for (float x : {-7.25f, 0.3f, 11.9f}) {
        const float y = 2.0f - x;
        // Each octave doubles the frequency and halves the weight. The weights add up to 1.9375
        // and the divisor is 1.5, so the result is not confined to -1 to 1: with each sample
        // within 1, its bound is about 1.29.
        const double sum = N::noise(x, y) + 0.5 * N::noise(2 * x, 2 * y) + 0.25 * N::noise(4 * x, 4 * y) +
                           0.125 * N::noise(8 * x, 8 * y) + 0.0625 * N::noise(16 * x, 16 * y);
        EXPECT_NEAR(PerlinNoise(x, y), sum / 1.5, 1e-6) << x;
    }
}

TEST(Turbulence, NoStrengthNoStopNoScaleChangesNothing) {
    FrameScope frame(0, 0);  // the stop flag down
    PreviewScope preview;
    TurbulenceGuard settings;
    const std::vector<uint8_t> plane = Bytes(40 * 30, 31);
    struct Case {
        const char* name;
        float strength, scale;
        bool stop;
    };
    const Case cases[] = {
        {"strength 0", 0.0f, 1.0f, false},
        {"strength 0 zoomed out", 0.0f, 3.0f, false},
        {"the stop flag raised", 12.0f, 1.0f, true},
        {"a preview scale of 0", 12.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _value_turbulence = c.strength;
        ScaleF = c.scale;
        Starti = 17;
        Startj = -5;
        _NeedBreak = c.stop ? 1 : 0;
        std::vector<uint8_t> bytes = plane;
        TurbulenceDisplace(bytes.data(), 40, 30);
        EXPECT_EQ(bytes, plane);
        std::vector<int> ints = Indices(40, 30);
        TurbulenceDisplaceInt(ints.data(), 40, 30);
        EXPECT_EQ(ints, Indices(40, 30));
    }
    _NeedBreak = 0;
    TurbulenceDisplace(nullptr, 40, 30);
    std::vector<uint8_t> bytes = plane;
    TurbulenceDisplace(bytes.data(), 0, 30);
    EXPECT_EQ(bytes, plane);
}

TEST(Turbulence, PixelsMoveALittleAlongTheField) {
    FrameScope frame(0, 0);  // the stop flag down
    PreviewScope preview;
    // The strength is not set here: the test takes what _value_turbulence holds, 12 by the bound
    // worked out below, and so needs other tests to restore it.
    ScaleF = 1.0f;
    Starti = 0;
    Startj = 0;
    const int w = 64, h = 48;
    std::vector<int> plane = Indices(w, h);
    TurbulenceDisplaceInt(plane.data(), w, h);
    int moved = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int from = plane[size_t(y) * w + size_t(x)];
            const int fx = from % w, fy = from / w;
            // Strength 12 at scale 1: an anchor 18 pixels off, turned by at
            // most 0.12 x 1.94 radians: less than 5 pixels.
            ASSERT_LE(std::abs(fx - x), 5) << x << "," << y;
            // 18 x 0.12 x 1.94 is about 4.2 pixels, which leaves some room for rounding to whole
            // pixels.
            ASSERT_LE(std::abs(fy - y), 5) << x << "," << y;
            moved += from != y * w + x;
        }
    }
    // An untouched plane would meet the bounds above, so more than a quarter of the 3072 pixels
    // has to come from elsewhere.
    EXPECT_GT(moved, w * h / 4);

    // The byte plane moves the same way.
    std::vector<uint8_t> bytes(size_t(w) * h);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % 251);
    TurbulenceDisplace(bytes.data(), w, h);
    // plane[i] is the source index found by the int version; its byte in the pattern is what the
    // byte version has to put there.
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], uint8_t(plane[i] % 251)) << i;
}

TEST(Turbulence, FieldStaysWithTheDocumentWhenThePreviewPans) {
    FrameScope frame(0, 0);  // the stop flag down
    PreviewScope preview;
    ScaleF = 1.0f;
    const int W = 80, H = 60, dx = 13, dy = 7;
    // The whole region from the origin, and the region panned by (dx, dy).
    std::vector<int> whole = Indices(W, H);
    Starti = 100;
    Startj = 40;
    TurbulenceDisplaceInt(whole.data(), W, H);
    const int w = W - dx, h = H - dy;
    std::vector<int> panned(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        // Each pixel carries the index the same document pixel has in the whole region, so the two
        // results can be compared directly.
        for (int x = 0; x < w; ++x) panned[size_t(y) * w + size_t(x)] = (y + dy) * W + (x + dx);
    }
    Starti = 100 + dx;
    Startj = 40 + dy;
    TurbulenceDisplaceInt(panned.data(), w, h);
    // Away from the borders, where neither region clamps, both move a
    // pixel of the document to the same place.
    int compared = 0, differ = 0;
    // A margin of 6 is wider than the largest move of 5 pixels, so no source lies outside either
    // region. It leaves 55 x 41 = 2255 pixels to compare.
    for (int y = 6; y < h - 6; ++y) {
        for (int x = 6; x < w - 6; ++x) {
            ++compared;
            differ += panned[size_t(y) * w + size_t(x)] != whole[size_t(y + dy) * W + size_t(x + dx)];
        }
    }
    EXPECT_GT(compared, 2000);
    EXPECT_EQ(differ, 0) << differ << " of " << compared;
}

TEST(NoiseColour, ChannelsFromThreeSamples) {
    struct Case {
        float n;
        int byte;
    };
    // ((n + 1) x 127.5 - 100) x 4 + 100, clamped.
    for (const Case& c : {Case{-1.0f, 0}, Case{-0.42f, 0}, Case{-0.2156f, 100}, Case{0.0f, 210}, Case{0.0883f, 255},
                          Case{1.0f, 255}}) {
        SCOPED_TRACE(c.n);
        // For n = 0 this is 27.5 x 4 + 100 = 210. The factor 4 spends the whole byte range on n
        // from about -0.41 to 0.09; outside it the channel stays at 0 or 255.
        EXPECT_EQ(TOneSlice::Channel(c.n), c.byte);
    }
    TOneSlice slice;
    std::set<uint32_t> colours;
    for (int index = 0; index < 20; ++index) {
        const float t = float(index) * 10.123f + 0.5f;
        // The index is scaled by 10.123 and the second argument added, so index 3 gives t =
        // 30.869. The three channels read one-dimensional noise at t plus a different offset each,
        // which keeps them from following one another.
        const uint32_t colour = slice.GenerateOne(index, 0.5f);
        EXPECT_EQ(slice.colour, colour);
        EXPECT_EQ(colour >> 24, 0u);
        EXPECT_EQ(colour & 0xFF, TOneSlice::Channel(N::noise(123.765f + t)));
        EXPECT_EQ((colour >> 8) & 0xFF, TOneSlice::Channel(N::noise(104.234f + t)));
        EXPECT_EQ((colour >> 16) & 0xFF, TOneSlice::Channel(N::noise(t + 151.567f)));
        colours.insert(colour);
    }
    // Clamping sends samples of a wide range to 0 or 255, so some colours may coincide and not all
    // 20 have to differ.
    EXPECT_GT(colours.size(), 10u);
}
