// The luminance pair and the colour-space routines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/ColorSpace.h"
#include "ReferenceEngine.h"

namespace {

// Lays pixels out as whole planes: two pixels become r0 r1 g0 g1 b0 b1, so channel c of pixel i
// stands at c * n + i.
std::vector<uint8_t> Planar(const std::vector<std::array<uint8_t, 3>>& px) {
    const size_t n = px.size();
    std::vector<uint8_t> b(3 * n);
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) b[c * n + i] = px[i][c];
    return b;
}

}  // namespace

// The matrix gets one row per image row and is resized on reuse, here from two to four columns.
// The luminance of a single plane is the byte over 255.
TEST(Luminosity, WhiteBlackAndOnePlane) {
    auto b = Planar({{255, 255, 255}, {0, 0, 0}});
    cv::Mat lum;
    GetLuminosityCV(b.data(), lum, 2, 1, 3, 2);
    ASSERT_EQ(lum.rows, 1);
    ASSERT_EQ(lum.cols, 2);
    EXPECT_EQ(lum.at<float>(0, 0), 1.0f);
    EXPECT_EQ(lum.at<float>(0, 1), 0.0f);

    std::vector<uint8_t> grey = {0, 51, 200, 255};
    GetLuminosityCV(grey.data(), lum, 4, 1, 1, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lum.at<float>(0, i), float(grey[i]) / 255.0f);
    // Write-back of one plane: (int)((value + offset) * 255), clamped.
    SetLuminosityCV(grey.data(), lum, 4, 1, 1, 4, 1.0f, 0.2f);
    // An offset of 0.2 is 51 levels, so 200 becomes 251, and 255 would become 306 and is clamped.
    // The tolerance of 1 covers the truncation to int.
    const std::vector<uint8_t> raised = {51, 102, 251, 255};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(grey[i], raised[i], 1) << i;
}

// Writing greys back with their own luminance, saturation 1 and offset 0 must change nothing:
// bytes return exactly, 16-bit values from 0 to 32768 within one.
TEST(Luminosity, GreyRoundTripBothDepths) {
    std::vector<uint8_t> b(3 * 256);
    for (int v = 0; v < 256; ++v) b[v] = b[256 + v] = b[512 + v] = uint8_t(v);
    cv::Mat lum;
    GetLuminosityCV(b.data(), lum, 256, 1, 3, 256);
    SetLuminosityCV(b.data(), lum, 256, 1, 3, 256, 1.0f, 0.0f);
    for (int v = 0; v < 256; ++v) ASSERT_TRUE(b[v] == v && b[256 + v] == v && b[512 + v] == v) << v;

    const int n = 32769;
    std::vector<uint16_t> w(3 * size_t(n));
    for (int v = 0; v < n; ++v) w[v] = w[n + v] = w[2 * n + v] = uint16_t(v);
    GetLuminosityCV(w.data(), lum, n, 1, 3, n);
    SetLuminosityCV(w.data(), lum, n, 1, 3, n, 1.0f, 0.0f);
    int off = 0;
    for (int v = 0; v < n; ++v) off += std::abs(int(w[v]) - v) > 1;
    EXPECT_EQ(off, 0);
}

TEST(Luminosity, SaturationAndOffset) {
    const std::vector<std::array<uint8_t, 3>> px = {{200, 40, 90}, {10, 250, 30}, {128, 128, 255}, {255, 0, 0}};
    // Saturation 0 turns every pixel grey.
    auto b = Planar(px);
    cv::Mat lum;
    GetLuminosityCV(b.data(), lum, 4, 1, 3, 4);
    SetLuminosityCV(b.data(), lum, 4, 1, 3, 4, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b[i], b[4 + i]);
        EXPECT_EQ(b[i], b[8 + i]);
    }
    // Saturation 2 widens the differences from the luminance, clamped.
    b = Planar(px);
    // lum still holds the luminance of the original pixels, which b has again. For (200, 40, 90)
    // that is about 94; doubling the distances takes red past 255 and green below 0, so both are
    // clamped.
    SetLuminosityCV(b.data(), lum, 4, 1, 3, 4, 2.0f, 0.0f);
    EXPECT_EQ(b[3], 255);      // red of pure red stays at the top
    EXPECT_EQ(b[4 + 3], 0);    // its green at the bottom
    EXPECT_GT(b[0], 200);      // the reddish pixel gets redder
    EXPECT_LT(b[4 + 0], 40);
    // An offset of 0.2 lifts a grey by 51 levels.
    std::vector<uint8_t> g = {100, 100, 100};
    GetLuminosityCV(g.data(), lum, 1, 1, 3, 1);
    SetLuminosityCV(g.data(), lum, 1, 1, 3, 1, 1.0f, 0.2f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(g[c], 151, 1);
}

TEST(Luminosity, PlanesWithoutLuminanceAndExtraPlanesUntouched) {
    // Two planes have no luminance, and neither has a buffer of no planes:
    // nothing is read or written.
    for (int planes : {2, 0, -1}) {
        SCOPED_TRACE(planes);
        std::vector<uint8_t> b = {1, 2, 3, 4};
        cv::Mat lum;
        GetLuminosityCV(b.data(), lum, 2, 1, planes, 2);
        EXPECT_TRUE(lum.empty());
        // A luminance of 1 is far from that of these small bytes, so a write for these plane
        // counts would show.
        cv::Mat ones(1, 2, CV_32F, cv::Scalar(1.0f));
        SetLuminosityCV(b.data(), ones, 2, 1, planes, 2, 1.0f, 0.0f);
        EXPECT_EQ(b, (std::vector<uint8_t>{1, 2, 3, 4}));
    }

    cv::Mat lum;
    cv::Mat ones(1, 2, CV_32F, cv::Scalar(1.0f));

    std::vector<uint8_t> four = {10, 20, 30, 77};
    GetLuminosityCV(four.data(), lum, 1, 1, 4, 1);
    SetLuminosityCV(four.data(), ones(cv::Rect(0, 0, 1, 1)), 1, 1, 4, 1, 1.0f, 0.5f);
    EXPECT_EQ(four[3], 77);
}

// Converting a NaN or a float outside the integer's range is undefined in C++, so the clamp has to
// come first. Large values and infinities end at 255 or 0, NaN at 0.
TEST(Luminosity, HugeAndNonFiniteValuesClampBeforeConversion) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float value, saturation, offset;
        uint8_t grey;  // expected for a 1-plane buffer
    } rows[] = {{0.5f, 1.0f, 1e30f, 255}, {0.5f, 1.0f, -1e30f, 0}, {inf, 1.0f, 0.0f, 255},
                {-inf, 1.0f, 0.0f, 0},     {nan, 1.0f, 0.0f, 0},     {0.5f, 1.0f, nan, 0}};
    for (const Row& r : rows) {
        std::vector<uint8_t> g = {99};
        cv::Mat m(1, 1, CV_32F, cv::Scalar(r.value));
        SetLuminosityCV(g.data(), m, 1, 1, 1, 1, r.saturation, r.offset);
        EXPECT_EQ(g[0], r.grey) << r.value << " " << r.offset;
        // With saturation 1e30 the products can overflow to infinity or become NaN. Nothing is
        // compared here; the call has to complete.
        std::vector<uint8_t> c = {200, 40, 90};
        SetLuminosityCV(c.data(), m, 1, 1, 3, 1, 1e30f, r.offset);  // stays within 0..255, no trap
    }
}

TEST(Luminosity, ProductAndReferenceAgreeOnEveryColourCube) {
    // A coarse colour cube through saturation and offset values of the dialog's ranges.
    std::vector<std::array<uint8_t, 3>> px;
    // 255 = 17 * 15, so each channel takes 18 values including both ends, which makes 5832 pixels
    // in one row.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) px.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
    const int n = int(px.size());
    for (float sat : {0.0f, 0.5f, 1.0f, 2.0f, 5.0f})
        for (float off : {-1.0f, -0.1f, 0.0f, 0.2f, 1.0f}) {
            auto a = Planar(px), b = Planar(px);
            cv::Mat la, lb;
            GetLuminosityCV(a.data(), la, n, 1, 3, n);
            reference::GetLuminosityCV(b.data(), lb, n, 1, 3, n);
            ASSERT_EQ(cv::norm(la, lb, cv::NORM_INF), 0.0);
            // The luminance written back differs from the pixels' own. The clone below gives each
            // implementation its own matrix, as a plain cv::Mat copy shares its data.
            cv::Mat shifted = la * 0.9f + 0.03f;
            cv::Mat shiftedRef = shifted.clone();
            SetLuminosityCV(a.data(), shifted, n, 1, 3, n, sat, off);
            reference::SetLuminosityCV(b.data(), shiftedRef, n, 1, 3, n, sat, off);
            ASSERT_EQ(a, b) << sat << " " << off;
        }
}

TEST(Luminosity, FloatAndByteTwins) {
    auto b = Planar({{255, 255, 255}, {0, 0, 0}, {100, 150, 200}});
    float f[3];
    uint8_t y[3];
    GetLuminosityF(b.data(), f, 3, 1, 3, 3);
    GetLuminosity(b.data(), y, 3, 1, 3, 3);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_EQ(y[0], 255);
    EXPECT_EQ(y[1], 0);
    // 29.9 + 88.05 + 22.8 = 140.75, cut to 140.
    EXPECT_EQ(y[2], uint8_t(0.299 * 100 + 0.587 * 150 + 0.114 * 200));
    // Written back with their own luminance, the pixels come back within a level.
    auto c = b;
    SetLuminosityF(c.data(), f, 3, 1, 3, 3);
    for (size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(c[i], b[i], 1) << i;
    c = b;
    SetLuminosity(c.data(), y, 3, 1, 3, 3);
    for (size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(c[i], b[i], 1) << i;
}

TEST(Inks, CmykAndRgb) {
    uint8_t r, g, b;
    // Each channel is 255 - ink - black, here 255 - 100 - 100 = 55. In the second call red would
    // be 255 - 200 - 100 = -45 and is clamped to 0.
    CMYKtoRGB(100, 0, 30, 100, r, g, b);
    EXPECT_EQ(r, 55);
    EXPECT_EQ(g, 155);
    EXPECT_EQ(b, 125);
    CMYKtoRGB(200, 155, 254, 100, r, g, b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    int16_t c, m, y, k;
    // Black is 255 minus the largest channel, and each ink is what remains: for grey 100, black is
    // 155 and 255 - 100 - 155 leaves no ink.
    RGBtoCMYK(255, 0, 0, c, m, y, k);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(m, 255);
    EXPECT_EQ(y, 255);
    EXPECT_EQ(k, 0);
    RGBtoCMYK(100, 100, 100, c, m, y, k);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(k, 155);
}

// The integer set uses a scale of 240, with green at hue 80 and blue at 160. Grey also gets hue
// 160, so a saturation of 0 is what tells it from blue.
TEST(Hls, IntegerSet) {
    int h, l, s;
    RGB2HLS(128, 128, 128, h, l, s);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(h, 160);
    RGB2HLS(255, 0, 0, h, l, s);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(l, 120);
    EXPECT_EQ(s, 240);
    RGB2HLS(0, 255, 0, h, l, s);
    EXPECT_EQ(h, 80);
    RGB2HLS(0, 0, 255, h, l, s);
    EXPECT_EQ(h, 160);
    // Round trips of saturated and mixed colours come back within a few levels.
    const int colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 100, 50}, {30, 60, 90}, {250, 250, 10}};
    for (auto& col : colours) {
        RGB2HLS(col[0], col[1], col[2], h, l, s);
        int r, g, b;
        HLS2RGB(h, l, s, r, g, b);
        EXPECT_NEAR(r, col[0], 4);
        EXPECT_NEAR(g, col[1], 4);
        EXPECT_NEAR(b, col[2], 4);
    }
    // The variables are reused as outputs: h receives red, l green and s blue.
    HLS2RGB(0, 240, 0, h, l, s);
    EXPECT_EQ(h, 255);
    // Planar wrappers: a red pixel and a grey one.
    std::vector<uint8_t> buf = {255, 90, 0, 90, 0, 90};
    Rgb2Hls(buf.data(), 2, 1, 3, 2);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[2], 120);
    EXPECT_EQ(buf[4], 240);
    EXPECT_EQ(buf[1], 160);
    EXPECT_EQ(buf[5], 0);
    Hls2Rgb(buf.data(), 2, 1, 3, 2);
    EXPECT_EQ(buf[0], 255);
    EXPECT_EQ(buf[2], 0);
    EXPECT_EQ(buf[4], 0);
    EXPECT_NEAR(buf[1], 90, 1);
}

// Here hue is a fraction of the circle, and lightness and saturation run from 0 to 1. A third is
// not exact in binary, so blue may come back as 1.
TEST(Hls, DoubleSet) {
    double h, l, s;
    EXPECT_EQ(Color_RgbToHls(0, 255, 0, &h, &l, &s), 1);
    EXPECT_NEAR(h, 1.0 / 3.0, 1e-12);
    EXPECT_EQ(l, 0.5);
    EXPECT_EQ(s, 1.0);
    uint8_t r, g, b;
    EXPECT_EQ(Color_HlsToRgb(h, l, s, &r, &g, &b), 1);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_LE(b, 1);
    Color_RgbToHls(200, 100, 50, &h, &l, &s);
    Color_HlsToRgb(h, l, s, &r, &g, &b);
    EXPECT_NEAR(r, 200, 1);
    EXPECT_NEAR(g, 100, 1);
    EXPECT_NEAR(b, 50, 1);
    Color_HlsToRgb(0.0, 0.6, 0.0, &r, &g, &b);
    EXPECT_EQ(r, 153);
    double out;
    // 0.9 lies beyond two thirds of the circle, where the result is the first argument unchanged.
    Color_HueToRgb(0.2, 0.8, -0.1, &out);  // wraps to 0.9: the m1 branch
    EXPECT_EQ(out, 0.2);
}
