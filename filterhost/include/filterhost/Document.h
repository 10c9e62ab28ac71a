// Documents of our host program: interleaved pixels as the filter interface
// delivers them, loaded from and saved to image files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PIFilter.h"

namespace fh {

enum class ModeOption { Auto, Gray, RGB, CMYK };

// A picture file's metadata (filterhost/ImageFile.h).
struct ImageMetadata;

struct Document {
    int16_t mode = plugInModeRGBColor;  // host image mode: grey, RGB or CMYK at 8 or 16 bits
    int32_t depth = 8;   // 8 or 16 bits per sample; 16-bit samples run from 0 to 32768
    int32_t planes = 3;  // interleaved samples per pixel, transparency last
    int32_t width = 0;
    int32_t height = 0;
    bool hasAlpha = false;
    std::vector<uint8_t> pixels;  // height rows of width * planes samples (uint16 for depth 16)
    // The metadata of the file it was read from (EXIF, XMP, IPTC, the ICC
    // profile), written into the output; null when it had none.
    std::shared_ptr<const ImageMetadata> metadata;

    int32_t bytesPerSample() const { return depth / 8; }
    size_t rowBytes() const { return size_t(width) * size_t(planes) * size_t(bytesPerSample()); }
    uint8_t* row(int32_t y) { return pixels.data() + size_t(y) * rowBytes(); }
    const uint8_t* row(int32_t y) const { return pixels.data() + size_t(y) * rowBytes(); }
    int32_t colorPlanes() const { return planes - (hasAlpha ? 1 : 0); }
};

// The kinds of image mode a document can have.
inline bool IsGreyMode(int16_t mode) { return mode == plugInModeGrayScale || mode == plugInModeGray16; }
inline bool IsCmykMode(int16_t mode) { return mode == plugInModeCMYKColor || mode == plugInModeCMYK64; }
inline bool IsDeepMode(int16_t mode) {
    return mode == plugInModeGray16 || mode == plugInModeRGB48 || mode == plugInModeCMYK64;
}

// Creates an empty document (all samples 0).
Document MakeDocument(int16_t mode, int32_t width, int32_t height, bool alpha);
// A copy of the document (a large one's memory made ready on several
// threads first).
Document CopyDocument(const Document& doc);

// The picture size a file may declare unless told otherwise (a gigapixel).
constexpr int64_t kDefaultMaxPixels = int64_t(1) << 30;

// Reads PNG, TIFF, JPEG or PNM: grey, RGB or RGBA at 8 or 16 bits, turned
// upright by its EXIF orientation. The mode option converts: Gray makes one
// grey plane, RGB makes colour, CMYK turns the colour into CMYK (255 means
// no ink). A file that declares more than maxPixels pixels is refused before
// it is decoded, a damaged one (a JPEG cut short) is refused; when memory
// runs out *outOfMemory is set.
bool LoadDocument(const std::string& path, ModeOption mode, Document* doc, std::string* error,
                  int64_t maxPixels = kDefaultMaxPixels, bool* outOfMemory = nullptr);

// How the output is encoded: the settings a photographer would choose, each
// settable on filterhost's command line.
struct SaveOptions {
    int jpegQuality = 95;     // 1..100
    int pngLevel = -1;        // zlib level 0..9; -1 is the encoder's fast setting (level 1, one row filter)
    int tiffCompression = 5;  // lossless: 1 none, 5 LZW, 8 deflate, 32773 PackBits
};
// The command-line options that set them: --jpeg-quality N, --png-level N,
// --tiff-compression none|lzw|deflate|packbits.
bool IsSaveOption(const std::string& option);
// Reads one of them; false with the message in *error for a bad value.
bool ParseSaveOption(const std::string& option, const std::string& value, SaveOptions* save, std::string* error);
// Their lines of the command line's help.
extern const char* const kSaveOptionsHelp;

class StagedFile;
// Encodes the document with the input's metadata and writes it under a
// temporary name beside the path (Commit puts it in place); CMYK documents
// go back to RGB, grey with transparency becomes RGBA. 16-bit documents keep
// 16 bits where the format holds them.
bool StageDocument(const std::string& path, const Document& doc, StagedFile* file, std::string* error,
                   bool* outOfMemory = nullptr, const SaveOptions& options = SaveOptions{});
// The same for a document no longer needed: its pixels are used up (put
// into the file's sample order where they lie).
bool StageDocument(const std::string& path, Document&& doc, StagedFile* file, std::string* error,
                   bool* outOfMemory = nullptr, const SaveOptions& options = SaveOptions{});
// StageDocument and the rename at once.
bool SaveDocument(const std::string& path, const Document& doc, std::string* error,
                  const SaveOptions& options = SaveOptions{});

// Whether the file name's extension names a format we can write.
bool CanWriteImage(const std::string& path);
// Whether that format holds the document: transparency needs PNG or TIFF,
// .pgm holds grey and .ppm colour pictures, a JPEG file at most kJpegMaxSide
// pixels a side. False with the reason in *why.
bool CanHoldDocument(const std::string& path, const Document& doc, std::string* why = nullptr);
constexpr int32_t kJpegMaxSide = 65500;

// 16-bit host samples (0..32768) and file samples (0..65535).
inline uint16_t HostFrom16(uint16_t v) { return uint16_t((uint32_t(v) * 32768u + 32767u) / 65535u); }
inline uint16_t HostTo16(uint16_t v) {
    const uint32_t r = (uint32_t(v) * 65535u + 16384u) / 32768u;
    return uint16_t(r > 65535u ? 65535u : r);
}

}  // namespace fh
