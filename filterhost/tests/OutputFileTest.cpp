// What filterhost checks of the files it writes before they take their
// places: that a picture file reads back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "filterhost/ImageFile.h"

namespace {

void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Encode(const std::string& ext, const cv::Mat& m, const std::vector<int>& params = {}) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(ext, m, bytes, params));
    return std::string(bytes.begin(), bytes.end());
}

std::string Le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(uint16_t(v & 0xFFFF)) + Le16(uint16_t(v >> 16)); }

// An uncompressed 8 x 6 grey TIFF file, its directory right after the
// header, with the extra entries given (tag, type, count, inline value).
std::string GreyTiff(const std::vector<std::string>& extra) {
    struct E {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<E> e = {{0x0100, 3, 1, 8}, {0x0101, 3, 1, 6}, {0x0102, 3, 1, 8}, {0x0103, 3, 1, 1},
                        {0x0106, 3, 1, 1}, {0x0111, 4, 1, 0}, {0x0115, 3, 1, 1}, {0x0116, 3, 1, 6},
                        {0x0117, 4, 1, 48}};
    const uint32_t entries = uint32_t(e.size() + extra.size());
    const uint32_t data = 8 + 2 + entries * 12 + 4;
    e[5].value = data;
    std::string out = std::string("II*", 3) + '\0' + Le32(8) + Le16(uint16_t(entries));
    for (const E& x : e) out += Le16(x.tag) + Le16(x.type) + Le32(x.count) + Le32(x.value);
    for (const std::string& x : extra) out += x;
    return out + Le32(0) + std::string(48, '\x80');
}

class OutputFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/filterhost-output-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

// A file reads back when its decoder takes its header and it declares the
// picture's size; anything else is named.
TEST_F(OutputFile, ReadsBackOnlyWhatItsDecoderTakesAtTheSizeOfThePicture) {
    const cv::Mat grey(6, 8, CV_8UC1, cv::Scalar(128));
    const cv::Mat large(700, 800, CV_8UC3, cv::Scalar(10, 20, 30));
    const std::string jpeg = Encode(".jpg", grey), png = Encode(".png", grey);
    const std::string bigTiff = Encode(".tif", large, {cv::IMWRITE_TIFF_COMPRESSION, 1});
    // The directory of that one follows its 1.6 MB of picture data.
    ASSERT_GT(uint32_t(uint8_t(bigTiff[4])) | uint32_t(uint8_t(bigTiff[5])) << 8 | uint32_t(uint8_t(bigTiff[6])) << 16,
              1u << 20);
    const std::string minWithoutValues = Le16(0x0118) + Le16(3) + Le32(0) + Le32(0);
    struct Case {
        const char* name;
        std::string bytes;
        int width, height;
        const char* why;  // nullptr: it reads back
    } cases[] = {
        {"TIFF", GreyTiff({}), 8, 6, nullptr},
        {"TIFF whose directory follows the picture data", bigTiff, 800, 700, nullptr},
        {"JPEG", jpeg, 8, 6, nullptr},
        {"PNG", png, 8, 6, nullptr},
        {"TIFF of another size", GreyTiff({}), 9, 6, "it declares 8x6 pixels, not 9x6"},
        {"TIFF with a MinSampleValue of no values", GreyTiff({minWithoutValues}), 8, 6,
         "its decoder cannot read its header"},
        {"PNG that ends after its header", png.substr(0, 33), 8, 6, "its decoder cannot read its header"},
        {"JPEG that ends before its scan", jpeg.substr(0, jpeg.find("\xFF\xDA")), 8, 6,
         "its decoder cannot read its header"},
        {"empty file", "", 8, 6, "it declares no picture size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/file";
        WriteAll(path, c.bytes);
        std::string why;
        EXPECT_EQ(fh::ReadsBack(path, c.width, c.height, &why), c.why == nullptr) << why;
        if (c.why) {
            EXPECT_EQ(why, c.why);
        }
    }
    std::string why;
    EXPECT_FALSE(fh::ReadsBack(dir + "/missing", 8, 6, &why));
    EXPECT_EQ(why, std::strerror(ENOENT));
}

}  // namespace
