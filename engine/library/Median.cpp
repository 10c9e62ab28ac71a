/*
 * Replaces each pixel, channel by channel, with a middle value of the square window around it, cut
 * off at the image edges. A histogram per channel slides along the row, gaining one column and
 * losing another at each step, and kstat reads the result from it. The histogram carries a bitmap
 * of its occupied bins, so kstat can skip empty ones. The small bit helpers at the end work on the
 * same 32-bit word layout.
 */
#include "engine/library/Median.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

namespace tonquil::imagelib {

namespace {

// The histogram and occupancy map of one channel of the window.
struct Channel {
    // Bit v of map is set exactly while bins[v] is nonzero; value 70 is bit 6 of word 2. Clear
    // must run before the first Add, as nothing else initialises the arrays.
    uint32_t bins[256];
    uint32_t map[8];

    void Clear() {
        std::memset(bins, 0, sizeof bins);
        std::memset(map, 0, sizeof map);
    }
    void Add(uint8_t v) {
        if (bins[v]++ == 0) map[v >> 5] |= 1u << (v & 31);
    }
    void Remove(uint8_t v) {
        // Each Remove must match an earlier Add, or the unsigned count wraps round.
        if (--bins[v] == 0) map[v >> 5] &= ~(1u << (v & 31));
    }
};

bool Overlap(const uint8_t* a, const uint8_t* b, size_t bytes) {
    // std::less orders pointers into unrelated arrays, which a plain < does not guarantee.
    const std::less<const uint8_t*> before;
    return before(a, b + bytes) && before(b, a + bytes);
}

// The filter over pixels of C bytes, each byte a channel.
template <int C>
void MedianFilter(uint8_t* dest, const uint8_t* source, int width, int height, int r) {
    if (!dest || !source || width < 1 || height < 1) return;
    const size_t w = size_t(width);
    const size_t bytes = w * size_t(height) * C;
    if (r < 1) {
        // memmove, because this path comes before the overlap check.
        if (dest != source) std::memmove(dest, source, bytes);
        return;
    }
    // The window reads source pixels that earlier destination pixels of the
    // row would have overwritten: a destination on the source works from a copy.
    std::vector<uint8_t> copy;
    if (Overlap(dest, source, bytes)) {
        copy.assign(source, source + bytes);
        source = copy.data();
    }
    // The clamp also keeps x + r and y + r small when the radius is huge.
    r = std::min(r, std::max(width, height));  // a wider window is the whole image
    Channel channels[C];
    auto column = [&](int y0, int y1, int x, bool add) {
        for (int y = y0; y <= y1; ++y) {
            const uint8_t* px = source + (size_t(y) * w + size_t(x)) * C;
            for (int c = 0; c < C; ++c) add ? channels[c].Add(px[c]) : channels[c].Remove(px[c]);
        }
    };
    for (int y = 0; y < height; ++y) {
        const int y0 = std::max(0, y - r);
        const int y1 = std::min(height - 1, y + r);
        const int rows = y1 - y0 + 1;
        for (Channel& ch : channels) ch.Clear();
        // Loads only columns 0 to r - 1, since the loop adds column x + r itself. With r = 2 it
        // starts with 0 and 1, adds 2 at x = 0, and at x = 3 drops 0 and adds 5.
        const int first = std::min(r, width);
        for (int x = 0; x < first; ++x) column(y0, y1, x, true);
        int n = rows * first;
        uint8_t* out = dest + size_t(y) * w * C;
        for (int x = 0; x < width; ++x) {
            if (x - r - 1 >= 0) {
                column(y0, y1, x - r - 1, false);
                n -= rows;
            }
            if (x + r < width) {
                column(y0, y1, x + r, true);
                n += rows;
            }
            // The window always holds the pixel itself, so n is at least 1 and kstat finds a bin
            // below 256.
            for (int c = 0; c < C; ++c) out[size_t(x) * C + c] = uint8_t(kstat(channels[c].bins, channels[c].map, n));
        }
    }
}

}  // namespace

void median_general_RGBA(RGBQUAD* dest, const RGBQUAD* source, int width, int height, int radius) {
    static_assert(sizeof(RGBQUAD) == 4, "four bytes a pixel");
    // The fourth byte is filtered like the other three.
    MedianFilter<4>(reinterpret_cast<uint8_t*>(dest), reinterpret_cast<const uint8_t*>(source), width, height,
                    radius);
}

void median_general(RGBQUAD* dest, const RGBQUAD* source, int width, int height, int size) {
    // The side is halved to a radius, so sizes 4 and 5 both give a window five pixels wide.
    median_general_RGBA(dest, source, width, height, size / 2);
}

void median_general1(unsigned char* dest, const unsigned char* source, int width, int height, int size) {
    MedianFilter<1>(dest, source, width, height, size / 2);
}

// An even n yields the bin where the running count reaches n / 2. An odd n yields the truncated
// mean of the bins reaching half and half + 1: for single counts at 10, 20, 30, 40 and 50, half is
// 2, the bins are 20 and 30, and the result is 25. An empty map yields 256.
int kstat(const uint32_t* histogram, const uint32_t* map, int n) {
    if (n < 0) n = 0;
    const uint32_t half = uint32_t(n) / 2;
    uint32_t sum = 0;
    int word = 0;
    uint32_t bits = 0;
    int b1 = 256;
    // The first bin at which the running count reaches half.
    for (; word < 8 && b1 == 256; ++word) {
        bits = map[word];
        while (bits) {
            const int v = word * 32 + __builtin_ctz(bits);
            bits &= bits - 1;
            sum += histogram[v];
            if (sum >= half) {
                b1 = v;
                break;
            }
        }
    }
    // If b1's own bin already covers half + 1, both bins coincide and no mean is needed.
    if (b1 == 256 || n % 2 == 0 || sum >= half + 1) return b1;
    // Odd count: on to the bin that reaches half + 1, in the rest of b1's
    // word and the words after it.
    --word;
    // The outer loop advanced word even after the break, so the decrement brings it back in step
    // with the leftover bits.
    for (;;) {
        while (bits) {
            const int v = word * 32 + __builtin_ctz(bits);
            bits &= bits - 1;
            sum += histogram[v];
            if (sum >= half + 1) return (b1 + v) / 2;
        }
        if (++word >= 8) return b1;
        bits = map[word];
    }
}

int kstat_32(const uint32_t* histogram, const uint32_t* map, int n) { return kstat(histogram, map, n); }

// Index 37 is bit 5 of word 1; the index is not checked against the map's length.
void SET_32(uint32_t* map, int i) { map[unsigned(i) >> 5] |= 1u << (unsigned(i) & 31u); }
void SET(uint32_t* map, int i) { SET_32(map, i); }
void RES_32(uint32_t* map, int i) { map[unsigned(i) >> 5] &= ~(1u << (unsigned(i) & 31u)); }
void RES(uint32_t* map, int i) { RES_32(map, i); }
void btr_32(uint32_t& word, int i) { word &= ~(1u << (unsigned(i) & 31u)); }
void btr(uint32_t& word, int i) { btr_32(word, i); }
void btrMy(uint32_t& word, int i) { btr_32(word, i); }

bool bsf(uint32_t& index, uint32_t value) {
    // __builtin_ctz is undefined for zero, so that case returns true with index 0. A value of 40
    // gives index 3 and false.
    if (value == 0) {
        index = 0;
        return true;
    }
    index = uint32_t(__builtin_ctz(value));
    return false;
}

// Shifts left without bringing the top bits round. The parentheses keep a function-like macro of
// that name from expanding here.
int(_rotl)(int value, int n) {
    if (n < 0 || n >= 32) return 0;
    return int(uint32_t(value) << n);
}

}  // namespace tonquil::imagelib
