// The cubic B-spline (basis, interpolation at the knots, too few points)
// and the small routines: contour mask, edge detector, aperture, sampler,
// chamfer distance, path joiner, blur and stretch, number to text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "LibrarySupport.h"
#include "engine/library/Helpers.h"

using namespace tonquil::imagelib;
using namespace imagelibtest;

namespace {

// Knots 0, g0, g0 + g1, ... from gaps that vary, or 0, 1, 2, ... .
std::vector<float> Knots(size_t count, bool uneven) {
    std::vector<float> x(count);
    float at = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        x[i] = at;
        // The uneven gaps run through 0.5, 1.3, 2.1, 0.9 and 1.7 and then repeat, so the knots
        // start 0, 0.5, 1.8, 3.9, 4.8, 6.5. Each gap is above 0, which keeps the knots strictly
        // rising and no interval empty.
        at += uneven ? 0.5f + float((i * 7) % 5) * 0.4f : 1.0f;
    }
    return x;
}

}  // namespace

// Checks the basis alone: Construct is called but Progonka is not, so no coefficients take part.
// There are n + 4 knots because a cubic basis spans four intervals, so basis n - 1 ends at knot n
// + 3.
TEST(BSplineBasis, DegreeZeroAndPartitionOfUnity) {
    const int n = 10;
    std::vector<float> x = Knots(n + 4, true);
    std::vector<float> y(n, 0.0f);
    BSpline s;
    s.Construct(n, x.data(), y.data());
    // The interval is closed on the left and open on the right: 1 at x[2] and at its middle, 0 at
    // x[3]. With both ends included, two neighbours would be 1 at a shared knot and the sum would
    // pass 1.
    EXPECT_EQ(s.B0(2, x[2]), 1.0f);
    EXPECT_EQ(s.B0(2, (x[2] + x[3]) / 2), 1.0f);
    EXPECT_EQ(s.B0(2, x[3]), 0.0f);
    // Indexes just outside 0 to n - 1 give 0, even at a knot that exists in x.
    EXPECT_EQ(s.B0(-1, x[0]), 0.0f);
    EXPECT_EQ(s.B0(n, x[n]), 0.0f);
    EXPECT_EQ(s.B3(n, x[n]), 0.0f);
    for (bool uneven : {false, true}) {
        SCOPED_TRACE(uneven ? "uneven knots" : "even knots");
        x = Knots(n + 4, uneven);
        s.Construct(n, x.data(), y.data());
        // The sum is 1 only from x[3] to x[n], where four cubic bases overlap; nearer the ends
        // some of them are missing. With even knots and n = 10, t runs from 3 to just below 10.
        for (float t = x[3]; t < x[n]; t += 0.173f) {
            float sum = 0.0f;
            int nonZero = 0;
            for (int i = 0; i < n; ++i) {
                const float b = s.B3(i, t);
                EXPECT_GE(b, 0.0f);
                sum += b;
                nonZero += b != 0.0f;
            }
            EXPECT_NEAR(sum, 1.0f, 1e-5) << t;
            EXPECT_LE(nonZero, 4) << t;
        }
    }
}

// The order of calls matters: Construct takes the data, Progonka solves for the coefficients, and
// only then does Spline, given an interval index and a position, have something to evaluate.
TEST(BSplineCoefficients, SplineTakesTheValuesAtTheInnerKnots) {
    struct Case {
        const char* name;
        int n;
        bool uneven;
        // Takes the knot and its index, since the lines depend on the position and the jumping
        // values on the index: (k * 37) % 11 - 4 starts -4, 0, 4, -3.
        float (*f)(float, int);
    };
    const Case cases[] = {
        {"a constant", 9, false, [](float, int) { return 5.0f; }},
        {"a line", 9, false, [](float t, int) { return 2.0f * t + 1.0f; }},
        {"a line on uneven knots", 12, true, [](float t, int) { return -0.5f * t + 3.0f; }},
        {"values that jump", 11, true, [](float, int k) { return float((k * 37) % 11) - 4.0f; }},
        {"five points: one equation", 5, false, [](float t, int) { return t * t; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x = Knots(size_t(c.n) + 4, c.uneven);
        std::vector<float> y(size_t(c.n));
        for (int k = 0; k < c.n; ++k) y[size_t(k)] = c.f(x[size_t(k)], k);
        BSpline s;
        s.Construct(c.n, x.data(), y.data());
        s.Progonka();
        ASSERT_NE(s.b, nullptr);
        // The n - 4 inner knots match the n - 4 coefficients b[2] to b[n - 3] that are solved for.
        // With n = 5 only knot 2 is left, where the spline must give 2 x 2 = 4. The outer knots
        // are not interpolated.
        for (int k = 2; k <= c.n - 3; ++k) EXPECT_NEAR(s.Spline(k, x[size_t(k)]), y[size_t(k)], 1e-4f) << "knot " << k;
        // The coefficients the sweep does not solve for are 0.
        EXPECT_EQ(s.b[0], 0.0f);
        EXPECT_EQ(s.b[1], 0.0f);
        EXPECT_EQ(s.b[c.n - 2], 0.0f);
        EXPECT_EQ(s.b[c.n - 1], 0.0f);
        // The last intervals pair their bases with coefficients past b: left out.
        for (int i = c.n - 3; i < c.n; ++i) EXPECT_TRUE(std::isfinite(s.Spline(i, x[size_t(i)])));
        // An interval index outside the data gives 0, on either side.
        EXPECT_EQ(s.Spline(c.n + 2, x[size_t(c.n)]), 0.0f);
        EXPECT_EQ(s.Spline(-3, x[0]), 0.0f);
    }
}

// Three outcomes are kept apart: no array at all for fewer than 3 points, an array of zeros for 3
// and 4, and no array when the values are missing.
TEST(BSplineCoefficients, TooFewPointsLeaveNoCoefficients) {
    // Twelve knots serve up to 8 points. The values are 3, not 0, so the zero coefficients
    // expected for 3 and 4 points cannot be mere copies of the data.
    std::vector<float> x = Knots(12, false), y(8, 3.0f);
    for (int n : {0, 1, 2}) {
        SCOPED_TRACE(n);
        BSpline s;
        s.Construct(n, x.data(), y.data());
        s.Progonka();
        EXPECT_EQ(s.b, nullptr);
        EXPECT_EQ(s.Spline(0, 0.5f), 0.0f);
    }
    // With n - 4 unknowns, 3 or 4 points leave no equation to solve, so each coefficient keeps its
    // 0.
    for (int n : {3, 4}) {
        SCOPED_TRACE(n);
        BSpline s;
        s.Construct(n, x.data(), y.data());
        s.Progonka();
        ASSERT_NE(s.b, nullptr);
        for (int k = 0; k < n; ++k) EXPECT_EQ(s.b[k], 0.0f);
    }
    BSpline s;
    s.Construct(8, x.data(), nullptr);
    s.Progonka();
    EXPECT_EQ(s.b, nullptr);

    // CalcBi copies the values; new data drops the old coefficients.
    s.Construct(8, x.data(), y.data());
    s.CalcBi();
    ASSERT_NE(s.b, nullptr);
    // A different address shows that b has storage of its own and does not point into the caller's
    // vector.
    EXPECT_NE(s.b, y.data());
    EXPECT_EQ(std::vector<float>(s.b, s.b + 8), y);
    std::vector<float> more(20, 1.0f), knots = Knots(24, false);
    s.Construct(20, knots.data(), more.data());
    EXPECT_EQ(s.b, nullptr);
    // Interval 18 lies far beyond the 8 coefficients from before. Had Construct kept them along
    // with the new count of 20, this call would read past their end.
    EXPECT_EQ(s.Spline(18, knots[18]), 0.0f);
}

TEST(ContourMask, KeepsTheOutlineOfRegions) {
    FrameScope frame(0, 0);
    struct Case {
        const char* name;
        int width, height;
        std::vector<uint8_t> mask, outline;
    };
    const Case cases[] = {
        {"5 x 5 of 2s: the ring stays",
         5,
         5,
         std::vector<uint8_t>(25, 2),
         {2, 2, 2, 2, 2, 2, 0, 0, 0, 2, 2, 0, 0, 0, 2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2}},
        {"a block inside zeros",
         7,
         5,
         {0, 0, 0, 0, 0, 0, 0,  //
          0, 0, 2, 2, 2, 2, 0,  //
          0, 0, 2, 3, 9, 2, 0,  //
          0, 0, 2, 2, 2, 2, 0,  //
          0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0,  //
          0, 0, 2, 2, 2, 2, 0,  //
          0, 0, 2, 0, 0, 2, 0,  //
          0, 0, 2, 2, 2, 2, 0,  //
          0, 0, 0, 0, 0, 0, 0}},
        {"ones inside are cleared, on the first row and the side columns they stay",
         4,
         3,
         {1, 1, 1, 1,  //
          1, 1, 1, 1,  //
          1, 1, 1, 1},
         {1, 1, 1, 1,  //
          1, 0, 0, 1,  //
          1, 0, 0, 1}},
        {"too small to change", 2, 2, {2, 2, 1, 1}, {2, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // CounturMask gets only the pointer; the sides of the mask come from these globals, so
        // they must be set before each call.
        _width = c.width;
        _height = c.height;
        std::vector<uint8_t> mask = c.mask;
        // The mask is changed in place, yet the result must follow the values before the call. In
        // the 5 x 5 case all nine inner pixels go to 0; a pixel that took a just cleared neighbour
        // for background would wrongly stay as outline.
        CounturMask(mask.data());
        EXPECT_EQ(mask, c.outline);
    }
    CounturMask(nullptr);
}

TEST(EdgeDetection, HorizontalAndDiagonalDifferences) {
    const std::vector<uint8_t> horizontalEdge = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
                                                 200, 200, 200, 200, 200, 200, 200, 200, 200, 200};  // 5 x 4
    const std::vector<uint8_t> verticalEdge = {10, 10, 200, 200, 200, 10, 10, 200, 200, 200,
                                               10, 10, 200, 200, 200, 10, 10, 200, 200, 200};
    // Being neither 0 nor 255, the fill value shows which pixels were written at all. In a 5 x 4
    // plane these are columns 1 to 3 of rows 1 and 2.
    const uint8_t u = 7;  // borders are not written
    struct Case {
        const char* name;
        std::vector<uint8_t> source;
        int threshold;
        std::vector<uint8_t> edges;
    };
    // The threshold is inclusive: the step is 200 - 10 = 190, so 190 marks it and 191 does not,
    // and at 0 even a difference of 0 counts. In the vertical case columns 1 and 2 have 10 on one
    // side and 200 on the other, while column 3 sees 200 on both and stays 0.
    const Case cases[] = {
        {"threshold 0 marks every interior pixel", std::vector<uint8_t>(20, 50), 0,
         {u, u, u, u, u, u, 255, 255, 255, u, u, 255, 255, 255, u, u, u, u, u, u}},
        {"a uniform image has no edge", std::vector<uint8_t>(20, 50), 1,
         {u, u, u, u, u, u, 0, 0, 0, u, u, 0, 0, 0, u, u, u, u, u, u}},
        {"a horizontal edge through the diagonals", horizontalEdge, 190,
         {u, u, u, u, u, u, 255, 255, 255, u, u, 255, 255, 255, u, u, u, u, u, u}},
        {"just above the difference", horizontalEdge, 191,
         {u, u, u, u, u, u, 0, 0, 0, u, u, 0, 0, 0, u, u, u, u, u, u}},
        {"a vertical edge through the horizontal difference", verticalEdge, 100,
         {u, u, u, u, u, u, 255, 255, 0, u, u, 255, 255, 0, u, u, u, u, u, u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> dest(20, u);
        CEdgeDetectionFilters1(dest.data(), c.source.data(), 5, 4, c.threshold);
        EXPECT_EQ(dest, c.edges);
    }

    // In place, as into a separate plane.
    const std::vector<uint8_t> image = Bytes(48, 8);
    std::vector<uint8_t> apart = image, inPlace = image;
    CEdgeDetectionFilters1(apart.data(), image.data(), 8, 6, 60);
    // Writing over the source must not disturb neighbours that later pixels still compare, so the
    // result has to equal the one made from an untouched source.
    CEdgeDetectionFilters1(inPlace.data(), inPlace.data(), 8, 6, 60);
    EXPECT_EQ(inPlace, apart);

    std::vector<uint8_t> small(10, u);
    // Two rows have no interior, so nothing is written even at threshold 0.
    CEdgeDetectionFilters1(small.data(), horizontalEdge.data(), 5, 2, 0);
    EXPECT_EQ(small, std::vector<uint8_t>(10, u));
}

TEST(SmallHelpers, ApertureAndMinima) {
    struct Case {
        float d, r, weight;
    };
    // The weights agree with (1 - |d| / r) squared: d = 1 and r = 2 give 0.5 x 0.5 = 0.25. There
    // is no cut-off at the radius, so d = 3 gives (-0.5) squared, again 0.25.
    for (const Case& c : {Case{0, 2, 1}, Case{1, 2, 0.25f}, Case{-1, 2, 0.25f}, Case{2, 2, 0}, Case{3, 2, 0.25f}}) {
        SCOPED_TRACE(c.d);
        EXPECT_FLOAT_EQ(Apperture(c.d, c.r), c.weight);
    }
    // The smallest value sits in second place and then in last place, so that the final comparison
    // is exercised too.
    EXPECT_EQ(Min4(4, -2, 9, 0), -2);
    EXPECT_EQ(Min4(1, 2, 3, -4), -4);
    EXPECT_EQ(Min5(4, 2, 9, 7, 3), 2);
    EXPECT_EQ(Min5(4, 2, 9, 7, -3), -3);
}

TEST(SmallHelpers, SamplerWeightsAndEdges) {
    // 3 x 3: 10 20 30 / 40 50 60 / 70 80 90.
    const std::vector<uint8_t> p = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    // Converting NaN to an integer is undefined in C++, so it has to be turned away before a
    // column is computed from it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float x, y;
        int value;
    };
    // Results are rounded to the nearest: (4 x 10 + 20 + 40) / 6 = 16.7 gives 17, and (4 x 50 + 60
    // + 80) / 6 = 56.7 gives 57. Positions a little above or left of the plane use its first row
    // or column, while -2 and anything from 3 upwards give 0.
    const Case cases[] = {
        {"on a pixel: (4 p + right + below) / 6", 0, 0, 17},
        {"on the centre pixel", 1, 1, 57},
        {"between four pixels: their mean", 0.5f, 0.5f, 30},
        {"x = -0.5 truncates to column 0, interpolated with tx = -0.5", -0.5f, 0, 19},
        {"x = -1.5: column 0 of the row, no interpolation", -1.5f, 1, 40},
        {"x = -1.5 above the top: row 0", -1.5f, -1.5f, 10},
        {"y = -1.2: row 0 of the column", 1, -1.2f, 20},
        {"the last column", 2, 0, 30},
        {"the last column, between rows", 2.7f, 1.2f, 60},
        {"the last row", 0.4f, 2, 70},
        {"right of the plane", 3, 0, 0},
        {"below the plane", 0, 3, 0},
        {"two columns left", -2, 0, 0},
        {"not a number", nan, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetTrilinearPixel(p.data(), c.x, c.y, 3, 3), c.value);
    }
    EXPECT_EQ(GetTrilinearPixel(nullptr, 1, 1, 3, 3), 0);
    // Height comes before width: a 3 wide, 1 high row.
    const std::vector<uint8_t> row = {5, 6, 7};
    // With the sides swapped, column 2 would lie outside a plane 1 wide and give 0 instead of 7.
    EXPECT_EQ(GetTrilinearPixel(row.data(), 2, 0, 1, 3), 7);
    EXPECT_EQ(GetTrilinearPixel(row.data(), 0, 1, 1, 3), 0);
}

TEST(ChamferDistance, TwoPassesInTheirOwnScanOrder) {
    struct Case {
        const char* name;
        int width, height;
        std::vector<int> opaque;  // 1 where the fourth byte is set
        std::vector<int> distances;
    };
    // In the 3 x 3 case a step to a side neighbour costs 3 and a diagonal one 4. Along a row the
    // results are not plain multiples of 3, and they differ with the side the opaque pixel is on.
    const Case cases[] = {
        {"one opaque pixel in the middle", 3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0}, {4, 3, 4, 3, 0, 3, 4, 3, 4}},
        // The first pass runs right to left over left neighbours, so a run
        // to the right of an opaque pixel takes 3, then 7 and 7.
        {"a row with the opaque pixel on the left", 4, 1, {1, 0, 0, 0}, {0, 3, 7, 7}},
        {"a row with the opaque pixel on the right", 4, 1, {0, 0, 0, 1}, {10, 7, 3, 0}},
        {"nothing opaque: the outside counts as 255", 2, 2, {0, 0, 0, 0}, {10, 7, 10, 7}},
        {"everything opaque", 2, 1, {1, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The colour bytes are 128 throughout, so a result that depended on them instead of on the
        // fourth byte would show.
        std::vector<uint8_t> rgba(c.opaque.size() * 4, 128);
        for (size_t i = 0; i < c.opaque.size(); ++i) rgba[4 * i + 3] = c.opaque[i] ? 200 : 0;
        // -1 is no possible distance, so an entry left unwritten fails the comparison.
        std::vector<int> d(c.opaque.size(), -1);
        FindChamferDistance(rgba.data(), c.width, c.height, d.data());
        EXPECT_EQ(d, c.distances);
    }
}

TEST(SmallHelpers, WrapFullNameJoinsWithinItsBuffer) {
    struct Case {
        const char* name;
        std::string file, folder, joined;
    };
    // The limit counts the separator and the final zero: 1021 + 1 + 1 characters and the zero fill
    // 1024 bytes. One more character gives an empty text, not a shortened path.
    const Case cases[] = {
        {"a folder ending in a slash", "a.txt", "/tmp/", "/tmp/a.txt"},
        {"a folder without one gets a backslash", "a.txt", "dir", "dir\\a.txt"},
        {"a folder ending in a backslash", "a.txt", "C:\\x\\", "C:\\x\\a.txt"},
        {"an empty folder", "a.txt", "", "a.txt"},
        {"the longest that fits", "n", std::string(1021, 'f'), std::string(1021, 'f') + "\\n"},
        {"one byte too long gives the empty text", "nn", std::string(1021, 'f'), ""},
        {"a name alone too long", std::string(1024, 'n'), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filling the buffer removes the previous case's text and its final zero, so a call that
        // wrote nothing or left out the zero would be noticed.
        std::memset(_FullName, 'X', kFullNameSize);
        char* joined = WrapFullName(c.file.c_str(), c.folder.c_str());
        EXPECT_EQ(joined, _FullName);
        EXPECT_EQ(std::string(joined), c.joined);
    }
    EXPECT_STREQ(WrapFullName("b.txt", nullptr), "b.txt");
    // The buffer's own text as the folder.
    WrapFullName("sub", "/data/");
    // The folder is read from the same buffer the result goes to, so it must survive until the
    // name is added. It holds "/data/sub", without a slash at the end, hence the backslash.
    EXPECT_STREQ(WrapFullName("c.txt", _FullName), "/data/sub\\c.txt");
}

TEST(SmoothAndLevel, BlurThenStretch) {
    FrameScope frame(6, 6);  // the stop flag down
    struct Case {
        uint8_t in, out;
    };
    // A flat plane stays flat through the blur; then (2p - 127) x 20/9.
    for (const Case& c : {Case{0, 0}, Case{63, 0}, Case{64, 2}, Case{100, 162}, Case{120, 251}, Case{121, 255},
                          Case{255, 255}}) {
        SCOPED_TRACE(int(c.in));
        std::vector<uint8_t> plane(36, c.in);
        SmoothAndLevel(plane.data(), 6, 6, 1);
        EXPECT_EQ(plane, std::vector<uint8_t>(36, c.out));
    }
    // A step is blurred before the stretch.
    std::vector<uint8_t> step(36, 64);
    // With radius 2, column 0 sees only columns 0 to 2, all 64, and column 5 only 3 to 5, all 96,
    // so both keep their level. Columns 2 and 3 mix the two sides.
    for (size_t i = 0; i < 36; ++i) step[i] = i % 6 < 3 ? 64 : 96;
    SmoothAndLevel(step.data(), 6, 6, 2);
    EXPECT_EQ(step[0], 2);
    EXPECT_EQ(step[5], 144);                  // (2 x 96 - 127) x 20/9
    EXPECT_GT(step[2], 2);                    // beside the step, blurred
    EXPECT_LT(step[3], 144);

    const std::vector<uint8_t> plane = Bytes(36, 4);
    // A radius below 1 skips the stretch as well as the blur.
    for (int radius : {0, -1}) {
        std::vector<uint8_t> p = plane;
        SmoothAndLevel(p.data(), 6, 6, radius);
        EXPECT_EQ(p, plane) << radius;
    }
    // Raised last, because it would stop the calls above too. Once it is up the plane is left
    // wholly unchanged, neither blurred nor stretched.
    _NeedBreak = 1;
    std::vector<uint8_t> stopped = plane;
    SmoothAndLevel(stopped.data(), 6, 6, 1);
    EXPECT_EQ(stopped, plane);
}

TEST(NumberToText, DigitsOfTheIntegerPart) {
    struct Case {
        double value;
        const char* text;
        unsigned long long shown;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values without an unsigned 64-bit form, such as negatives, NaN and 2^64 upwards, give the
    // empty text, as does an integer part of 0. 1e19 is beyond the signed range but still fits the
    // unsigned one.
    const Case cases[] = {
        {1234.9, "1234", 1234},
        {0.5, "", 0},
        {0.0, "", 0},
        {1.0, "1", 1},
        {100.0, "100", 100},
        {1e19, "10000000000000000000", 10000000000000000000ull},
        {18446744073709551616.0, "", 0},  // 2^64 has no 64-bit form
        {1e300, "", 0},
        {-5.0, "", 0},
        {nan, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        AlertCatcher alerts;
        // Room for the 20 digits of the largest 64-bit number and the final zero.
        char out[21];
        std::memset(out, 'X', sizeof out);
        MyFtoA(out, c.value);
        EXPECT_STREQ(out, c.text);
        const std::string digits = std::to_string(c.shown);
        // Exactly one alert comes from each call, with the number set right in 64 places. It shows
        // 0 where the text is empty.
        EXPECT_EQ(alerts.alerts(), std::vector<std::string>{"l = " + std::string(64 - digits.size(), ' ') + digits + " "});
    }
}
