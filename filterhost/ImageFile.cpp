#include "ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <jpeglib.h>
#include <jerror.h>

#include <exiv2/exiv2.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace fh {

struct ImageMetadata {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    std::vector<uint8_t> icc;
};

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// The sides of a Netpbm file (P1 to P7).
bool PnmSize(const std::vector<uint8_t>& b, int64_t* w, int64_t* h) {
    NetpbmHeader header;
    if (!ReadNetpbmHeader(b, &header)) return false;
    *w = header.width;
    *h = header.height;
    return true;
}

// Width and height of the first picture of a TIFF file (IFD 0).
bool TiffSize(const std::vector<uint8_t>& b, int64_t* w, int64_t* h) {
    if (b.size() < 8) return false;
    const bool le = b[0] == 'I' && b[1] == 'I';
    if (!le && !(b[0] == 'M' && b[1] == 'M')) return false;
    auto u16 = [&](size_t at) -> uint32_t { return le ? uint32_t(b[at] | b[at + 1] << 8) : uint32_t(b[at] << 8 | b[at + 1]); };
    auto u32 = [&](size_t at) -> uint32_t { return le ? Le32(&b[at]) : Be32(&b[at]); };
    if (u16(2) != 42) return false;
    const size_t ifd = u32(4);
    if (ifd + 2 > b.size()) return false;
    const uint32_t n = u16(ifd);
    bool gotW = false, gotH = false;
    for (uint32_t e = 0; e < n; ++e) {
        const size_t at = ifd + 2 + size_t(e) * 12;
        if (at + 12 > b.size()) break;
        const uint32_t tag = u16(at), type = u16(at + 2);
        const uint32_t value = type == 3 ? u16(at + 8) : u32(at + 8);
        if (tag == 256) *w = value, gotW = true;
        if (tag == 257) *h = value, gotH = true;
    }
    return gotW && gotH;
}

// ---------------------------------------------------------------- JPEG

struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int code = 0;
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void OnJpegError(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    e->code = c->err->msg_code;
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings that mean picture data is missing or damaged end the decoding;
// the others (an unknown JFIF revision, bytes between segments) are ignored.
void OnJpegMessage(j_common_ptr c, int level) {
    if (level >= 0) return;
    switch (c->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_NOT_SEQUENTIAL:
            OnJpegError(c);
        default:
            return;
    }
}

// The decoding itself; no object with a destructor lives in this frame
// across the jump back.
ReadOutcome DecodeJpegInto(const std::vector<uint8_t>& bytes, int64_t maxPixels, cv::Mat* out, std::string* detail,
                           PixelTarget* target) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnJpegError;
    err.pub.emit_message = OnJpegMessage;
    volatile bool created = false;
    if (setjmp(err.jump)) {
        if (created) jpeg_destroy_decompress(&cinfo);
        *detail = err.message;
        return err.code == JERR_OUT_OF_MEMORY ? ReadOutcome::OutOfMemory : ReadOutcome::Damaged;
    }
    jpeg_create_decompress(&cinfo);
    created = true;
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (int64_t(cinfo.image_width) * int64_t(cinfo.image_height) > maxPixels) {
        *detail = std::to_string(cinfo.image_width) + "x" + std::to_string(cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return ReadOutcome::TooLarge;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    // Grey and colour go straight into the target's rows where it has them.
    uint8_t* rows = target && !cmyk ? target->Rows(int(cinfo.image_width), int(cinfo.image_height), grey ? 1 : 3)
                                    : nullptr;
    cinfo.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : rows ? JCS_EXT_RGB : JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const int channels = cinfo.output_components;
    bool allocated = true;
    try {
        if (rows)
            *out = cv::Mat(int(cinfo.output_height), int(cinfo.output_width), CV_8UC(channels), rows);
        else
            out->create(int(cinfo.output_height), int(cinfo.output_width), CV_8UC(channels));
    } catch (const std::exception&) {
        allocated = false;
    }
    if (!allocated) {
        jpeg_destroy_decompress(&cinfo);
        *detail = "no memory for the picture";
        return ReadOutcome::OutOfMemory;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->ptr<uint8_t>(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    const bool inverted = cinfo.saw_Adobe_marker;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    created = false;
    if (cmyk) {
        // Ink to light; files with the Adobe marker store the ink inverted.
        cv::Mat bgr;
        try {
            bgr.create(out->rows, out->cols, CV_8UC3);
        } catch (const std::exception&) {
            *detail = "no memory for the picture";
            return ReadOutcome::OutOfMemory;
        }
        for (int y = 0; y < out->rows; ++y) {
            const uint8_t* s = out->ptr<uint8_t>(y);
            uint8_t* d = bgr.ptr<uint8_t>(y);
            for (int x = 0; x < out->cols; ++x, s += 4, d += 3) {
                const int c = inverted ? s[0] : 255 - s[0], m = inverted ? s[1] : 255 - s[1];
                const int yy = inverted ? s[2] : 255 - s[2], k = inverted ? s[3] : 255 - s[3];
                d[2] = uint8_t((c * k + 127) / 255);
                d[1] = uint8_t((m * k + 127) / 255);
                d[0] = uint8_t((yy * k + 127) / 255);
            }
        }
        *out = bgr;
    }
    return ReadOutcome::Ok;
}

// ---------------------------------------------------------------- metadata

void InitialiseExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

// The tags that describe how a file stores its own pixels: their size,
// samples, compression, strips and tiles, sample ranges and the tables sized
// by the samples. They belong to that file, never to the output's metadata
// (a TIFF file would take them for its own).
bool IsPictureStructureTag(const Exiv2::Exifdatum& d) {
    if (d.groupName() != "Image" && d.groupName() != "Image2" && d.groupName() != "Image3") return false;
    static const uint16_t tags[] = {
        0x00fe, 0x00ff,                                  // subfile types
        0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107,  // size, bits, compression, photometry, thresholding
        0x0108, 0x0109, 0x010a, 0x0111, 0x0115, 0x0116,  // cells, fill order, strips, samples per pixel
        0x0117, 0x0118, 0x0119, 0x011c, 0x0120, 0x0121,  // strip sizes, sample range, planes, free space
        0x0122, 0x0123, 0x0124, 0x0125, 0x012d, 0x013d,  // grey response, fax options, transfer table, predictor
        0x0140, 0x0142, 0x0143, 0x0144, 0x0145, 0x0146,  // colour map, tiles, fax lines
        0x0147, 0x0148, 0x014a, 0x014c, 0x014d, 0x014e,  // sub-IFDs, inks
        0x0150, 0x0152, 0x0153, 0x0154, 0x0155, 0x015b,  // dot range, extra samples, sample format and range
        0x0201, 0x0202, 0x8773};                         // JPEG data, ICC profile (carried on its own)
    for (uint16_t t : tags)
        if (d.tag() == t) return true;
    return false;
}

// What a value holds, as far as telling a malformed entry goes.
enum class ValueKind { Text, Number, Bytes, Other };

ValueKind KindOf(Exiv2::TypeId type) {
    switch (type) {
        case Exiv2::asciiString: return ValueKind::Text;
        case Exiv2::unsignedByte: case Exiv2::unsignedShort: case Exiv2::unsignedLong:
        case Exiv2::unsignedRational: case Exiv2::signedByte: case Exiv2::signedShort:
        case Exiv2::signedLong: case Exiv2::signedRational: case Exiv2::tiffFloat:
        case Exiv2::tiffDouble: case Exiv2::tiffIfd: case Exiv2::unsignedLongLong:
        case Exiv2::signedLongLong: case Exiv2::tiffIfd8:
            return ValueKind::Number;
        case Exiv2::undefined: case Exiv2::comment: return ValueKind::Bytes;
        default: return ValueKind::Other;
    }
}

// An entry no reader can take as it stands: one without values; or, in the
// folders the standard defines (the picture's, the photo's, GPS and
// interoperability), text where the tag holds numbers or numbers where it
// holds text, or another number of values than the tag's fixed count.
bool IsMalformed(const Exiv2::Exifdatum& d) {
    if (d.count() <= 0) return true;
    const std::string group = d.groupName();
    if (group != "Image" && group != "Photo" && group != "GPSInfo" && group != "Iop") return false;
    const Exiv2::TagInfo* info = Exiv2::ExifTags::tagList(group);
    while (info && info->tag_ != 0xffff && info->tag_ != d.tag()) ++info;
    if (!info || info->tag_ == 0xffff) return false;  // a tag the standard does not define
    const ValueKind want = KindOf(info->typeId_), have = KindOf(d.typeId());
    if ((want == ValueKind::Text && have == ValueKind::Number) ||
        (want == ValueKind::Number && have == ValueKind::Text))
        return true;
    return want == ValueKind::Number && have == ValueKind::Number && info->count_ > 0 && d.count() != info->count_;
}

std::string IccColourSpace(const std::vector<uint8_t>& icc) {
    return icc.size() >= 20 ? std::string(reinterpret_cast<const char*>(icc.data()) + 16, 4) : std::string();
}

}  // namespace

bool IsJpeg(const std::vector<uint8_t>& b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

bool DeclaredSize(const std::vector<uint8_t>& b, int64_t* w, int64_t* h) {
    if (IsJpeg(b)) {
        // The first start-of-frame marker.
        size_t i = 2;
        while (i + 9 < b.size()) {
            if (b[i] != 0xFF) return false;
            const uint8_t m = b[i + 1];
            if (m == 0xFF) {
                ++i;
                continue;
            }
            const size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
            if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
                *h = int64_t(b[i + 5]) << 8 | b[i + 6];
                *w = int64_t(b[i + 7]) << 8 | b[i + 8];
                return true;
            }
            i += 2 + len;
        }
        return false;
    }
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() >= 24 && std::memcmp(b.data(), png, 8) == 0) {
        *w = Be32(&b[16]);
        *h = Be32(&b[20]);
        return true;
    }
    if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
        *w = int32_t(Le32(&b[18]));
        const int32_t hh = int32_t(Le32(&b[22]));
        *h = hh < 0 ? -int64_t(hh) : hh;
        return true;
    }
    return TiffSize(b, w, h) || PnmSize(b, w, h);
}

ReadOutcome DecodeJpeg(const std::vector<uint8_t>& bytes, int64_t maxPixels, cv::Mat* out, std::string* detail,
                       PixelTarget* target) {
    cv::Mat image;
    const ReadOutcome r = DecodeJpegInto(bytes, maxPixels, &image, detail, target);
    if (r == ReadOutcome::Ok) *out = image;
    return r;
}

std::shared_ptr<const ImageMetadata> ReadMetadata(const std::vector<uint8_t>& bytes, int* orientation) {
    *orientation = 1;
    InitialiseExiv2();
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(bytes.data(), long(bytes.size()));
        if (!image.get()) return nullptr;
        image->readMetadata();
        auto meta = std::make_shared<ImageMetadata>();
        const Exiv2::ExifData& exif = image->exifData();
        for (const Exiv2::Exifdatum& d : exif)
            if (!IsPictureStructureTag(d) && !IsMalformed(d)) meta->exif.add(d);
        meta->xmp = image->xmpData();
        meta->iptc = image->iptcData();
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* icc = image->iccProfile();
            meta->icc.assign(icc->pData_, icc->pData_ + icc->size_);
        }
        // Applied only as the tag is defined, one SHORT from 1 to 8, as
        // other readers do; any other form of it leaves the picture as
        // stored.
        const auto o = meta->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (o != meta->exif.end() && o->typeId() == Exiv2::unsignedShort && o->count() == 1) {
            const long v = o->toLong();
            if (v >= 1 && v <= 8) *orientation = int(v);
        }
        if (meta->exif.empty() && meta->xmp.empty() && meta->iptc.empty() && meta->icc.empty()) return nullptr;
        return meta;
    } catch (const std::exception&) {
        // A format the library does not read, or metadata it cannot parse:
        // the picture comes without it.
        *orientation = 1;
        return nullptr;
    }
}

void ApplyOrientation(int orientation, cv::Mat* img) {
    switch (orientation) {
        case 2: cv::flip(*img, *img, 1); break;
        case 3: cv::flip(*img, *img, -1); break;
        case 4: cv::flip(*img, *img, 0); break;
        case 5: cv::transpose(*img, *img); break;
        case 6: cv::transpose(*img, *img); cv::flip(*img, *img, 1); break;
        case 7: cv::transpose(*img, *img); cv::flip(*img, *img, -1); break;
        case 8: cv::transpose(*img, *img); cv::flip(*img, *img, 0); break;
        default: break;
    }
}

std::shared_ptr<const ImageMetadata> Upright(const std::shared_ptr<const ImageMetadata>& meta, int32_t width,
                                             int32_t height) {
    if (!meta) return meta;
    auto m = std::make_shared<ImageMetadata>(*meta);
    try {
        const auto o = m->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (o != m->exif.end()) m->exif["Exif.Image.Orientation"] = uint16_t(1);
        const auto x = m->xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
        if (x != m->xmp.end()) m->xmp["Xmp.tiff.Orientation"] = "1";
        for (const char* key : {"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"}) {
            const auto d = m->exif.findKey(Exiv2::ExifKey(key));
            if (d != m->exif.end())
                m->exif[key] = uint32_t(std::strstr(key, "XDim") ? width : height);
        }
        // The thumbnail shows the picture as it was stored.
        Exiv2::ExifThumb(m->exif).erase();
    } catch (const std::exception&) {
    }
    return m;
}

namespace {

// Reads `size` bytes at `offset` of the file; false when they are not all there.
bool ReadAt(int fd, uint64_t offset, size_t size, std::vector<uint8_t>* out) {
    out->resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t r = ::pread(fd, out->data() + done, size - done, off_t(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

// The picture size a file declares, read from the file: its head, and for a
// TIFF file whose directory comes after the picture data, that directory.
bool DeclaredSizeOfFile(int fd, uint64_t length, int64_t* w, int64_t* h) {
    std::vector<uint8_t> head;
    if (!ReadAt(fd, 0, size_t(std::min<uint64_t>(length, 1u << 20)), &head)) return false;
    if (DeclaredSize(head, w, h)) return true;
    if (head.size() < 8 || !((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))) {
        // Only metadata larger than the head keeps a header further on.
        return length > head.size() && IsJpeg(head) && ReadAt(fd, 0, size_t(length), &head) &&
               DeclaredSize(head, w, h);
    }
    const bool le = head[0] == 'I';
    auto u32 = [le](const uint8_t* p) { return le ? Le32(p) : Be32(p); };
    const uint64_t ifd = u32(&head[4]);
    std::vector<uint8_t> count, entries;
    if (ifd + 2 > length || !ReadAt(fd, ifd, 2, &count)) return false;
    const size_t n = le ? size_t(count[0] | count[1] << 8) : size_t(count[0] << 8 | count[1]);
    if (!ReadAt(fd, ifd + 2, size_t(std::min<uint64_t>(uint64_t(n) * 12, length - ifd - 2)), &entries)) return false;
    // The header and that directory alone, the directory right after the header.
    std::vector<uint8_t> dir(10 + entries.size(), 0);
    std::memcpy(dir.data(), head.data(), 4);
    dir[le ? 4 : 7] = 8;
    std::memcpy(dir.data() + 8, count.data(), 2);
    if (!entries.empty()) std::memcpy(dir.data() + 10, entries.data(), entries.size());
    return DeclaredSize(dir, w, h);
}

}  // namespace

bool ReadsBack(const std::string& path, int32_t width, int32_t height, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    int64_t w = 0, h = 0;
    const bool declared = ::fstat(fd, &st) == 0 && DeclaredSizeOfFile(fd, uint64_t(st.st_size), &w, &h);
    ::close(fd);
    if (!declared) {
        *why = "it declares no picture size";
        return false;
    }
    if (w != width || h != height) {
        *why = "it declares " + std::to_string(w) + "x" + std::to_string(h) + " pixels, not " +
               std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    // The decoder the file's signature picks reads its header.
    size_t pictures = 0;
    try {
        pictures = cv::imcount(path, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        pictures = 0;
    }
    if (pictures == 0) {
        *why = "its decoder cannot read its header";
        return false;
    }
    return true;
}

bool HasIccProfile(const ImageMetadata& meta) { return !meta.icc.empty(); }

namespace {

// A PNG file's end chunk.
const uint8_t kPngEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

// Where a PNG file's first chunk of picture data begins (0: none found).
size_t FirstPngData(const std::vector<uint8_t>& b) {
    size_t at = 8;
    while (at + 12 <= b.size()) {
        if (std::memcmp(&b[at + 4], "IDAT", 4) == 0) return at;
        const uint64_t next = uint64_t(at) + 12 + Be32(&b[at]);
        if (next > b.size()) break;
        at = size_t(next);
    }
    return 0;
}

}  // namespace

bool WriteMetadata(const ImageMetadata& meta, const std::string& ext, bool grey, const std::vector<uint8_t>& encoded,
                   const std::function<void(const std::vector<FilePiece>&)>& write, std::string* error) {
    if (ext != ".jpg" && ext != ".jpeg" && ext != ".png" && ext != ".tif" && ext != ".tiff") {
        write({{encoded.data(), encoded.size()}});
        return true;
    }
    InitialiseExiv2();
    // A PNG file takes its metadata before the picture data: only what comes
    // before that is rewritten (with an end of its own), and the picture data
    // follows as it was encoded.
    std::vector<uint8_t> head;
    const size_t data = ext == ".png" ? FirstPngData(encoded) : 0;
    if (data > 0) {
        head.reserve(data + sizeof kPngEnd);
        head.assign(encoded.begin(), encoded.begin() + long(data));
        head.insert(head.end(), kPngEnd, kPngEnd + sizeof kPngEnd);
    }
    const std::vector<uint8_t>& input = head.empty() ? encoded : head;
    Exiv2::Image::AutoPtr image;
    std::vector<FilePiece> pieces;
    try {
        image = Exiv2::ImageFactory::open(input.data(), long(input.size()));
        if (!image.get()) {
            write({{encoded.data(), encoded.size()}});
            return true;
        }
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();  // the output's own structure tags (TIFF)
        for (const Exiv2::Exifdatum& d : meta.exif) exif[d.key()] = d.value();
        image->setExifData(exif);
        image->setXmpData(meta.xmp);
        image->setIptcData(meta.iptc);
        const std::string space = IccColourSpace(meta.icc);
        if (!meta.icc.empty() && space == (grey ? "GRAY" : "RGB ")) {
            Exiv2::DataBuf icc(meta.icc.data(), long(meta.icc.size()));
            image->setIccProfile(icc, true);
        }
        image->writeMetadata();
        // The file as the library holds it, written from there.
        Exiv2::BasicIo& io = image->io();
        const size_t size = size_t(io.size());
        const uint8_t* bytes = io.mmap(false);
        if (!bytes || size == 0 ||
            (data > 0 && (size < sizeof kPngEnd || std::memcmp(bytes + size - sizeof kPngEnd, kPngEnd, sizeof kPngEnd)))) {
            *error = "the metadata could not be written";
            return false;
        }
        if (data > 0)
            pieces = {{bytes, size - sizeof kPngEnd}, {encoded.data() + data, encoded.size() - data}};
        else
            pieces = {{bytes, size}};
    } catch (const std::exception& e) {
        *error = std::string("the metadata could not be written: ") + e.what();
        return false;
    }
    write(pieces);
    return true;
}

}  // namespace fh
