/*
 * Converts planar image samples between colour and luminance, and single colours or whole buffers
 * between RGB, CMYK and hue-lightness-saturation. Planes lie one after another, so the samples of
 * a pixel are stride * height apart. The luminance getters leave the image alone, and the setters
 * rebuild each pixel in place from its current colours and a new luminance, so the buffer must
 * still hold its colours when they run. Hue conversion exists twice: in integers on a 0 to 240
 * scale, which the buffer loops use, and in doubles from 0 to 1.
 */
#include "engine/ColorSpace.h"

#include <algorithm>

namespace tonquil::engine {

namespace {

// Luminance of one pixel as a fraction of the sample maximum. A single plane is its own luminance;
// otherwise three planes are weighed by LumaOf, and the cap keeps a sum that lands above the
// maximum from giving more than 1.
template <typename T>
float LumaAt(const T* buffer, size_t planeSize, size_t i, int planes) {
    constexpr float kMax = float(SampleScale<T>::max);
    if (planes == 1) return float(buffer[i]) / kMax;
    const float y0 = LumaOf(buffer[i], buffer[i + planeSize], buffer[i + 2 * planeSize]);
    return std::min(kMax, y0) / kMax;
}

// Two planes, or none, have no luminance.
bool HasLuminance(int planes) { return planes == 1 || planes >= 3; }

// With an unsupported plane count `out` keeps whatever it held. Otherwise it is reallocated,
// negative sizes counting as zero, and a null buffer leaves the new matrix unfilled.
template <typename T>
void GetLum(const T* buffer, cv::Mat& out, int width, int height, int planes, int stride) {
    if (!HasLuminance(planes)) return;
    out = cv::Mat(std::max(0, height), std::max(0, width), CV_32F);
    if (out.empty() || !buffer) return;
    const size_t planeSize = size_t(stride) * size_t(height);
    float* dst = out.ptr<float>(0);
    // Without row padding, buffer and fresh matrix share one flat index. With padding the rows go
    // separately: at width 3, stride 4, height 2, the last pixel of row 1 is sample 4 + 2 = 6, and
    // its other planes are at 14 and 22.
    if (stride == width) {
        const size_t n = planeSize;
        for (size_t i = 0; i < n; ++i) dst[i] = LumaAt(buffer, planeSize, i, planes);
        return;
    }
    for (int y = 0; y < height; ++y) {
        float* row = out.ptr<float>(y);
        const size_t base = size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x) row[x] = LumaAt(buffer, planeSize, base + size_t(x), planes);
    }
}

// The offset is added on the 0 to 1 scale, before scaling to samples. Saturation matters only with
// three planes or more.
template <typename T>
void PutLum(T* buffer, size_t planeSize, size_t i, int planes, float value, float saturation, float offset) {
    constexpr int32_t kMax = SampleScale<T>::max;
    const float y = (value + offset) * float(kMax);
    if (planes == 1) {
        buffer[i] = T(TruncClamp(y, kMax));
        return;
    }
    ReconstructPixel<T>(buffer[i], buffer[i + planeSize], buffer[i + 2 * planeSize], y, saturation);
}

// Writes nothing unless the matrix holds floats and covers the image; a larger matrix is used from
// its top left corner.
template <typename T>
void SetLum(T* buffer, const cv::Mat& lum, int width, int height, int planes, int stride, float saturation,
            float offset) {
    if (!HasLuminance(planes) || !buffer || width <= 0 || height <= 0) return;
    if (lum.rows < height || lum.cols < width || lum.type() != CV_32F) return;
    const size_t planeSize = size_t(stride) * size_t(height);
    // A matrix that views part of another has gaps between its rows, so the flat loop needs
    // continuity as well as equal widths.
    if (lum.isContinuous() && lum.cols == width && stride == width) {
        const float* src = lum.ptr<float>(0);
        for (size_t i = 0; i < planeSize; ++i) PutLum(buffer, planeSize, i, planes, src[i], saturation, offset);
        return;
    }
    for (int y = 0; y < height; ++y) {
        const float* src = lum.ptr<float>(y);
        const size_t base = size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x)
            PutLum(buffer, planeSize, base + size_t(x), planes, src[x], saturation, offset);
    }
}

}  // namespace

void GetLuminosityCV(const unsigned char* buffer, cv::Mat& out, int width, int height, int planes, int stride) {
    GetLum(buffer, out, width, height, planes, stride);
}
void GetLuminosityCV(const uint16_t* buffer, cv::Mat& out, int width, int height, int planes, int stride) {
    GetLum(buffer, out, width, height, planes, stride);
}
void SetLuminosityCV(unsigned char* buffer, const cv::Mat& luminance, int width, int height, int planes, int stride,
                     float saturation, float offset) {
    SetLum(buffer, luminance, width, height, planes, stride, saturation, offset);
}
void SetLuminosityCV(uint16_t* buffer, const cv::Mat& luminance, int width, int height, int planes, int stride,
                     float saturation, float offset) {
    SetLum(buffer, luminance, width, height, planes, stride, saturation, offset);
}

// Padding is converted too, so `out` needs room for stride * height values. Unlike the matrix
// version, a single plane is not accepted here.
void GetLuminosityF(const unsigned char* buffer, float* out, int, int height, int planes, int stride) {
    if (planes < 3 || height <= 0 || stride <= 0) return;
    const size_t n = size_t(stride) * size_t(height);
    for (size_t i = 0; i < n; ++i) out[i] = LumaAt(buffer, n, i, planes);
}

void GetLuminosity(const unsigned char* buffer, unsigned char* out, int, int height, int planes, int stride) {
    if (planes < 3 || height <= 0 || stride <= 0) return;
    const size_t n = size_t(stride) * size_t(height);
    for (size_t i = 0; i < n; ++i) {
        const float y0 = LumaOf(buffer[i], buffer[i + n], buffer[i + 2 * n]);
        out[i] = static_cast<unsigned char>(TruncClamp(std::min(255.0f, y0), 255));
    }
}

// Takes luminance on the 0 to 1 scale that GetLuminosityF produces, also with one value for each
// padding sample.
void SetLuminosityF(unsigned char* buffer, const float* luminance, int, int height, int planes, int stride) {
    if (planes < 3 || height <= 0 || stride <= 0) return;
    const size_t n = size_t(stride) * size_t(height);
    for (size_t i = 0; i < n; ++i)
        ReconstructPixel<unsigned char>(buffer[i], buffer[i + n], buffer[i + 2 * n], luminance[i] * 255.0f, 1.0f);
}

void SetLuminosity(unsigned char* buffer, const unsigned char* luminance, int, int height, int planes, int stride) {
    if (planes < 3 || height <= 0 || stride <= 0) return;
    const size_t n = size_t(stride) * size_t(height);
    for (size_t i = 0; i < n; ++i)
        ReconstructPixel<unsigned char>(buffer[i], buffer[i + n], buffer[i + 2 * n], float(luminance[i]), 1.0f);
}

// Black is added to each ink before inverting: ink 100 with black 50 gives 105. A total of 255 or
// more gives 0 instead of wrapping.
void CMYKtoRGB(int c, int m, int y, unsigned char k, unsigned char& r, unsigned char& g, unsigned char& b) {
    auto ink = [k](int v) -> unsigned char { return (v + k < 255) ? static_cast<unsigned char>(255 - (v + k)) : 0; };
    r = ink(c);
    g = ink(m);
    b = ink(y);
}

// The ink shared by all three moves into black, so at least one of them ends at zero. For 200,
// 150, 100 the inks 55, 105, 155 become 0, 50, 100 with black 55, which CMYKtoRGB turns back
// exactly.
void RGBtoCMYK(unsigned char r, unsigned char g, unsigned char b, int16_t& c, int16_t& m, int16_t& y, int16_t& k) {
    c = int16_t(255 - r);
    m = int16_t(255 - g);
    y = int16_t(255 - b);
    k = std::min(c, std::min(m, y));
    if (k > 0) {
        c = int16_t(c - k);
        m = int16_t(m - k);
        y = int16_t(y - k);
    }
}

// Expects components from 0 to 255, since the mask touches only the extremes and not the later
// differences. Orange 255, 128, 0 gives hue 20, lightness 120, saturation 240, and HLS2RGB
// restores it.
void RGB2HLS(int r, int g, int b, int& h, int& l, int& s) {
    const int mx = std::max(r, std::max(g, b)) & 0xFF;
    const int mn = std::min(r, std::min(g, b)) & 0xFF;
    const int sum = mx + mn;
    const int delta = mx - mn;
    l = (240 * sum + 255) / 510;
    // Grey has no hue, so 160 stands in; returning here also avoids dividing by a zero delta.
    if (delta == 0) {
        s = 0;
        h = 160;
        return;
    }
    // This holds exactly when the rounded lightness is at most 120, the same split HLS2RGB makes,
    // so both directions use matching formulas.
    if (240 * sum < 61455)
        s = (240 * delta + sum / 2) / sum;
    else
        s = (240 * delta + (510 - sum) / 2) / (510 - sum);
    const int half = delta / 2;
    const int rd = (40 * (mx - r) + half) / delta;
    const int gd = (40 * (mx - g) + half) / delta;
    const int bd = (40 * (mx - b) + half) / delta;
    if (mx == r)
        h = bd - gd;
    else if (mx == g)
        h = 80 + rd - bd;
    else
        h = 160 + gd - rd;
    // Red as the maximum with more blue than green gives a negative hue: 255, 0, 128 yields 20 -
    // 40 = -20, stored as 220.
    if (h < 0) h += 240;
    if (h > 240) h -= 240;
}

// Wraps the hue first, so -60 becomes 180, then follows one channel round the circle: rising from
// m1 to m2 over 40 units, level to 120, falling until 160, then low. Adding 20 before dividing by
// 40 rounds to nearest.
int HueToRGB(int m1, int m2, int hue) {
    if (hue < 0)
        hue = hue + 240 * (1 + (-hue) / 240);
    else if (hue > 240)
        hue = (hue - 240) % 240;
    if (hue < 40) return m1 + ((m2 - m1) * hue + 20) / 40;
    if (hue < 120) return m2;
    if (hue < 160) return m1 + ((m2 - m1) * (160 - hue) + 20) / 40;
    return m1;
}

void HLS2RGB(int h, int l, int s, int& r, int& g, int& b) {
    if (s == 0) {
        r = g = b = (255 * l) / 240;
        return;
    }
    // m2 is the highest channel level and m1 the lowest, placed so that lightness is their
    // average. The channels then read the same curve 80 units, a third of the circle, apart.
    const int m2 = (l <= 120) ? (l * (240 + s) + 120) / 240 : l + s - (l * s + 120) / 240;
    const int m1 = 2 * l - m2;
    r = (255 * HueToRGB(m1, m2, h + 80) + 120) / 240;
    g = (255 * HueToRGB(m1, m2, h) + 120) / 240;
    b = (255 * HueToRGB(m1, m2, h - 80) + 120) / 240;
}

namespace {
// Needed because stored bytes may exceed the 240 scale: lightness 255 with no saturation comes out
// as 270.
unsigned char Byte(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }
}  // namespace

// Works in place: all three samples are read before the planes are overwritten with hue, lightness
// and saturation. Row padding is converted as well.
void Rgb2Hls(unsigned char* buffer, int, int height, int planes, int stride) {
    if (planes < 3 || height <= 0 || stride <= 0) return;
    const size_t n = size_t(stride) * size_t(height);
    for (size_t i = 0; i < n; ++i) {
        int h, l, s;
        RGB2HLS(buffer[i], buffer[i + n], buffer[i + 2 * n], h, l, s);
        buffer[i] = Byte(h);
        buffer[i + n] = Byte(l);
        buffer[i + 2 * n] = Byte(s);
    }
}

// Converts only the first `width` samples of each row, leaving padding as it is.
void Hls2Rgb(unsigned char* buffer, int width, int height, int planes, int stride) {
    if (planes < 3 || height < 1) return;
    const size_t n = size_t(stride) * size_t(height);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = buffer + size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x) {
            int r, g, b;
            HLS2RGB(row[x], row[x + n], row[x + 2 * n], r, g, b);
            row[x] = Byte(r);
            row[x + n] = Byte(g);
            row[x + 2 * n] = Byte(b);
        }
    }
}

namespace {
// The thirds of the double set are single-precision values widened to double.
constexpr double kOneThird = double(1.0f / 3.0f);
constexpr double kTwoThirds = double(2.0f / 3.0f);
}  // namespace

// Results lie from 0 to 1, and grey gets hue 0, not the 160 of the integer version. The return
// value is always 1.
int Color_RgbToHls(unsigned char r8, unsigned char g8, unsigned char b8, double* h, double* l, double* s) {
    const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
    const double mx = std::max(r, std::max(g, b));
    const double mn = std::min(r, std::min(g, b));
    *h = 0.0;
    *l = (mx + mn) * 0.5;
    *s = 0.0;
    if (mx == mn) return 1;
    const double delta = mx - mn;
    *s = (*l < 0.5) ? delta / (mx + mn) : delta / (2.0 - mx - mn);
    double hue;
    // Exact comparison works because mx is a copy of one of the three values.
    if (r == mx)
        hue = (g - b) / delta;
    else if (g == mx)
        hue = (b - r) / delta + 2.0;
    else
        hue = (r - g) / delta + 4.0;
    hue = hue / 6.0;
    if (hue < 0.0) hue += 1.0;
    *h = hue;
    return 1;
}

// Wraps only once, enough for a hue from 0 to 1 shifted by a third either way.
int Color_HueToRgb(double m1, double m2, double hue, double* out) {
    if (hue < 0.0) hue += 1.0;
    if (hue > 1.0) hue -= 1.0;
    if (6.0 * hue < 1.0)
        *out = m1 + (m2 - m1) * hue * 6.0;
    else if (2.0 * hue < 1.0)
        *out = m2;
    else if (3.0 * hue < 2.0)
        *out = m1 + (m2 - m1) * (kTwoThirds - hue) * 6.0;
    else
        *out = m1;
    return 1;
}

// Inverse of Color_RgbToHls; zero saturation ignores the hue.
int Color_HlsToRgb(double h, double l, double s, unsigned char* r, unsigned char* g, unsigned char* b) {
    if (s == 0.0) {
        *r = *g = *b = static_cast<unsigned char>(TruncClamp(l * 255.0, 255));
        return 1;
    }
    const double m2 = (l <= 0.5) ? l * (1.0 + s) : l + s - s * l;
    const double m1 = 2.0 * l - m2;
    double v;
    Color_HueToRgb(m1, m2, h + kOneThird, &v);
    *r = static_cast<unsigned char>(TruncClamp(255.0 * v, 255));
    Color_HueToRgb(m1, m2, h, &v);
    *g = static_cast<unsigned char>(TruncClamp(255.0 * v, 255));
    Color_HueToRgb(m1, m2, h - kOneThird, &v);
    *b = static_cast<unsigned char>(TruncClamp(255.0 * v, 255));
    return 1;
}

}  // namespace tonquil::engine
