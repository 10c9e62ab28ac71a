// Reading and writing image files beside OpenCV's codecs: JPEG decoded with
// libjpeg so that a damaged file is refused, the picture size a file declares
// (checked before anything is decoded), and a photo's metadata (EXIF with its
// orientation, XMP, IPTC, the ICC profile) read and written with Exiv2.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "filterhost/Document.h"
#include "filterhost/Staging.h"

namespace fh {

// How reading a picture ended.
enum class ReadOutcome { Ok, NotAnImage, Damaged, TooLarge, OutOfMemory };

// The width and height a file's header declares (JPEG, PNG, TIFF, PNM,
// BMP); false when the header names none this host knows.
bool DeclaredSize(const std::vector<uint8_t>& bytes, int64_t* width, int64_t* height);

// Whether the bytes are a JPEG file (they begin with its start marker).
bool IsJpeg(const std::vector<uint8_t>& bytes);

// Memory a decoder can put a picture's rows into instead of a picture of
// its own: asked once the size is known, it gives height tightly packed
// rows of width x channels 8-bit samples (colour in red, green, blue
// order), or null for a picture of the decoder's own.
class PixelTarget {
public:
    virtual uint8_t* Rows(int width, int height, int channels) noexcept = 0;

protected:
    ~PixelTarget() = default;
};

// Decodes a JPEG file into grey or BGR 8-bit samples (CMYK files become
// BGR), or into the target's rows where it gives them (grey and colour
// files; *out then lies over them). A warning of the decoder that data is
// missing or damaged ends the decoding: the file is Damaged. More than
// maxPixels declared: TooLarge, before anything is allocated. *detail names
// what went wrong.
ReadOutcome DecodeJpeg(const std::vector<uint8_t>& bytes, int64_t maxPixels, cv::Mat* out, std::string* detail,
                       PixelTarget* target = nullptr);

// The header of a Netpbm file (P1 to P7).
struct NetpbmHeader {
    char kind = 0;            // '1' to '7'
    int64_t width = 0, height = 0;
    int depth = 0;            // samples a pixel
    int64_t maxval = 0;       // the largest sample value (1 for the bitmaps)
    std::string tupleType;    // P7's TUPLTYPE, empty when it names none
    size_t dataOffset = 0;    // where binary samples begin (0: not found)
};
// False when the bytes begin no Netpbm header this host can read.
bool ReadNetpbmHeader(const std::vector<uint8_t>& bytes, NetpbmHeader* header);

// Whether the host decodes the file itself: the binary Netpbm kinds P5, P6
// and P7 (PAM), whose samples it scales from their maximum value.
bool IsHostDecodedNetpbm(const std::vector<uint8_t>& bytes);

// Decodes P5, P6 or P7 into grey, grey with transparency, BGR or BGRA
// samples of 8 bits (maximum value up to 255) or 16 bits, scaled to the full
// range. P7 files are read as the tuple types GRAYSCALE, GRAYSCALE_ALPHA,
// RGB, RGB_ALPHA, BLACKANDWHITE and BLACKANDWHITE_ALPHA, or without a tuple
// type by their depth (1 to 4); any other is NotAnImage. Data cut short or a
// sample above the maximum is Damaged; more than maxPixels is TooLarge,
// before anything is allocated. *detail names what went wrong.
ReadOutcome DecodeNetpbm(const std::vector<uint8_t>& bytes, int64_t maxPixels, cv::Mat* out, std::string* detail);

// The metadata of a picture file, kept to be written into the output.
struct ImageMetadata;

// Reads the metadata of the file's bytes (none for formats that carry
// none); *orientation is the EXIF orientation, when it is one SHORT from 1
// to 8 (else 1, as other readers take it).
std::shared_ptr<const ImageMetadata> ReadMetadata(const std::vector<uint8_t>& bytes, int* orientation);

// Turns a decoded picture upright by its EXIF orientation (1 to 8), as an
// image editor does when it opens a photo.
void ApplyOrientation(int orientation, cv::Mat* image);

// The metadata as it belongs to the upright picture of this size: the
// orientation becomes 1 and the pixel dimensions follow the picture.
std::shared_ptr<const ImageMetadata> Upright(const std::shared_ptr<const ImageMetadata>& meta, int32_t width,
                                             int32_t height);

// Writes the metadata into the encoded file (JPEG, PNG, TIFF; other formats
// hold none and are left as they are) and hands the file's bytes to `write`,
// in pieces that live during that call. The ICC profile goes in only when
// its colour space is the output's (grey or colour). False with *error when
// the library refused; `write` is then not called.
bool WriteMetadata(const ImageMetadata& meta, const std::string& extension, bool grey,
                   const std::vector<uint8_t>& encoded, const std::function<void(const std::vector<FilePiece>&)>& write,
                   std::string* error);

// Whether a picture file as written reads back: the size its header
// declares is width x height, and the decoder its signature picks reads its
// header. False with the reason in *why.
bool ReadsBack(const std::string& path, int32_t width, int32_t height, std::string* why);

// What the metadata holds, for messages and tests.
bool HasIccProfile(const ImageMetadata& meta);

}  // namespace fh
