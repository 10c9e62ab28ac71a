#include "engine/library/Helpers.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "Arithmetic.h"
#include "engine/Reports.h"
#include "engine/RunFrame.h"
#include "engine/library/GaussianBlur.h"

namespace tonquil::imagelib {

using detail::ClampToByte;

namespace {

// num x basis / span, 0 for an empty span (the recursion's 0 / 0 = 0).
inline float Weighted(float num, float basis, float span) { return span != 0.0f ? num * basis / span : 0.0f; }

}  // namespace

BSpline::~BSpline() {
    std::free(b);
    b = nullptr;
}

void BSpline::Construct(int count, float* knots, float* values) {
    // Coefficients belong to the data they were found for; kept across new
    // data of another size they would be read out of bounds.
    std::free(b);
    b = nullptr;
    n = count;
    x = knots;
    y = values;
}

void BSpline::CalcBi() {
    std::free(b);
    b = nullptr;
    if (n < 1 || !y) return;
    b = static_cast<float*>(std::malloc(size_t(n) * sizeof(float)));
    if (b) std::memcpy(b, y, size_t(n) * sizeof(float));
}

// A basis term reads its knots only when the lower-degree basis it weights
// is not 0, so that the knots past the last interval are read only for t
// inside it.
float BSpline::B0(int i, float t) const {
    if (!x || i < 0 || i >= n) return 0.0f;
    return (x[i] <= t && t < x[i + 1]) ? 1.0f : 0.0f;
}

float BSpline::Basis(int degree, int i, float t) const {
    if (degree == 0) return B0(i, t);
    if (!x || i < 0 || i >= n) return 0.0f;
    float v = 0.0f;
    if (const float l = Basis(degree - 1, i, t); l != 0.0f) v += Weighted(t - x[i], l, x[i + degree] - x[i]);
    if (const float r = Basis(degree - 1, i + 1, t); r != 0.0f)
        v += Weighted(x[i + degree + 1] - t, r, x[i + degree + 1] - x[i + 1]);
    return v;
}

float BSpline::B1(int i, float t) const { return Basis(1, i, t); }
float BSpline::B2(int i, float t) const { return Basis(2, i, t); }
float BSpline::B3(int i, float t) const { return Basis(3, i, t); }

void BSpline::Progonka() {
    std::free(b);
    b = nullptr;
    // The sweep starts at index 2 and ends at n - 3: fewer than 3 points
    // have no room for it.
    if (n < 3 || !x || !y) return;
    b = static_cast<float*>(std::calloc(size_t(n), sizeof(float)));
    if (!b) return;
    std::vector<float> alpha(size_t(n), 0.0f), beta(size_t(n), 0.0f);
    // Solves a b[k + 1] + c b[k + 2] + d b[k + 3] = y[k + 2] for the knots 2
    // to n - 3, starting from b[1] = 0 and taking b[n - 2] as 0.
    for (int k = 0; k + 5 <= n; ++k) {
        const float t = x[k + 2];
        const float a = B3(k - 1, t);
        const float c = B3(k, t);
        const float d = B3(k + 1, t);
        float den = alpha[size_t(k) + 1] * a + c;
        if (den == 0.0f) den = 1.0f;
        alpha[size_t(k) + 2] = -d / den;
        beta[size_t(k) + 2] = (y[k + 2] - a * beta[size_t(k) + 1]) / den;
    }
    b[n - 3] = beta[size_t(n) - 3];
    for (int j = n - 3; j >= 3; --j) b[j - 1] = alpha[size_t(j) - 1] * b[j] + beta[size_t(j) - 1];
}

float BSpline::Spline(int i, float t) const {
    if (!b) return 0.0f;
    float sum = 0.0f;
    for (int m = 0; m <= 3; ++m) {
        const int k = i + 2 - m;
        if (k < 0 || k >= n) continue;  // a basis whose coefficient b does not hold
        sum += B3(i - m, t) * b[k];
    }
    return sum;
}

void CounturMask(unsigned char* mask) {
    const int w = _width, h = _height;
    if (!mask || w < 1 || h < 1) return;
    const size_t stride = size_t(w);
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            unsigned char* p = mask + size_t(y) * stride + size_t(x);
            if (p[0] >= 2 && p[1] >= 2 && p[stride] >= 2 && p[stride + 1] >= 2 && *(p - 1) != 0 && *(p - stride) != 0)
                p[0] = 1;
        }
    }
    for (int y = 1; y < h; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            unsigned char& p = mask[size_t(y) * stride + size_t(x)];
            if (p == 1) p = 0;
        }
    }
}

void CEdgeDetectionFilters1(unsigned char* dest, const unsigned char* source, int width, int height, int threshold) {
    if (!dest || !source || width < 3 || height < 3) return;
    const size_t w = size_t(width);
    const size_t bytes = w * size_t(height);
    std::vector<unsigned char> copy;
    const std::less<const unsigned char*> before;
    if (before(dest, source + bytes) && before(source, dest + bytes)) {  // the rows above are read after being written
        copy.assign(source, source + bytes);
        source = copy.data();
    }
    for (size_t y = 1; y + 1 < size_t(height); ++y) {
        const unsigned char* up = source + (y - 1) * w;
        const unsigned char* row = source + y * w;
        const unsigned char* down = source + (y + 1) * w;
        for (size_t x = 1; x + 1 < w; ++x) {
            const int e = std::max({std::abs(int(row[x + 1]) - int(row[x - 1])),
                                    std::abs(int(down[x + 1]) - int(up[x - 1])),
                                    std::abs(int(up[x + 1]) - int(down[x - 1]))});
            dest[y * w + x] = e < threshold ? 0 : 255;
        }
    }
}

float Apperture(float d, float r) {
    const float v = 1.0f - std::fabs(d) / r;
    return v * v;
}

unsigned char GetTrilinearPixel(const unsigned char* plane, float x, float y, int height, int width) {
    // trunc(x) outside -1..width - 1 (or x not a number) gives 0.
    if (!plane || width < 1 || height < 1 || !(x > -2.0f) || !(y > -2.0f) || !(x < float(width)) ||
        !(y < float(height)))
        return 0;
    const int ix = int(x);
    const int iy = int(y);
    if (ix >= width || iy >= height) return 0;
    const size_t w = size_t(width);
    if (ix == -1) return plane[size_t(std::max(iy, 0)) * w];
    if (iy == -1) return plane[size_t(ix)];
    const unsigned char* p = plane + size_t(iy) * w + size_t(ix);
    if (ix == width - 1 || iy == height - 1) return p[0];
    const float tx = x - float(ix);
    const float ty = y - float(iy);
    float w00 = (1 - tx) + (1 - ty);
    float w01 = tx + (1 - ty);
    float w10 = (1 - tx) + ty;
    float w11 = tx + ty;
    w00 *= w00;
    w01 *= w01;
    w10 *= w10;
    w11 *= w11;
    const float total = w00 + w01 + w10 + w11;
    const float v = (float(p[0]) * w00 + float(p[1]) * w01 + float(p[w]) * w10 + float(p[w + 1]) * w11) / total;
    return ClampToByte(v + 0.5f);
}

int Min4(int a, int b, int c, int d) { return std::min({a, b, c, d}); }

int Min5(int a, int b, int c, int d, int e) { return std::min({a, b, c, d, e}); }

void FindChamferDistance(const unsigned char* rgba, int width, int height, int* distances) {
    if (!rgba || !distances || width < 1 || height < 1) return;
    const size_t w = size_t(width);
    const size_t n = w * size_t(height);
    // Far enough that the steps added on top stay within an int.
    const int far = int(std::min<uint64_t>(uint64_t(n), uint64_t(1) << 30));
    for (size_t i = 0; i < n; ++i) distances[i] = rgba[4 * i + 3] ? 0 : far;
    auto at = [&](int y, int x) -> int {
        if (x < 0 || y < 0 || x >= width || y >= height) return 255;
        return distances[size_t(y) * w + size_t(x)];
    };
    auto keep = [&](int64_t v) { return int(std::min<int64_t>(v, std::numeric_limits<int>::max())); };
    // Rows top to bottom, each from the right to the left: the scan order
    // does not follow the neighbours it reads, and the distances it gives
    // are those of this order.
    for (int y = 0; y < height; ++y) {
        for (int x = width - 1; x >= 0; --x) {
            const size_t i = size_t(y) * w + size_t(x);
            if (rgba[4 * i + 3]) continue;
            distances[i] = keep(Min4(keep(int64_t(at(y - 1, x)) + 3) , keep(int64_t(at(y - 1, x - 1)) + 4),
                                     keep(int64_t(at(y, x - 1)) + 3), keep(int64_t(at(y + 1, x - 1)) + 4)));
        }
    }
    // Rows bottom to top, each from the left to the right.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * w + size_t(x);
            if (rgba[4 * i + 3]) continue;
            distances[i] = Min5(distances[i], keep(int64_t(at(y + 1, x)) + 3), keep(int64_t(at(y + 1, x + 1)) + 4),
                                keep(int64_t(at(y, x + 1)) + 3), keep(int64_t(at(y - 1, x + 1)) + 4));
        }
    }
}

char _FullName[kFullNameSize] = {};

char* WrapFullName(const char* name, const char* folder) {
    if (!name) name = "";
    if (!folder) folder = "";
    const size_t folderLength = std::strlen(folder);
    const size_t nameLength = std::strlen(name);
    const bool separator = folderLength > 0 && folder[folderLength - 1] != '/' && folder[folderLength - 1] != '\\';
    const size_t length = folderLength + (separator ? 1 : 0) + nameLength;
    if (length + 1 > kFullNameSize) {
        _FullName[0] = '\0';  // never a cut path that names another file
        return _FullName;
    }
    // Joined apart first: name or folder may be the buffer's own text.
    char joined[kFullNameSize];
    std::memcpy(joined, folder, folderLength);
    size_t at = folderLength;
    if (separator) joined[at++] = '\\';
    std::memcpy(joined + at, name, nameLength);
    joined[length] = '\0';
    std::memcpy(_FullName, joined, length + 1);
    return _FullName;
}

void SmoothAndLevel(unsigned char* plane, int width, int height, int radius) {
    if (!plane || radius < 1 || width < 1 || height < 1 || _NeedBreak.load(std::memory_order_relaxed)) return;
    const TGaussianBlur<unsigned char> blur;
    blur.Filter(plane, nullptr, unsigned(width), unsigned(height), 2u * unsigned(radius) + 1u);
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i) {
        if (_NeedBreak.load(std::memory_order_relaxed)) return;
        plane[i] = ClampToByte(float(2 * int(plane[i]) - 127) * 2.2222223f);
    }
}

void MyFtoA(char* out, double value) {
    if (!out) return;
    out[0] = '\0';
    constexpr double kTwo64 = 18446744073709551616.0;
    // Outside 0..2^64 the integer part has no 64-bit form: the empty text.
    uint64_t l = (value >= 1.0 && value < kTwo64) ? uint64_t(value) : 0;
    char text[96];
    std::snprintf(text, sizeof text, "l = %64" PRIu64 " ", l);
    engine::ReportAlert(text);
    char digits[24];
    size_t count = 0;
    while (l != 0 && count < 20) {
        digits[count++] = char('0' + l % 10);
        value /= 10.0;
        l = uint64_t(value);
    }
    for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    out[count] = '\0';
}

}  // namespace tonquil::imagelib
