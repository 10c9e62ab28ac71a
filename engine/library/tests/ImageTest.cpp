// The float and RGB image classes and the BMP files they write and read.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LibrarySupport.h"
#include "engine/library/Image.h"

using tonquil::imagelib::Image;
using tonquil::imagelib::ImageRGB;
using tonquil::imagelib::SaveBMP;
using tonquil::imagelib::SubRegion;
using namespace imagelibtest;

namespace {

// An image whose sample (row, column) is row * 100 + column.
Image Numbered(int width, int height) {
    // Samples are written through getData in row order, not through setPixel, so the clamping
    // under test plays no part in the setup. Up to 100 columns, each value names one position: 203
    // is row 2, column 3.
    Image img(width, height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) img.getData()[r * width + c] = float(r * 100 + c);
    return img;
}

// Returns only text that ends in a newline; a last piece without one is dropped. The comparisons
// therefore also demand that a message ends its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        out.push_back(text.substr(from, at - from));
    return out;
}

// A 54-byte header in the layout SaveBMP writes.
std::vector<uint8_t> Header(int32_t width, int32_t height) {
    std::vector<uint8_t> h(54, 0);
    h[0] = 'B';
    h[1] = 'M';
    // Stores the low byte first, as BMP fields require. A negative height goes in as its two's
    // complement: -3 becomes FD FF FF FF.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i));
    };
    // The 54 bytes are a 14-byte file header and a 40-byte info header, so the pixels start at 54.
    // The file size at offset 2 stays 0, and the good file below is still accepted.
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    h[26] = 1;
    h[28] = 24;
    return h;
}

}  // namespace

// Row and column are clamped separately, each to the nearest edge: (7, -2) in a 4 x 4 image
// becomes (3, 0). Reading and writing must land on the same sample.
TEST(Image, ReadsAndWritesClampIntoTheImage) {
    struct Case {
        const char* name;
        int row, column;
        int atRow, atColumn;
    };
    const Case cases[] = {
        {"row above the image", -5, 3, 0, 3},
        {"column right of the image", 2, 9, 2, 3},
        {"both below zero", -1, -1, 0, 0},
        {"row below, column left", 7, -2, 3, 0},
        {"inside", 1, 2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img = Numbered(4, 4);
        EXPECT_EQ(img.getPixel(c.row, c.column), float(c.atRow * 100 + c.atColumn));
        // Numbered makes no negative samples, so finding -1 at the expected place proves where the
        // write went.
        img.setPixel(c.row, c.column, -1.0f);
        EXPECT_EQ(img.getData()[c.atRow * 4 + c.atColumn], -1.0f);
    }
}

// One negative side is enough to make both sides 0, so width, height and size never disagree. The
// object stays usable: reads give 0 and writes do nothing.
TEST(Image, NegativeSidesLeaveAnEmptyImageWithAMessage) {
    struct Case {
        const char* name;
        int width, height;
        bool withData;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"width, with data", -3, 2, true, {"Image(int,int,float*): Argument width = -3!"}},
        {"height, without data", 2, -7, false, {"Image(int,int): Argument height = -7!"}},
        {"both", -1, -1, false, {"Image(int,int): Argument width = -1!", "Image(int,int): Argument height = -1!"}},
    };
    const float samples[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        // Held by pointer because the constructor varies with the case; the message names the one
        // that ran. With two bad sides, the width is reported first.
        std::unique_ptr<Image> img(c.withData ? new Image(c.width, c.height, samples) : new Image(c.width, c.height));
        EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), c.lines);
        EXPECT_EQ(img->getWidth(), 0);
        EXPECT_EQ(img->getHeight(), 0);
        EXPECT_EQ(img->getSize(), 0);
        EXPECT_EQ(img->getPixel(0, 0), 0.0f);
        img->setPixel(0, 0, 5.0f);  // no sample to write: nothing happens
        std::unique_ptr<Image> copy(img->copy());
        EXPECT_EQ(copy->getSize(), 0);
    }
}

// The region is cut off at the image edges and the record is rewritten to give the asked point
// inside the region. For {3, 0, 8} in a 10 x 10 image, columns 0 to 3 and rows 5 to 9 remain, and
// the point moves to x = 0, y = 8 - 5 = 3.
TEST(Image, SubRegionsAroundAPoint) {
    struct Case {
        const char* name;
        SubRegion in;
        int width, height;     // of the region
        int top, left;         // its first sample in the image
        int centreX, centreY;  // the record afterwards
    };
    const Case cases[] = {
        {"near the top-left corner", {2, 1, 1}, 4, 4, 0, 0, 1, 1},
        {"inside", {2, 5, 5}, 5, 5, 3, 3, 2, 2},
        {"at the bottom-right corner", {2, 9, 9}, 3, 3, 7, 7, 2, 2},
        {"on the left edge, low", {3, 0, 8}, 4, 5, 5, 0, 0, 3},
        {"radius 0", {0, 4, 6}, 1, 1, 6, 4, 0, 0},
    };
    const Image img = Numbered(10, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, since the call changes the record and the original values are needed
        // for the checks below.
        SubRegion rec = c.in;
        testing::internal::CaptureStderr();
        // The caller owns the returned image, here and for the other calls that hand back an Image
        // pointer.
        std::unique_ptr<Image> sub(img.getSubRegion(&rec));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(sub->getWidth(), c.width);
        ASSERT_EQ(sub->getHeight(), c.height);
        EXPECT_EQ(rec.r, c.in.r);
        EXPECT_EQ(rec.x, c.centreX);
        EXPECT_EQ(rec.y, c.centreY);
        for (int j = 0; j < c.height; ++j)
            for (int i = 0; i < c.width; ++i)
                EXPECT_EQ(sub->getPixel(j, i), float((c.top + j) * 100 + c.left + i)) << j << "," << i;
        // The centre of the record is the point asked for.
        EXPECT_EQ(sub->getPixel(rec.y, rec.x), img.getPixel(c.in.y, c.in.x));
    }
}

// An area that misses the image gives an empty image, never a null pointer, so callers have to
// look at the sides.
TEST(Image, SubRegionOutsideReportsAndIsEmpty) {
    const Image img = Numbered(10, 8);
    // The columns would run from -7 to -3. The left bound is raised to 0, which puts the right one
    // below it, so the width becomes 0 while rows 1 to 5 still give a height of 5.
    SubRegion rec{2, -5, 3};
    testing::internal::CaptureStderr();
    std::unique_ptr<Image> sub(img.getSubRegion(&rec));
    const std::vector<std::string> want = {
        "Failure in Image::getSubRegion:",  "Parameters: r = 2, x = -5, y = 3",
        "Size of Image: 10 x 8",            "(xL, xR) = (0, -3)",
        "(yT, yB) = (1, 5)",                "(newWidth, newHeight) = (0, 5)",
    };
    EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), want);
    EXPECT_EQ(sub->getWidth(), 0);
    EXPECT_EQ(sub->getSize(), 0);
    // The record is changed even though the call fails: y becomes 3 - 1 = 2, relative to the top
    // row 1.
    EXPECT_EQ(rec.x, -5);  // x - r was negative: x stays
    EXPECT_EQ(rec.y, 2);

    // Far past the right edge: empty without a report.
    SubRegion right{1, 40, 4};
    testing::internal::CaptureStderr();
    sub.reset(img.getSubRegion(&right));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sub->getWidth(), 0);
}

// Each cut takes one from a side length and adds one to its counter; a bottom cut has no counter.
// Only the sides shrink, and getSize goes on reporting the samples that were allocated.
TEST(Image, CutBordersCountsEachSideButTheBottom) {
    struct Case {
        const char* name;
        int width, height;
        bool left, right, top, bottom;
        int newWidth, newHeight, leftCuts, rightCuts, topCuts;
    };
    // In the 1 x 1 case two cuts in each direction would give -1, so the sides stop at 0, yet the
    // counters still go up.
    const Case cases[] = {
        {"all four", 10, 8, true, true, true, true, 8, 6, 1, 1, 1},
        {"bottom only", 10, 8, false, false, false, true, 10, 7, 0, 0, 0},
        {"left and top", 10, 8, true, false, true, false, 9, 7, 1, 0, 1},
        {"not below zero", 1, 1, true, true, true, true, 0, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img = Numbered(c.width, c.height);
        img.cutBorders(c.left, c.right, c.top, c.bottom);
        EXPECT_EQ(img.getWidth(), c.newWidth);
        EXPECT_EQ(img.getHeight(), c.newHeight);
        EXPECT_EQ(img.getLeftCuts(), c.leftCuts);
        EXPECT_EQ(img.getRightCuts(), c.rightCuts);
        EXPECT_EQ(img.getTopCuts(), c.topCuts);
        EXPECT_EQ(img.getSize(), c.width * c.height);  // the samples stay
    }
    // The samples are then read with the new width as row length.
    Image img = Numbered(10, 8);
    img.cutBorders(true, true, false, false);
    // Cutting moves no samples. With a row length of 8, (1, 0) is sample 8, which Numbered set to
    // 8 as part of row 0, and not the 100 that began row 1.
    EXPECT_EQ(img.getPixel(1, 0), img.getData()[8]);

    // Copies keep the counters, copy() does not.
    Image copied(img);
    // Both copying constructors keep the whole state, with all 80 samples. copy() instead makes a
    // fresh 8 x 8 image of 64 samples with its counters at 0.
    EXPECT_EQ(copied.getLeftCuts(), 1);
    EXPECT_EQ(copied.getSize(), 80);
    Image fromPointer(&img);
    EXPECT_EQ(fromPointer.getRightCuts(), 1);
    std::unique_ptr<Image> plain(img.copy());
    EXPECT_EQ(plain->getLeftCuts(), 0);
    EXPECT_EQ(plain->getWidth(), 8);
    EXPECT_EQ(plain->getSize(), 64);
    EXPECT_EQ(plain->getPixel(1, 0), img.getPixel(1, 0));
}

// The sides decide, not the number of samples: after the cut this image still holds 80 samples but
// has sides 8 x 6, so it must accept an operand of only 48.
TEST(Image, SubtractsOnlyAnImageOfTheSameSides) {
    struct Case {
        const char* name;
        int width, height;
        bool cutFirst;  // this image was cut from 10 x 8 to 8 x 6 (80 samples kept)
        bool subtracts;
    };
    const Case cases[] = {
        {"same size", 8, 6, false, true},
        {"other width", 7, 6, false, false},
        {"other height", 8, 5, false, false},
        {"cut image, other of its new sides", 8, 6, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img = c.cutFirst ? Numbered(10, 8) : Numbered(8, 6);
        if (c.cutFirst) img.cutBorders(true, true, true, true);
        const std::vector<float> before(img.getData(), img.getData() + img.getSize());
        Image other(c.width, c.height);  // exactly its own samples: a read past them is caught by ASan
        for (int i = 0; i < other.getSize(); ++i) other.getData()[i] = 1.5f;
        img -= &other;
        for (int i = 0; i < img.getSize(); ++i) {
            // In the cut case only the first 48 of the 80 samples may change. With sides that
            // differ, nothing may change at all.
            const bool inUse = i < img.getWidth() * img.getHeight();
            EXPECT_EQ(img.getData()[i], before[i] - ((c.subtracts && inUse) ? 1.5f : 0.0f)) << i;
        }
    }
}

TEST(Image, ScaledImageAndPrint) {
    // The samples are divided by 256. These powers of two divide without rounding, so exact
    // comparison is fine: 1 / 256 = 0.00390625.
    const float samples[4] = {256.0f, 128.0f, -64.0f, 1.0f};
    std::unique_ptr<Image> img(Image::getScaledImage(2, 2, samples));
    EXPECT_EQ(img->getPixel(0, 0), 1.0f);
    EXPECT_EQ(img->getPixel(0, 1), 0.5f);
    EXPECT_EQ(img->getPixel(1, 0), -0.25f);
    EXPECT_EQ(img->getPixel(1, 1), 0.00390625f);
    testing::internal::CaptureStdout();
    img->print();
    // Each value is followed by a space, the last in a row included, and each row ends in a
    // newline.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 0.5 \n-0.25 0.00390625 \n");
}

TEST(Image, GreyExportHeaderAndSamples) {
    TempDir dir;
    // 10 x 2: rows of 30 pixel bytes padded to 32.
    Image img(10, 2);
    // A sample becomes 256 times its value, cut to a whole number and limited to 0 to 255: 0.3
    // gives 76.8, so 76, while 1.0 gives 256 and is held at 255. The values cover both limits and
    // the truncation.
    const float top[10] = {1.0f, 0.5f, -0.25f, 0.999f, 0.3f, 0.0f, 2.0f, 0.00390625f, 0.25f, 0.75f};
    const uint8_t topBytes[10] = {255, 128, 0, 255, 76, 0, 255, 1, 64, 192};
    for (int c = 0; c < 10; ++c) {
        img.setPixel(0, c, top[c]);
        // The second row has one constant level, so it cannot be taken for the top row when the
        // file order is checked.
        img.setPixel(1, c, 0.125f);
    }
    const std::string path = dir.file("grey.bmp");
    img.saveImage(path.c_str());
    const std::vector<uint8_t> f = ReadBytes(path);
    // The file holds two padded rows of 32 bytes and the header of 54, 118 bytes in all.
    ASSERT_EQ(f.size(), 32u * 2 + 54);

    struct Field {
        const char* name;
        size_t offset, size;
        uint32_t value;
    };
    const Field fields[] = {
        {"signature B", 0, 1, 'B'}, {"signature M", 1, 1, 'M'},     {"file size", 2, 4, 32 * 2 + 54},
        {"reserved", 6, 2, 0},      {"reserved", 8, 2, 0},          {"pixel offset", 10, 4, 54},
        {"info size", 14, 4, 40},   {"width", 18, 4, 10},           {"height", 22, 4, 2},
        {"planes", 26, 2, 1},       {"bits per pixel", 28, 2, 24},
    };
    for (const Field& fd : fields) {
        SCOPED_TRACE(fd.name);
        // Reads each field at its own width, because reading a 2-byte field as 4 bytes would take
        // in its neighbour.
        const uint32_t v = fd.size == 1 ? f[fd.offset] : fd.size == 2 ? Le16(f, fd.offset) : Le32(f, fd.offset);
        EXPECT_EQ(v, fd.value);
    }
    // The rest of the info header, from the compression field on, is 0, which means uncompressed
    // pixels.
    for (size_t i = 30; i < 54; ++i) EXPECT_EQ(f[i], 0) << i;
    // Bottom-up: image row 1 first, each sample three times, then two bytes of padding.
    for (int c = 0; c < 10; ++c)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(f[54 + 3 * c + k], 32) << c;             // 0.125 * 256
            EXPECT_EQ(f[54 + 32 + 3 * c + k], topBytes[c]) << c;
        }
    // The padding bytes must be written as 0, so that no leftover memory reaches the file.
    EXPECT_EQ(f[54 + 30], 0);
    EXPECT_EQ(f[54 + 31], 0);
    EXPECT_EQ(f[54 + 32 + 30], 0);
}

// Each export ends in one of two ways: a complete file and no message, or a message and no file.
TEST(Image, GreyExportRefusesWhatItCannotWriteRight) {
    struct Case {
        const char* name;
        int width, height;
        bool written;
        size_t fileSize;
    };
    // 21845 pixels take 65535 bytes, padded to 65536. One pixel more needs 65538 bytes, and that
    // width is refused.
    const Case cases[] = {
        {"21845 wide, the widest row", 21845, 1, true, 65536 + 54},
        {"21846 wide", 21846, 1, false, 0},
        {"empty", 0, 0, false, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img(c.width, c.height);
        for (int i = 0; i < img.getSize(); ++i) img.getData()[i] = 0.5f;
        const std::string path = dir.file(std::string(c.name) + ".bmp");
        testing::internal::CaptureStderr();
        img.saveImage(path.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::filesystem::exists(path), c.written);
        EXPECT_EQ(err.empty(), c.written) << err;
        if (c.written) {
            const auto f = ReadBytes(path);
            EXPECT_EQ(f.size(), c.fileSize);
            // The size field in the header must agree with the real length, also for the widest
            // row.
            EXPECT_EQ(Le32(f, 2), c.fileSize);
            EXPECT_EQ(Le16(f, 28), 24);
        }
    }
}

// SaveBMP takes rows that are already padded and in file order; unlike saveImage, it neither turns
// them over nor converts samples.
TEST(SaveBMP, WritesTheRowsItIsGiven) {
    TempDir dir;
    // 8-bit rows of 3 pixels padded to 4 bytes, stored as given.
    const std::vector<uint8_t> rows = {1, 2, 3, 0, 4, 5, 6, 0};
    SaveBMP(rows.data(), 3, 2, 3, dir.file("eight.bmp").c_str());
    const auto f = ReadBytes(dir.file("eight.bmp"));
    // The 8 row bytes follow the header directly, so an 8-bit file gets no colour table here.
    ASSERT_EQ(f.size(), 54u + 8);
    EXPECT_EQ(Le16(f, 28), 8);
    EXPECT_EQ(Le32(f, 2), 62u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 54, f.end()), rows);
    // A folder that does not exist: nothing is written, nothing reported.
    testing::internal::CaptureStderr();
    // A path that cannot be opened passes in silence, whereas bad sides are reported, so a caller
    // cannot rely on a message to learn that nothing was saved.
    SaveBMP(rows.data(), 3, 2, 3, dir.file("missing/eight.bmp").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A width of 0 has no bits per pixel: refused.
    testing::internal::CaptureStderr();
    SaveBMP(rows.data(), 0, 2, 3, dir.file("zero.bmp").c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("zero.bmp")));
}

// Each plane fills stride * height bytes and the image stores pixels as three neighbouring bytes.
// With fewer than three planes only the first is used, copied into all three channels; a fourth
// plane is ignored.
TEST(ImageRGB, PlanarBytesInAndOut) {
    struct Case {
        const char* name;
        int planes;
        bool grey;
    };
    const Case cases[] = {
        {"one plane", 1, true},
        {"grey with a second plane", 2, true},
        {"three planes", 3, false},
        {"four planes", 4, false},
    };
    const int w = 3, h = 2, stride = 4;  // a stride wider than the width
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly planes * stride * height bytes, so that ASan sees any plane beyond them.
        std::vector<uint8_t> src(size_t(c.planes) * stride * h);
        // At most 32 bytes are filled, with 10, 17 and so on up to 227. No value repeats and none
        // equals 0xEE, so a byte from the wrong place, or one left alone, can be told apart.
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(10 + i * 7);
        ImageRGB rgb(src.data(), w, h, stride, c.planes);
        ASSERT_EQ(rgb.getWidth(), w);
        ASSERT_EQ(rgb.getSize(), w * h * 3);
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                const uint8_t* px = rgb.getRGB() + 3 * (row * w + col);
                const size_t at = size_t(row) * stride + col;
                // Channel k of a colour image comes from the plane that starts at k * 8 here; for
                // grey, each channel reads the first plane.
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(px[k], src[(c.grey ? 0 : k * stride * h) + at]) << row << "," << col << "," << k;
            }
        std::vector<uint8_t> back(src.size(), 0xEE);
        rgb.ImageRGB2BYTE(back.data(), stride, c.planes);
        for (size_t i = 0; i < back.size(); ++i) {
            const size_t plane = i / (stride * h), pos = i % (stride * h);
            // Only bytes inside the width of a used plane are written. For i = 11 the plane is 1
            // and the position 3, which is column 3 of a row 3 wide, so the stride gap keeps its
            // 0xEE.
            const bool written = pos % stride < size_t(w) && plane < (c.grey ? 1u : 3u);
            EXPECT_EQ(back[i], written ? src[i] : 0xEE) << i;
        }
        rgb.ImageRGB2BYTE(nullptr, stride, c.planes);  // does nothing
    }
}

TEST(ImageRGB, LuminanceRoundTrip) {
    // Grey passes through Y unchanged; so does a grey under a new luminance.
    std::vector<uint8_t> planes = {128, 128, 128};
    ImageRGB grey(planes.data(), 1, 1, 1, 3);
    // The first value keeps the 0 to 255 scale, while the Y channel image holds it divided by 256:
    // 128 becomes 0.5. For a grey the two differences are 0.
    EXPECT_EQ(grey.getYUV()[0], 128.0f);
    EXPECT_EQ(grey.getYUV()[1], 0.0f);
    EXPECT_EQ(grey.getYUV()[2], 0.0f);
    std::unique_ptr<Image> y(grey.getYChannel());
    EXPECT_EQ(y->getPixel(0, 0), 0.5f);
    grey.setYChannel(y.get());
    EXPECT_EQ(std::vector<uint8_t>(grey.getRGB(), grey.getRGB() + 3), (std::vector<uint8_t>{128, 128, 128}));

    // A colour keeps its differences around a new luminance: Y + 10 raises each channel by 10.
    std::vector<uint8_t> colour = {200, 40, 90};
    ImageRGB c(colour.data(), 1, 1, 1, 3);
    std::unique_ptr<Image> cy(c.getYChannel());
    // The weights give 59.8 + 23.48 + 10.26 = 93.54 before the division by 256.
    EXPECT_FLOAT_EQ(cy->getPixel(0, 0), float(0.299 * 200 + 0.587 * 40 + 0.114 * 90) / 256.0f);
    // Ten levels have to be added as 10 / 256, because the channel image is scaled. The result
    // should be near 210, 50 and 100; one level of tolerance allows for rounding.
    cy->setPixel(0, 0, cy->getPixel(0, 0) + 10.0f / 256.0f);
    c.setYChannel(cy.get());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.getRGB()[k], colour[k] + 10, 1) << k;
    // Far above white, every channel clamps at 255.
    cy->setPixel(0, 0, 4.0f);
    c.setYChannel(cy.get());
    EXPECT_EQ(std::vector<uint8_t>(c.getRGB(), c.getRGB() + 3), (std::vector<uint8_t>{255, 255, 255}));
    // An image of another size changes nothing.
    Image other(2, 1);
    // Both samples are black, so if the 2 x 1 image were used in spite of its size, the white
    // pixel would turn dark.
    other.setPixel(0, 0, 0.0f);
    other.setPixel(0, 1, 0.0f);
    c.setYChannel(&other);
    EXPECT_EQ(c.getRGB()[0], 255);
}

// Writes a float image, reads it back as RGB and writes it again; the second file must equal the
// first byte for byte.
TEST(ImageRGB, BmpWrittenAndReadBack) {
    TempDir dir;
    // 4 x 3 has no row padding at 24 bits, so the raw read gives the pixels as stored.
    Image img(4, 3);
    // Multiples of 1/16 become 0, 16, 32 and so on up to 176, whole bytes that lose nothing to
    // truncation.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) img.setPixel(r, c, float(r * 4 + c) / 16.0f);
    const std::string first = dir.file("first.bmp");
    img.saveImage(first.c_str());
    ImageRGB rgb(first.c_str());
    ASSERT_EQ(rgb.getWidth(), 4);
    ASSERT_EQ(rgb.getHeight(), 3);
    const auto file = ReadBytes(first);
    // The header is kept once for the whole class, not for each image, so it describes the file
    // that was read last.
    EXPECT_EQ(std::vector<uint8_t>(ImageRGB::getInfoHeader(), ImageRGB::getInfoHeader() + 54),
              std::vector<uint8_t>(file.begin(), file.begin() + 54));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k)  // file row 0 is image row 2
                EXPECT_EQ(rgb.getRGB()[3 * (r * 4 + c) + k], uint8_t((2 - r) * 4 + c) * 16) << r << "," << c;
    // The luminance of a grey read is the grey level.
    std::unique_ptr<Image> y(rgb.getYChannel());
    // Row 0 in memory is image row 2, so column 1 holds (2 x 4 + 1) x 16 = 144, and 144 / 256 =
    // 0.5625.
    EXPECT_FLOAT_EQ(y->getPixel(0, 1), float(2 * 4 + 1) * 16.0f / 256.0f);
    // Written again: the same header and the same bytes.
    const std::string second = dir.file("second.bmp");
    rgb.saveImage(second.c_str());
    EXPECT_EQ(ReadBytes(second), file);
}

// A rejected file must leave an empty image, exactly one message and the class-wide header as it
// was.
TEST(ImageRGB, RefusesFilesItCannotTrust) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool exists;
    };
    auto withPixels = [](std::vector<uint8_t> h, size_t n) {
        h.resize(h.size() + n, 7);
        return h;
    };
    // The cases part the checks from one another: the negative height has all 36 bytes of its 4 x
    // 3 pixels, so only the sign can reject it. 65536 x 65536 is 2^32, which wraps to 0 in 32 bits
    // and would make 64 bytes look like enough. 4 x 4 needs 48 bytes and gets 47.
    const Case cases[] = {
        {"shorter than a header", std::vector<uint8_t>(20, 'B'), true},
        {"zero width", withPixels(Header(0, 4), 48), true},
        {"negative height (top-down rows)", withPixels(Header(4, -3), 36), true},
        {"size overflows", withPixels(Header(0x7FFFFFFF, 0x7FFFFFFF), 64), true},
        {"product beyond 32 bits", withPixels(Header(65536, 65536), 64), true},
        {"shorter than its pixels", withPixels(Header(4, 4), 47), true},
        {"no such file", {}, false},
    };
    // A good file first, so that the header it leaves can be seen to stay.
    const std::string good = dir.file("good.bmp");
    // Two by two pixels take 2 x 2 x 3 = 12 bytes. Rows padded to 8 bytes would need 16, so the
    // length is checked against the unpadded size.
    WriteBytes(good, withPixels(Header(2, 2), 12));
    ImageRGB ok(good.c_str());
    ASSERT_EQ(ok.getWidth(), 2);
    // Taken as a copy, because info is shared and each later load could overwrite it.
    const std::vector<uint8_t> header(ImageRGB::info, ImageRGB::info + 54);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".bmp");
        if (c.exists) WriteBytes(path, c.bytes);
        testing::internal::CaptureStderr();
        ImageRGB rgb(path.c_str());
        const auto lines = Lines(testing::internal::GetCapturedStderr());
        EXPECT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_EQ(rgb.getWidth(), 0);
        EXPECT_EQ(rgb.getHeight(), 0);
        EXPECT_EQ(rgb.getSize(), 0);
        // Most of the bad files carry a full 54-byte header, so it has to pass the checks before
        // it replaces the stored one.
        EXPECT_EQ(std::vector<uint8_t>(ImageRGB::info, ImageRGB::info + 54), header);
        std::unique_ptr<Image> y(rgb.getYChannel());
        // An image left empty by a failed load can still be asked for its Y channel, which is then
        // empty as well.
        EXPECT_EQ(y->getSize(), 0);
    }
}
