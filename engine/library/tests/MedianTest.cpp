// The sliding-histogram median filters against a plain sort of each
// clipped window, the median search over histogram and occupancy map, and
// the bit routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "LibrarySupport.h"
#include "engine/library/Median.h"

using namespace tonquil::imagelib;
using imagelibtest::Bytes;

namespace {

// The median of a window as the filters define it: h = N / 2; even N the
// h-th smallest, odd N the mean of the h-th and (h + 1)-th, rounded down.
int WindowMedian(std::vector<int> v) {
    // Works on its own copy of the window, so the sort does not disturb the caller. For 1 to 9, h
    // is 4 and the result is (4 + 5) / 2 = 4; for four values h is 2 and the second smallest is
    // taken as it is.
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    // A single value gives h = 0, where h - 1 would wrap round in size_t; low is then that value
    // and is averaged with itself.
    const int low = v[h == 0 ? 0 : h - 1];
    return v.size() % 2 == 0 ? low : (low + v[h]) / 2;
}

// One channel of an image (pixels of `stride` bytes) filtered by sorting each clipped window.
std::vector<uint8_t> SortedMedian(const std::vector<uint8_t>& image, int width, int height, int stride, int r) {
    std::vector<uint8_t> out(image.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < stride; ++c) {
                std::vector<int> window;
                // The window is cut at the borders instead of repeating edge pixels, so its count
                // varies: with r = 1 in an image of at least 3 x 3, a corner has 4 values, an edge
                // 6 and the inside 9. Both the even and the odd rule of WindowMedian come into
                // use.
                for (int yy = std::max(0, y - r); yy <= std::min(height - 1, y + r); ++yy) {
                    for (int xx = std::max(0, x - r); xx <= std::min(width - 1, x + r); ++xx)
                        window.push_back(image[(size_t(yy) * size_t(width) + size_t(xx)) * size_t(stride) + size_t(c)]);
                }
                out[(size_t(y) * size_t(width) + size_t(x)) * size_t(stride) + size_t(c)] = uint8_t(WindowMedian(window));
            }
        }
    }
    return out;
}

// The input of the two searches, kept in step: bins counts each value, and map holds one bit a
// bin, 8 words of 32 bits for 256 bins, set when the bin is not empty. n is the sum of all bins.
struct Histogram {
    uint32_t bins[256] = {};
    uint32_t map[8] = {};
    int n = 0;
    // Values index bins without a check and have to lie in 0 to 255.
    explicit Histogram(const std::vector<int>& values) {
        for (int v : values) {
            ++bins[v];
            SET(map, v);
            ++n;
        }
    }
};

std::vector<uint8_t> Quads(const std::vector<RGBQUAD>& v) {
    std::vector<uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// The byte count has to be a multiple of 4: the number of quads rounds down, while the copy takes
// every byte.
std::vector<RGBQUAD> AsQuads(const std::vector<uint8_t>& b) {
    std::vector<RGBQUAD> v(b.size() / 4);
    std::memcpy(v.data(), b.data(), b.size());
    return v;
}

}  // namespace

TEST(Median, SearchOverTheHistogram) {
    struct Case {
        const char* name;
        std::vector<int> values;
        int median;
    };
    // Expected values follow the rule of WindowMedian. For 0, 255, 255 h is 1, so the first and
    // second values give (0 + 255) / 2 = 127. With nothing counted the answer is 256, one past the
    // last bin and so distinct from any real median.
    const Case cases[] = {
        {"1 to 9: the 4th and 5th averaged", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 4},
        {"nine equal values", {77, 77, 77, 77, 77, 77, 77, 77, 77}, 77},
        {"four 10s and five 40s, the second bin in the next map word", {10, 10, 10, 10, 40, 40, 40, 40, 40}, 25},
        {"a 2 x 2 corner: the 2nd of four", {40, 10, 30, 20}, 20},
        {"one value", {200}, 200},
        {"repeated values covering the middle", {5, 5, 5, 9, 9}, 5},
        {"the walk runs across several empty words", {0, 255, 255}, 127},
        {"the last bin", {255, 255, 255}, 255},
        {"nothing counted", {}, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Histogram h(c.values);
        EXPECT_EQ(kstat(h.bins, h.map, h.n), c.median);
        EXPECT_EQ(kstat_32(h.bins, h.map, h.n), c.median);
    }
}

TEST(Median, FiltersMatchASortOfEveryClippedWindow) {
    struct Case {
        const char* name;
        int width, height, size;
    };
    const Case cases[] = {
        {"size 3", 9, 7, 3},
        {"size 2 is a 3 x 3 window too", 9, 7, 2},
        {"size 5", 11, 6, 5},
        {"a window wider than the image", 4, 3, 21},
        {"one row", 13, 1, 3},
        {"one column", 1, 10, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Halving makes sizes 2 and 3 the same radius 1. Size 21 gives radius 10, which covers the
        // whole 4 x 3 image from each pixel, so each result is the 6th smallest of the 12 values.
        const int r = c.size / 2;
        const size_t n = size_t(c.width) * size_t(c.height);

        const std::vector<uint8_t> grey = Bytes(n, 11);
        std::vector<uint8_t> out(n, 0xEE);
        median_general1(out.data(), grey.data(), c.width, c.height, c.size);
        EXPECT_EQ(out, SortedMedian(grey, c.width, c.height, 1, r));

        const std::vector<uint8_t> quads = Bytes(4 * n, 12);
        std::vector<RGBQUAD> dest(n), source = AsQuads(quads);
        const std::vector<uint8_t> expected = SortedMedian(quads, c.width, c.height, 4, r);
        median_general(dest.data(), source.data(), c.width, c.height, c.size);
        EXPECT_EQ(Quads(dest), expected);
        std::vector<RGBQUAD> byRadius(n);
        // This entry takes the radius where the other two take the size.
        median_general_RGBA(byRadius.data(), source.data(), c.width, c.height, r);
        EXPECT_EQ(Quads(byRadius), expected);
    }
}

TEST(Median, WorkedWindows) {
    // The centre of 1..9 is 4; the 2 x 2 image is one corner window everywhere.
    const std::vector<uint8_t> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<uint8_t> out(9);
    median_general1(out.data(), nine.data(), 3, 3, 3);
    EXPECT_EQ(out[4], 4);
    const std::vector<uint8_t> corner = {10, 20, 30, 40};
    std::vector<uint8_t> four(4);
    median_general1(four.data(), corner.data(), 2, 2, 3);
    EXPECT_EQ(four, std::vector<uint8_t>(4, 20));
    // Each of the four bytes is its own channel.
    const std::vector<RGBQUAD> quads = {{10, 1, 200, 0}, {40, 2, 100, 0}, {10, 3, 150, 255}, {40, 4, 50, 255},
                                        {10, 5, 0, 0},   {40, 6, 250, 0}, {10, 7, 25, 255}, {40, 8, 75, 255},
                                        {40, 9, 125, 0}};
    std::vector<RGBQUAD> filtered(9);
    median_general(filtered.data(), quads.data(), 3, 3, 3);
    EXPECT_EQ(filtered[4].rgbBlue, 25);  // four 10s, five 40s
    EXPECT_EQ(filtered[4].rgbGreen, 4);
    EXPECT_EQ(filtered[4].rgbRed, 87);  // (75 + 100) / 2
    // Five 0s and four 255s: the 4th and 5th smallest are both 0.
    EXPECT_EQ(filtered[4].rgbReserved, 0);
}

TEST(Median, SmallWindowsCopyAndBadSizesWriteNothing) {
    const std::vector<uint8_t> image = Bytes(30, 4);
    for (int size : {1, 0, -4}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> out(30, 0);
        median_general1(out.data(), image.data(), 6, 5, size);
        EXPECT_EQ(out, image);
        std::vector<RGBQUAD> quads(30), source = AsQuads(Bytes(120, 5));
        median_general(quads.data(), source.data(), 6, 5, size);
        EXPECT_EQ(Quads(quads), Quads(source));
    }
    std::vector<uint8_t> out(30, 0xEE);
    median_general1(out.data(), image.data(), 6, 0, 3);
    median_general1(out.data(), image.data(), 0, 5, 3);
    // Size 0 would otherwise ask for a copy; the negative height still keeps the destination
    // untouched.
    median_general1(out.data(), image.data(), 6, -1, 0);
    EXPECT_EQ(out, std::vector<uint8_t>(30, 0xEE));
}

TEST(Median, DestinationOnTheSourceWorksFromACopy) {
    const std::vector<uint8_t> image = Bytes(8 * 6, 21);
    std::vector<uint8_t> apart(image.size());
    median_general1(apart.data(), image.data(), 8, 6, 3);
    std::vector<uint8_t> inPlace = image;
    // A window reaches back to pixels already written, so medians would feed into later windows if
    // the filter read the plane it writes. Equality with the separate run shows that it reads the
    // old values.
    median_general1(inPlace.data(), inPlace.data(), 8, 6, 3);
    EXPECT_EQ(inPlace, apart);

    std::vector<RGBQUAD> quads = AsQuads(Bytes(4 * 8 * 6, 22)), separate(8 * 6);
    median_general_RGBA(separate.data(), quads.data(), 8, 6, 2);
    median_general_RGBA(quads.data(), quads.data(), 8, 6, 2);
    EXPECT_EQ(Quads(quads), Quads(separate));
}

TEST(Median, BitRoutines) {
    uint32_t map[8] = {};
    SET(map, 0);
    SET_32(map, 37);
    SET(map, 255);
    EXPECT_EQ(map[0], 1u);
    EXPECT_EQ(map[1], 1u << 5);
    EXPECT_EQ(map[7], 1u << 31);
    // Each bit is cleared by the other variant than the one that set it, which holds both pairs to
    // one layout: 37 is word 1, bit 5, and 255 is word 7, bit 31.
    RES(map, 37);
    RES_32(map, 255);
    EXPECT_EQ(map[1], 0u);
    EXPECT_EQ(map[7], 0u);
    EXPECT_EQ(map[0], 1u);

    uint32_t word = 0xFFFFFFFFu;
    btr(word, 0);
    btr_32(word, 33);  // bit 33 % 32
    btrMy(word, 31);
    EXPECT_EQ(word, 0x7FFFFFFCu);

    struct Case {
        uint32_t value, index;
        bool zero;
    };
    for (const Case& c : {Case{0, 0, true}, Case{1, 0, false}, Case{8, 3, false}, Case{0x80000000u, 31, false},
                          Case{0x00F0F000u, 12, false}}) {
        SCOPED_TRACE(c.value);
        // 99 is no bit position, so the zero case shows that the index is written as 0 even when
        // no bit is found.
        uint32_t index = 99;
        EXPECT_EQ(bsf(index, c.value), c.zero);
        EXPECT_EQ(index, c.index);
    }

    // A shift that drops the bits leaving the top, not a rotation.
    EXPECT_EQ((_rotl)(0x40000001, 2), 4);
    EXPECT_EQ((_rotl)(1, 31), int(0x80000000u));
    // A rotation would return -1 here, as all bits are set; the shift brings in four zero bits.
    EXPECT_EQ((_rotl)(-1, 4), -16);
    EXPECT_EQ((_rotl)(5, 0), 5);
}
