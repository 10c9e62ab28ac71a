// What filterhost checks of the files it writes before they take their
// places: that a picture file reads back, and that a set of files goes in
// all or none.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgcodecs.hpp>

#include "FileBytes.h"
#include "filterhost/Document.h"

#include "filterhost/ImageFile.h"
#include "filterhost/Staging.h"

namespace {

using filebytes::Le16;
using filebytes::Le32;
using filebytes::ReadAll;
using filebytes::WriteAll;

std::string Encode(const std::string& ext, const cv::Mat& m, const std::vector<int>& params = {}) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(ext, m, bytes, params));
    return std::string(bytes.begin(), bytes.end());
}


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
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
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

// The system's renames, but for the steps `fail` names: it is asked with
// the step ("exchange", "move", "rename", "remove") and the name it would
// change, and answers an error number or 0 to let it go.
fh::CommitSteps FailingSteps(std::function<int(const std::string& step, const std::string& name)> fail) {
    auto errnoOf = [](int r) { return r == 0 ? 0 : errno; };
    fh::CommitSteps s;
    s.exchange = [=](const std::string& a, const std::string& b) {
        if (const int e = fail("exchange", b)) return e;
        return errnoOf(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
    };
    s.move = [=](const std::string& a, const std::string& b) {
        if (const int e = fail("move", b)) return e;
        return errnoOf(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE));
    };
    s.rename = [=](const std::string& a, const std::string& b) {
        if (const int e = fail("rename", b)) return e;
        return errnoOf(::rename(a.c_str(), b.c_str()));
    };
    s.remove = [=](const std::string& p) {
        if (const int e = fail("remove", p)) return e;
        return errnoOf(::unlink(p.c_str()));
    };
    return s;
}

// Three files go in together: `a` and `c` replace old ones, `b` is new.
// Whichever step fails, they go in all or none, and no temporary file stays.
TEST_F(OutputFile, ASetOfFilesGoesInAllOrNone) {
    const std::string a = dir + "/a", b = dir + "/b", c = dir + "/c";
    struct Case {
        const char* name;
        std::function<int(const std::string&, const std::string&)> fail;
        bool ok;
    } cases[] = {
        {"every step goes", [](const std::string&, const std::string&) { return 0; }, true},
        {"the last fails with an I/O error",
         [&](const std::string& step, const std::string& name) {
             return step == "exchange" && name == c ? EIO : 0;
         },
         false},
        {"the new one cannot be put in place",
         [&](const std::string& step, const std::string& name) { return step == "move" && name == b ? EPERM : 0; },
         false},
        {"no names are swapped here: the old files are moved aside",
         [](const std::string& step, const std::string&) { return step == "exchange" ? EINVAL : 0; }, true},
        {"moved aside, the new one of the last fails",
         [&, renamesOntoC = std::make_shared<int>(0)](const std::string& step, const std::string& name) {
             if (step == "exchange") return EINVAL;
             return step == "rename" && name == c && ++*renamesOntoC == 1 ? EIO : 0;
         },
         false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        WriteAll(a, "A0");
        std::remove(b.c_str());
        WriteAll(c, "C0");
        fh::StagedFile fa, fb, fc;
        std::string error;
        ASSERT_TRUE(fa.Write(a, std::string("A1"), &error)) << error;
        ASSERT_TRUE(fb.Write(b, std::string("B1"), &error)) << error;
        ASSERT_TRUE(fc.Write(c, std::string("C1"), &error)) << error;
        fh::StagedFile* all[] = {&fa, &fb, &fc};
        bool partly = true;
        const fh::CommitSteps steps = FailingSteps(t.fail);
        EXPECT_EQ(fh::CommitAll(all, 3, &error, &partly, &steps), t.ok) << error;
        EXPECT_FALSE(partly);
        if (t.ok) {
            EXPECT_EQ(ReadAll(a) + ReadAll(b) + ReadAll(c), "A1B1C1");
            EXPECT_EQ(Entries(), (std::vector<std::string>{"a", "b", "c"}));
        } else {
            EXPECT_EQ(error.rfind("cannot write '", 0), 0u) << error;
            EXPECT_EQ(ReadAll(a) + ReadAll(c), "A0C0");
            EXPECT_EQ(Entries(), (std::vector<std::string>{"a", "c"}));
        }
    }
}

// Should a file not go back, the message says which files are written and
// where an old file now is; that file is kept.
TEST_F(OutputFile, WhatCannotBePutBackIsNamed) {
    const std::string a = dir + "/a", b = dir + "/b", c = dir + "/c";
    WriteAll(a, "A0");
    WriteAll(c, "C0");
    fh::StagedFile fa, fb, fc;
    std::string error;
    ASSERT_TRUE(fa.Write(a, std::string("A1"), &error));
    ASSERT_TRUE(fb.Write(b, std::string("B1"), &error));
    ASSERT_TRUE(fc.Write(c, std::string("C1"), &error));
    fh::StagedFile* all[] = {&fa, &fb, &fc};
    // `c` fails; putting `a` back fails too (its second swap), and so does
    // removing `b`.
    int swapsOfA = 0;
    const fh::CommitSteps steps = FailingSteps([&](const std::string& step, const std::string& name) {
        if (step == "exchange" && name == c) return EIO;
        if (step == "exchange" && name == a && ++swapsOfA == 2) return EIO;
        if (step == "remove" && name == b) return EBUSY;
        return 0;
    });
    bool partly = false;
    EXPECT_FALSE(fh::CommitAll(all, 3, &error, &partly, &steps));
    EXPECT_TRUE(partly);
    EXPECT_EQ(ReadAll(a) + ReadAll(b) + ReadAll(c), "A1B1C0");
    // The old `a` under the name the message gives.
    const std::string prefix = "cannot write '" + c + "': " + std::strerror(EIO) + "; written: '" + b + "', '" + a +
                               "' (its old file is now '";
    ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
    const std::string kept = error.substr(prefix.size(), error.size() - prefix.size() - 2);
    EXPECT_EQ(error.substr(error.size() - 2), "')");
    EXPECT_EQ(ReadAll(kept), "A0");
    EXPECT_EQ(Entries().size(), 4u);
}

// A document whose samples tell their place: 8 bits, or 16 bits on the
// host's 0..32768 scale.
fh::Document Numbered(int16_t mode, bool alpha) {
    fh::Document d = fh::MakeDocument(mode, 37, 23, alpha);
    for (size_t i = 0; i < d.pixels.size() / size_t(d.bytesPerSample()); ++i) {
        const uint32_t v = uint32_t(i * 2654435761u >> 7);
        if (d.depth == 16)
            reinterpret_cast<uint16_t*>(d.pixels.data())[i] = uint16_t(v % 32769);
        else
            d.pixels[i] = uint8_t(v);
    }
    return d;
}

// The document as OpenCV's encoders take it, made sample by sample: colour
// in blue-green-red order, grey with transparency as colour, 16 bits on the
// file's scale (or brought to 8 bits for a format of 8).
cv::Mat AsOpenCvTakesIt(const fh::Document& d, bool keepDeep) {
    const bool grey = d.colorPlanes() == 1, greyToRgb = grey && d.hasAlpha;
    const int planes = greyToRgb ? 4 : d.planes;
    cv::Mat m(d.height, d.width, CV_MAKETYPE(keepDeep ? CV_16U : CV_8U, planes));
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            for (int c = 0; c < planes; ++c) {
                int from = greyToRgb ? (c < 3 ? 0 : 1) : c;
                if (planes >= 3 && c < 3) from = greyToRgb ? 0 : 2 - c;
                const size_t at = size_t(y) * d.width * d.planes + size_t(x) * d.planes + size_t(from);
                if (d.depth == 8) {
                    m.ptr<uint8_t>(y)[x * planes + c] = d.pixels[at];
                } else {
                    const uint16_t h = reinterpret_cast<const uint16_t*>(d.pixels.data())[at];
                    if (keepDeep)
                        m.ptr<uint16_t>(y)[x * planes + c] = fh::HostTo16(h);
                    else
                        m.ptr<uint8_t>(y)[x * planes + c] = uint8_t(std::lround(h / 32768.0 * 255.0));
                }
            }
    return m;
}

// The file written for a document is the one OpenCV's encoder makes of its
// samples, whether the document is kept or used up on the way.
TEST_F(OutputFile, WrittenPicturesAreWhatTheEncoderMakesOfTheDocument) {
    struct Kind {
        const char* name;
        int16_t mode;
        bool alpha;
    } kinds[] = {
        {"grey", plugInModeGrayScale, false}, {"RGB", plugInModeRGBColor, false}, {"RGBA", plugInModeRGBColor, true},
        {"grey with transparency", plugInModeGrayScale, true}, {"16-bit grey", plugInModeGray16, false},
        {"16-bit RGB", plugInModeRGB48, false}, {"16-bit RGBA", plugInModeRGB48, true},
    };
    for (const Kind& k : kinds) {
        for (const char* ext : {".png", ".tif", ".jpg", ".pnm", ".bmp"}) {
            const fh::Document doc = Numbered(k.mode, k.alpha);
            const std::string path = dir + "/out" + ext;
            if (!fh::CanHoldDocument(path, doc)) continue;
            SCOPED_TRACE(std::string(k.name) + " into " + ext);
            const std::string e = ext;
            const bool keepDeep = doc.depth == 16 && e != ".jpg" && e != ".bmp";
            std::vector<int> params;
            if (e == ".jpg") params = {cv::IMWRITE_JPEG_QUALITY, 95};
            if (e == ".tif") params = {cv::IMWRITE_TIFF_COMPRESSION, 5};
            const std::string expected = Encode(ext, AsOpenCvTakesIt(doc, keepDeep), params);
            std::string error;
            ASSERT_TRUE(fh::SaveDocument(path, doc, &error)) << error;
            EXPECT_TRUE(ReadAll(path) == expected);
            fh::Document usedUp = doc;
            fh::StagedFile file;
            ASSERT_TRUE(fh::StageDocument(path, std::move(usedUp), &file, &error)) << error;
            ASSERT_TRUE(file.Commit(&error)) << error;
            EXPECT_TRUE(ReadAll(path) == expected);
        }
    }
}

// A PNG file has only its chunks before the picture data rewritten for the
// metadata: the file is the one the library makes of the whole file.
TEST_F(OutputFile, PngMetadataIsWrittenAsTheLibraryWritesTheWholeFile) {
    Exiv2::XmpParser::initialize();
    const std::string photo = dir + "/photo.jpg";
    const cv::Mat m(30, 50, CV_8UC3, cv::Scalar(20, 120, 220));
    WriteAll(photo, Encode(".jpg", m));
    {
        auto image = Exiv2::ImageFactory::open(photo);
        image->readMetadata();
        image->exifData()["Exif.Image.Make"] = "Testcam";
        image->exifData()["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        image->xmpData()["Xmp.dc.title"] = "Fruit";
        image->iptcData()["Iptc.Application2.Headline"] = "Headline";
        image->writeMetadata();
    }
    const std::string bytes = ReadAll(photo);
    int orientation = 0;
    const auto meta = fh::ReadMetadata(std::vector<uint8_t>(bytes.begin(), bytes.end()), &orientation);
    ASSERT_TRUE(meta);
    const std::string encoded = Encode(".png", m);
    const std::vector<uint8_t> plain(encoded.begin(), encoded.end());
    std::string written, error;
    ASSERT_TRUE(fh::WriteMetadata(*meta, ".png", false, plain,
                                  [&](const std::vector<fh::FilePiece>& pieces) {
                                      for (const fh::FilePiece& p : pieces)
                                          written.append(static_cast<const char*>(p.data), p.size);
                                  },
                                  &error))
        << error;
    // The library over the whole file, with the metadata that file holds.
    auto with = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(written.data()), long(written.size()));
    with->readMetadata();
    EXPECT_EQ(with->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make"))->toString(), "Testcam");
    EXPECT_FALSE(with->xmpData().empty());
    EXPECT_FALSE(with->iptcData().empty());
    auto whole = Exiv2::ImageFactory::open(plain.data(), long(plain.size()));
    whole->readMetadata();
    whole->setMetadata(*with);
    whole->writeMetadata();
    Exiv2::BasicIo& io = whole->io();
    const std::string reference(reinterpret_cast<const char*>(io.mmap(false)), size_t(io.size()));
    EXPECT_TRUE(written == reference);
    EXPECT_EQ(written.substr(written.size() - encoded.size() + encoded.find("IDAT") - 4),
              encoded.substr(encoded.find("IDAT") - 4));
}

}  // namespace
