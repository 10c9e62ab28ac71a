// Texture synthesis: the two noise generators, the scalers, wrap-around
// tiling (negative positions too), the noise blend, levels by map and the
// sharpness blend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "LibrarySupport.h"
#include "engine/library/TextureSynthesis.h"

using namespace tonquil::imagelib;
using namespace imagelibtest;

namespace {

// The planes of the new texture are width x height bytes and hold the same value. Tests pass a
// nonzero value such as 7, 9 or 17 when they need to tell written bytes from untouched ones.
std::unique_ptr<TMyTexture> Blank(int width, int height, int planes, uint8_t value = 0) {
    return MakeTexture(width, height, Planes(size_t(planes), std::vector<uint8_t>(size_t(width) * size_t(height), value)));
}

}  // namespace

TEST(TextureNoise, DensityZeroLeavesWhiteWithClearAlpha) {
    struct Case {
        const char* name;
        int planes;
        std::vector<uint8_t> values;
    };
    const Case cases[] = {
        {"grey", 1, {255}},
        {"grey and alpha", 2, {255, 0}},
        {"colour", 3, {255, 255, 255}},
        {"colour and alpha", 4, {255, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = Blank(8, 4, c.planes, 17);
        // The texture starts at 17, so white colour planes and a clear alpha show that Noise wipes
        // the old contents before it draws dots. With density 0 there are no dots, and the colour
        // and the spread of 50 leave no trace.
        t->Noise(0.0f, 10, 20, 30, 50.0f);
        Planes expected;
        for (uint8_t v : c.values) expected.push_back(std::vector<uint8_t>(32, v));
        EXPECT_EQ(PlanesOf(*t), expected);
    }
}

TEST(TextureNoise, DotsAreRepeatableAndTakeTheirColour) {
    auto first = Blank(16, 16, 4);
    // The first run fixes the expected pattern. Spread 0 keeps random variation out of the
    // colours, so the pixel loop below can compare dots exactly.
    first->Noise(2.0f, 10, 20, 30, 0.0f);
    std::srand(12345);  // another seed in between changes nothing
    (void)std::rand();
    auto second = Blank(16, 16, 4);
    second->Noise(2.0f, 10, 20, 30, 0.0f);
    EXPECT_EQ(PlanesOf(*first), PlanesOf(*second));

    // Spread 0: every pixel is white and clear, or a dot of exactly (a, b, c) and opaque.
    int dots = 0;
    for (size_t i = 0; i < first->PlaneSize(); ++i) {
        // The four samples are gathered as ints, so that a failure prints numbers rather than
        // characters and a pixel is compared as a whole: a dot colour with a clear alpha would fit
        // neither allowed value.
        const std::vector<int> px = {first->Plane(0)[i], first->Plane(1)[i], first->Plane(2)[i], first->Plane(3)[i]};
        if (px == std::vector<int>{10, 20, 30, 255}) {
            ++dots;
        } else {
            EXPECT_EQ(px, (std::vector<int>{255, 255, 255, 0})) << i;
        }
    }
    // 16 x 16 x 2 / 10 = 51 dots, some of them on the same pixel.
    EXPECT_GT(dots, 30);
    // The bound cannot be passed because 51 dots cover at most 51 pixels. Dots landing on the same
    // pixel lower the count, which is why the lower limit is a loose 30.
    EXPECT_LE(dots, 51);

    // A spread varies the dots' colours around (a, b, c), clamped to bytes.
    auto spread = Blank(16, 16, 3);
    // Density 5 asks for 16 x 16 x 5 / 10 = 128 dots. The centres 0, 128 and 255 put red at the
    // lower clamp, green clear of both clamps and blue at the upper one.
    spread->Noise(5.0f, 0, 128, 255, 20.0f);
    std::set<int> reds, greens;
    for (size_t i = 0; i < spread->PlaneSize(); ++i) {
        // White pixels are background and would spoil the ranges below. No dot is lost by this,
        // because a dot's red stays at 100 or less and so cannot be 255.
        if (spread->Plane(0)[i] == 255 && spread->Plane(1)[i] == 255 && spread->Plane(2)[i] == 255) continue;
        reds.insert(spread->Plane(0)[i]);
        greens.insert(spread->Plane(1)[i]);
        EXPECT_LE(spread->Plane(0)[i], 100);  // 0 + at most 499 x 0.2
        // The lowest draw, -500, gives 128 - 500 x 0.2 = 28. The highest, 499, gives 128 + 99.8 =
        // 227.8, truncated to 227. Green thus shows the full spread without clamping.
        EXPECT_GE(spread->Plane(1)[i], 28);
        EXPECT_LE(spread->Plane(1)[i], 227);
    }
    EXPECT_GT(reds.size(), 5u);
    EXPECT_TRUE(reds.count(0));  // draws below 0 clamp to 0
    EXPECT_GT(greens.size(), 20u);
}

TEST(TextureNoise, VeilLiesBetweenTheColourAndWhite) {
    auto t = Blank(32, 8, 4);
    // Red 0 makes the red plane a direct reading of the fraction, from which the loop predicts
    // green and blue. Spread 0 keeps other variation out of that prediction.
    t->Noise1(123.0f, 0, 100, 200, 0.0f);
    std::set<int> levels;
    for (size_t i = 0; i < t->PlaneSize(); ++i) {
        const int r = t->Plane(0)[i], g = t->Plane(1)[i], b = t->Plane(2)[i];
        levels.insert(r);
        // One fraction t a pixel: r = trunc(255 (1 - t)), the others alike.
        const float veil = 1.0f - float(r) / 255.0f;
        // Truncating red by less than 1 shifts the predicted green by less than 155 / 255 = 0.61,
        // and green itself loses less than 1 to truncation. Both effects fit within the tolerance
        // of 1.5.
        EXPECT_NEAR(g, 100 * veil + (1 - veil) * 255, 1.5) << i;
        EXPECT_NEAR(b, 200 * veil + (1 - veil) * 255, 1.5) << i;
        EXPECT_GE(g, 100);
        EXPECT_GE(b, 200);
        EXPECT_EQ(t->Plane(3)[i], 255);
    }
    // The fraction comes from the generator, not from an integer division
    // that is always 0 (and would leave every pixel white).
    EXPECT_GT(levels.size(), 100u);

    auto again = Blank(32, 8, 4);
    again->Noise1(0.0f, 0, 100, 200, 0.0f);  // the density takes no part
    EXPECT_EQ(PlanesOf(*again), PlanesOf(*t));

    auto grey = Blank(4, 4, 2);
    // With a spread of 30 the grey values depend on the draws, so just the alpha plane is
    // compared: in a two-plane texture that is plane 1, and it must become opaque.
    grey->Noise1(0.0f, 0, 0, 0, 30.0f);
    EXPECT_EQ(PlanesOf(*grey)[1], std::vector<uint8_t>(16, 255));
}

TEST(TextureScale, FactorOneCopiesAndHalfAveragesBlocks) {
    const Planes source = {Bytes(35, 1), Bytes(35, 2), Bytes(35, 3)};
    auto t = MakeTexture(7, 5, source);
    // The flags get values that differ from one another or from a fresh texture's state, so that
    // the checks below see whether Scale carries them over along with the pixels.
    t->tiled = 1;
    t->greyAlpha = 1;
    t->auxFlag = 4;
    TMyTexture* out = nullptr;
    ASSERT_TRUE(Scale(&out, t.get(), 1.0f));
    // The caller owns the texture that Scale hands out. Taking it over at once lets the same out
    // pointer be reused for the next call without a leak.
    std::unique_ptr<TMyTexture> copy(out);
    EXPECT_EQ(copy->width, 7);
    EXPECT_EQ(copy->height, 5);
    EXPECT_EQ(PlanesOf(*copy), source);
    EXPECT_EQ(copy->tiled, 1);
    EXPECT_EQ(copy->greyAlpha, 1);
    EXPECT_EQ(copy->auxFlag, 4);

    // 4 x 4 at 0.5: each pixel the truncated mean of its 2 x 2 block.
    auto four = MakeTexture(4, 4, {{0, 1, 10, 20, 2, 4, 30, 41, 100, 100, 255, 255, 100, 101, 255, 254}});
    ASSERT_TRUE(Scale(&out, four.get(), 0.5f));
    std::unique_ptr<TMyTexture> half(out);
    EXPECT_EQ(half->width, 2);
    EXPECT_EQ(half->height, 2);
    // The block sums are 7, 101, 401 and 1019. Divided by 4 they give 1.75, 25.25, 100.25 and
    // 254.75, so rounding to nearest would fail on the first and the last.
    EXPECT_EQ(PlanesOf(*half), (Planes{{1, 25, 100, 254}}));

    // 5 x 5 at 0.5 is 3 x 3: the last row and column of the source weigh in.
    std::vector<uint8_t> ramp(25);
    for (int i = 0; i < 25; ++i) ramp[size_t(i)] = uint8_t(i % 5 == 4 || i / 5 == 4 ? 200 : 0);
    auto five = MakeTexture(5, 5, {ramp});
    ASSERT_TRUE(Scale(&out, five.get(), 0.5f));
    std::unique_ptr<TMyTexture> odd(out);
    ASSERT_EQ(odd->width, 3);
    // 5 x 0.5 = 2.5 becomes 3 pixels. The third output column and row lie over source index 4 with
    // nothing beyond it, and the result stays 200: the missing half of the block must not darken
    // the edge.
    EXPECT_EQ(PlanesOf(*odd), (Planes{{0, 0, 200, 0, 0, 200, 200, 200, 200}}));

    // Without out the result is dropped, not lost in memory.
    EXPECT_TRUE(Scale(nullptr, four.get(), 0.5f));
}

TEST(TextureScale, EnlargingInterpolatesFourNeighbours) {
    auto t = MakeTexture(2, 2, {{0, 100, 200, 40}});
    TMyTexture* out = nullptr;
    ASSERT_TRUE(Scale(&out, t.get(), 2.0f));
    std::unique_ptr<TMyTexture> big(out);
    ASSERT_EQ(big->width, 4);
    ASSERT_EQ(big->height, 4);
    struct Case {
        const char* name;
        int x, y, value;
    };
    // At (0, 0) the value is 0 / 2 + 100 / 4 + 200 / 4 = 75, so even a pixel on a source position
    // is smoothed. At (1, 1) the four weigh alike: 340 / 4 = 85. At (1, 0) the row alone would
    // give 50; 61 shows that the lower row counts too.
    const Case cases[] = {
        {"on a source pixel: 1/2 of it, 1/4 of its right and lower neighbours", 0, 0, 75},
        {"half way along a row", 1, 0, 61},
        {"in the middle of four pixels", 1, 1, 85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(big->Plane(0)[size_t(c.y) * 4 + size_t(c.x)], c.value);
    }

    // Width and height factors apart: 2 x 1 becomes 6 x 1.
    ASSERT_TRUE(Scale2(&out, t.get(), 3.0f, 0.5f));
    std::unique_ptr<TMyTexture> wide(out);
    EXPECT_EQ(wide->width, 6);
    EXPECT_EQ(wide->height, 1);
}

TEST(TextureScale, RefusedFactorsAndSources) {
    AlertCatcher alerts;
    auto t = MakeTexture(2, 2, {{1, 2, 3, 4}});
    TMyTexture empty;
    struct Case {
        const char* name;
        const TMyTexture* source;
        float wf, hf;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A factor of 0.1 is positive but still refused, because 2 x 0.1 = 0.2 rounds to no pixel at
    // all. NaN needs its own case since comparisons with it are false, so a test such as "factor
    // <= 0" lets it through.
    const Case cases[] = {
        {"factor 0", t.get(), 0.0f, 0.0f},
        {"a negative factor", t.get(), -0.5f, -0.5f},
        {"a negative height factor", t.get(), 1.0f, -1.0f},
        {"not a number", t.get(), nan, 1.0f},
        {"smaller than a pixel", t.get(), 0.1f, 0.1f},
        {"no source", nullptr, 1.0f, 1.0f},
        {"a source without pixels", &empty, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The address of empty serves as a marker: a refused call must leave the caller's pointer
        // as it was, neither cleared nor replaced.
        TMyTexture* out = &empty;
        EXPECT_FALSE(Scale2(&out, c.source, c.wf, c.hf));
        EXPECT_EQ(out, &empty);
    }
    // Refused arguments are reported by the return value alone. The alert is kept for the memory
    // failure below, so this check has to come before that call.
    EXPECT_TRUE(alerts.alerts().empty());

    TMyTexture* out = &empty;
    // 2 x 2e9 = 4e9 does not fit a 32-bit int, whose largest value is 2147483647. The call must
    // end as a memory failure rather than go on with a wrapped width.
    EXPECT_FALSE(Scale(&out, t.get(), 2e9f));  // 4e9 pixels a row
    EXPECT_EQ(out, &empty);
    EXPECT_EQ(alerts.alerts(), std::vector<std::string>{"Not enough memory!"});
}

TEST(TextureTiling, WholeTileOffsetsReproduceTheSource) {
    const Planes source = {Bytes(12, 5), Bytes(12, 6)};
    struct Case {
        const char* name;
        int dx, dy;
    };
    // Negative offsets of a whole tile once took row h and column w, past the end.
    const Case cases[] = {
        {"no offset", 0, 0},
        {"one tile", 4, 3},
        {"one tile back", -4, -3},
        {"several tiles back", -8, -9},
        {"far ahead", 400, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = MakeTexture(4, 3, source);
        auto dest = Blank(4, 3, 2);
        ASSERT_TRUE(Tilling(dest.get(), src.get(), 1.0f, 1.0f, c.dx, c.dy));
        EXPECT_EQ(PlanesOf(*dest), source);
        // A successful call marks the destination as tiled; the refused calls in a later test
        // leave the flag at 0.
        EXPECT_EQ(dest->tiled, 1);
    }

    // A larger destination repeats the tile.
    auto src = MakeTexture(2, 2, {{1, 2, 3, 4}});
    auto dest = Blank(5, 3, 1);
    // Offset 1 starts in column 1, so row 0 reads columns 1, 0, 1, 0, 1 and gives 2, 1, 2, 1, 2.
    // Row 2 wraps round to source row 0 and repeats it.
    ASSERT_TRUE(Tilling(dest.get(), src.get(), 1.0f, 1.0f, 1, 0));
    EXPECT_EQ(PlanesOf(*dest), (Planes{{2, 1, 2, 1, 2, 4, 3, 4, 3, 4, 2, 1, 2, 1, 2}}));
}

TEST(TextureTiling, NegativePositionsSampleTheWrappedSource) {
    // One row 0, 200; steps of half a pixel from -1.
    auto src = MakeTexture(2, 1, {{0, 200}});
    auto dest = Blank(6, 1, 1);
    // The positions are -1, -0.5, 0, 0.5, 1 and 1.5. The last lies between column 1 and column 0
    // of the next tile, so interpolation has to wrap at the right edge as well: (200 + 0) / 2 =
    // 100.
    ASSERT_TRUE(Tilling(dest.get(), src.get(), 0.5f, 1.0f, -1, 0));
    // -1 is column 1; -0.5 halfway from column 1 to column 0 (truncation
    // toward 0 gave a weight of -0.5 and a value outside 0..255).
    EXPECT_EQ(PlanesOf(*dest), (Planes{{200, 100, 0, 100, 200, 100}}));

    // Any whole number of tiles back samples exactly as ahead.
    const Planes source = {Bytes(35, 9)};
    for (int tiles : {-1, -2, -5}) {
        SCOPED_TRACE(tiles);
        auto s = MakeTexture(7, 5, source);
        auto behind = Blank(13, 11, 1);
        auto ahead = Blank(13, 11, 1);
        // For tiles = -1 the start is (-10, -7), against (18, 13) ahead: both are column 4 and row
        // 3 of a 7 x 5 tile. Steps of 0.75 and 0.5 are exact in binary, so the fractions match and
        // the bytes can be compared for equality.
        ASSERT_TRUE(Tilling(behind.get(), s.get(), 0.75f, 0.5f, 7 * tiles - 3, 5 * tiles - 2));
        ASSERT_TRUE(Tilling(ahead.get(), s.get(), 0.75f, 0.5f, 7 * 3 - 3, 5 * 3 - 2));
        EXPECT_EQ(PlanesOf(*behind), PlanesOf(*ahead));
    }

    // Negative steps run backwards through the tile.
    auto back = Blank(4, 1, 1);
    auto row = MakeTexture(3, 1, {{10, 20, 30}});
    // The positions 0, -1, -2 and -3 wrap to columns 0, 2, 1 and 0.
    ASSERT_TRUE(Tilling(back.get(), row.get(), -1.0f, 1.0f, 0, 0));
    EXPECT_EQ(PlanesOf(*back), (Planes{{10, 30, 20, 10}}));
}

TEST(TextureTiling, RefusedTexturesStayUnchanged) {
    auto src = MakeTexture(2, 2, {{1, 2, 3, 4}});
    auto six = Blank(2, 2, 6, 9);
    TMyTexture empty;
    struct Case {
        const char* name;
        TMyTexture* dest;
        TMyTexture* source;
        float step;
    };
    auto grey = Blank(3, 3, 1, 9);
    auto colour = Blank(3, 3, 3, 9);
    auto sixSource = Blank(2, 2, 6);
    // The six-plane pair has matching plane counts, so it is refused for the number itself. The
    // infinite step is otherwise a valid call and would give positions that cannot be wrapped into
    // the tile.
    const Case cases[] = {
        {"plane counts differ", colour.get(), src.get(), 1.0f},
        {"six planes", six.get(), sixSource.get(), 1.0f},
        {"no destination", nullptr, src.get(), 1.0f},
        {"no source", grey.get(), nullptr, 1.0f},
        {"a source without pixels", grey.get(), &empty, 1.0f},
        {"an infinite step", grey.get(), src.get(), std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TMyTexture> before;
        if (c.dest) {
            // The copy is taken before the call so that a partly written destination would show
            // up. Without a destination there is nothing to compare, and the return value is the
            // whole check.
            before = std::make_unique<TMyTexture>();
            before->Copy(c.dest);
        }
        EXPECT_FALSE(Tilling(c.dest, c.source, c.step, 1.0f, 0, 0));
        if (c.dest) {
            EXPECT_EQ(PlanesOf(*c.dest), PlanesOf(*before));
            EXPECT_EQ(c.dest->tiled, 0);
        }
    }

    // Tiling a texture onto itself reads it whole first.
    auto self = MakeTexture(3, 1, {{10, 20, 30}});
    // The last pixel reads column 0. Writing in place from left to right would already have put 20
    // there and given 20, 30, 20 instead of 20, 30, 10.
    ASSERT_TRUE(Tilling(self.get(), self.get(), 1.0f, 1.0f, 1, 0));
    EXPECT_EQ(PlanesOf(*self), (Planes{{20, 30, 10}}));
}

TEST(TextureBlend, NoiseGoesWhereTheSourceIsDarkAndOpaque) {
    // Four pixels: white opaque, black opaque, black transparent, grey 128 half opaque.
    auto source = MakeTexture(4, 1, {{255, 0, 0, 128}, {255, 0, 0, 128}, {255, 0, 0, 128}, {255, 255, 0, 128}});
    struct Case {
        const char* name;
        Planes noise;
        Planes expected;
    };
    // Grey 128 at opacity 128: f = (128 / 255) x (127 / 255) = 0.249996; 128 (1 - f) + 40 f = 106.0003.
    const Case cases[] = {
        {"opaque colour noise",
         {{40, 40, 40, 40}, {50, 50, 50, 50}, {60, 60, 60, 60}},
         {{255, 40, 0, 106}, {255, 50, 0, 108}, {255, 60, 0, 111}, {255, 255, 0, 128}}},
        {"grey noise",
         {{40, 40, 40, 40}},
         {{255, 40, 0, 106}, {255, 40, 0, 106}, {255, 40, 0, 106}, {255, 255, 0, 128}}},
        {"transparent noise changes nothing",
         {{40, 40, 40, 40}, {0, 0, 0, 0}},
         {{255, 0, 0, 128}, {255, 0, 0, 128}, {255, 0, 0, 128}, {255, 255, 0, 128}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto noise = MakeTexture(4, 1, c.noise);
        auto dest = Blank(4, 1, 4, 7);
        // Destination bytes of 7 must vanish even where no noise lands, since those pixels receive
        // the source. The alpha row of the result is the source's own, whatever the noise holds.
        CombineWithNoise(dest.get(), source.get(), noise.get());
        EXPECT_EQ(PlanesOf(*dest), c.expected);
    }

    // Dest's plane count picks what it receives: grey and alpha.
    auto noise = MakeTexture(4, 1, {{40, 40, 40, 40}});
    auto two = Blank(4, 1, 2, 7);
    CombineWithNoise(two.get(), source.get(), noise.get());
    // The source's red, green and blue are equal in each pixel, so its grey is the same number,
    // and the row matches the grey noise case above.
    EXPECT_EQ(PlanesOf(*two), (Planes{{255, 40, 0, 106}, {255, 255, 0, 128}}));

    // Sizes that differ change nothing.
    auto small = Blank(2, 1, 1, 9);
    auto dest = Blank(4, 1, 4, 7);
    CombineWithNoise(dest.get(), source.get(), small.get());
    EXPECT_EQ(PlanesOf(*dest), Planes(4, std::vector<uint8_t>(4, 7)));
}

TEST(TextureLevels, MapBytesSetTheLevel) {
    struct Case {
        const char* name;
        int planes;
        std::vector<uint8_t> map;  // one pixel
        uint8_t in;
        std::vector<uint8_t> out;  // per plane
    };
    // The expected values fit a stretch of lo..hi to 0..255 followed by halving. Map 0 has the
    // range 120..255: 200 gives 80 x 255 / 135 / 2 = 75.6, so 75. Map 255 has 0..135: 200 gives
    // 200 x 255 / 135 / 2 = 188.9, so 188, with no clamp to 255 before the halving.
    const Case cases[] = {
        {"map 0 halves from 120 up: 255", 1, {0, 0, 0, 0}, 255, {127}},
        {"map 0: 120 and below become 0", 1, {0, 0, 0, 0}, 120, {0}},
        {"map 255 brightens with hi = 135", 1, {255, 255, 255, 255}, 100, {94}},
        {"one plane takes the largest map byte", 1, {0, 255, 0, 0}, 100, {94}},
        {"the fourth map byte takes no part", 1, {0, 0, 0, 255}, 255, {127}},
        {"three planes, one byte each (128 is just below 50)", 3, {0, 255, 128, 9}, 200, {75, 188, 100}},
        {"two planes: plane 0 only, from byte 0", 2, {255, 0, 0, 0}, 100, {94, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = Blank(1, 1, c.planes, c.in);
        ProcessLevels(t.get(), 1, 1, c.map.data());
        Planes expected;
        for (uint8_t v : c.out) expected.push_back({v});
        EXPECT_EQ(PlanesOf(*t), expected);
    }

    // The map has four bytes a pixel, so 16 bytes serve 2 x 2. The call with height 3 would need
    // 24 and has to return before it reads the map. Value 255 would drop to 127 if one of these
    // calls did any work.
    const std::vector<uint8_t> map(16, 0);
    auto t = Blank(2, 2, 1, 255);
    ProcessLevels(t.get(), 2, 3, map.data());  // sizes that differ
    ProcessLevels(t.get(), 2, 2, nullptr);
    ProcessLevels(nullptr, 2, 2, map.data());
    EXPECT_EQ(PlanesOf(*t), (Planes{std::vector<uint8_t>(4, 255)}));
}

TEST(TextureSharpness, AmountMovesTowardsOrAwayFromTheSource) {
    struct Case {
        const char* name;
        int planes;
        float amount;
        std::vector<uint8_t> out;  // per plane, dest 100 and source 160
    };
    // The result is dest + (source - dest) x amount / 40. Amount 20 gives 100 + 60 / 2 = 130, and
    // -80 gives 100 - 120 = -20, clamped to 0. With two or four planes the last one keeps its 100.
    const Case cases[] = {
        {"40 copies the source", 3, 40.0f, {160, 160, 160}},
        {"0 changes nothing", 3, 0.0f, {100, 100, 100}},
        {"20 goes half way", 4, 20.0f, {130, 130, 130, 100}},
        {"-80 moves away, clamped", 1, -80.0f, {0}},
        {"two planes: plane 1 stays", 2, 40.0f, {160, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dest = Blank(2, 1, c.planes, 100);
        auto source = Blank(2, 1, c.planes, 160);
        Sharpness(dest.get(), source.get(), c.amount);
        Planes expected;
        for (uint8_t v : c.out) expected.push_back({v, v});
        EXPECT_EQ(PlanesOf(*dest), expected);
    }
    auto dest = Blank(2, 1, 1, 100);
    auto other = Blank(2, 1, 3, 160);
    // Plane counts of 1 and 3 do not match, so the destination keeps its 100 although amount 40
    // would otherwise copy the source.
    Sharpness(dest.get(), other.get(), 40.0f);
    EXPECT_EQ(PlanesOf(*dest), (Planes{{100, 100}}));
}
