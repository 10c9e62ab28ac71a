// The small routines of the image library: a cubic B-spline over a knot
// array with its coefficients found by a tridiagonal sweep, a contour mask,
// a threshold edge detector, an aperture weight, a four-neighbour sampler,
// minimum functions, a 3-4 chamfer distance, a path joiner, a blur and
// stretch of a byte plane, and a number-to-text routine.
#pragma once

#include <cstddef>

namespace tonquil::imagelib {

// A cubic B-spline: basis k (the Cox-de Boor recursion on the knots x)
// pairs with coefficient b[k + 2]. The knots are strictly increasing and
// reach as far as the largest index asked for: B3(i, t) reads x[i + 4].
class BSpline {
public:
    BSpline() = default;
    ~BSpline();
    BSpline(const BSpline&) = delete;
    BSpline& operator=(const BSpline&) = delete;

    // Borrows the n knots x and values y (not copied); coefficients of
    // earlier data are released.
    void Construct(int n, float* x, float* y);
    // b = a copy of the n values.
    void CalcBi();
    // b = the coefficients of the spline that takes the value y[k] at the
    // knot x[k] for k = 2 to n - 3 (b[1] and b[n - 2] held at 0, b[0] and
    // b[n - 1] 0). Needs at least 3 points and knots x[0..n]; with fewer
    // points, or without knots or values, b is left null.
    void Progonka();
    // Basis functions of degree 0 to 3; 0 for i outside 0..n-1. A term whose
    // knot span is empty counts as 0.
    float B0(int i, float t) const;
    float B1(int i, float t) const;
    float B2(int i, float t) const;
    float B3(int i, float t) const;
    // The spline at t in [x[i], x[i + 1]): the sum over m = 0..3 of
    // B3(i - m, t) b[i + 2 - m], terms whose coefficient lies outside b left out.
    float Spline(int i, float t) const;

    int n = 0;
    float* x = nullptr;  // borrowed
    float* y = nullptr;  // borrowed
    float* b = nullptr;  // owned, n floats (malloc)

private:
    // The Cox-de Boor recursion from degree 0 up.
    float Basis(int degree, int i, float t) const;
};

// Keeps the outline of the mask's regions of values 2 and above: the mask
// is _width x _height bytes (the run frame).
void CounturMask(unsigned char* mask);
// 255 where the largest of the horizontal and the two diagonal differences
// reaches the threshold, else 0, for every interior pixel (borders are not
// written; images below 3 x 3 are left alone). dest may be the source.
void CEdgeDetectionFilters1(unsigned char* dest, const unsigned char* source, int width, int height, int threshold);
// (1 - |d| / r)^2.
float Apperture(float d, float r);
// The plane sampled at (x, y): 0 outside -1 < x, y < width, height (in
// whole columns and rows), the nearest edge pixel in the first column or
// row outside and in the last column and row, otherwise the four
// neighbours weighted by ((1 - tx) + (1 - ty))^2 and so on, rounded.
unsigned char GetTrilinearPixel(const unsigned char* plane, float x, float y, int height, int width);
int Min4(int a, int b, int c, int d);
int Min5(int a, int b, int c, int d, int e);
// The 3-4 chamfer distance of every transparent pixel (fourth byte 0) of
// the four-byte pixels from the opaque ones, in two passes: rows top to
// bottom, each right to left from the upper and left neighbours; then rows
// bottom to top, each left to right from the lower and right ones. A
// neighbour outside the image counts as 255.
void FindChamferDistance(const unsigned char* rgba, int width, int height, int* distances);

// The buffer WrapFullName fills.
constexpr size_t kFullNameSize = 1024;
extern char _FullName[kFullNameSize];
// folder, a backslash unless it is empty or ends in a slash or backslash,
// then name; in _FullName, which it returns. A path that would not fit
// (with its terminating zero) gives the empty text.
char* WrapFullName(const char* name, const char* folder);

// Blurs the plane in place with a window of 2 x radius + 1 taps, then
// stretches it: p becomes (2p - 127) x 20/9, clamped. Nothing for a null
// plane, a radius below 1 or a raised stop flag, which is also tested
// after every byte.
void SmoothAndLevel(unsigned char* plane, int width, int height, int radius);

// The decimal digits of the value's integer part (empty below 1) into out,
// which holds 21 bytes; a negative value or one that is not a number gives
// the empty text. An alert shows the integer first.
void MyFtoA(char* out, double value);

}  // namespace tonquil::imagelib
