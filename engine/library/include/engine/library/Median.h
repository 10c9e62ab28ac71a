// Square median filters over 8-bit channels: a 256-bin histogram per channel
// slides along each row, and a 256-bit occupancy map lets the median search
// skip empty bins a word at a time. The window is clipped at the borders.
//
// The "median" of a window of N values is taken at h = N / 2: for even N the
// h-th smallest value; for odd N the mean (rounded down) of the h-th and the
// (h + 1)-th smallest, so 1..9 give 4 and four 10s with five 40s give 25.
#pragma once

#include <cstdint>

namespace tonquil::imagelib {

// Four bytes that the filters treat as four independent channels.
struct RGBQUAD {
    uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

// Images are width x height pixels without row padding. A window parameter
// below 1 copies the source; a width or height below 1 does nothing. The
// destination may be the source (the filter then reads a copy).
void median_general_RGBA(RGBQUAD* dest, const RGBQUAD* source, int width, int height, int radius);
// Window radius size / 2: sizes 2 and 3 both give a 3 x 3 window.
void median_general(RGBQUAD* dest, const RGBQUAD* source, int width, int height, int size);
void median_general1(unsigned char* dest, const unsigned char* source, int width, int height, int size);

// The median (as above) of the N values counted in a 256-bin histogram
// whose occupancy map has bit v % 32 of word v / 32 set for every bin v
// that is not empty; 256 when the bins hold fewer than N / 2 values.
int kstat(const uint32_t* histogram, const uint32_t* map, int n);
int kstat_32(const uint32_t* histogram, const uint32_t* map, int n);

// Bit routines over occupancy maps and words (bit i % 32 of word i / 32; i
// is not negative).
void SET_32(uint32_t* map, int i);
void SET(uint32_t* map, int i);
void RES_32(uint32_t* map, int i);
void RES(uint32_t* map, int i);
void btr_32(uint32_t& word, int i);
void btr(uint32_t& word, int i);
void btrMy(uint32_t& word, int i);
// index = the number of the lowest set bit and false; for 0, index = 0 and true.
bool bsf(uint32_t& index, uint32_t value);
// value shifted left by n places (n not negative), the bits leaving the top
// lost: a shift, not a rotation. The compilers' intrinsic headers define a
// macro of this name, so the name is parenthesised: call it as (_rotl)(v, n).
int(_rotl)(int value, int n);

}  // namespace tonquil::imagelib
