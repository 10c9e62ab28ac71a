// Pixel colour arithmetic: the luminance split and write-back used by the
// enhancement, the simple ink conversions, and two HLS conversion sets.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace tonquil::engine {

// Full scale of a sample: 255 for bytes, 32768 for the host's 16-bit samples.
template <typename T>
struct SampleScale;
template <>
struct SampleScale<uint8_t> {
    static constexpr int32_t max = 255;
};
template <>
struct SampleScale<uint16_t> {
    static constexpr int32_t max = 32768;
};

// Truncates toward zero and keeps the result within 0..hi; NaN and values at
// or beyond the ends take the nearest end before any conversion.
inline int32_t TruncClamp(double v, int32_t hi) {
    if (!(v > 0.0)) return 0;
    if (v >= double(hi)) return hi;
    return int32_t(v);
}

// BT.601 luminance of one pixel, formed in double and rounded to float.
inline float LumaOf(double r, double g, double b) { return float(0.299 * r + 0.587 * g + 0.114 * b); }

// Rebuilds R, G, B around the luminance y (sample scale) from the pixel's own
// colour differences scaled by the saturation.
template <typename T>
inline void ReconstructPixel(T& r, T& g, T& b, float y, float saturation) {
    constexpr int32_t kMax = SampleScale<T>::max;
    const float y0 = LumaOf(r, g, b);
    float u = float(0.493 * double(float(b) - y0));
    float v = float(0.877 * double(float(r) - y0));
    u = u * saturation;
    v = v * saturation;
    const double yd = y;
    r = T(TruncClamp(yd + double(v) / 0.877, kMax));
    g = T(TruncClamp(yd - 0.39393 * double(u) - 0.58081 * double(v), kMax));
    b = T(TruncClamp(yd + double(u) / 0.493, kMax));
}

// The luminance of a planar buffer (planes stride * height samples apart)
// as a new height x width float matrix in 0..1; with 2 planes, or none, out
// is left as it is. A stride wider than the width is walked row by row.
void GetLuminosityCV(const unsigned char* buffer, cv::Mat& out, int width, int height, int planes, int stride);
void GetLuminosityCV(const uint16_t* buffer, cv::Mat& out, int width, int height, int planes, int stride);
// Writes a luminance back: each pixel keeps its own chroma scaled by the
// saturation around the new luminance shifted by the offset; with 2 planes,
// or none, nothing is written.
void SetLuminosityCV(unsigned char* buffer, const cv::Mat& luminance, int width, int height, int planes, int stride,
                     float saturation, float offset);
void SetLuminosityCV(uint16_t* buffer, const cv::Mat& luminance, int width, int height, int planes, int stride,
                     float saturation, float offset);

// Float and byte twins over stride * height positions, planes of 3 or more.
void GetLuminosityF(const unsigned char* buffer, float* out, int width, int height, int planes, int stride);
void GetLuminosity(const unsigned char* buffer, unsigned char* out, int width, int height, int planes, int stride);
void SetLuminosityF(unsigned char* buffer, const float* luminance, int width, int height, int planes, int stride);
void SetLuminosity(unsigned char* buffer, const unsigned char* luminance, int width, int height, int planes,
                   int stride);

// Inks 0..255 to RGB and back.
void CMYKtoRGB(int c, int m, int y, unsigned char k, unsigned char& r, unsigned char& g, unsigned char& b);
void RGBtoCMYK(unsigned char r, unsigned char g, unsigned char b, int16_t& c, int16_t& m, int16_t& y, int16_t& k);

// Integer HLS on a 0..240 scale (hue 160 for a grey).
void RGB2HLS(int r, int g, int b, int& h, int& l, int& s);
void HLS2RGB(int h, int l, int s, int& r, int& g, int& b);
int HueToRGB(int m1, int m2, int hue);
void Rgb2Hls(unsigned char* buffer, int width, int height, int planes, int stride);
void Hls2Rgb(unsigned char* buffer, int width, int height, int planes, int stride);

// Double HLS on a 0..1 scale; each returns 1.
int Color_RgbToHls(unsigned char r, unsigned char g, unsigned char b, double* h, double* l, double* s);
int Color_HlsToRgb(double h, double l, double s, unsigned char* r, unsigned char* g, unsigned char* b);
int Color_HueToRgb(double m1, double m2, double hue, double* out);

}  // namespace tonquil::engine

// The names the rest of the plug-in knows them by.
using tonquil::engine::GetLuminosityCV;
using tonquil::engine::SetLuminosityCV;
using tonquil::engine::GetLuminosityF;
using tonquil::engine::GetLuminosity;
using tonquil::engine::SetLuminosityF;
using tonquil::engine::SetLuminosity;
using tonquil::engine::CMYKtoRGB;
using tonquil::engine::RGBtoCMYK;
using tonquil::engine::RGB2HLS;
using tonquil::engine::HLS2RGB;
using tonquil::engine::HueToRGB;
using tonquil::engine::Rgb2Hls;
using tonquil::engine::Hls2Rgb;
using tonquil::engine::Color_RgbToHls;
using tonquil::engine::Color_HlsToRgb;
using tonquil::engine::Color_HueToRgb;
