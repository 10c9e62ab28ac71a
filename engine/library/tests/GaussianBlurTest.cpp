// The separable Gaussian blur: its window, its mirrored line ends, what it
// refuses, and its result against OpenCV's separable filter with the same
// weights and a mirror border.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/library/GaussianBlur.h"

using tonquil::imagelib::TGaussianBlur;

namespace {

// Despite the name the samples are pseudo-random whole numbers from 0 to 255. The unsigned product
// wraps modulo 2^32, and the top byte is used because the low bits of such a generator repeat
// quickly. The same seed gives the same data in each run.
template <typename T>
std::vector<T> Ramp(unsigned width, unsigned height, unsigned seed) {
    std::vector<T> v(size_t(width) * height);
    uint32_t s = seed;
    for (T& x : v) {
        s = s * 1664525u + 1013904223u;
        x = T((s >> 24) & 0xFF);
    }
    return v;
}

// The window as OpenCV kernel.
cv::Mat Kernel(unsigned size) {
    TGaussianBlur<float>::CWindow w;
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
    EXPECT_TRUE(w.Create(size));
    cv::Mat k(int(size), 1, CV_64F);
    for (unsigned i = 0; i < size; ++i) k.at<double>(int(i)) = w.Weights()[i];
    return k;
}

}  // namespace

TEST(GaussianBlur, WindowWeights) {
    struct Case {
        const char* name;
        unsigned size;
        std::vector<double> weights;
    };
    // The expected weights follow a Gaussian whose sigma is a third of the window's radius, scaled
    // to sum to 1. For five taps the radius is 2 and sigma 2/3, so the neighbour is exp(-1.125) =
    // 0.3247 of the centre: 0.598257 * 0.3247 = 0.1942. The outermost tap is exp(-4.5), about
    // 0.0111 of the centre, for three, five and seven taps alike.
    const Case cases[] = {
        {"one tap", 1, {1.0}},
        {"three taps", 3, {0.010868, 0.978265, 0.010868}},
        {"five taps", 5, {0.006646, 0.194226, 0.598257, 0.194226, 0.006646}},
        {"seven taps", 7, {0.004433, 0.054006, 0.242036, 0.399050, 0.242036, 0.054006, 0.004433}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGaussianBlur<unsigned char>::CWindow w;
        ASSERT_TRUE(w.Create(c.size));
        ASSERT_EQ(w.Size(), c.size);
        double sum = 0.0;
        for (unsigned i = 0; i < c.size; ++i) {
            EXPECT_NEAR(w.Weights()[i], c.weights[i], 1e-6) << i;
            // Compared exactly: both halves must hold identical values, not merely close ones.
            EXPECT_EQ(w.Weights()[i], w.Weights()[c.size - 1 - i]) << i;
            sum += w.Weights()[i];
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }
}

TEST(GaussianBlur, LineEndsMirrorWithoutRepeatingTheEdge) {
    struct Case {
        const char* name;
        unsigned windowSize;
        std::vector<float> line, extended;
    };
    // Half the window size is added at each end, so a line of n samples grows to n + size - 1.
    // With five taps, positions -1 and -2 take samples 1 and 2 (20 and 30); the edge sample 10
    // itself is not repeated.
    const Case cases[] = {
        {"three taps", 3, {10, 20, 30}, {20, 10, 20, 30, 20}},
        {"five taps", 5, {10, 20, 30, 40}, {30, 20, 10, 20, 30, 40, 30, 20}},
        {"one tap", 1, {10, 20}, {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As a row of a plane one row high, then as a column of a plane one column wide.
        for (auto direction : {TGaussianBlur<float>::CExtension::kRows, TGaussianBlur<float>::CExtension::kColumns}) {
            const unsigned n = unsigned(c.line.size());
            // The plane's shape is picked by comparing the direction with 0, which relies on kRows
            // having that value.
            TGaussianBlur<float>::CExtension ext(direction == 0 ? n : 1, direction == 0 ? 1 : n, c.windowSize);
            ext.SetDirection(direction);
            ASSERT_EQ(ext.Length(), n);
            // Line() points at the place of the first real sample, behind the leading margin that
            // starts at Buffer(). The direction has to be set before the line is filled, and
            // Extend comes last because it copies from the filled samples.
            std::copy(c.line.begin(), c.line.end(), ext.Line());
            ext.Extend();
            EXPECT_EQ(std::vector<float>(ext.Buffer(), ext.Buffer() + c.extended.size()), c.extended);
        }
    }
}

TEST(GaussianBlur, RefusedCallsWriteNothing) {
    struct Case {
        const char* name;
        bool nullData;
        unsigned width, height, size;
        bool accepted;
    };
    // Half the size must be smaller than both sides, since the mirror reads that many samples
    // beyond the edge one. Five taps need sample 2, which a side of 2 does not have; three taps
    // need sample 1, which it has.
    const Case cases[] = {
        {"null data", true, 4, 4, 3, false},
        {"zero width", false, 0, 4, 3, false},
        {"zero height", false, 4, 0, 3, false},
        {"zero size", false, 4, 4, 0, false},
        {"even size", false, 8, 8, 4, false},
        {"half the size equals the width", false, 2, 8, 5, false},
        {"half the size equals the height", false, 8, 2, 5, false},
        {"three taps on 2 x 2", false, 2, 2, 3, true},
        {"one tap on 1 x 1", false, 1, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the buffers at one sample or more, so that data[0] exists; Filter is still given
        // the zero side.
        const unsigned w = std::max(c.width, 1u), h = std::max(c.height, 1u);
        std::vector<float> data = Ramp<float>(w, h, 7);
        data[0] = 255.0f;  // an edge that a three-tap blur must change
        const std::vector<float> before = data;
        // The value -1 cannot come from a blur of samples between 0 and 255, so any write to the
        // output shows.
        std::vector<float> out(data.size(), -1.0f);
        const bool ok = TGaussianBlur<float>().Filter(c.nullData ? nullptr : data.data(), out.data(), c.width,
                                                      c.height, c.size);
        EXPECT_EQ(ok, c.accepted);
        EXPECT_EQ(data, before);
        if (!c.accepted) {
            EXPECT_EQ(out, std::vector<float>(data.size(), -1.0f));
        }
        // A single tap gives back its input, so a difference can be expected of wider windows
        // only.
        if (c.accepted && c.size > 1) {
            EXPECT_NE(out, before);
        }
    }
}

TEST(GaussianBlur, OneTapIsTheIdentity) {
    auto bytes = Ramp<unsigned char>(9, 5, 3);
    bytes[0] = 255;
    bytes[1] = 0;
    const auto b0 = bytes;
    // A null output means that the result replaces the input.
    ASSERT_TRUE(TGaussianBlur<unsigned char>().Filter(bytes.data(), nullptr, 9, 5, 1));
    EXPECT_EQ(bytes, b0);

    auto floats = Ramp<float>(5, 9, 4);
    // Negative and fractional, to show that float samples are neither clamped to the byte range
    // nor rounded. The value is exact in binary, so the comparison can be exact.
    floats[3] = -17.25f;
    const auto f0 = floats;
    ASSERT_TRUE(TGaussianBlur<float>().Filter(floats.data(), nullptr, 5, 9, 1));
    EXPECT_EQ(floats, f0);
}

TEST(GaussianBlur, MatchesASeparableFilterWithAMirrorBorder) {
    struct Case {
        const char* name;
        unsigned width, height, size;
        bool inPlace;
    };
    // The last two cases use the largest window their planes allow: nine taps reach 4 samples
    // beyond the edge on a side of 5, seven taps reach 3 on a width of 4.
    const Case cases[] = {
        {"3 taps, square", 6, 6, 3, false},
        {"5 taps, wide", 17, 5, 5, true},
        {"7 taps, tall", 4, 23, 7, false},
        {"9 taps, smallest plane", 5, 5, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // OpenCV gets our own weights, so this test compares the filtering and the borders; the
        // weights have their own test.
        const cv::Mat k = Kernel(c.size);
        // Floats: OpenCV sums in single precision, ours in double.
        {
            auto data = Ramp<float>(c.width, c.height, c.size);
            // Kept apart because the in-place cases overwrite data, while OpenCV needs the
            // original samples.
            const auto source = data;
            std::vector<float> out(data.size(), 0.0f);
            ASSERT_TRUE(TGaussianBlur<float>().Filter(data.data(), c.inPlace ? nullptr : out.data(), c.width,
                                                      c.height, c.size));
            const std::vector<float>& got = c.inPlace ? data : out;
            if (!c.inPlace) {
                EXPECT_EQ(data, source);
            }
            // The Mat takes rows before columns and refers to the vector's memory without copying
            // it, so source must outlive it. The const_cast serves the constructor's signature;
            // the filter only reads src.
            cv::Mat src(int(c.height), int(c.width), CV_32F, const_cast<float*>(source.data())), want;
            cv::sepFilter2D(src, want, CV_32F, k, k, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT_101);
            for (unsigned i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], want.at<float>(int(i / c.width), int(i % c.width)), 1e-3) << i;
        }
        // Bytes: ours rounds after each pass, so a difference of one level is allowed.
        {
            auto data = Ramp<unsigned char>(c.width, c.height, c.size + 1);
            const auto source = data;
            std::vector<unsigned char> out(data.size(), 0);
            ASSERT_TRUE(TGaussianBlur<unsigned char>().Filter(data.data(), c.inPlace ? nullptr : out.data(),
                                                              c.width, c.height, c.size));
            const std::vector<unsigned char>& got = c.inPlace ? data : out;
            cv::Mat src(int(c.height), int(c.width), CV_8U, const_cast<unsigned char*>(source.data())), srcF, want;
            // OpenCV filters in floats so that its result carries no rounding. Our first pass is
            // off by at most 0.5, the second averages that error with weights summing to 1 and
            // adds at most 0.5 of its own, hence the tolerance of 1.
            src.convertTo(srcF, CV_32F);
            cv::sepFilter2D(srcF, want, CV_32F, k, k, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT_101);
            for (unsigned i = 0; i < got.size(); ++i)
                ASSERT_NEAR(double(got[i]), want.at<float>(int(i / c.width), int(i % c.width)), 1.0) << i;
        }
    }
}

// The weights sum to 1 only within floating-point error. A sum just under 200 must not be cut down
// to 199, and one just over 255 must not wrap around to 0.
TEST(GaussianBlur, ConstantPlaneStaysConstant) {
    std::vector<unsigned char> bytes(12 * 7, 200);
    ASSERT_TRUE(TGaussianBlur<unsigned char>().Filter(bytes.data(), nullptr, 12, 7, 7));
    EXPECT_EQ(bytes, std::vector<unsigned char>(12 * 7, 200));
    std::vector<unsigned char> white(8 * 8, 255);
    ASSERT_TRUE(TGaussianBlur<unsigned char>().Filter(white.data(), nullptr, 8, 8, 5));
    EXPECT_EQ(white, std::vector<unsigned char>(8 * 8, 255));
}
