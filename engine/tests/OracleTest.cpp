// The product engine against the plain reference over a table of fixtures:
// identical output bytes and identical reports.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "EngineSupport.h"
#include "ReferenceEngine.h"

using namespace enginetest;

namespace {

std::vector<Case> Cases() {
    std::vector<Case> cases;
    const int sizes[][2] = {{1, 1}, {1, 9}, {5, 7}, {17, 33}, {257, 129}};
    const int planes[] = {1, 3, 4, 5, 2};
    // Every size with every plane count, defaults and a padded variant.
    int k = 0;
    for (auto& s : sizes)
        for (int p : planes) {
            cases.push_back({s[0], s[1], p, 0, Params(5, 50, 150, 1)});
            cases.push_back({s[0], s[1], p, 3 + k % 5, Params(10, 30, 50, 0, 140, 20)});
            ++k;
        }
    // Parameter sweeps on a mid-sized colour frame and on the large one.
    for (int w : {17, 257}) {
        const int h = (w == 17) ? 33 : 129;
        for (float alph : {0.0f, 50.0f, 150.0f, 200.0f})
            for (float sgma : {0.0f, 10.0f, 500.0f})
                for (uint8_t tst1 : {0, 1}) cases.push_back({w, h, 3, 2, Params(5, sgma, alph, tst1)});
        for (int32_t nlys : {1, 2, 5, 10}) cases.push_back({w, h, 4, 0, Params(nlys, 50, 150, 1)});
        // Saturation and brightness at the ends of the range dialog, and beyond.
        for (float strt : {0.0f, 500.0f})
            for (float brtn : {-500.0f, 500.0f}) cases.push_back({w, h, 3, 1, Params(5, 50, 150, 1, strt, brtn)});
        cases.push_back({w, h, 4, 0, Params(5, 50, 120, 1, 100, 0, 1)});
        cases.push_back({w, h, 1, 0, Params(5, 50, 120, 1, 100, 0, 1)});
        cases.push_back({w, h, 5, 2, Params(-1, 70, 20, 1, 180, -30)});
    }
    // The values a recorded action may bring: caps of 0 and below, Alph out of range.
    cases.push_back({17, 33, 3, 0, Params(0, 50, 150, 1)});
    cases.push_back({17, 33, 3, 0, Params(-7, 50, 150, 1)});
    cases.push_back({17, 33, 3, 0, Params(1000, 50, 150, 1)});
    cases.push_back({17, 33, 3, 0, Params(5, 50, 300, 1)});
    cases.push_back({17, 33, 3, 0, Params(5, 50, -40, 1)});
    for (size_t i = 0; i < cases.size(); ++i) cases[i].seed = uint32_t(i + 1);
    return cases;
}

// The bytes of the pixels (padding aside) that differ between two pictures.
int ChangedSamples(const Picture& in, const std::vector<uint8_t>& out) {
    int diff = 0;
    for (int y = 0; y < in.height; ++y)
        for (int i = 0; i < in.width * in.planes; ++i) {
            const size_t k = size_t(y) * in.rowBytes() + i;
            diff += out[k] != in.bytes[k];
        }
    return diff;
}

}  // namespace

class OracleFixtures : public ::testing::TestWithParam<Case> {};

TEST_P(OracleFixtures, ProductMatchesReference) {
    const Case& c = GetParam();
    SCOPED_TRACE(Describe(c));
    const Picture in = MakePicture(c.width, c.height, c.planes, c.pad, c.seed);
    std::vector<uint8_t> outRef(in.bytes.size(), 0x3C), outProd(in.bytes.size(), 0x3C);

    reference::Run ref;
    reference::Bind(ref, in.bytes.data(), outRef.data(), c.width, c.height, c.planes, in.rowBytes(), c.params);
    reference::doEngine(ref);

    ProductRun prod;
    prod.Pass(in.bytes.data(), in.rowBytes(), outProd.data(), in.rowBytes(), c.width, c.height, c.planes, c.params);

    ASSERT_EQ(outRef, outProd);
    EXPECT_EQ(ref.progress, prod.progress);
    EXPECT_EQ(ref.texts, prod.texts);
    EXPECT_TRUE(prod.alerts.empty());
    EXPECT_EQ(prod.finished, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, OracleFixtures, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return Identifier(info.param, info.index); });

// The table is no comparison of two idle passes: most fixtures change, and
// every real enhancement of a sizeable frame changes a good part of it.
TEST(EngineOracle, TheFixturesEnhance) {
    int changed = 0, enhanced = 0;
    for (const Case& c : Cases()) {
        const Picture in = MakePicture(c.width, c.height, c.planes, c.pad, c.seed);
        std::vector<uint8_t> out(in.bytes.size(), 0x3C);
        ProductRun prod;
        prod.Pass(in.bytes.data(), in.rowBytes(), out.data(), in.rowBytes(), c.width, c.height, c.planes, c.params);
        const int diff = ChangedSamples(in, out);
        changed += diff > 0;
        if (c.width >= 17 && c.planes != 2 && c.params.Alph < 100 && c.params.Sgma > 0 && c.params.NLys > 1)
            enhanced += diff > c.width * c.height / 4;
    }
    EXPECT_GT(changed, 60);
    EXPECT_GT(enhanced, 20);
}

// Passes of one frame share the work buffer and the table: the second pass
// with new parameters must give what a fresh reference gives.
TEST(EngineOracle, ReusedWorkBufferAndTableAcrossPasses) {
    const Picture in = MakePicture(40, 31, 3, 0, 77);
    ProductRun prod;
    std::vector<uint8_t> out(in.bytes.size());
    for (const tonquil::engine::EngineParams& p : {Params(5, 50, 150, 1), Params(5, 20, 40, 0, 60, 10), Params(3, 90, 150, 1)}) {
        prod.Pass(in.bytes.data(), in.rowBytes(), out.data(), in.rowBytes(), in.width, in.height, 3, p);
        reference::Run ref;
        std::vector<uint8_t> expect(in.bytes.size());
        reference::Bind(ref, in.bytes.data(), expect.data(), in.width, in.height, 3, in.rowBytes(), p);
        reference::doEngine(ref);
        EXPECT_EQ(out, expect);
    }
}

// The reference itself, pinned by the numbers the algorithm gives.
TEST(ReferencePins, TableEntries) {
    reference::Run ref;
    const Picture in = MakePicture(3, 3, 3, 0, 5);
    std::vector<uint8_t> out(in.bytes.size());
    reference::Bind(ref, in.bytes.data(), out.data(), 3, 3, 3, in.rowBytes(), Params(5, 50, 150, 1));
    reference::doEngine(ref);
    EXPECT_EQ(ref.PTable[0], 0.0f);
    EXPECT_EQ(ref.PTable[250], 0.5f);
    EXPECT_EQ(ref.PTable[1000], 1.0f);
    for (int i = 1001; i < 1004; ++i) EXPECT_EQ(ref.PTable[i], 0.0f);
}

TEST(ReferencePins, LevelSizesOfAFiveBySevenFrame) {
    cv::Mat m(5, 7, CV_32F, cv::Scalar(0.5));
    const auto g = reference::GaussPyramid(m, 5);
    ASSERT_EQ(g.size(), 4u);
    const int expect[][2] = {{5, 7}, {3, 4}, {2, 2}, {1, 1}};
    for (size_t k = 0; k < g.size(); ++k) {
        EXPECT_EQ(g[k].rows, expect[k][0]);
        EXPECT_EQ(g[k].cols, expect[k][1]);
    }
}

TEST(ReferencePins, SigmaGrowthAndLevelReports) {
    // 16 x 16 gives five levels.
    const Picture in = MakePicture(16, 16, 3, 0, 9);
    std::vector<uint8_t> out(in.bytes.size());
    reference::Run ref;
    reference::Bind(ref, in.bytes.data(), out.data(), 16, 16, 3, in.rowBytes(), Params(5, 50, 150, 1));
    reference::doEngine(ref);
    ASSERT_EQ(ref.levelSigmas.size(), 5u);
    const float expect[] = {1.0f, 1.0f, 1.8333f, 2.6667f, 3.5f};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(ref.levelSigmas[k], expect[k], 1e-4) << k;
    const std::vector<std::pair<float, float>> reports = {{10, 100}, {15, 100}, {15, 100}, {40, 100},
                                                          {65, 100}, {90, 100}, {95, 100}, {100, 100}};
    EXPECT_EQ(ref.progress, reports);
    const std::vector<std::string> texts = {"Make Laplacian Pyramids", "Final Merging", "<null>"};
    EXPECT_EQ(ref.texts, texts);
}

TEST(ReferencePins, GreyRoundTrip) {
    std::vector<uint8_t> planes(3 * 256);
    for (int v = 0; v < 256; ++v) planes[v] = planes[256 + v] = planes[512 + v] = uint8_t(v);
    cv::Mat lum;
    reference::GetLuminosityCV(planes.data(), lum, 256, 1, 3, 256);
    reference::SetLuminosityCV(planes.data(), lum, 256, 1, 3, 256, 1.0f, 0.0f);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(planes[v], v);
        EXPECT_EQ(planes[256 + v], v);
        EXPECT_EQ(planes[512 + v], v);
    }
}
