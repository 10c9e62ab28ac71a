// The two float-image drivers over planar bytes: the enhancement against the
// live engine's on a small photograph, its reports and stops, and the
// per-coefficient driver with the BMP file it leaves for each level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "LibrarySupport.h"
#include "engine/ColorSpace.h"
#include "engine/Pyramids.h"
#include "engine/Reports.h"
#include "engine/library/LocalLaplacian.h"

using tonquil::imagelib::ProcessUpdamples;
using tonquil::imagelib::ProcessUpdamplesOld;
using namespace imagelibtest;

namespace {

// The bundled photograph reduced to width x height, as planar RGB.
std::vector<uint8_t> SamplePlanar(int w, int h) {
    const cv::Mat m = cv::imread(std::string(TONQUIL_SAMPLES_DIR) + "/fruits.jpg", cv::IMREAD_COLOR);
    EXPECT_FALSE(m.empty());
    std::vector<uint8_t> p(size_t(3) * w * h, 0);
    if (m.empty()) return p;
    cv::Mat s;
    cv::resize(m, s, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) p[size_t(c) * w * h + size_t(y) * w + x] = s.at<cv::Vec3b>(y, x)[2 - c];
    return p;
}

// Progress reports of one test; a report number at which the stop flag is raised.
struct Reports {
    static inline std::vector<float> done;
    static inline size_t stopAt = 0;
    static void Progress(float d, float total) {
        EXPECT_EQ(total, 100.0f);
        done.push_back(d);
        if (stopAt && done.size() == stopAt) _NeedBreak = 1;
    }
};

class ReportScope {
public:
    explicit ReportScope(size_t stopAt = 0) {
        Reports::done.clear();
        Reports::stopAt = stopAt;
        tonquil::engine::ReportSink sink;
        sink.progress = &Reports::Progress;
        tonquil::engine::SetReportSink(sink);
    }
    ~ReportScope() { tonquil::engine::SetReportSink({}); }
};

std::vector<uint8_t> LiveEnhance(std::vector<uint8_t> image, int w, int h, int levels, float sigma, float exponent,
                                 bool growth) {
    std::vector<float> table(tonquil::engine::kPTableSize);
    tonquil::engine::FillPowerTable(table.data(), exponent);
    tonquil::engine::EnhanceContext ctx;
    ctx.table = table.data();
    tonquil::engine::ProcessUpdamplesCV(image.data(), w, h, 3, levels, sigma, 100.0f, growth, 0.0f, ctx);
    return image;
}

}  // namespace

// The float engine takes the live engine's steps with its own five-tap kernel
// (0.05, 0.25, 0.4 against OpenCV's 1/16, 4/16, 6/16), borders that repeat
// the edge where OpenCV mirrors it, and a power computed where the live
// engine looks it up in a 1000-step table. Without a remap both give the
// source back within the write-back's truncation; with one, their changes to
// the picture agree closely in direction and size but not sample for sample.
TEST(ProcessUpdamples, FollowsTheLiveEngine) {
    const int w = 64, h = 48;
    const std::vector<uint8_t> src = SamplePlanar(w, h);
    struct Case {
        const char* name;
        int levels;
        float sigma, exponent;
        bool growth;
    };
    const Case cases[] = {
        {"no remap", 5, 0.2f, 1.0f, true},
        {"more detail, growing range", 5, 0.2f, 0.5f, true},
        {"more detail, narrow fixed range", 5, 0.1f, 0.5f, false},
        {"three levels, strong", 3, 0.3f, 0.2f, true},
        {"eight levels", 8, 0.2f, 0.5f, true},
        {"less detail", 5, 0.2f, 1.5f, true},
        {"exponent 0", 5, 0.2f, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameScope frame(w, h);
        _PassParams.Tst1 = c.growth;
        const std::vector<uint8_t> live = LiveEnhance(src, w, h, c.levels, c.sigma, c.exponent, c.growth);
        std::vector<uint8_t> ours = src;
        ProcessUpdamples(ours.data(), w, h, 3, w, c.levels, c.sigma * 10.0f, c.exponent, 0.0f);

        double liveChange = 0, ourChange = 0, both = 0, apart = 0, liveAbs = 0;
        int maxApart = 0;
        for (size_t i = 0; i < src.size(); ++i) {
            const double a = int(live[i]) - int(src[i]), b = int(ours[i]) - int(src[i]);
            liveChange += a * a;
            ourChange += b * b;
            both += a * b;
            liveAbs += std::fabs(a);
            apart += std::abs(int(live[i]) - int(ours[i]));
            maxApart = std::max(maxApart, std::abs(int(live[i]) - int(ours[i])));
        }
        if (c.exponent == 1.0f) {
            EXPECT_LE(maxApart, 1);
            continue;
        }
        const double correlation = both / std::sqrt(liveChange * ourChange);
        const double sizeRatio = std::sqrt(ourChange / liveChange);
        EXPECT_GE(correlation, 0.93);
        EXPECT_NEAR(sizeRatio, 1.0, 0.1);
        EXPECT_LE(apart, 0.25 * liveAbs);  // on average a quarter of the change or less
    }
}

TEST(ProcessUpdamples, ReportsAndStops) {
    const int w = 16, h = 12;  // five levels
    const std::vector<uint8_t> src = SamplePlanar(w, h);
    {
        FrameScope frame(w, h);
        ReportScope reports;
        _ProgressStart = 15;
        _ProgressMax = 95;
        std::vector<uint8_t> img = src;
        ProcessUpdamples(img.data(), w, h, 3, w, -1, 2.0f, 0.5f, 0.0f);
        EXPECT_EQ(Reports::done, (std::vector<float>{15, 40, 65, 90}));
        EXPECT_NE(img, src);
    }
    struct Case {
        const char* name;
        bool stopFirst;
        size_t stopAtReport;
    };
    const Case cases[] = {
        {"raised before the call", true, 0},
        {"raised at the first level", false, 1},
        {"raised at the last level", false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameScope frame(w, h);
        ReportScope reports(c.stopAtReport);
        _NeedBreak = c.stopFirst;
        std::vector<uint8_t> img = src;
        ProcessUpdamples(img.data(), w, h, 3, w, -1, 2.0f, 0.5f, 0.0f);
        EXPECT_EQ(img, src);
        EXPECT_EQ(Reports::done.size(), c.stopAtReport);
    }
}

TEST(ProcessUpdamples, EdgesOfTheInput) {
    const int w = 12, h = 9;
    const std::vector<uint8_t> rgb = SamplePlanar(w, h);
    struct Case {
        const char* name;
        int width, height, planes, levels;
        bool changes;
    };
    const Case cases[] = {
        {"one plane: no luminance", w, h, 1, -1, false},
        {"two planes: no luminance", w, h, 2, -1, false},
        {"no width", 0, h, 3, -1, false},
        {"no height", w, 0, 3, -1, false},
        {"three planes", w, h, 3, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameScope frame(w, h);
        ReportScope reports;
        std::vector<uint8_t> img(rgb.begin(), rgb.begin() + size_t(c.planes) * w * h);
        const std::vector<uint8_t> before = img;
        ProcessUpdamples(img.data(), c.width, c.height, c.planes, c.width, c.levels, 2.0f, 0.3f, 0.0f);
        EXPECT_EQ(img != before, c.changes);
        EXPECT_EQ(Reports::done.empty(), !c.changes);
    }
    // One level only: the luminance is remapped against itself, and comes
    // back as the luminance round trip leaves it.
    FrameScope frame(w, h);
    std::vector<uint8_t> img = rgb, want = rgb;
    std::vector<float> lum(size_t(w) * h);
    GetLuminosityF(want.data(), lum.data(), w, h, 3, w);
    SetLuminosityF(want.data(), lum.data(), w, h, 3, w);
    ProcessUpdamples(img.data(), w, h, 3, w, 1, 2.0f, 0.3f, 0.0f);
    EXPECT_EQ(img, want);
}

TEST(ProcessUpdamplesOld, LeavesOneBmpPerLevel) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const int w = 16, h = 12;  // 5 levels: 16 x 12, 8 x 6, 4 x 3, 2 x 2, 1 x 1
    const std::vector<std::pair<int, int>> sizes = {{16, 12}, {8, 6}, {4, 3}, {2, 2}, {1, 1}};
    struct Case {
        const char* name;
        int planes;
    };
    const Case cases[] = {{"grey with a second plane", 2}, {"RGB", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A constant grey: every coefficient below the top is 0, the top holds the grey.
        std::vector<uint8_t> img(size_t(c.planes) * w * h, 100);
        if (c.planes == 2)
            for (size_t i = size_t(w) * h; i < img.size(); ++i) img[i] = uint8_t(i);  // a second plane to keep
        const std::vector<uint8_t> before = img;
        {
            InDirectory in(dir.path());
            ProcessUpdamplesOld(img.data(), w, h, c.planes, w, -1, 0.1f, 0.5f, 0.0f);
        }
        for (size_t i = 0; i < img.size(); ++i) {
            const bool colour = i < size_t(std::min(c.planes, 3)) * w * h && (c.planes != 2 || i < size_t(w) * h);
            if (colour)
                ASSERT_NEAR(img[i], before[i], 1) << i;
            else
                ASSERT_EQ(img[i], before[i]) << i;
        }
        for (size_t l = 0; l < sizes.size(); ++l) {
            const std::string path = dir.file("laplacian_layer" + std::to_string(l) + ".bmp");
            const std::vector<uint8_t> f = ReadBytes(path);
            ASSERT_GE(f.size(), 54u) << path;
            const uint32_t fw = Le32(f, 18), fh = Le32(f, 22);
            EXPECT_EQ(fw, uint32_t(sizes[l].first)) << l;
            EXPECT_EQ(fh, uint32_t(sizes[l].second)) << l;
            const size_t row = (24 * fw + 31) / 32 * 4;
            ASSERT_EQ(f.size(), 54 + row * fh) << l;
            const uint8_t want = l + 1 == sizes.size() ? 100 : 0;
            for (uint32_t y = 0; y < fh; ++y)
                for (uint32_t x = 0; x < 3 * fw; ++x) ASSERT_NEAR(f[54 + y * row + x], want, 1) << l;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("laplacian_layer5.bmp")));
    }
}

TEST(ProcessUpdamplesOld, APhotographKeepsItsSizeAndLevels) {
    TempDir dir;
    const int w = 12, h = 10;
    std::vector<uint8_t> img = SamplePlanar(w, h);
    const std::vector<uint8_t> before = img;
    {
        InDirectory in(dir.path());
        ProcessUpdamplesOld(img.data(), w, h, 3, w, 2, 0.1f, 0.5f, 0.0f);  // levels 1 (top) and 0
    }
    EXPECT_NE(img, before);
    EXPECT_TRUE(std::filesystem::exists(dir.file("laplacian_layer0.bmp")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("laplacian_layer1.bmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("laplacian_layer2.bmp")));
    // Nothing to do for an empty image: no file is left.
    TempDir empty;
    {
        InDirectory in(empty.path());
        ProcessUpdamplesOld(img.data(), 0, h, 3, 0, -1, 0.1f, 0.5f, 0.0f);
    }
    EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}
