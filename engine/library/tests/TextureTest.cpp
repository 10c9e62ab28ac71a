// The planar texture: construction, copies, inversion, flips, quarter turns,
// filling and blur; the thumbnail file, also crafted and cut short; the
// three-to-one conversion; image files read into textures and tiled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "LibrarySupport.h"
#include "engine/library/GaussianBlur.h"
#include "engine/library/Texture.h"

using namespace tonquil::imagelib;
using namespace imagelibtest;

namespace {

// Stores v lowest byte first: 65536 (0x00010000) becomes 00 00 01 00. It writes in place and never
// grows the vector, so b must already reach at + 4 bytes.
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A thumbnail header as the file holds it, followed by `pixels` bytes.
std::vector<uint8_t> ThumbFile(int32_t width, int32_t height, int32_t planes, size_t pixels, uint8_t first = 1) {
    // Bytes that nothing below sets, such as 13 to 15, stay 0. The pixel count is independent of
    // the three sizes, so a header can announce more than the file holds.
    std::vector<uint8_t> b(kThumbHeaderSize + pixels, 0);
    PutLe32(b, 0, uint32_t(width));
    PutLe32(b, 4, uint32_t(height));
    PutLe32(b, 8, uint32_t(planes));
    b[12] = 5;  // fileFlag
    const float aux = 0.75f;
    uint32_t bits;
    // Copies the bit pattern, 0x3F400000; a cast to uint32_t would turn 0.75 into 0.
    std::memcpy(&bits, &aux, 4);
    PutLe32(b, 16, bits);
    b[20] = 1;  // greyAlpha
    b[21] = 2;  // auxFlag
    for (size_t i = 0; i < pixels; ++i) b[kThumbHeaderSize + i] = uint8_t(first + i);
    return b;
}

}  // namespace

// Construct returns true when it sets the texture up anew and false when all three sizes match and
// everything is kept. The marks set after the first call must outlive the second and be gone after
// the third.
TEST(Texture, ConstructKeepsPixelsForUnchangedSizes) {
    TMyTexture t;
    EXPECT_EQ(t.data, nullptr);
    EXPECT_TRUE(t.Construct(3, 2, 2));
    ASSERT_NE(t.data, nullptr);
    // A plane is 3 * 2 = 6 bytes, so index 7 marks the second pixel of the second plane.
    t.data[7] = 99;
    t.auxValue = 4.0f;
    unsigned char* const before = t.data;
    EXPECT_FALSE(t.Construct(3, 2, 2));
    EXPECT_EQ(t.data, before);
    EXPECT_EQ(t.data[7], 99);
    EXPECT_EQ(t.auxValue, 4.0f);
    EXPECT_TRUE(t.Construct(2, 3, 2));  // the same byte count, other sizes
    // The reset shows that the sizes themselves are compared; a check of 12 bytes against 12 would
    // have kept the 4.0.
    EXPECT_EQ(t.auxValue, 0.0f);
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.height, 3);

    RECT r{-1, -1, -1, -1};
    t.Bounds(r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 2);
    EXPECT_EQ(r.bottom, 3);

    // A size of zero or below empties the texture and still returns true. The first row starts
    // from the 2 x 3 texture, the later ones from one that is already empty.
    for (auto sizes : {std::vector<int>{0, 4, 1}, {4, 0, 1}, {4, 4, 0}, {-3, 4, 1}}) {
        SCOPED_TRACE(testing::PrintToString(sizes));
        EXPECT_TRUE(t.Construct(sizes[0], sizes[1], sizes[2]));
        EXPECT_EQ(t.data, nullptr);
        EXPECT_EQ(t.width, 0);
        EXPECT_EQ(t.height, 0);
    }
    t.Construct(2, 2, 1);
    t.ReleaseAll();
    EXPECT_EQ(t.data, nullptr);
    EXPECT_EQ(t.width, 0);
}

// Copy brings over sizes, pixels, tiled, greyAlpha and auxFlag. fileFlag and auxValue are nonzero
// in the source, so the zeros in the fresh copy show that they are left out.
TEST(Texture, CopyTakesPixelsAndThreeFlags) {
    auto source = MakeTexture(3, 1, {{1, 2, 3}, {4, 5, 6}});
    source->tiled = 1;
    source->greyAlpha = 1;
    source->auxFlag = 3;
    source->fileFlag = 9;
    source->auxValue = 2.5f;
    TMyTexture copy;
    copy.Copy(source.get());
    EXPECT_EQ(PlanesOf(copy), PlanesOf(*source));
    EXPECT_EQ(copy.tiled, 1);
    EXPECT_EQ(copy.greyAlpha, 1);
    EXPECT_EQ(copy.auxFlag, 3);
    EXPECT_EQ(copy.fileFlag, 0);
    EXPECT_EQ(copy.auxValue, 0.0f);

    copy.Copy(nullptr);  // nothing
    EXPECT_EQ(PlanesOf(copy), PlanesOf(*source));
    // A copy that released its own buffer first would destroy the pixels it is about to read, so
    // this case has to be caught early.
    copy.Copy(&copy);  // itself: nothing
    EXPECT_EQ(PlanesOf(copy), PlanesOf(*source));
    TMyTexture empty;
    copy.Copy(&empty);  // a source without pixels empties the copy
    EXPECT_EQ(copy.data, nullptr);
    EXPECT_EQ(copy.width, 0);
}

// Runs each turn through the free function, which builds a new texture the caller owns, and
// through the member, which changes its own, and expects the same planes from both.
TEST(Texture, QuarterTurns) {
    // 3 wide, 2 high: 1 2 3 / 4 5 6.
    const std::vector<uint8_t> plane = {1, 2, 3, 4, 5, 6};
    // Each new row is an old column read from the bottom up: 4 1, then 5 2, then 6 3.
    // Counter-clockwise takes the columns from the right and reads them downwards.
    const std::vector<uint8_t> clockwise = {4, 1, 5, 2, 6, 3};         // 2 wide, 3 high
    const std::vector<uint8_t> counterClockwise = {3, 6, 2, 5, 1, 4};  // 2 wide, 3 high
    // What the planes after plane 0 hold when six planes are turned: zeros, not the source's
    // pixels.
    const std::vector<uint8_t> untouched(6, 0);
    struct Case {
        const char* name;
        bool clockwise;
        Planes source, turned;
    };
    // The last two rows straddle a limit: five planes are all turned, six are not. In the
    // two-plane row the second plane is the first one reversed, so turning one plane twice would
    // show.
    const Case cases[] = {
        {"one plane clockwise: top-left is the bottom-left", true, {plane}, {clockwise}},
        {"one plane counter-clockwise: top-left is the top-right", false, {plane}, {counterClockwise}},
        {"two planes: both turned", true, {plane, {6, 5, 4, 3, 2, 1}}, {clockwise, {3, 6, 2, 5, 1, 4}}},
        {"five planes: all turned", false, Planes(5, plane), Planes(5, counterClockwise)},
        {"six planes: plane 0 alone", true, Planes(6, plane), {clockwise, untouched, untouched, untouched, untouched, untouched}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = MakeTexture(3, 2, c.source);
        source->tiled = 1;
        source->auxFlag = 7;
        TMyTexture* out = nullptr;
        ASSERT_TRUE(c.clockwise ? Rotate90Clockwise(out, source.get()) : Rotate90CounterClockwise(out, source.get()));
        std::unique_ptr<TMyTexture> turned(out);
        EXPECT_EQ(turned->width, 2);
        EXPECT_EQ(turned->height, 3);
        EXPECT_EQ(turned->tiled, 1);
        EXPECT_EQ(turned->auxFlag, 7);
        EXPECT_EQ(PlanesOf(*turned), c.turned);

        // The member turns the texture itself.
        source->Rotate(c.clockwise ? kRotateClockwise : kRotateCounterClockwise);
        EXPECT_EQ(PlanesOf(*source), c.turned);
        EXPECT_EQ(source->width, 2);
    }

    // Four turns clockwise restore the texture; any direction but 0 is counter-clockwise.
    auto t = MakeTexture(3, 2, {plane, {9, 8, 7, 6, 5, 4}});
    for (int i = 0; i < 4; ++i) t->Rotate(kRotateClockwise);
    EXPECT_EQ(PlanesOf(*t), (Planes{plane, {9, 8, 7, 6, 5, 4}}));
    t->Rotate(RotateDirection(5));
    EXPECT_EQ(PlanesOf(*t)[0], counterClockwise);

    TMyTexture empty;
    // The pointer starts non-null so that a refused turn can be seen to leave it alone.
    TMyTexture* kept = &empty;
    EXPECT_FALSE(Rotate90Clockwise(kept, nullptr));
    EXPECT_FALSE(Rotate90CounterClockwise(kept, &empty));
    EXPECT_EQ(kept, &empty);
}

// The member mirrors in place by axis; the free functions write into a destination that must
// already have the source's sizes and plane count. With a side of 3 the middle row or column
// stays.
TEST(Texture, FlipsMirrorRowsOrColumns) {
    // 3 wide, 3 high, two planes.
    const Planes source = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 20, 30, 40, 50, 60, 70, 80, 90}};
    struct Case {
        const char* name;
        int axis;
        Planes flipped;
    };
    const Case cases[] = {
        {"axis 1 exchanges rows 0 and 2", 1, {{7, 8, 9, 4, 5, 6, 1, 2, 3}, {70, 80, 90, 40, 50, 60, 10, 20, 30}}},
        {"axis 2 exchanges columns 0 and 2", 2, {{3, 2, 1, 6, 5, 4, 9, 8, 7}, {30, 20, 10, 60, 50, 40, 90, 80, 70}}},
        {"axis 0 changes nothing", 0, source},
        {"axis 3 changes nothing", 3, source},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = MakeTexture(3, 3, source);
        t->Flip(FlipAxis(c.axis));
        EXPECT_EQ(PlanesOf(*t), c.flipped);
    }

    auto src = MakeTexture(3, 3, source);
    TMyTexture dest;
    dest.Construct(3, 3, 2);
    // FlipHorizontally exchanges rows, as axis 1 does, and FlipVertically exchanges columns, as
    // axis 2 does, so the first two table rows serve as expected values again.
    EXPECT_TRUE(FlipHorizontally(&dest, src.get()));
    EXPECT_EQ(PlanesOf(dest), cases[0].flipped);
    EXPECT_TRUE(FlipVertically(&dest, src.get()));
    EXPECT_EQ(PlanesOf(dest), cases[1].flipped);
    TMyTexture other;
    other.Construct(3, 3, 1);
    other.data[0] = 42;
    EXPECT_FALSE(FlipHorizontally(&other, src.get()));  // plane counts differ
    EXPECT_FALSE(FlipVertically(&other, nullptr));
    EXPECT_FALSE(FlipVertically(nullptr, src.get()));
    EXPECT_EQ(other.data[0], 42);
}

// Invert replaces v by 255 - v in the colour planes, so 10 becomes 245 and 128 becomes 127. With
// one or two planes that is plane 0 alone, with three to five it is planes 0 to 2.
TEST(Texture, InvertLeavesAlphaAndFurtherPlanes) {
    struct Case {
        const char* name;
        int planes;
        std::vector<bool> inverted;
    };
    const Case cases[] = {
        {"grey", 1, {true}},
        {"grey and alpha", 2, {true, false}},
        {"colour", 3, {true, true, true}},
        {"colour and alpha", 4, {true, true, true, false}},
        {"colour, alpha and more", 5, {true, true, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Planes source(size_t(c.planes), std::vector<uint8_t>{0, 10, 128, 255});
        auto t = MakeTexture(2, 2, source);
        t->Invert();
        for (int p = 0; p < c.planes; ++p) {
            const std::vector<uint8_t> expected =
                c.inverted[size_t(p)] ? std::vector<uint8_t>{255, 245, 127, 0} : source[size_t(p)];
            EXPECT_EQ(PlanesOf(*t)[size_t(p)], expected) << "plane " << p;
        }
    }
}

// The plane count and greyAlpha decide which plane gets which value. Three planes are colour
// without greyAlpha; with it they are grey, alpha and one more.
TEST(Texture, FillByPlaneCount) {
    struct Case {
        const char* name;
        int planes;
        bool greyAlpha;
        std::vector<uint8_t> values;  // per plane
    };
    const Case cases[] = {
        {"grey", 1, false, {11}},
        {"grey and alpha take d", 2, false, {11, 44}},
        {"colour", 3, false, {11, 22, 33}},
        {"grey, alpha and a further plane", 3, true, {11, 44, 0}},
        {"colour and alpha", 4, false, {11, 22, 33, 44}},
        {"five planes", 5, false, {11, 22, 33, 44, 0}},
        {"six planes: plane 0 only", 6, false, {11, 7, 7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old value 7 tells two kinds of plane apart: a further plane of a texture of up to
        // five is set to 0, while planes 1 to 5 of a six-plane texture are not written at all.
        auto t = MakeTexture(2, 1, Planes(size_t(c.planes), std::vector<uint8_t>{7, 7}));
        t->greyAlpha = c.greyAlpha;
        t->Fill(11, 22, 33, 44);
        Planes expected;
        for (uint8_t v : c.values) expected.push_back({v, v});
        EXPECT_EQ(PlanesOf(*t), expected);
    }
}

// Radius r means a window of 2r + 1 taps, and half the window must be below the side of 5. Radius
// 4 gives 9 taps and half 4, which is allowed; radius 5 gives 11 taps and half 5, which leaves the
// pixels as they are.
TEST(Texture, BlurUsesTheWindowOfTheRadius) {
    std::vector<uint8_t> impulse(25, 0);
    impulse[12] = 255;
    const Planes source = {impulse, Bytes(25, 3)};
    struct Case {
        const char* name;
        int radius;
        bool changes;
    };
    const Case cases[] = {
        {"radius 0 is one tap", 0, false},
        {"radius 1", 1, true},
        {"radius 2", 2, true},
        {"radius 4: half the window below the side", 4, true},
        {"radius 5: the window is too wide for 5 x 5", 5, false},
        {"a negative radius", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = MakeTexture(5, 5, source);
        t->Blur(c.radius);
        Planes expected = source;
        if (c.changes) {
            const TGaussianBlur<unsigned char> blur;
            // The expected planes come from the filter itself, run in place on each plane. The
            // test therefore pins the window size and the plane by plane work, not the filter's
            // weights.
            for (auto& plane : expected) ASSERT_TRUE(blur.Filter(plane.data(), nullptr, 5, 5, unsigned(2 * c.radius + 1)));
            // If the filter changed nothing, a Blur that did nothing would pass too.
            EXPECT_NE(expected, source);
        }
        EXPECT_EQ(PlanesOf(*t), expected);
    }
}

// Saves once, checks the bytes, then loads through a null pointer and into an existing texture.
// tiled has no byte in the header, so it comes back as 0.
TEST(Thumbnail, RoundTripKeepsPixelsAndFlagsButNotTiled) {
    TempDir folder;
    const std::string path = folder.file("texture.thumb");
    auto t = MakeTexture(4, 3, {Bytes(12, 1), Bytes(12, 2), Bytes(12, 3)});
    t->fileFlag = 7;
    t->greyAlpha = 1;
    t->auxFlag = 2;
    t->auxValue = -1.25f;
    t->tiled = 1;
    ASSERT_TRUE(SaveThumb(path.c_str(), t.get()));

    // The file, field by field.
    const std::vector<uint8_t> file = ReadBytes(path);
    ASSERT_EQ(file.size(), kThumbHeaderSize + 36);
    const std::vector<uint8_t> header(file.begin(), file.begin() + kThumbHeaderSize);
    // Three sizes of four bytes, then fileFlag, greyAlpha, auxFlag and a zero byte, then auxValue,
    // then greyAlpha and auxFlag again: 22 bytes. The float -1.25 has the bits 0xBFA00000, stored
    // lowest byte first.
    EXPECT_EQ(header, (std::vector<uint8_t>{4, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 7, 1, 2, 0, 0x00, 0x00, 0xA0, 0xBF, 1, 2}));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + kThumbHeaderSize, file.end()),
              [&] {
                  std::vector<uint8_t> all;
                  for (const auto& p : PlanesOf(*t)) all.insert(all.end(), p.begin(), p.end());
                  return all;
              }());

    for (bool intoExisting : {false, true}) {
        SCOPED_TRACE(intoExisting ? "into an existing texture of other sizes" : "into a new texture");
        std::unique_ptr<TMyTexture> existing;
        if (intoExisting) existing = MakeTexture(2, 2, {{9, 9, 9, 9}});
        TMyTexture* loaded = existing.get();
        ASSERT_TRUE(LoadThumb(path.c_str(), loaded));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded == existing.get(), intoExisting);
        // In the second pass loaded and existing are the same object, so existing gives it up
        // first; otherwise two owners would delete it.
        std::unique_ptr<TMyTexture> owned(intoExisting ? existing.release() : loaded);
        EXPECT_EQ(owned->width, 4);
        EXPECT_EQ(owned->height, 3);
        EXPECT_EQ(owned->planes, 3);
        EXPECT_EQ(PlanesOf(*owned), PlanesOf(*t));
        EXPECT_EQ(owned->fileFlag, 7);
        EXPECT_EQ(owned->greyAlpha, 1);
        EXPECT_EQ(owned->auxFlag, 2);
        EXPECT_EQ(owned->auxValue, -1.25f);
        EXPECT_EQ(owned->tiled, 0);
    }
}

// greyAlpha and auxFlag stand in the header twice, at 13 and 14 and at 20 and 21, and loading uses
// the later pair. fileFlag has a single copy, at byte 12.
TEST(Thumbnail, LoadingTakesTheLastTwoFlagBytesAndIgnoresTheFirstCopies) {
    TempDir folder;
    const std::string path = folder.file("flags.thumb");
    std::vector<uint8_t> file = ThumbFile(2, 1, 1, 2);
    file[13] = 0xEE;  // greyAlpha, auxFlag and the reserved byte of the first group are ignored
    file[14] = 0xEE;
    file[15] = 0xEE;
    WriteBytes(path, file);
    TMyTexture* t = nullptr;
    ASSERT_TRUE(LoadThumb(path.c_str(), t));
    std::unique_ptr<TMyTexture> owned(t);
    EXPECT_EQ(t->fileFlag, 5);
    EXPECT_EQ(t->greyAlpha, 1);
    EXPECT_EQ(t->auxFlag, 2);
    EXPECT_EQ(t->auxValue, 0.75f);
}

// Crafted headers: each is refused and leaves the texture as it was.
TEST(Thumbnail, RefusedFilesLeaveTheTextureUntouched) {
    TempDir folder;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    // The row with 6 planes brings the full 2 * 2 * 6 = 24 bytes, so missing pixels cannot be the
    // reason. 40000 * 40000 = 1600000000 still fits a signed 32-bit int, so that row tests the
    // cap, not an overflow.
    const Case cases[] = {
        {"planes 0", ThumbFile(2, 2, 0, 4)},
        {"planes 6", ThumbFile(2, 2, 6, 24)},
        {"width 0", ThumbFile(0, 2, 1, 4)},
        {"height 0", ThumbFile(2, 0, 1, 4)},
        {"a negative width", ThumbFile(-2, 2, 1, 4)},
        // 65536 x 65536 x 1 is 2^32, which is 0 in 32 bits.
        {"a size that wraps to 0 in 32 bits", ThumbFile(65536, 65536, 1, 64)},
        // 2^16 x 2^15 x 3 = 3 x 2^31 wraps to 2^31 in 32 bits: a negative int.
        {"a size that wraps to a negative int", ThumbFile(65536, 32768, 3, 64)},
        {"beyond the cap", ThumbFile(40000, 40000, 1, 64)},
        {"a cut header", [] {
             std::vector<uint8_t> b = ThumbFile(2, 2, 1, 4);
             // 17 bytes end one byte into auxValue, which occupies 16 to 19: the sizes are there,
             // but the header is incomplete.
             b.resize(17);
             return b;
         }()},
        {"an empty file", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("crafted.thumb");
        WriteBytes(path, c.file);

        TMyTexture* none = nullptr;
        EXPECT_FALSE(LoadThumb(path.c_str(), none));
        EXPECT_EQ(none, nullptr);

        auto existing = MakeTexture(3, 1, {{1, 2, 3}});
        // Differs from the 5 that ThumbFile writes, so storing header fields before the checks are
        // done would show.
        existing->fileFlag = 8;
        TMyTexture* t = existing.get();
        EXPECT_FALSE(LoadThumb(path.c_str(), t));
        EXPECT_EQ(t, existing.get());
        EXPECT_EQ(existing->width, 3);
        EXPECT_EQ(existing->height, 1);
        EXPECT_EQ(PlanesOf(*existing), (Planes{{1, 2, 3}}));
        EXPECT_EQ(existing->fileFlag, 8);
    }
    TMyTexture* t = nullptr;
    EXPECT_FALSE(LoadThumb(folder.file("missing.thumb").c_str(), t));
    EXPECT_FALSE(LoadThumb(nullptr, t));
    EXPECT_EQ(t, nullptr);
}

// A complete header with too few pixels is accepted, unlike a cut header: the bytes present are
// loaded in order.
TEST(Thumbnail, ShortFileLeavesTheRestOfThePixelsZero) {
    TempDir folder;
    const std::string path = folder.file("short.thumb");
    WriteBytes(path, ThumbFile(4, 4, 2, 5, 100));  // 32 pixel bytes announced, 5 present
    // An existing texture of the same sizes keeps its buffer through
    // Construct; none of its old bytes may show through.
    auto existing = MakeTexture(4, 4, Planes(2, std::vector<uint8_t>(16, 0xAB)));
    TMyTexture* t = existing.get();
    ASSERT_TRUE(LoadThumb(path.c_str(), t));
    // A plane is 4 * 4 = 16 bytes, so the values 100 to 104 fall at the start of plane 0 and plane
    // 1 is all zeros.
    std::vector<uint8_t> expected(16, 0);
    for (int i = 0; i < 5; ++i) expected[size_t(i)] = uint8_t(100 + i);
    EXPECT_EQ(PlanesOf(*existing), (Planes{expected, std::vector<uint8_t>(16, 0)}));
}

// A texture without pixels is refused before the file is opened, so not even an empty file
// appears. A missing folder is not created either; saving just returns false.
TEST(Thumbnail, SaveWritesNothingWithoutPixelsOrPath) {
    TempDir folder;
    const std::string path = folder.file("none.thumb");
    TMyTexture empty;
    auto t = MakeTexture(1, 1, {{5}});
    EXPECT_FALSE(SaveThumb(path.c_str(), &empty));
    EXPECT_FALSE(SaveThumb(path.c_str(), nullptr));
    EXPECT_FALSE(SaveThumb(nullptr, t.get()));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(SaveThumb(folder.file("no/such/folder.thumb").c_str(), t.get()));
}

// Planes are stored one after the other, so the result is the first third of the buffer. Bytes 3i
// would give 0 3 6 9, then 200 four times and 201 four times.
TEST(Texture, ThreePlanesToOneTakesPlaneZero) {
    // Plane 0 holds 0..11; the other planes hold values that bytes 3i of
    // the buffer would pick up.
    std::vector<uint8_t> zero(12);
    for (int i = 0; i < 12; ++i) zero[size_t(i)] = uint8_t(i);
    // The conversion takes the texture over and returns its result through the same pointer, so
    // the helper's unique_ptr must let go first and a new one holds the result.
    TMyTexture* t = MakeTexture(4, 3, {zero, std::vector<uint8_t>(12, 200), std::vector<uint8_t>(12, 201)}).release();
    t->tiled = 1;
    ASSERT_TRUE(TMyTextureConvert3to1(t));
    std::unique_ptr<TMyTexture> one(t);
    EXPECT_EQ(one->planes, 1);
    EXPECT_EQ(one->width, 4);
    EXPECT_EQ(one->height, 3);
    EXPECT_EQ(one->tiled, 1);
    EXPECT_EQ(PlanesOf(*one), (Planes{zero}));

    TMyTexture* same = one.get();
    EXPECT_TRUE(TMyTextureConvert3to1(same));  // one plane stays
    EXPECT_EQ(same, one.get());

    TMyTexture* none = nullptr;
    EXPECT_FALSE(TMyTextureConvert3to1(none));

    // Two and four planes have no conversion: the call raises an alert and clears the pointer, so
    // the caller no longer has the texture.
    for (int planes : {2, 4}) {
        SCOPED_TRACE(planes);
        AlertCatcher alerts;
        TMyTexture* other = MakeTexture(1, 1, Planes(size_t(planes), std::vector<uint8_t>{1})).release();
        EXPECT_FALSE(TMyTextureConvert3to1(other));  // released: ASan sees a leak otherwise
        EXPECT_EQ(other, nullptr);
        EXPECT_EQ(alerts.alerts(), std::vector<std::string>{"Unsupported texture!"});
    }
}

TEST(Texture, LibraryReaderReadsNothing) {
    unsigned char* pixels = nullptr;
    // Values no image could have, so that a write to the sizes would show.
    int width = -7, height = -8;
    EXPECT_TRUE(RasterOneFreeImageAs32bit(pixels, width, height, "whatever.png"));
    EXPECT_FALSE(RasterOneFreeImageAs32bit(pixels, width, height, nullptr));
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(height, -8);
}

// The result has four planes whatever the file held: grey is repeated in the three colour planes,
// and a file without alpha gets 255.
TEST(Texture, ImageFilesBecomeRedGreenBlueAlphaPlanes) {
    TempDir folder;
    struct Case {
        const char* name;
        cv::Mat image;  // 2 x 1, OpenCV's channel order
        Planes planes;
    };
    auto mat = [](int type, std::vector<double> values) {
        cv::Mat m(1, 2, type);
        const int c = m.channels();
        for (int x = 0; x < 2; ++x) {
            for (int k = 0; k < c; ++k) {
                if (m.depth() == CV_8U) {
                    m.ptr<uint8_t>(0)[x * c + k] = uint8_t(values[size_t(x * c + k)]);
                } else {
                    m.ptr<uint16_t>(0)[x * c + k] = uint16_t(values[size_t(x * c + k)]);
                }
            }
        }
        return m;
    };
    // OpenCV's order is blue, green, red, so the pixel 1 2 3 puts 3 in plane 0. A 16-bit value is
    // divided by 257 and rounded to nearest: 128 gives 0 (0.498), 129 gives 1 (0.502), 32896 gives
    // 128. Dropping the low byte would turn 129 into 0.
    const Case cases[] = {
        {"grey, 8 bits", mat(CV_8UC1, {10, 250}), {{10, 250}, {10, 250}, {10, 250}, {255, 255}}},
        {"colour, 8 bits", mat(CV_8UC3, {1, 2, 3, 4, 5, 6}), {{3, 6}, {2, 5}, {1, 4}, {255, 255}}},
        {"colour and alpha, 8 bits", mat(CV_8UC4, {1, 2, 3, 40, 4, 5, 6, 0}), {{3, 6}, {2, 5}, {1, 4}, {40, 0}}},
        {"grey, 16 bits", mat(CV_16UC1, {257 * 10, 65535}), {{10, 255}, {10, 255}, {10, 255}, {255, 255}}},
        {"colour and alpha, 16 bits", mat(CV_16UC4, {257, 514, 771, 128, 0, 65535, 129, 32896}),
         {{3, 1}, {2, 255}, {1, 0}, {0, 128}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("image.png");
        ASSERT_TRUE(cv::imwrite(path, c.image));
        TMyTexture* t = nullptr;
        ASSERT_TRUE(RasterImgAsTMyTexture32(t, path.c_str()));
        std::unique_ptr<TMyTexture> owned(t);
        EXPECT_EQ(t->planes, 4);
        EXPECT_EQ(t->width, 2);
        EXPECT_EQ(t->height, 1);
        EXPECT_EQ(PlanesOf(*t), c.planes);
    }

    const std::string text = folder.file("text.png");
    WriteBytes(text, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    for (const char* path : {text.c_str(), "/nonexistent/image.png", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(path ? path : "null");
        TMyTexture earlier;
        // Unlike a refused LoadThumb, a failed read sets the pointer to null. The texture lives on
        // the stack, so the reader must not delete it.
        TMyTexture* t = &earlier;  // cleared on failure
        EXPECT_FALSE(RasterImgAsTMyTexture32(t, path));
        EXPECT_EQ(t, nullptr);
    }
}

// Compares each output pixel with a computed file position. The 7 x 5 output exceeds the 3 x 2
// file both ways, so the pattern has to repeat.
TEST(Texture, ImageFilesTileAtTheScale) {
    PreviewScope preview;
    TempDir folder;
    const std::string path = folder.file("tile.png");
    // 3 wide, 2 high; red = 10 * x + y, green = 100 + red, blue = 200 - red.
    cv::Mat image(2, 3, CV_8UC3);
    for (int y = 0; y < 2; ++y) {
        // cv::Vec3b holds blue, green, red. Red runs from 0 to 21 and differs in all six pixels,
        // so it identifies the file pixel.
        for (int x = 0; x < 3; ++x) image.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(200 - (10 * x + y)), uint8_t(110 + 10 * x + y - 10), uint8_t(10 * x + y));
    }
    ASSERT_TRUE(cv::imwrite(path, image));
    auto red = [](int x, int y) { return uint8_t(10 * (x % 3) + (y % 2)); };
    struct Case {
        const char* name;
        float scalePercent, previewScale;
        int dx, dy;
        int stepX, stepY;      // whole steps through the file
        int shiftX, shiftY;    // offsets in file pixels
    };
    // In each row the shift is the offset times the step. At preview scale 2, output pixel (3, 0)
    // reads column 3 * 2 + 2 = 8 and row 2, which wrap to column 2 and row 0: red 20, green 120,
    // blue 180. At 500% the whole output is the file's first pixel.
    const Case cases[] = {
        {"100% at scale 1: pixel for pixel", 100, 1, 0, 0, 1, 1, 0, 0},
        {"offsets move the tiling", 100, 1, 1, 3, 1, 1, 1, 3},
        {"0% doubles the step", 0, 1, 0, 0, 2, 2, 0, 0},
        {"preview scale 2 doubles step and offsets", 100, 2, 1, 1, 2, 2, 2, 2},
        {"500% stands still", 500, 1, 1, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // RasterImgTill has no parameter for the preview scale, so this global must be set before
        // the call.
        ScaleF = c.previewScale;
        TMyTexture* out = nullptr;
        ASSERT_TRUE(RasterImgTill(out, path.c_str(), c.dx, c.dy, 7, 5, c.scalePercent));
        std::unique_ptr<TMyTexture> owned(out);
        ASSERT_EQ(out->planes, 4);
        EXPECT_EQ(out->tiled, 1);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                const size_t i = size_t(y) * 7 + size_t(x);
                const uint8_t r = red(x * c.stepX + c.shiftX, y * c.stepY + c.shiftY);
                ASSERT_EQ(out->Plane(0)[i], r) << x << "," << y;
                ASSERT_EQ(out->Plane(1)[i], uint8_t(100 + r)) << x << "," << y;
                ASSERT_EQ(out->Plane(2)[i], uint8_t(200 - r)) << x << "," << y;
                ASSERT_EQ(out->Plane(3)[i], 255) << x << "," << y;
            }
        }
    }

    ScaleF = 1.0f;
    {
        // A tiling that fails is a failure, not a texture of whatever the buffer held.
        AlertCatcher alerts;
        TMyTexture* out = nullptr;
        // The file is readable but the output width is 0, so it is the tiling that fails, and that
        // raises the alert.
        EXPECT_FALSE(RasterImgTill(out, path.c_str(), 0, 0, 0, 5, 100));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(alerts.alerts(), std::vector<std::string>{"Tilling Fail"});
    }
    // A missing file and a null path fail without an alert, which separates them from the tiling
    // failure above.
    AlertCatcher alerts;
    TMyTexture* out = nullptr;
    EXPECT_FALSE(RasterImgTill(out, folder.file("missing.png").c_str(), 0, 0, 4, 4, 100));
    EXPECT_FALSE(RasterImgTill(out, nullptr, 0, 0, 4, 4, 100));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(alerts.alerts().empty());
}
