// The full-resolution pyramid: its levels, the Gaussian build, the tone
// remaps, the Laplacian build, the masked merge and the collapse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "LibrarySupport.h"
#include "engine/library/GaussianBlur.h"
#include "engine/library/TPyramid.h"

using namespace tonquil::imagelib;
using namespace imagelibtest;

// A pyramid too large for any machine must get a null allocation here, also
// under AddressSanitizer, rather than end the program.
extern "C" __attribute__((used)) const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Every sample of every level set to a value of its level, plane and position.
void FillLevels(TPyramid& p) {
    for (int l = 0; l < p.levels; ++l)
        for (size_t i = 0; i < p.LevelSamples(); ++i) p.Level(l)[i] = float(l * 1000 + int(i));
}

std::vector<float> LevelOf(const TPyramid& p, int l) {
    return std::vector<float>(p.Level(l), p.Level(l) + p.LevelSamples());
}

std::vector<uint8_t> Planar(int width, int height, int planes, int stride, uint32_t seed) {
    std::vector<uint8_t> v(size_t(planes) * stride * height);
    for (uint8_t& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = uint8_t(seed >> 24);
    }
    return v;
}

// 2^40 floats a level: no allocation can succeed.
constexpr int kHuge = 1 << 20;

}  // namespace

TEST(TPyramid, Construction) {
    struct Case {
        const char* name;
        int width, height, planes, levels;
        bool valid;
        size_t buffers;
    };
    const Case cases[] = {
        {"three levels of two planes", 4, 3, 2, 3, true, 3},
        {"one level", 5, 5, 1, 1, true, 1},
        {"no levels", 4, 3, 2, 0, false, 0},
        {"a negative level count", 4, 3, 2, -1, false, 0},
        {"zero width", 0, 3, 2, 3, false, 0},
        {"no planes", 4, 3, 0, 3, false, 0},
        {"allocation fails", kHuge, kHuge, 1, 2, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPyramid p(c.width, c.height, nullptr, c.planes, c.levels);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.planes, c.planes);
        EXPECT_EQ(p.levels, c.levels);
        EXPECT_EQ(p.valid, c.valid);
        ASSERT_EQ(p.levelList.size(), c.buffers);
        if (c.valid) FillLevels(p);  // every sample writable (ASan checks the sizes)
        if (!c.valid && c.buffers) {
            EXPECT_EQ(p.levelList.back(), nullptr);
        }
    }
    TPyramid empty;
    EXPECT_EQ(empty.levels, 0);
    EXPECT_FALSE(empty.valid);
    EXPECT_TRUE(empty.levelList.empty());
}

TEST(TPyramid, ResizeDropsAndAppendsLevels) {
    TPyramid p(3, 2, nullptr, 2, 4);
    FillLevels(p);
    const std::vector<float> level1 = LevelOf(p, 1);
    p.Resize(2);  // the dropped buffers are freed (LSan would see a leak)
    EXPECT_EQ(p.levels, 2);
    EXPECT_EQ(p.levelList.size(), 2u);
    EXPECT_EQ(LevelOf(p, 1), level1);
    p.Resize(5);
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.levels, 5);
    ASSERT_EQ(p.levelList.size(), 5u);
    FillLevels(p);  // the new buffers have the pyramid's own size
    p.Resize(0);    // counts as one level
    EXPECT_EQ(p.levels, 1);

    TPyramid failed(kHuge, kHuge, nullptr, 1, 2);
    failed.Resize(1);  // not valid: nothing happens
    EXPECT_EQ(failed.levels, 2);
    EXPECT_EQ(failed.levelList.size(), 1u);
}

TEST(TPyramid, MinusBytes) {
    struct Case {
        const char* name;
        int k;
        bool writes;
    };
    const Case cases[] = {
        {"level 0", 0, true}, {"level 1", 1, true}, {"the top level", 2, false}, {"below 0", -1, false},
    };
    TPyramid p(3, 2, nullptr, 2, 3);
    FillLevels(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out(p.LevelSamples(), -7.0f);
        p.MinusBytes(c.k, out.data());
        for (float v : out) EXPECT_EQ(v, c.writes ? -1000.0f : -7.0f);
    }
    // A pyramid whose allocation failed has no levels to subtract.
    TPyramid failed(kHuge, kHuge, nullptr, 1, 3);
    std::vector<float> out(4, -7.0f);
    failed.MinusBytes(0, out.data());
    EXPECT_EQ(out, std::vector<float>(4, -7.0f));
}

TEST(TPyramid, LevelZeroFromPlanarBytesOfTheFrameSize) {
    const int w = 3, h = 2, stride = 5, planes = 2;
    const std::vector<uint8_t> src = Planar(w, h, planes, stride, 11);
    FrameScope frame(w, h);
    TPyramid p(w, h, nullptr, planes, 2);
    FillLevels(p);
    CopySource2G0(&p, src.data(), stride);
    // Plane c of the source begins at c * W * H, whatever the row stride.
    for (int c = 0; c < planes; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(p.Level(0)[c * w * h + y * w + x], float(src[c * w * h + y * stride + x]));

    // A run frame of another size than the pyramid's: nothing is touched.
    TPyramid other(w + 1, h, nullptr, planes, 2);
    FillLevels(other);
    const std::vector<float> before = LevelOf(other, 0);
    CopySource2G0(&other, src.data(), stride);
    EXPECT_EQ(LevelOf(other, 0), before);
}

TEST(TPyramid, GaussianLevels) {
    const int w = 9, h = 7;
    const std::vector<uint8_t> src = Planar(w, h, 2, w, 5);
    struct Case {
        const char* name;
        float sigma;
        int count;        // levels asked for
        int taps;         // the window each level is blurred with (0: a plain copy)
        int built;        // levels 1 .. built - 1 are filled
    };
    const Case cases[] = {
        {"sigma 2 is five taps", 2.0f, -1, 5, 4},
        {"sigma 2.3 is five taps too", 2.3f, -1, 5, 4},
        {"sigma 2.5 is six taps: copies", 2.5f, -1, 0, 4},
        {"sigma 1, two levels asked", 1.0f, 2, 3, 2},
        {"more levels asked than held", 1.0f, 10, 3, 4},
        {"one level asked: nothing", 1.0f, 1, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameScope frame(w, h);
        TPyramid p(w, h, nullptr, 2, 4);
        FillLevels(p);
        const TPyramid sentinel(w, h, nullptr, 2, 4);
        std::vector<std::vector<float>> before;
        for (int l = 0; l < 4; ++l) before.push_back(LevelOf(p, l));
        CopySource2G0(&p, src.data(), w);
        MakeGausianPyramid(&p, c.sigma, src.data(), 0, c.count);
        std::vector<float> want = LevelOf(p, 0);
        for (int l = 1; l < 4; ++l) {
            if (l >= c.built) {
                EXPECT_EQ(LevelOf(p, l), before[size_t(l)]) << l;
                continue;
            }
            for (int plane = 0; plane < 2; ++plane)
                if (c.taps) TGaussianBlur<float>().Filter(want.data() + plane * w * h, nullptr, w, h, unsigned(c.taps));
            EXPECT_EQ(LevelOf(p, l), want) << l;
        }
    }
    // A raised stop flag or a null source leaves the levels.
    FrameScope frame(w, h);
    TPyramid p(w, h, nullptr, 2, 3);
    FillLevels(p);
    const std::vector<float> level1 = LevelOf(p, 1);
    MakeGausianPyramid(&p, 1.0f, nullptr, 0, -1);
    EXPECT_EQ(LevelOf(p, 1), level1);
    _NeedBreak = 1;
    MakeGausianPyramid(&p, 1.0f, src.data(), 0, -1);
    EXPECT_EQ(LevelOf(p, 1), level1);
}

TEST(TPyramid, ToneCurveRemap) {
    struct Case {
        const char* name;
        float g, v, sigma, alpha, beta, want;
    };
    const Case cases[] = {
        {"no difference", 100, 100, 16, 0.5f, 1, 100},
        {"no difference, steep", 100, 100, 16, 3, 1, 100},
        {"at +sigma, any alpha", 100, 116, 16, 0.3f, 0, 116},
        {"at -sigma, any beta", 100, 84, 16, 3, 2, 84},
        {"within, above", 100, 104, 16, 0.5f, 1, 108},
        {"within, below", 100, 96, 16, 0.5f, 1, 92},
        {"beyond, halved", 100, 130, 10, 0.5f, 0.5f, 120},
        {"beyond, below", 100, 70, 10, 2, 0, 90},
        {"no tone range, no difference", 40, 40, 0, 0.5f, 1, 40},
        {"no tone range, a difference", 40, 45, 0, 0.5f, 1, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float got = remapping(c.g, c.v, c.sigma, c.alpha, c.beta);
        EXPECT_FALSE(std::isnan(got));
        EXPECT_FLOAT_EQ(got, c.want);
    }

    // Per sample over the planes asked for, clamped to a million.
    FrameScope frame(2, 1);
    std::vector<float> layer = {104, 130, 5, 9}, gauss = {100, 100, 0, 0};
    ProcessRionLayer(layer.data(), gauss.data(), 1, 16, 0.5f, 1e6f);
    EXPECT_FLOAT_EQ(layer[0], 108);
    EXPECT_EQ(layer[1], 1000000.0f);
    EXPECT_EQ(layer[2], 5);  // plane 1 not asked for
    _NeedBreak = 1;
    ProcessRionLayer(layer.data(), gauss.data(), 2, 16, 0.5f, 1);
    EXPECT_EQ(layer[2], 5);
}

TEST(TPyramid, VectorRemapByImageMode) {
    // Two pixels of three planes: one equal to the Gaussian, one 5 away along (3, 4, 0).
    const std::vector<float> gauss = {10, 10, 20, 20, 30, 30};
    const std::vector<float> layer = {10, 13, 20, 24, 30, 30};
    const float m = 10.0f * std::sqrt(0.5f);  // sigma 10, alpha 0.5, length 5
    struct Case {
        const char* name;
        unsigned char mode;
        bool stop;
        std::vector<float> want;
    };
    const Case cases[] = {
        {"RGB", kModeRGBColor, false, {10, 10 + 0.6f * m, 20, 20 + 0.8f * m, 30, 30}},
        {"greyscale: plane 0 only", kModeGrayScale, false, {10, 10 + 10 * std::sqrt(0.3f), 20, 24, 30, 30}},
        {"CMYK: unchanged", kModeCMYKColor, false, layer},
        {"indexed: returns at once", 2, false, layer},
        {"stop raised", kModeRGBColor, true, layer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameScope frame(2, 1);
        _NeedBreak = c.stop;
        std::vector<float> l = layer;
        ProcessRionLayerVector(l.data(), gauss.data(), 0, 10, 0.5f, 1, c.mode);
        for (size_t i = 0; i < l.size(); ++i) EXPECT_FLOAT_EQ(l[i], c.want[i]) << i;
    }
}

TEST(TPyramid, LaplacianBuild) {
    const int w = 12, h = 10, planes = 3;
    const std::vector<uint8_t> src = Planar(w, h, planes, w, 21);
    struct Case {
        const char* name;
        int levels;
        float blurSigma;
        int mode;
        int collapseError;  // the collapse truncates at every step
    };
    const Case cases[] = {
        {"four levels, grey", 4, 1.0f, kModeGrayScale, 3},
        {"four levels, RGB", 4, 2.0f, kModeRGBColor, 3},
        {"copies: exact", 3, 2.5f, kModeRGBColor, 0},
        {"one level", 1, 1.0f, kModeRGBColor, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameScope frame(w, h);
        _ImageMode = c.mode;
        TPyramid g(w, h, nullptr, planes, c.levels), r(w, h, nullptr, planes, c.levels);
        // alpha 1 and beta 1 make the remap the identity.
        MakeLaplacianPyramid2(&g, &r, c.blurSigma, src.data(), w, 10.0f, 1.0f, 1.0f);
        TPyramid gauss(w, h, nullptr, planes, c.levels);
        CopySource2G0(&gauss, src.data(), w);
        MakeGausianPyramid(&gauss, c.blurSigma, src.data(), 0, -1);
        for (int l = 0; l < c.levels; ++l) {
            const float* want = gauss.Level(l);
            for (size_t i = 0; i < g.LevelSamples(); ++i) {
                const float lap = l + 1 < c.levels ? want[i] - gauss.Level(l + 1)[i] : want[i];
                ASSERT_NEAR(g.Level(l)[i], lap, 1e-3f) << l << " " << i;
            }
        }
        std::vector<uint8_t> out(src.size(), 0);
        Pyramid2Layers(&g, out.data(), planes);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], src[i], c.collapseError) << i;
    }

    // With alpha 0 every difference within sigma becomes sigma: level 0 changes.
    FrameScope frame(w, h);
    _ImageMode = kModeGrayScale;
    TPyramid g(w, h, nullptr, 1, 3), r(w, h, nullptr, 1, 3), plain(w, h, nullptr, 1, 3), work(w, h, nullptr, 1, 3);
    MakeLaplacianPyramid2(&g, &r, 1.0f, src.data(), w, 40.0f, 0.0f, 1.0f);
    MakeLaplacianPyramid2(&plain, &work, 1.0f, src.data(), w, 40.0f, 1.0f, 1.0f);
    EXPECT_NE(LevelOf(g, 0), LevelOf(plain, 0));
    EXPECT_EQ(LevelOf(g, 2), LevelOf(plain, 2));  // the top keeps the source's Gaussian

    // A work pyramid of fewer levels than g: nothing is built.
    TPyramid g4(w, h, nullptr, 1, 4), r2(w, h, nullptr, 1, 2);
    FillLevels(g4);
    const std::vector<float> before = LevelOf(g4, 0);
    MakeLaplacianPyramid2(&g4, &r2, 1.0f, src.data(), w, 40.0f, 0.5f, 1.0f);
    EXPECT_EQ(LevelOf(g4, 0), before);
}

TEST(TPyramid, MaskedMerge) {
    const int w = 2, h = 1;
    FrameScope frame(w, h);
    TPyramid dst(w, h, nullptr, 2, 2), other(w, h, nullptr, 2, 2), mask(w, h, nullptr, 1, 3);
    auto set = [](TPyramid& p, int l, std::vector<float> v) { std::copy(v.begin(), v.end(), p.Level(l)); };
    set(dst, 0, {100, 100, -100, 7});
    set(dst, 1, {100, 100, 40, 40});
    set(other, 0, {50, 50, 50, 50});
    set(other, 1, {0, 0, 0, 0});
    set(mask, 0, {0, 0});     // never used: level l blends through mask level l + 1
    set(mask, 1, {255, 51});  // m = 1 and 0.2
    set(mask, 2, {0, 127.5f});
    MergeTroPyramids(&dst, &other, &mask, 0);
    // Level 0 through mask level 1; the mask's plane 0 serves both planes.
    EXPECT_EQ(LevelOf(dst, 0), (std::vector<float>{100, 60, -100, 41}));
    // Level 1 through mask level 2: m = 0 and 0.5, truncated toward zero.
    EXPECT_EQ(LevelOf(dst, 1), (std::vector<float>{0, 50, 0, 20}));

    // A mask with no level beyond dst's top: the top blends through the mask's top.
    TPyramid shortMask(w, h, nullptr, 1, 2);
    set(shortMask, 0, {0, 0});
    set(shortMask, 1, {255, 0});
    set(dst, 0, {1, 2, 3, 4});
    set(dst, 1, {9, 9, 9, 9});
    MergeTroPyramids(&dst, &other, &shortMask, 0);
    EXPECT_EQ(LevelOf(dst, 0), (std::vector<float>{1, 50, 3, 50}));
    EXPECT_EQ(LevelOf(dst, 1), (std::vector<float>{9, 0, 9, 0}));

    // A pyramid whose allocation failed takes part in no merge.
    TPyramid failed(kHuge, kHuge, nullptr, 1, 3);
    const std::vector<float> kept = LevelOf(dst, 0);
    MergeTroPyramids(&dst, &other, &failed, 0);
    MergeTroPyramids(&dst, &failed, &mask, 0);
    MergeTroPyramids(&failed, &other, &mask, 0);
    EXPECT_EQ(LevelOf(dst, 0), kept);
}

TEST(TPyramid, CollapseTruncates) {
    struct Case {
        const char* name;
        std::vector<std::vector<float>> levels;  // level 0 first, one plane of one pixel each
        uint8_t want;
    };
    const Case cases[] = {
        {"negative to 0", {{-0.7f}}, 0},
        {"just below 256", {{255.9f}}, 255},
        {"far above", {{1e9f}}, 255},
        {"summed", {{10}, {20}, {30}}, 60},
        {"truncated at each step", {{0.5f}, {0.9f}, {0.9f}}, 1},
        {"clamped at a million on the way", {{-999990}, {900000}, {900000}}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameScope frame(1, 1);
        TPyramid p(1, 1, nullptr, 1, int(c.levels.size()));
        for (size_t l = 0; l < c.levels.size(); ++l) p.Level(int(l))[0] = c.levels[l][0];
        uint8_t out = 0xAA;
        Pyramid2Layers(&p, &out, 1);
        EXPECT_EQ(out, c.want);
    }
    // More planes asked for than the pyramid holds: its own are written.
    FrameScope frame(1, 1);
    TPyramid two(1, 1, nullptr, 2, 1);
    two.Level(0)[0] = 3;
    two.Level(0)[1] = 4;
    std::vector<uint8_t> out(4, 0xAA);
    Pyramid2Layers(&two, out.data(), 4);
    EXPECT_EQ(out, (std::vector<uint8_t>{3, 4, 0xAA, 0xAA}));
    // A pyramid whose allocation failed writes nothing.
    TPyramid failed(kHuge, kHuge, nullptr, 1, 2);
    Pyramid2Layers(&failed, out.data(), 1);
    EXPECT_EQ(out[0], 3);
}
