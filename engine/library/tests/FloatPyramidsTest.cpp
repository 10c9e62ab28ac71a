// Pyramids of float images: their layer sizes, the five-tap downsample and
// upsample, the two remaps, the collapse and the per-coefficient Laplacian.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "engine/library/FloatPyramids.h"

using namespace tonquil::imagelib;

namespace {

// The constructor takes width then height, while f and setPixel take row then column, so a mix-up
// of the two would stay hidden on square images. A plain function pointer is expected, so a lambda
// passed here cannot capture.
Image Filled(int width, int height, float (*f)(int row, int column)) {
    Image img(width, height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) img.setPixel(r, c, f(r, c));
    return img;
}

Image Constant(int width, int height, float v) {
    Image img(width, height);
    for (int i = 0; i < img.getSize(); ++i) img.getData()[i] = v;
    return img;
}

// Values stay within 0.2 to 0.8. The two axes have different frequencies, so exchanging rows and
// columns changes the picture.
float Ripple(int r, int c) { return 0.5f + 0.3f * std::sin(0.7f * float(c)) * std::cos(0.45f * float(r)); }

std::vector<float> Row(const Image& img, int r) {
    std::vector<float> v;
    for (int c = 0; c < img.getWidth(); ++c) v.push_back(img.getPixel(r, c));
    return v;
}

// A failed ASSERT_NEAR leaves this helper at the first wrong sample but not the calling test,
// which goes on. An image without samples passes.
void ExpectAll(const Image& img, float v, float tolerance) {
    for (int r = 0; r < img.getHeight(); ++r)
        for (int c = 0; c < img.getWidth(); ++c) ASSERT_NEAR(img.getPixel(r, c), v, tolerance) << r << "," << c;
}

}  // namespace

// Each halving rounds up, and the layers end once the shorter side is 1: 5 x 3 gives 3 x 2, then 2
// x 1, and stops there although the width could be halved again. The requested count is an upper
// limit, so 20 still yields 9 layers for 300 x 200. A request of -1 sets no limit, but -5 is
// treated as 1.
TEST(FloatPyramid, LayerCountsAndSizes) {
    struct Case {
        const char* name;
        int width, height, requested;
        std::vector<std::pair<int, int>> sizes;
    };
    const Case cases[] = {
        {"256 x 256 down to one pixel", 256, 256, -1,
         {{256, 256}, {128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
        {"a cap of 4", 256, 256, 4, {{256, 256}, {128, 128}, {64, 64}, {32, 32}}},
        {"odd sides", 5, 3, -1, {{5, 3}, {3, 2}, {2, 1}}},
        {"300 x 200", 300, 200, 20,
         {{300, 200}, {150, 100}, {75, 50}, {38, 25}, {19, 13}, {10, 7}, {5, 4}, {3, 2}, {2, 1}}},
        {"a one-pixel side", 1, 7, -1, {{1, 7}}},
        {"a cap of 0 counts as 1", 8, 8, 0, {{8, 8}}},
        {"a cap of -5 counts as 1", 8, 8, -5, {{8, 8}}},
        {"a side of 0: no layers", 0, 6, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image img = Constant(c.width, c.height, 0.25f);
        // Both kinds of pyramid have to arrive at the same sizes from the same input, because
        // Laplacian layers are filled from Gaussian layers of the same index.
        const GaussPyramid g(&img, c.requested);
        const LaplacePyramid l(c.width, c.height, c.requested);
        // These two checks must stop the test on failure: the loop below indexes c.sizes by layer
        // and would run past its end if the count were too high.
        ASSERT_EQ(g.getN(), int(c.sizes.size()));
        ASSERT_EQ(l.getN(), int(c.sizes.size()));
        for (int k = 0; k < g.getN(); ++k) {
            EXPECT_EQ(g.getLayer(k)->getWidth(), c.sizes[size_t(k)].first) << k;
            EXPECT_EQ(g.getLayer(k)->getHeight(), c.sizes[size_t(k)].second) << k;
            EXPECT_EQ(l.getLayer(k)->getWidth(), c.sizes[size_t(k)].first) << k;
            EXPECT_EQ(l.getLayer(k)->getHeight(), c.sizes[size_t(k)].second) << k;
            ExpectAll(*g.getLayer(k), 0.25f, 1e-6f);  // a constant survives every halving
        }
        // getN() is one past the last layer. For the pyramid without layers this asks for layer 0,
        // which must be null too.
        EXPECT_EQ(g.getLayer(g.getN()), nullptr);
        EXPECT_EQ(g.getLayer(-1), nullptr);
        // The collapse of an empty pyramid is an empty image.
        LaplacePyramid copy(l);
        // The collapse returns a heap image that the caller owns. The layers of l were given no
        // values here, so the result is checked by its width alone.
        std::unique_ptr<Image> res(copy.collapse());
        EXPECT_EQ(res->getWidth(), c.sizes.empty() ? 0 : c.width);
    }
}

TEST(FloatPyramid, DownsampleAndUpsampleWeights) {
    // An impulse through the kernel, along a row (one row: the row reads clamp).
    Image impulse5(5, 1), down(3, 1);
    for (int c = 0; c < 5; ++c) impulse5.setPixel(0, c, c == 2 ? 1.0f : 0.0f);
    Operations::downsample(&impulse5, &down);
    // The taps are 0.05, 0.25, 0.4, 0.25, 0.05 and output sample c is centred on input 2c. The
    // impulse at input 2 is therefore two taps away from outputs 0 and 2 (0.05) and at the centre
    // of output 1 (0.4).
    const std::vector<float> wantDown = {0.05f, 0.4f, 0.05f};
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(down.getPixel(0, c), wantDown[size_t(c)]) << c;

    Image impulse3(3, 1), up(5, 1);
    for (int c = 0; c < 3; ++c) impulse3.setPixel(0, c, c == 1 ? 1.0f : 0.0f);
    Operations::upsample(&impulse3, &up);
    // Source sample 1 lands on output 2. About half of the kernel's weight falls on positions that
    // hold a source sample (0.05 + 0.4 + 0.05, or 0.25 + 0.25), so the weights are doubled to keep
    // the brightness: 2 * 0.05 = 0.1, 2 * 0.25 = 0.5, 2 * 0.4 = 0.8.
    const std::vector<float> wantUp = {0.1f, 0.5f, 0.8f, 0.5f, 0.1f};
    for (int c = 0; c < 5; ++c) EXPECT_FLOAT_EQ(up.getPixel(0, c), wantUp[size_t(c)]) << c;

    // The same along a column.
    Image column(1, 3), upColumn(1, 5);
    for (int r = 0; r < 3; ++r) column.setPixel(r, 0, r == 1 ? 1.0f : 0.0f);
    Operations::upsample(&column, &upColumn);
    for (int r = 0; r < 5; ++r) EXPECT_FLOAT_EQ(upColumn.getPixel(r, 0), wantUp[size_t(r)]) << r;

    // A constant stays constant down and up, whatever the sizes.
    struct Case {
        const char* name;
        int w, h, w2, h2;
    };
    // The smaller size is the larger one halved and rounded up. A constant shows that the weights
    // still sum to 1 at the borders, where taps reach outside the image, and on a side of one
    // sample.
    const Case cases[] = {{"even", 8, 6, 4, 3}, {"odd", 7, 5, 4, 3}, {"thin", 9, 1, 5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image k = Constant(c.w, c.h, 0.7f);
        Image half(c.w2, c.h2), back(c.w, c.h);
        Operations::downsample(&k, &half);
        ExpectAll(half, 0.7f, 1e-6f);
        Operations::upsample(&half, &back);
        ExpectAll(back, 0.7f, 1e-6f);
    }
}

// Within sigma of g the result is g plus or minus sigma * (|v - g| / sigma)^alpha; from sigma
// outwards the value stays. At exactly sigma the ratio is 1 and alpha has no effect, so the two
// branches meet without a jump.
TEST(FloatPyramid, Remaps) {
    struct Case {
        const char* name;
        float v, g, sigma, alpha, want;
    };
    // The ratio of the "within" cases to the power alpha: (0.1 / 0.2)^0.5, which moves 0.6 to
    // about 0.641 and 0.4 to about 0.359.
    const float root = std::sqrt(0.5f);
    const Case cases[] = {
        {"equal to g", 0.5f, 0.5f, 0.2f, 0.5f, 0.5f},
        {"farther than sigma", 0.9f, 0.5f, 0.2f, 0.5f, 0.9f},
        {"at g + sigma, flattening", 0.7f, 0.5f, 0.2f, 2.0f, 0.7f},
        {"at g + sigma, steepening", 0.7f, 0.5f, 0.2f, 0.3f, 0.7f},
        {"within, above", 0.6f, 0.5f, 0.2f, 0.5f, 0.5f + 0.2f * root},
        {"within, below", 0.4f, 0.5f, 0.2f, 0.5f, 0.5f - 0.2f * root},
        {"no tone range, equal", 0.3f, 0.3f, 0.0f, 0.5f, 0.3f},
        {"no tone range, different", 0.4f, 0.3f, 0.0f, 0.5f, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img = Constant(2, 1, c.v);
        Operations::remap(&img, c.g, c.sigma, c.alpha);
        // With sigma 0 and v equal to g the formula would divide 0 by 0, and the result must still
        // be a number.
        EXPECT_FALSE(std::isnan(img.getPixel(0, 0)));
        EXPECT_NEAR(img.getPixel(0, 0), c.want, 1e-6f);
        EXPECT_EQ(img.getPixel(0, 0), img.getPixel(0, 1));
    }

    // Against the nearest sample of a coarser level: alpha 0 moves a pixel
    // within sigma to exactly g + sigma.
    Image gauss(2, 2);
    gauss.setPixel(0, 0, 0.0f);
    gauss.setPixel(0, 1, 1.0f);
    gauss.setPixel(1, 0, 2.0f);
    gauss.setPixel(1, 1, 3.0f);
    Image img = Constant(4, 4, 5.0f);
    // The two factors of 0.5 map pixel positions to gauss: columns 0 and 1 read sample 0, columns
    // 2 and 3 read sample 1, and rows likewise. Every difference (5 down to 2) lies within the
    // sigma of 10, so the top left becomes 0 + 10 and the bottom right 3 + 10.
    Operations::remapImage(&img, &gauss, 10.0f, 0.0f, 0.5f, 0.5f);
    EXPECT_EQ(Row(img, 0), (std::vector<float>{10, 10, 11, 11}));
    EXPECT_EQ(Row(img, 3), (std::vector<float>{12, 12, 13, 13}));
}

// The rebuilding works for whatever upsample does, provided that the layers were formed with the
// same upsample the collapse uses. The kernel itself is checked by the weights test, not here.
TEST(FloatPyramid, CollapseRebuildsTheImage) {
    // One layer: the collapse is a copy.
    LaplacePyramid one(4, 3, 1);
    for (int i = 0; i < 12; ++i) one.getLayer(0)->getData()[i] = float(i);
    std::unique_ptr<Image> res(one.collapse());
    ASSERT_EQ(res->getWidth(), 4);
    EXPECT_EQ(std::vector<float>(res->getData(), res->getData() + 12),
              std::vector<float>(one.getLayer(0)->getData(), one.getLayer(0)->getData() + 12));

    // Layers G_k - up(G_k+1) and the top G_N-1 collapse back to G_0.
    const Image img = Filled(13, 9, Ripple);
    const GaussPyramid g(&img, -1);
    LaplacePyramid lap(13, 9, -1);
    ASSERT_EQ(lap.getN(), 5);
    for (int k = 0; k < g.getN(); ++k) {
        Image layer(g.getLayer(k));
        // The top layer has nothing coarser to subtract and is stored whole; the collapse starts
        // from it.
        if (k + 1 < g.getN()) {
            Image up(layer.getWidth(), layer.getHeight());
            Operations::upsample(g.getLayer(k + 1), &up);
            layer -= &up;
        }
        std::copy(layer.getData(), layer.getData() + layer.getSize(), lap.getLayer(k)->getData());
    }
    const LaplacePyramid untouched(lap);  // a deep copy: the collapse changes only lap
    res.reset(lap.collapse());
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 13; ++c) ASSERT_NEAR(res->getPixel(r, c), img.getPixel(r, c), 1e-5f) << r << "," << c;
    // The collapse adds the coarser layers into lap's own layers, so lap no longer holds
    // differences afterwards and cannot be collapsed again for the same image.
    EXPECT_NE(untouched.getLayer(0)->getPixel(4, 4), lap.getLayer(0)->getPixel(4, 4));

    // An upsampled layer has layer 0's size; of a constant it is that constant.
    const Image k = Constant(5, 3, 0.3f);
    const GaussPyramid kp(&k, -1);
    for (int layer = 0; layer < kp.getN(); ++layer) {
        const Image up = kp.getUpsampledLayer(layer);
        EXPECT_EQ(up.getWidth(), 5);
        EXPECT_EQ(up.getHeight(), 3);
        ExpectAll(up, 0.3f, 1e-6f);
    }
    // The 5 x 3 image has layers 0 to 2, so 3 is out of range and yields an empty image rather
    // than an error.
    EXPECT_EQ(kp.getUpsampledLayer(3).getWidth(), 0);
}

// Row and column count in layer 0 for levels 0 to 2 alike: point (6, 6) at level 2 would lie
// outside that level's own 3 x 3 layer.
TEST(FloatPyramid, LaplaceCoefficientOfTheFinerLevels) {
    // An impulse at (5, 5) of layer 0, with no remap (a tone range of 0): the
    // coefficient at a point is the blurred impulse there minus the point.
    const Image impulse = Filled(12, 12, [](int r, int c) { return (r == 5 && c == 5) ? 1.0f : 0.0f; });
    const GaussPyramid g(&impulse, -1);
    ASSERT_EQ(g.getN(), 5);
    struct Case {
        const char* name;
        int level, row, column;
        float want;
    };
    const float w0 = 0.05f, w1 = 0.25f, w2 = 0.4f;
    // Each blurred value is a row tap times a column tap. At the impulse this is 0.4 * 0.4 - 1 =
    // -0.84; one column aside 0.4 * 0.25 = 0.1, with 0 to subtract. Row 8 is three rows away,
    // beyond the kernel's reach of two.
    const Case cases[] = {
        {"level 0 at the impulse", 0, 5, 5, w2 * w2 - 1.0f},
        {"level 0 beside it", 0, 5, 6, w2 * w1},
        {"level 1 two rows off", 1, 3, 5, w0 * w2},
        {"level 2 diagonal", 2, 6, 6, w1 * w1},
        {"level 2 out of reach", 2, 8, 5, 0.0f},
        {"level 2 near a corner", 2, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(Operations::getLaplaceCoeff(&g, c.level, c.row, c.column, 0.0f, 0.0f, 1.0f), c.want, 1e-6f);
    }
    // Outside the pyramid: 0.
    EXPECT_EQ(Operations::getLaplaceCoeff(&g, 5, 1, 1, 0.0f, 0.1f, 1.0f), 0.0f);
    EXPECT_EQ(Operations::getLaplaceCoeff(&g, -1, 1, 1, 0.0f, 0.1f, 1.0f), 0.0f);
}

TEST(FloatPyramid, LaplaceCoefficientOfDeepAndTopLevels) {
    // A 256 x 256 pyramid has 9 levels; level 7 starts from layer 2 (radius 30, halved three times).
    const Image img = Filled(256, 256, Ripple);
    GaussPyramid g(&img, -1);
    ASSERT_EQ(g.getN(), 9);
    const float at = Operations::getLaplaceCoeff(&g, 7, 1, 1, 0.5f, 0.1f, 0.5f);
    EXPECT_TRUE(std::isfinite(at));
    const float corner = Operations::getLaplaceCoeff(&g, 7, 0, 1, 0.5f, 0.1f, 0.5f);
    g.getLayer(0)->setPixel(2, 2, 9.0f);  // layer 0 is not read
    g.getLayer(1)->setPixel(2, 2, 9.0f);
    // Exact equality is right here: unchanged inputs must repeat the same arithmetic bit for bit.
    EXPECT_EQ(Operations::getLaplaceCoeff(&g, 7, 1, 1, 0.5f, 0.1f, 0.5f), at);
    // Layer 2 is 256 / 4 = 64 samples a side. Once it is flat at 0.5, the reference value passed
    // below, the remap leaves it alone and the difference between neighbouring levels vanishes.
    for (int r = 0; r < 64; ++r)  // layer 2 is
        for (int c = 0; c < 64; ++c) g.getLayer(2)->setPixel(r, c, 0.5f);
    EXPECT_NEAR(Operations::getLaplaceCoeff(&g, 7, 1, 1, 0.5f, 0.1f, 0.5f), 0.0f, 1e-6f);
    EXPECT_NEAR(Operations::getLaplaceCoeff(&g, 7, 0, 1, 0.5f, 0.1f, 0.5f), 0.0f, 1e-6f);
    // Shows that the 0 found near the edge comes from the flattened layer and not from a function
    // that returns 0 there anyway.
    EXPECT_NE(corner, 0.0f);

    // The top level: the remapped base layer's own pyramid, its top sample.
    const Image k = Constant(5, 3, 0.4f);
    const GaussPyramid kp(&k, -1);
    ASSERT_EQ(kp.getN(), 3);
    // The top level returns the sample itself, not a difference, which would be 0 for a constant
    // image.
    EXPECT_NEAR(Operations::getLaplaceCoeff(&kp, 2, 0, 0, 0.4f, 0.1f, 0.5f), 0.4f, 1e-6f);
    // Remapped around 0.45 with alpha 0 and sigma 0.1: every sample becomes 0.35.
    EXPECT_NEAR(Operations::getLaplaceCoeff(&kp, 2, 0, 0, 0.45f, 0.1f, 0.0f), 0.35f, 1e-6f);
}
