/*
 * Makes and reworks planar 8-bit textures: random dots and grain, resizing, wrapped tiling, noise
 * blending, level shifts and sharpening. Resizing goes through Scale2, which either averages
 * source areas or mixes four neighbours, while Tilling wraps around the source edges so that the
 * image repeats. Small structs carry neighbour indexes and fractions from the position arithmetic
 * to the pixel loops. Both noise makers reseed the C library's shared random generator, so their
 * output depends on the exact order and number of draws. Functions taking several textures check
 * pixels and sizes first and leave the target alone when they do not fit.
 */
#include "engine/library/TextureSynthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "Arithmetic.h"
#include "engine/Reports.h"

namespace tonquil::imagelib {

using detail::ClampToByte;
using detail::TruncToInt64;

namespace {

// A spread draw: -500 to 499.
inline int SpreadDraw() { return std::rand() % 1000 - 500; }

struct Colour {
    unsigned char c[3];
};

// The colour of one dot or pixel: (a, b, c), or with k != 0 each moved by
// three draws times k (in this order) and clamped.
Colour SpreadColour(unsigned char a, unsigned char b, unsigned char c, float k) {
    // No draws are used up in this case, so the random positions that follow differ from those of
    // a run with a spread.
    if (k == 0.0f) return {{a, b, c}};
    // Separate statements fix the order of the draws; folding them into one expression could
    // change which channel gets which.
    const int r0 = SpreadDraw();
    const int r1 = SpreadDraw();
    const int r2 = SpreadDraw();
    // With k = 0.2 a draw moves a channel by -100 to just under +100 before clamping.
    return {{ClampToByte(float(r0) * k + float(a)), ClampToByte(float(r1) * k + float(b)),
             ClampToByte(float(r2) * k + float(c))}};
}

// Writes a pixel's colour by plane count: 2 planes take opaque alpha, 3 the
// three values, 4 the three and opaque alpha; other counts plane 0 only.
void PutColour(TMyTexture& t, size_t i, const unsigned char v[3]) {
    t.Plane(0)[i] = v[0];
    switch (t.planes) {
        case 2:
            t.Plane(1)[i] = 255;
            break;
        case 3:
            t.Plane(1)[i] = v[1];
            t.Plane(2)[i] = v[2];
            break;
        case 4:
            t.Plane(1)[i] = v[1];
            t.Plane(2)[i] = v[2];
            t.Plane(3)[i] = 255;
            break;
        default:
            break;
    }
}

// Result sizes: the float product plus 0.5, truncated; 0 when below one
// pixel, -1 when beyond any buffer.
int64_t ScaledSize(int size, float factor) {
    // A size of 10 at a factor of 0.25 gives 2.5 + 0.5 = 3 pixels; a size of 1 at 0.4 gives 0.9
    // and so 0.
    const float v = float(size) * factor + 0.5f;
    // The negated test also sends a NaN to 0, which a plain v < 1 would let through.
    if (!(v >= 1.0f)) return 0;
    // As a float this constant is 2^31, so whatever stays below it fits an int after truncation.
    if (v >= 2147483647.0f) return -1;
    return int64_t(v);
}

// The source rows (or columns) that the span [start, end) of one
// destination pixel covers: whole ones from first to last - 1, then last
// with the weight frac (the span's end past it; more than 1 at the border).
struct Span {
    int first, last;
    double frac;
};

Span AreaSpan(double start, double end, int size) {
    // Both ends are held to size - 1, since the running position can reach or pass the edge. For a
    // span from 2 to 4 in 4 pixels, last is 3 and frac is 1, so the final pixel counts whole; in
    // 10 pixels last is 4 and frac is 0.
    const int first = int(std::min<int64_t>(TruncToInt64(start), size - 1));
    const int last = std::max(first, int(std::min<int64_t>(TruncToInt64(end), size - 1)));
    return {first, last, end - last};
}

// Averages the source block under each output pixel. It needs positive factors and an output
// texture with the same plane count, which Scale2 sees to.
void AreaAverage(TMyTexture& out, const TMyTexture& src, float sx, float sy) {
    const int w = src.width, h = src.height;
    const double stepX = 1.0 / double(sx);
    const double stepY = 1.0 / double(sy);
    const size_t n = src.PlaneSize();
    double rs = 0.0;
    for (int Y = 0; Y < out.height; ++Y, rs += stepY) {
        const Span rows = AreaSpan(rs, rs + stepY, h);
        const int ys = rows.first, yl = rows.last;
        const double fy = rows.frac;
        double cs = 0.0;
        for (int X = 0; X < out.width; ++X, cs += stepX) {
            const Span columns = AreaSpan(cs, cs + stepX, w);
            const int xs = columns.first, xl = columns.last;
            const double fx = columns.frac;
            // This is the block's area, (yl - ys + fy) * (xl - xs + fx), and so the total weight
            // of the samples summed below. At a factor of 0.5 the first pixel covers 2 by 2:
            // samples 10, 20, 30 and 40 sum to 100, and 100 / 4 = 25.
            const double weight = double(yl - ys) * (double(xl - xs) + fx) + fy * (double(xl - xs) + fx);
            for (int p = 0; p < src.planes; ++p) {
                const unsigned char* s = src.data + size_t(p) * n;
                int64_t sum = 0;
                for (int r = ys; r < yl; ++r) {
                    const unsigned char* row = s + size_t(r) * size_t(w);
                    for (int c = xs; c < xl; ++c) sum += row[c];
                    // The partly covered column is cut to a whole number before it is added, so
                    // the sum stays an integer.
                    sum += TruncToInt64(double(row[xl]) * fx);
                }
                const unsigned char* last = s + size_t(yl) * size_t(w);
                for (int c = xs; c < xl; ++c) sum += TruncToInt64(double(last[c]) * fy);
                sum += TruncToInt64(double(last[xl]) * fy * fx);
                // A block without any extent would divide by zero, so it takes its last source
                // pixel instead.
                out.Plane(p)[size_t(Y) * size_t(out.width) + size_t(X)] =
                    weight > 0.0 ? ClampToByte(double(sum) / weight) : last[xl];
            }
        }
    }
}

// One axis of a two-neighbour sample: the neighbours and the fraction.
struct Tap {
    size_t i0, i1;
    float t;
};

// The neighbours trunc(f) and trunc(f) + 1, both kept below n.
Tap ClampedTap(float f, int n) {
    // Only the indexes are clamped; the fraction still belongs to the unclamped position. With n =
    // 10 and f = 9.5 both neighbours are 9, so the edge pixel is repeated.
    const int64_t i = TruncToInt64(f);
    return {size_t(std::min<int64_t>(i, n - 1)), size_t(std::min<int64_t>(i + 1, n - 1)), f - float(i)};
}

void Interpolate(TMyTexture& out, const TMyTexture& src, float sx, float sy) {
    const int w = src.width, h = src.height;
    const float stepX = 1.0f / sx;
    const float stepY = 1.0f / sy;
    const size_t n = src.PlaneSize();
    float fy = 0.0f;
    for (int Y = 0; Y < out.height; ++Y, fy += stepY) {
        const Tap row = ClampedTap(fy, h);
        const size_t y0 = row.i0, y1 = row.i1;
        const float ty = row.t;
        float fx = 0.0f;
        for (int X = 0; X < out.width; ++X, fx += stepX) {
            const Tap column = ClampedTap(fx, w);
            const size_t x0 = column.i0, x1 = column.i1;
            const float tx = column.t;
            // These are not bilinear weights: each is the sum of two squared distances, scaled
            // below to add up to 1. Exactly on a source pixel (tx = ty = 0) they are 2, 1, 1 and
            // 0, so that pixel counts for half and two neighbours for a quarter each, which
            // softens the result.
            float w00 = (1 - tx) * (1 - tx) + (1 - ty) * (1 - ty);
            float w10 = (1 - tx) * (1 - tx) + ty * ty;
            float w01 = tx * tx + (1 - ty) * (1 - ty);
            float w11 = tx * tx + ty * ty;
            // The total is at least 2 for fractions from 0 to 1, so the divisions need no guard.
            const float total = w00 + w10 + w01 + w11;
            w00 /= total;
            w10 /= total;
            w01 /= total;
            w11 /= total;
            for (int p = 0; p < src.planes; ++p) {
                const unsigned char* s = src.data + size_t(p) * n;
                const float v = float(s[y0 * size_t(w) + x0]) * w00 + float(s[y1 * size_t(w) + x0]) * w10 +
                                float(s[y0 * size_t(w) + x1]) * w01 + float(s[y1 * size_t(w) + x1]) * w11;
                out.Plane(p)[size_t(Y) * size_t(out.width) + size_t(X)] = ClampToByte(v);
            }
        }
    }
}

// The neighbours floor(f) and floor(f) + 1, both wrapped into 0..n-1.
Tap WrapTap(float f, int n) {
    const float fl = std::floor(f);
    const int64_t i = TruncToInt64(fl);
    // The remainder of a negative number is negative in C++, hence the added n. With n = 8 and f =
    // -2.25 the floor is -3, the neighbours are 5 and 6 and the fraction is 0.75. At index 7 the
    // second neighbour wraps to 0, which closes the seam.
    const int64_t i0 = ((i % n) + n) % n;
    return {size_t(i0), size_t((i0 + 1) % n), f - fl};
}

// A pixel's colour and opacity by plane count: 1 grey, 2 grey and alpha,
// 3 colour, 4 (and more) colour and alpha.
struct Rgba {
    float r, g, b, a;
};

Rgba ColourAt(const TMyTexture& t, size_t i) {
    const float p0 = t.Plane(0)[i];
    // The early returns matter: one or two planes have no plane 2 to read.
    if (t.planes == 1) return {p0, p0, p0, 255.0f};
    if (t.planes == 2) return {p0, p0, p0, float(t.Plane(1)[i])};
    const float p1 = t.Plane(1)[i], p2 = t.Plane(2)[i];
    return {p0, p1, p2, t.planes == 3 ? 255.0f : float(t.Plane(3)[i])};
}

// The pointer is tested as well as the size, because a failed allocation in Construct leaves the
// size set with no data.
bool HasPixels(const TMyTexture* t) { return t && t->data && t->width > 0 && t->height > 0; }

}  // namespace

void TMyTexture::Noise(float density, unsigned char a, unsigned char b, unsigned char c, float spread) {
    // The fixed seed makes repeated calls give the same pattern. It also resets rand for the rest
    // of the program, even when there are no pixels to fill.
    std::srand(0);
    if (!data) return;
    // The ground is white with zero opacity where the texture has an opacity plane; PutColour then
    // makes the dots opaque.
    Fill(255, 255, 255, 0);
    // A 100 by 100 texture at density 5 gets 10000 * 5 / 10 = 5000 dots. Dots may land on the same
    // pixel, so fewer pixels can change. The product is taken in 64 bits because it may not fit an
    // int.
    const float count = float(int64_t(width) * int64_t(height)) * density / 10.0f;
    if (!(count >= 1.0f)) return;
    const int64_t dots = TruncToInt64(count);
    const float k = spread / 100.0f;
    for (int64_t d = 0; d < dots; ++d) {
        const Colour colour = SpreadColour(a, b, c, k);
        // The column is drawn before the row, after the colour; changing this order changes the
        // pattern.
        const int x = std::rand() % width;
        const int y = std::rand() % height;
        PutColour(*this, size_t(y) * size_t(width) + size_t(x), colour.c);
    }
}

// Colours every pixel instead of scattering dots, so the first argument has no effect.
void TMyTexture::Noise1(float, unsigned char a, unsigned char b, unsigned char c, float spread) {
    std::srand(0);
    if (!data) return;
    const float k = spread / 100.0f;
    const size_t n = PlaneSize();
    for (size_t i = 0; i < n; ++i) {
        const Colour colour = SpreadColour(a, b, c, k);
        // The fraction in float: an integer division would make it 0, every pixel white.
        const float t = float(std::rand() % 255) / 255.0f;
        unsigned char v[3];
        // One fraction serves all three channels, so a pixel lies on the line between white and
        // its colour. A channel of 0 with a fraction of 51 / 255 = 0.2 gives 0.8 * 255 = 204.
        for (int j = 0; j < 3; ++j) v[j] = ClampToByte(float(colour.c[j]) * t + (1.0f - t) * 255.0f);
        PutColour(*this, i, v);
    }
}

bool Scale(TMyTexture** out, const TMyTexture* source, float factor) { return Scale2(out, source, factor, factor); }

bool Scale2(TMyTexture** out, const TMyTexture* source, float widthFactor, float heightFactor) {
    if (!HasPixels(source)) return false;
    // A factor of 0 or below (or not a number) has no result to give.
    if (!(widthFactor > 0.0f) || !(heightFactor > 0.0f) || !std::isfinite(widthFactor) ||
        !std::isfinite(heightFactor))
        return false;
    // A size of 0 fails silently, while -1 skips Construct and is reported below like a failed
    // allocation.
    const int64_t w = ScaledSize(source->width, widthFactor);
    const int64_t h = ScaledSize(source->height, heightFactor);
    if (w == 0 || h == 0) return false;
    std::unique_ptr<TMyTexture> scaled(new (std::nothrow) TMyTexture);
    if (scaled && w > 0 && h > 0) scaled->Construct(int(w), int(h), source->planes);
    if (!scaled || !scaled->data) {
        engine::ReportAlert("Not enough memory!");
        return false;
    }
    scaled->tiled = source->tiled;
    scaled->greyAlpha = source->greyAlpha;
    scaled->auxFlag = source->auxFlag;
    // The width factor alone selects the method for both axes. At exactly 1 the averaging path is
    // used.
    if (widthFactor <= 1.0f) {
        AreaAverage(*scaled, *source, widthFactor, heightFactor);
    } else {
        Interpolate(*scaled, *source, widthFactor, heightFactor);
    }
    // The caller owns the result, and whatever the pointer held before is not freed. With a null
    // out the scaled texture is discarded and the call still returns true.
    if (out) *out = scaled.release();
    return true;
}

// The steps are source pixels per output pixel, so a step of 2 shows the image at half size. The
// offsets are source pixels and may be negative, since WrapTap folds them back.
bool Tilling(TMyTexture* dest, TMyTexture* source, float xStep, float yStep, int xOffset, int yOffset) {
    if (!HasPixels(dest) || !HasPixels(source)) return false;
    if (dest->planes != source->planes || dest->planes < 1 || dest->planes > 5) return false;
    if (!std::isfinite(xStep) || !std::isfinite(yStep)) return false;
    TMyTexture copy;
    const TMyTexture* src = source;
    if (dest == source) {  // tiling a texture onto itself reads a copy
        copy.Copy(source);
        if (!copy.data) return false;
        src = &copy;
    }
    const int W = dest->width, H = dest->height;
    // The horizontal neighbours are the same for each row and plane, so they are worked out once.
    std::vector<Tap> columns(size_t(W), Tap{});
    for (int x = 0; x < W; ++x) columns[size_t(x)] = WrapTap(float(x) * xStep + float(xOffset), src->width);
    const size_t sw = size_t(src->width);
    for (int p = 0; p < dest->planes; ++p) {
        const unsigned char* s = src->Plane(p);
        unsigned char* d = dest->Plane(p);
        for (int y = 0; y < H; ++y) {
            const Tap r = WrapTap(float(y) * yStep + float(yOffset), src->height);
            const unsigned char* row0 = s + r.i0 * sw;
            const unsigned char* row1 = s + r.i1 * sw;
            const float ty = r.t;
            for (int x = 0; x < W; ++x) {
                const Tap& c = columns[size_t(x)];
                const float tx = c.t;
                // Plain bilinear weights that add up to 1: with tx 0.25 and ty 0.5 the four
                // samples count 0.375, 0.125, 0.375 and 0.125.
                const float v = float(row0[c.i0]) * (1 - ty) * (1 - tx) + float(row0[c.i1]) * (1 - ty) * tx +
                                float(row1[c.i0]) * ty * (1 - tx) + float(row1[c.i1]) * ty * tx;
                d[size_t(y) * size_t(W) + size_t(x)] = ClampToByte(v);
            }
        }
    }
    dest->tiled = 1;
    return true;
}

void CombineWithNoise(TMyTexture* dest, TMyTexture* source, TMyTexture* noise) {
    if (!HasPixels(dest) || !HasPixels(source) || !HasPixels(noise)) return;
    if (source->width != dest->width || source->height != dest->height || noise->width != dest->width ||
        noise->height != dest->height)
        return;
    if (dest->planes < 1 || source->planes < 1 || noise->planes < 1) return;
    const size_t n = dest->PlaneSize();
    for (size_t i = 0; i < n; ++i) {
        // Both inputs are read in full for a pixel before that pixel is written, so dest may be
        // the same texture as source or noise.
        const Rgba s = ColourAt(*source, i);
        const Rgba z = ColourAt(*noise, i);
        const int grey = (int(s.r) + int(s.g) + int(s.b)) / 3;
        // Dark, opaque source pixels take the most noise; noise that is
        // itself transparent there gives less.
        const float f = (s.a / 255.0f) * (float(255 - grey) / 255.0f) * (z.a / 255.0f);
        // The factor f is the noise share. A black opaque source pixel under opaque noise gives f
        // = 1 and becomes the noise; a white one gives 0 and stays; a grey of 51 gives 204 / 255 =
        // 0.8. The opacity is the source's own and is not mixed.
        const unsigned char r = ClampToByte(s.r * (1 - f) + z.r * f);
        const unsigned char g = ClampToByte(s.g * (1 - f) + z.g * f);
        const unsigned char b = ClampToByte(s.b * (1 - f) + z.b * f);
        const unsigned char alpha = ClampToByte(s.a);
        dest->Plane(0)[i] = r;
        switch (dest->planes) {
            case 2:
                dest->Plane(1)[i] = alpha;
                break;
            case 3:
                dest->Plane(1)[i] = g;
                dest->Plane(2)[i] = b;
                break;
            case 4:
                dest->Plane(1)[i] = g;
                dest->Plane(2)[i] = b;
                dest->Plane(3)[i] = alpha;
                break;
            default:
                break;
        }
    }
}

namespace {

// Maps a byte to a level that falls as the byte rises: 0 gives 80 and 255 gives 20, so dark and
// bright map values land on opposite sides of 50.
inline float LevelOf(unsigned char m) { return 80.0f - 60.0f * float(m) / 255.0f; }

inline unsigned char AdjustLevel(unsigned char p, float level) {
    if (level == 50.0f) return p;
    float lo, hi;
    // Below 50 the upper end of the input range comes down, above 50 the lower end goes up, four
    // steps for each unit. Level 20 gives the range 0 to 135, and level 80 gives 120 to 255.
    if (level < 50.0f) {
        lo = 0.0f;
        hi = 255.0f - 4.0f * (50.0f - level);
    } else {
        lo = 4.0f * (level - 50.0f);
        hi = 255.0f;
    }
    const float g = hi - lo > 0.0f ? 255.0f / (hi - lo) : 1.0f;
    // The range is stretched to 255 and then halved. At level 20 an input of 54 becomes 54 * 255 /
    // 135 * 0.5, about 51; at level 80 the same result needs 174, and inputs below 120 clamp to 0.
    return ClampToByte((float(p) - lo) * g * 0.5f);
}

}  // namespace

// The map is interleaved with four bytes a pixel, unlike the planar texture, so it must hold 4 *
// width * height bytes. The fourth byte of each pixel is not used.
void ProcessLevels(TMyTexture* texture, int width, int height, const unsigned char* map) {
    if (!HasPixels(texture) || !map || texture->width != width || texture->height != height ||
        texture->planes > 5)
        return;
    const size_t n = texture->PlaneSize();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* m = map + 4 * i;
        if (texture->planes == 1) {
            unsigned char& p = texture->Plane(0)[i];
            // A single plane has no channels to pair with the map, so the brightest of its three
            // values decides.
            p = AdjustLevel(p, LevelOf(std::max({m[0], m[1], m[2]})));
            continue;
        }
        // With two planes just the first is adjusted, and with four or five those past the third
        // keep their values.
        const int adjusted = texture->planes >= 3 ? 3 : 1;
        for (int c = 0; c < adjusted; ++c) {
            unsigned char& p = texture->Plane(c)[i];
            p = AdjustLevel(p, LevelOf(m[c]));
        }
    }
}

void Sharpness(TMyTexture* dest, const TMyTexture* source, float amount) {
    if (!HasPixels(dest) || !HasPixels(source)) return;
    if (dest->width != source->width || dest->height != source->height || dest->planes != source->planes) return;
    // The amount is in fortieths: 0 leaves dest alone, 40 turns it into source, and more goes
    // beyond source.
    const float k = amount / 40.0f;
    const int moved = dest->planes >= 3 ? 3 : 1;
    const size_t n = dest->PlaneSize();
    for (int c = 0; c < moved; ++c) {
        unsigned char* d = dest->Plane(c);
        const unsigned char* s = source->Plane(c);
        // Moves dest toward source and, with k above 1, past it, which sharpens when dest holds a
        // blurred copy. With dest 100, source 110 and amount 80, k is 2 and the result is 10 * 2 +
        // 100 = 120.
        for (size_t i = 0; i < n; ++i) d[i] = ClampToByte((float(s[i]) - float(d[i])) * k + float(d[i]));
    }
}

}  // namespace tonquil::imagelib
