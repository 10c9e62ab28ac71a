/*
 * Loads picture files into an in-memory document and writes documents back out, using OpenCV
 * beside separate JPEG and Netpbm decoders. Loading checks the declared size before decoding, then
 * takes the shortest path the picture allows: decoding into the document's rows, an in-place
 * reorder with one block copy, or a general path that turns and converts. In memory, colour is in
 * red-green-blue order, 16-bit samples run from 0 to 32768 and CMYK is stored inverted; encoding
 * undoes all three. Saving encodes to memory, stages the bytes, reads the staged file back and
 * only then commits.
 */
#include "filterhost/Document.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ImageFile.h"
#include "filterhost/Staging.h"

namespace fh {

namespace {

// Makes the pages of a fresh large allocation present on several threads
// at once: one thread touching tens of megabytes page by page takes several
// times as long. Where the kernel cannot (before Linux 5.14), or memory is
// short, nothing happens and the pages come as they are touched.
void PreparePages(const void* data, size_t size) {
#ifdef MADV_POPULATE_WRITE
    constexpr size_t kPage = 4096, kLarge = size_t(16) << 20;
    if (size < kLarge) return;
    // The start rounds up and the end rounds down, so only pages wholly inside the block are
    // named: a block at 0x1010 begins at 0x2000. The kernel wants an aligned start, and rounding
    // outwards would reach into memory that belongs to something else.
    const uintptr_t begin = (uintptr_t(data) + kPage - 1) & ~uintptr_t(kPage - 1);
    const uintptr_t end = (uintptr_t(data) + size) & ~uintptr_t(kPage - 1);
    const size_t pages = (end - begin) / kPage;
    constexpr int kSlices = 16;
    cv::parallel_for_(cv::Range(0, kSlices), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) {
            // Multiplying before dividing makes the slices meet without gaps and the last one end
            // exactly at the page count. With 10000 pages, slice 3 runs from 1875 to 2500.
            const size_t from = pages * size_t(i) / kSlices, to = pages * size_t(i + 1) / kSlices;
            if (to > from) ::madvise(reinterpret_cast<void*>(begin + from * kPage), (to - from) * kPage, MADV_POPULATE_WRITE);
        }
    });
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace

// Builds a zero-filled document whose depth and plane count follow from the mode: RGB48 with alpha
// has depth 16 and 3 + 1 = 4 planes. A height of 0 gives the fields without pixel memory, which
// the loader uses.
Document MakeDocument(int16_t mode, int32_t width, int32_t height, bool alpha) {
    Document d;
    d.mode = mode;
    d.depth = IsDeepMode(mode) ? 16 : 8;
    int32_t color = 3;
    if (IsGreyMode(mode)) color = 1;
    if (IsCmykMode(mode)) color = 4;
    d.hasAlpha = alpha;
    d.planes = color + (alpha ? 1 : 0);
    d.width = width;
    d.height = height;
    const size_t size = d.rowBytes() * size_t(height);
    // The order matters: reserve obtains the memory without touching it, PreparePages makes it
    // present, and assign then fills it without allocating again. Assigning first would fault in
    // the pages on one thread.
    d.pixels.reserve(size);
    PreparePages(d.pixels.data(), size);
    d.pixels.assign(size, 0);
    return d;
}

// Fields are copied one by one so that the pixel block can be prepared before it is filled. A
// field added to Document has to be added here as well, or copies will lack it. The metadata is
// shared by pointer, not duplicated.
Document CopyDocument(const Document& doc) {
    Document d;
    d.mode = doc.mode;
    d.depth = doc.depth;
    d.planes = doc.planes;
    d.width = doc.width;
    d.height = doc.height;
    d.hasAlpha = doc.hasAlpha;
    d.metadata = doc.metadata;
    d.pixels.reserve(doc.pixels.size());
    PreparePages(d.pixels.data(), doc.pixels.size());
    d.pixels.assign(doc.pixels.begin(), doc.pixels.end());
    return d;
}

namespace {

std::string Lower(std::string s) {
    // Going through unsigned char matters because tolower is undefined for negative values, which
    // bytes above 127 can be in a plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Returns the lower-cased extension with its dot, so "a/B.TIF" gives ".tif". A dot before the last
// slash belongs to a folder name, so "a.b/c" gives an empty string.
std::string Extension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return Lower(path.substr(dot));
}

// RGB (0..1) to CMYK ink (0..1), and back.
void RgbToCmyk(double r, double g, double b, double* c, double* m, double* y, double* k) {
    *k = 1.0 - std::max(r, std::max(g, b));
    // Pure black leaves nothing to divide by, so its colour inks are set to 0. Otherwise the
    // shared black part is taken out first: (0.5, 0.25, 0) gives k = 0.5, then c = 0, m = 0.5 and
    // y = 1.
    if (*k >= 1.0) {
        *c = *m = *y = 0.0;
        return;
    }
    *c = (1.0 - r - *k) / (1.0 - *k);
    *m = (1.0 - g - *k) / (1.0 - *k);
    *y = (1.0 - b - *k) / (1.0 - *k);
}

// Swaps blue and red of each pixel and, for 16-bit samples, maps every
// sample through the table, in place: from a file's order and scale into the
// document's, or back with the other table. Rows in parallel.
void ReorderInPlace(uint8_t* data, int32_t width, int32_t height, int channels, bool deep,
                    const std::vector<uint16_t>& table) {
    // Grey has nothing to swap, and 8-bit samples need no table, so 8-bit grey returns untouched.
    // The rows must lie end to end without padding, because each row's start is computed from
    // width times channels alone.
    const bool swap = channels >= 3;
    if (!swap && !deep) return;
    const size_t rowSamples = size_t(width) * size_t(channels);
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            if (deep) {
                uint16_t* p = reinterpret_cast<uint16_t*>(data) + size_t(y) * rowSamples;
                const uint16_t* t = table.data();
                if (swap) {
                    for (size_t i = 0; i < rowSamples; i += size_t(channels)) {
                        // The first sample is saved because the next line overwrites it. All
                        // samples go through the table, alpha included, but alpha keeps its place.
                        const uint16_t b = p[i];
                        p[i] = t[p[i + 2]];
                        p[i + 1] = t[p[i + 1]];
                        p[i + 2] = t[b];
                        if (channels == 4) p[i + 3] = t[p[i + 3]];
                    }
                } else {
                    for (size_t i = 0; i < rowSamples; ++i) p[i] = t[p[i]];
                }
            } else {
                uint8_t* p = data + size_t(y) * rowSamples;
                for (size_t i = 0; i < rowSamples; i += size_t(channels)) std::swap(p[i], p[i + 2]);
            }
        }
    });
}

// The table from a file's 16-bit samples onto the host's 0..32768 scale.
const std::vector<uint16_t>& FileToHost() {
    // Built once on first use and then shared; C++ guards the initialisation of a local static
    // between threads. With 65536 entries any 16-bit sample is a valid index.
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(65536);
        for (uint32_t v = 0; v < 65536; ++v) t[v] = HostFrom16(uint16_t(v));
        return t;
    }();
    return table;
}

// The document of a picture decoded straight into its rows: grey, RGB or
// RGBA, as the mode option takes it unconverted.
bool TakesUnconverted(ModeOption option, int channels) {
    // Auto accepts any channel count, so callers must rule out two channels themselves. CMYK falls
    // through to false, and so does grey under RGB, because both need the conversion path.
    if (option == ModeOption::Auto) return true;
    if (option == ModeOption::Gray) return channels == 1;
    return option == ModeOption::RGB && channels >= 3;
}

// Four channels mean RGB with alpha. Grey with alpha has no case here: two channels would be taken
// for opaque RGB, so they must not reach this function.
Document DocumentFor(int32_t width, int32_t height, int channels, bool deep) {
    const int16_t mode = channels == 1 ? (deep ? plugInModeGray16 : plugInModeGrayScale)
                                       : (deep ? plugInModeRGB48 : plugInModeRGBColor);
    return MakeDocument(mode, width, height, channels == 4);
}

// Whether a file may be decoded straight into a document of this many
// bytes: one that merely declares a large picture must not cost more
// memory than the picture's data can fill (at most 256 bytes of samples a
// byte of file, or 64 MiB).
bool PlausibleSize(size_t fileBytes, size_t pictureBytes) {
    // Dividing the picture's size avoids a multiplication that could overflow. An 8000x8000 RGB
    // picture needs 192000000 bytes, above 64 MiB, so its file must have at least 750000 bytes.
    return pictureBytes <= (size_t(64) << 20) || pictureBytes / 256 <= fileBytes;
}

// Gives a JPEG decoder the rows of a new document.
class DocumentRows final : public PixelTarget {
public:
    DocumentRows(Document* doc, ModeOption option, size_t fileBytes) : doc_(doc), option_(option), file_(fileBytes) {}
    // Null declines the offer and the decoder uses memory of its own; the document then stays
    // empty, which the loader checks. The method is noexcept, so a failed allocation has to be
    // caught here or the program would terminate.
    uint8_t* Rows(int width, int height, int channels) noexcept override {
        if (!TakesUnconverted(option_, channels) ||
            !PlausibleSize(file_, size_t(width) * size_t(height) * size_t(channels)))
            return nullptr;
        try {
            *doc_ = DocumentFor(width, height, channels, false);
        } catch (const std::exception&) {
            return nullptr;  // the decoder's own allocation reports it
        }
        return doc_->pixels.data();
    }

private:
    Document* doc_;
    ModeOption option_;
    size_t file_;
};

}  // namespace

// The list keeps out other formats that OpenCV might write, and haveImageWriter then asks whether
// the OpenCV in use has an encoder for this one.
bool CanWriteImage(const std::string& path) {
    const std::string ext = Extension(path);
    static const char* known[] = {".png", ".tif", ".tiff", ".jpg", ".jpeg", ".pnm", ".ppm", ".pgm", ".bmp"};
    for (const char* k : known)
        if (ext == k) return cv::haveImageWriter(path);
    return false;
}

static bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read input file '" + path + "': " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Checking the open descriptor instead of the path ties the type and size to the very file
    // that is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = "input '" + path + "' is not a file";
        return false;
    }
    bytes->reserve(size_t(st.st_size));
    PreparePages(bytes->data(), size_t(st.st_size));
    bytes->resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t r = ::read(fd, bytes->data() + done, bytes->size() - done);
        // A read interrupted by a signal is repeated. A return of 0 means the file ended before
        // the size fstat gave, and the length check after the loop turns that into a failure.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += size_t(r);
    }
    // Kept before close, which may set errno itself.
    const int e = errno;
    ::close(fd);
    if (done != bytes->size()) {
        *error = "cannot read input file '" + path + "': " + std::strerror(e);
        return false;
    }
    return true;
}

static bool LoadDocumentOrThrow(const std::string& path, ModeOption option, Document* doc, std::string* error,
                         int64_t maxPixels, bool* outOfMemory) {
    // The type is checked before the file is opened because opening a named pipe for reading would
    // wait until something opens it for writing.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = "cannot read input file '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "input '" + path + "' is not a file";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, &bytes, error)) return false;
    const std::string notAnImage = "input '" + path + "' is not an image this host reads (PNG, TIFF, JPEG or PNM)";
    int64_t declaredW = 0, declaredH = 0;
    if (!DeclaredSize(bytes, &declaredW, &declaredH)) {
        *error = notAnImage;
        return false;
    }
    // Each side may be as large as 2^32 - 1: the product is not formed.
    if (declaredW > 0 && declaredH > maxPixels / declaredW) {
        *error = "input '" + path + "' declares " + std::to_string(declaredW) + "x" + std::to_string(declaredH) +
                 " pixels, more than the limit of " + std::to_string(maxPixels) + " (--max-pixels)";
        return false;
    }
    // The metadata first: a picture that needs no turning goes straight into
    // the document's rows where its decoder can put it there.
    int orientation = 1;
    std::shared_ptr<const ImageMetadata> meta = ReadMetadata(bytes, &orientation);
    Document direct;  // the JPEG decoder's picture in the document's own rows
    cv::Mat img;
    if (IsJpeg(bytes) || IsHostDecodedNetpbm(bytes)) {
        std::string detail;
        DocumentRows rows(&direct, option, bytes.size());
        // The document's rows are offered only when the picture is already upright, since turning
        // it later needs a matrix that may change shape.
        const ReadOutcome read = IsJpeg(bytes)
                                     ? DecodeJpeg(bytes, maxPixels, &img, &detail, orientation == 1 ? &rows : nullptr)
                                     : DecodeNetpbm(bytes, maxPixels, &img, &detail);
        switch (read) {
            case ReadOutcome::Ok: break;
            case ReadOutcome::OutOfMemory:
                if (outOfMemory) *outOfMemory = true;
                *error = "out of memory reading '" + path + "' (" + detail + ")";
                return false;
            case ReadOutcome::TooLarge:
                *error = "input '" + path + "' declares " + detail + " pixels, more than the limit of " +
                         std::to_string(maxPixels) + " (--max-pixels)";
                return false;
            case ReadOutcome::NotAnImage:
                *error = "input '" + path + "' is not an image this host reads: " + detail;
                return false;
            default:
                *error = "input '" + path + "' is damaged (" + detail + ")";
                return false;
        }
        // The decoder may have asked for the rows and still returned its picture elsewhere. The
        // prepared document is then dropped so that the code below uses img.
        if (!direct.pixels.empty() && img.data != direct.pixels.data()) direct = Document{};
    } else {
        try {
            // IMREAD_UNCHANGED keeps 16-bit samples and alpha, and leaves the orientation tag
            // unapplied, so ApplyOrientation below turns the picture once and not twice.
            img = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
        } catch (const cv::Exception& e) {
            // Lack of memory goes up to LoadDocument, which reports it as such. Other OpenCV
            // errors end as an empty picture and the message about damage.
            if (e.code == cv::Error::StsNoMem) throw;
            img.release();
        }
        if (img.empty()) {
            *error = "input '" + path + "' is damaged or not an image this host reads (PNG, TIFF, JPEG or PNM)";
            return false;
        }
    }
    // Frees the encoded file before more pixel memory is taken. Assigning an empty vector gives
    // the memory back, where clear would keep the capacity.
    bytes = std::vector<uint8_t>();
    if (!direct.pixels.empty()) {
        direct.metadata = Upright(meta, direct.width, direct.height);
        *doc = std::move(direct);
        return true;
    }
    // Two channels are refused here because Auto would accept them and DocumentFor has no case for
    // them. Continuity is required because the pixels are treated as one block without row
    // padding.
    if (orientation == 1 && (img.depth() == CV_8U || img.depth() == CV_16U) && img.channels() != 2 &&
        img.channels() <= 4 && TakesUnconverted(option, img.channels()) && img.isContinuous()) {
        // Grey, RGB or RGBA as the document takes it: the decoder's picture
        // into the document's order and scale where it lies, then its rows.
        const bool deep = img.depth() == CV_16U;
        ReorderInPlace(img.data, img.cols, img.rows, img.channels(), deep, FileToHost());
        // Asking for a 0x0 document sets mode, depth, planes and alpha without allocating. The
        // real size is filled in afterwards, which saves the zero fill MakeDocument would do just
        // before the copy.
        Document d = DocumentFor(0, 0, img.channels(), deep);
        d.width = img.cols;
        d.height = img.rows;
        const size_t size = img.total() * img.elemSize();
        d.pixels.reserve(size);
        PreparePages(d.pixels.data(), size);
        d.pixels.assign(img.data, img.data + size);
        d.metadata = Upright(meta, d.width, d.height);
        *doc = std::move(d);
        return true;
    }
    if (img.depth() != CV_8U && img.depth() != CV_16U) {
        *error = "input '" + path + "' has a sample type other than 8 or 16 bits";
        return false;
    }
    const int ch = img.channels();
    if (ch != 1 && ch != 2 && ch != 3 && ch != 4) {
        *error = "input '" + path + "' has an unsupported channel count";
        return false;
    }
    // Upright, as an image editor opens a photo; its metadata goes along.
    ApplyOrientation(orientation, &img);
    // Must follow the turning: a quarter turn exchanges columns and rows, and the metadata has to
    // be given the final size.
    meta = Upright(meta, img.cols, img.rows);
    const bool deep = img.depth() == CV_16U;
    // To RGB(A) or grey(+alpha) order.
    cv::Mat rgb;
    bool alpha = (ch == 2 || ch == 4);
    bool grey = (ch <= 2);
    if (ch == 3) cv::cvtColor(img, rgb, cv::COLOR_BGR2RGB);
    else if (ch == 4) cv::cvtColor(img, rgb, cv::COLOR_BGRA2RGBA);
    else rgb = img;

    // Converting to grey discards alpha, so it is taken out first and merged back as the second
    // channel. The grey flag is then updated because the mode below is chosen from it.
    if (option == ModeOption::Gray && !grey) {
        cv::Mat g;
        cv::cvtColor(rgb, g, alpha ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
        if (alpha) {
            cv::Mat a;
            cv::extractChannel(rgb, a, 3);
            cv::merge(std::vector<cv::Mat>{g, a}, rgb);
        } else {
            rgb = g;
        }
        grey = true;
    } else if ((option == ModeOption::RGB || option == ModeOption::CMYK) && grey) {
        std::vector<cv::Mat> parts;
        cv::split(rgb, parts);
        // The one grey plane serves as red, green and blue, with alpha kept last. CMYK needs this
        // too, as its conversion below reads three colour samples.
        std::vector<cv::Mat> out{parts[0], parts[0], parts[0]};
        if (alpha) out.push_back(parts[1]);
        cv::merge(out, rgb);
        grey = false;
    }
    const bool cmyk = option == ModeOption::CMYK;
    int16_t mode;
    if (grey) mode = deep ? plugInModeGray16 : plugInModeGrayScale;
    else if (cmyk) mode = deep ? plugInModeCMYK64 : plugInModeCMYKColor;
    else mode = deep ? plugInModeRGB48 : plugInModeRGBColor;

    // Created only now because turning and conversion settle the size and the plane count.
    Document d = MakeDocument(mode, rgb.cols, rgb.rows, alpha);
    const int srcPlanes = rgb.channels();
    const double full = deep ? 65535.0 : 255.0;
    if (!cmyk) {
        // Grey and colour keep their samples: 8 bits as they are, 16 bits
        // onto the host's 0..32768 scale.
        const std::vector<uint16_t>& toHost = FileToHost();
        const size_t samples = size_t(d.width) * size_t(srcPlanes);
        // Copying goes row by row because the matrix may have padding between rows, which the
        // document's rows need not share.
        for (int32_t y = 0; y < d.height; ++y) {
            if (deep) {
                const uint16_t* src = rgb.ptr<uint16_t>(y);
                uint16_t* dst = reinterpret_cast<uint16_t*>(d.row(y));
                for (size_t i = 0; i < samples; ++i) dst[i] = toHost[src[i]];
            } else {
                std::memcpy(d.row(y), rgb.ptr<uint8_t>(y), samples);
            }
        }
        d.metadata = meta;
        *doc = std::move(d);
        return true;
    }
    for (int32_t y = 0; y < d.height; ++y) {
        uint8_t* dst = d.row(y);
        for (int32_t x = 0; x < d.width; ++x) {
            double s[4] = {0, 0, 0, 0};
            for (int c = 0; c < srcPlanes; ++c)
                s[c] = deep ? rgb.ptr<uint16_t>(y)[x * srcPlanes + c] : rgb.ptr<uint8_t>(y)[x * srcPlanes + c];
            double out[5];
            int n = 0;
            if (cmyk) {
                double cc, mm, yy, kk;
                // An 8-bit pixel (200, 50, 0) has k = 55/255, c = 0, m = 0.75 and y = 1. Inverted
                // and scaled, it is stored as 255, 64, 0, 200.
                RgbToCmyk(s[0] / full, s[1] / full, s[2] / full, &cc, &mm, &yy, &kk);
                // Stored as 255 (or 32768) for no ink.
                out[0] = 1.0 - cc; out[1] = 1.0 - mm; out[2] = 1.0 - yy; out[3] = 1.0 - kk;
                n = 4;
                if (alpha) out[n++] = s[3] / full;
            } else {
                for (int c = 0; c < srcPlanes; ++c) out[n++] = s[c] / full;
            }
            for (int c = 0; c < n; ++c) {
                if (deep) {
                    // The value is rounded on the full 16-bit scale first, since HostFrom16 takes
                    // a file sample and maps it to the host's range.
                    const uint16_t v = uint16_t(std::lround(std::clamp(out[c], 0.0, 1.0) * 65535.0));
                    reinterpret_cast<uint16_t*>(dst)[x * d.planes + c] = HostFrom16(v);
                } else {
                    dst[x * d.planes + c] = uint8_t(std::lround(std::clamp(out[c], 0.0, 1.0) * 255.0));
                }
            }
        }
    }
    d.metadata = meta;
    *doc = std::move(d);
    return true;
}

// Turns exceptions from the loading code into an error text and a false result. The caller's
// document is assigned only just before a successful return, so a failure leaves it alone. The
// OpenCV handler has to come first because cv::Exception derives from std::exception.
bool LoadDocument(const std::string& path, ModeOption option, Document* doc, std::string* error, int64_t maxPixels,
                  bool* outOfMemory) {
    if (outOfMemory) *outOfMemory = false;
    try {
        return LoadDocumentOrThrow(path, option, doc, error, maxPixels, outOfMemory);
    } catch (const cv::Exception& e) {
        if (outOfMemory) *outOfMemory = true;
        *error = "out of memory reading '" + path + "' (" + e.err + ")";
        return false;
    } catch (const std::exception& e) {
        // Memory (or a thread for the conversions) ran out on the way.
        if (outOfMemory) *outOfMemory = true;
        *error = "out of memory reading '" + path + "' (" + e.what() + ")";
        return false;
    }
}

// Gives the first reason that applies, with transparency tested before the rest, so a transparent
// picture for a .jpg file is refused for its alpha whatever its size. The reason text is optional.
bool CanHoldDocument(const std::string& path, const Document& doc, std::string* why) {
    const std::string ext = Extension(path);
    const char* reason = nullptr;
    if (doc.hasAlpha && ext != ".png" && ext != ".tif" && ext != ".tiff")
        reason = "the picture has transparency, which only .png and .tif hold";
    else if (ext == ".pgm" && doc.colorPlanes() != 1)
        reason = "a .pgm file holds grey pictures only (use .pnm, or --mode gray)";
    else if (ext == ".ppm" && doc.colorPlanes() == 1)
        reason = "a .ppm file holds colour pictures only (use .pnm, or --mode rgb)";
    else if ((ext == ".jpg" || ext == ".jpeg") && (doc.width > kJpegMaxSide || doc.height > kJpegMaxSide))
        reason = "a JPEG file holds at most 65500 pixels a side";
    if (reason && why) *why = reason;
    return reason == nullptr;
}

const char* const kSaveOptionsHelp =
    "  --jpeg-quality N  JPEG quality of OUTPUT, 1 to 100 (default 95)\n"
    "  --png-level N     PNG compression level of OUTPUT, 0 to 9 (default: the encoder's fast setting)\n"
    "  --tiff-compression none|lzw|deflate|packbits   lossless TIFF compression of OUTPUT (default lzw)\n";

bool IsSaveOption(const std::string& option) {
    return option == "--jpeg-quality" || option == "--png-level" || option == "--tiff-compression";
}

// Changes the one setting the option names, and only when the value is accepted. An unknown option
// is an error, so IsSaveOption and the cases here must list the same names.
bool ParseSaveOption(const std::string& option, const std::string& value, SaveOptions* save, std::string* error) {
    auto number = [&](int lo, int hi, int* out) {
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so it has to be zero beforehand. The
        // test of *end refuses trailing text such as "95x".
        errno = 0;
        const long v = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end || errno || v < lo || v > hi) {
            *error = option + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        }
        *out = int(v);
        return true;
    };
    if (option == "--jpeg-quality") return number(1, 100, &save->jpegQuality);
    if (option == "--png-level") return number(0, 9, &save->pngLevel);
    if (option == "--tiff-compression") {
        // The numbers are the TIFF compression tag's own values and are passed to the encoder
        // unchanged.
        static const std::pair<const char*, int> kSchemes[] = {
            {"none", 1}, {"lzw", 5}, {"deflate", 8}, {"packbits", 32773}};
        for (const auto& [name, scheme] : kSchemes)
            if (value == name) {
                save->tiffCompression = scheme;
                return true;
            }
        *error = "--tiff-compression needs none, lzw, deflate or packbits";
        return false;
    }
    *error = "unknown option '" + option + "'";
    return false;
}

namespace {

// The table from the host's 16-bit samples (0..32768) onto a file's scale.
const std::vector<uint16_t>& HostToFile() {
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(65536);
        // Entries above 32768 repeat the value for 32768, so a sample beyond the host's range is
        // written as full scale.
        for (uint32_t v = 0; v < 65536; ++v) t[v] = HostTo16(uint16_t(std::min<uint32_t>(v, 32768)));
        return t;
    }();
    return table;
}

// Encodes the document; `rows`, when given, is the document's own pixel
// memory, which the samples may be put into the encoder's order in (the
// document is used up).
bool EncodeDocument(const std::string& path, const Document& doc, uint8_t* rows, std::vector<uint8_t>& bytes,
                    std::string* error, const SaveOptions& options) {
    if (!CanWriteImage(path)) {
        *error = "cannot write '" + path + "': unknown image format (use .png, .tif, .jpg or .pnm)";
        return false;
    }
    std::string why;
    if (!CanHoldDocument(path, doc, &why)) {
        *error = "cannot write '" + path + "': " + why;
        return false;
    }
    const bool deep = doc.depth == 16;
    const bool cmyk = IsCmykMode(doc.mode);
    const int color = doc.colorPlanes();
    const bool grey = color == 1;
    // Grey with transparency is written as RGBA: the formats that hold
    // transparency here take it with colour only.
    const bool greyToRgb = grey && doc.hasAlpha;
    // Opaque grey gets 1 plane, opaque colour 3, and anything with alpha 4. CMYK counts as colour
    // here because it is written as RGB.
    const int outPlanes = (grey && !greyToRgb ? 1 : 3) + (doc.hasAlpha ? 1 : 0);
    const std::string ext = Extension(path);
    // JPEG and BMP are written with 8 bits, so deep documents are reduced for them; the other
    // formats keep 16 bits.
    const bool keepDeep = deep && ext != ".jpg" && ext != ".jpeg" && ext != ".bmp";
    const int type = CV_MAKETYPE(keepDeep ? CV_16U : CV_8U, outPlanes);
    // True when only order and scale differ from the file: 8-bit RGB to any format, or 16-bit RGB
    // to PNG. It is false for 16-bit RGB to JPEG, where the sample size changes.
    const bool sameLayout = !cmyk && !greyToRgb && keepDeep == deep;
    cv::Mat m;
    if (sameLayout) {
        // The document's own layout: blue and red swapped, 16 bits onto the
        // file's scale, in the document's rows or in a copy of them.
        if (rows) {
            // This matrix is only a view of the document's memory and does not own it, so the
            // document must outlive the encoding and its pixels are changed by the reorder below.
            m = cv::Mat(doc.height, doc.width, type, rows);
        } else {
            m.create(doc.height, doc.width, type);
            std::memcpy(m.data, doc.pixels.data(), doc.pixels.size());
        }
        ReorderInPlace(m.data, doc.width, doc.height, outPlanes, deep, HostToFile());
    } else {
        m.create(doc.height, doc.width, type);
    }
    if (!cmyk && !sameLayout) {
        // Grey with transparency, or 16 bits into an 8-bit format: each
        // sample through a table, colour into the file's blue-green-red order.
        std::vector<uint16_t> table;
        if (deep) {
            table.resize(65536);
            for (uint32_t v = 0; v < 65536; ++v) {
                const uint32_t h = std::min<uint32_t>(v, 32768);
                // For an 8-bit file the host value 16384 becomes 16384 / 32768 * 255 = 127.5,
                // which rounds to 128.
                table[v] = keepDeep ? HostTo16(uint16_t(h)) : uint16_t(std::lround(h / 32768.0 * 255.0));
            }
        }
        int order[5] = {0, 1, 2, 3, 4};
        if (outPlanes >= 3) std::swap(order[0], order[2]);
        // Each output sample's source plane: grey with transparency fills
        // blue, green and red from its one grey plane.
        int from[5] = {0, 1, 2, 3, 4};
        if (greyToRgb) {
            // In a grey document with alpha, plane 0 is grey and plane 1 is alpha. Output samples
            // 0 to 2 read plane 0 and sample 3 reads plane 1, so no colour swap is needed.
            from[0] = from[1] = from[2] = 0;
            from[3] = 1;
        }
        const int samples = greyToRgb ? 4 : doc.planes;
        for (int32_t y = 0; y < doc.height; ++y) {
            const uint8_t* src = doc.row(y);
            for (int32_t x = 0; x < doc.width; ++x) {
                for (int c = 0; c < samples; ++c) {
                    const size_t at = size_t(x) * size_t(outPlanes) + size_t(greyToRgb ? c : order[c]);
                    const size_t in = size_t(x) * doc.planes + size_t(from[c]);
                    if (!deep)
                        m.ptr<uint8_t>(y)[at] = src[in];
                    else if (keepDeep)
                        m.ptr<uint16_t>(y)[at] = table[reinterpret_cast<const uint16_t*>(src)[in]];
                    else
                        m.ptr<uint8_t>(y)[at] = uint8_t(table[reinterpret_cast<const uint16_t*>(src)[in]]);
                }
            }
        }
    }
    // The condition on cmyk makes this loop do nothing for pictures already handled above.
    for (int32_t y = 0; y < doc.height && cmyk; ++y) {
        const uint8_t* src = doc.row(y);
        for (int32_t x = 0; x < doc.width; ++x) {
            double s[5];
            for (int c = 0; c < doc.planes; ++c)
                s[c] = deep ? reinterpret_cast<const uint16_t*>(src)[x * doc.planes + c] / 32768.0
                            : src[x * doc.planes + c] / 255.0;
            double out[4];
            int n = 0;
            if (cmyk) {
                // The stored black is inverted, so 1 - k is the stored sample again. The stored
                // pixel 255, 64, 0, 200 gives red 200, green 64 * 200 / 255, which rounds to 50,
                // and blue 0.
                const double k = 1.0 - s[3];
                out[0] = s[0] * (1.0 - k);  // (1 - C)(1 - K) with C = 1 - s
                out[1] = s[1] * (1.0 - k);
                out[2] = s[2] * (1.0 - k);
                n = 3;
                if (doc.hasAlpha) out[n++] = s[4];
            } else {
                for (int c = 0; c < doc.planes; ++c) out[n++] = s[c];
            }
            for (int c = 0; c < n; ++c) {
                // OpenCV writes BGR(A).
                const int dc = (outPlanes >= 3 && c < 3) ? 2 - c : c;
                const double v = std::clamp(out[c], 0.0, 1.0);
                if (keepDeep) {
                    // Rounded on the host's scale first, because HostTo16 expects a sample from 0
                    // to 32768.
                    const uint16_t hv = uint16_t(std::lround(v * 32768.0));
                    m.ptr<uint16_t>(y)[x * outPlanes + dc] = HostTo16(hv);
                } else {
                    m.ptr<uint8_t>(y)[x * outPlanes + dc] = uint8_t(std::lround(v * 255.0));
                }
            }
        }
    }
    // Stays empty for PNM and BMP. A negative PNG level adds no parameter either, which leaves the
    // encoder at its default.
    std::vector<int> params;
    if (ext == ".jpg" || ext == ".jpeg") params = {cv::IMWRITE_JPEG_QUALITY, options.jpegQuality};
    if (ext == ".png" && options.pngLevel >= 0) params = {cv::IMWRITE_PNG_COMPRESSION, options.pngLevel};
    if (ext == ".tif" || ext == ".tiff") params = {cv::IMWRITE_TIFF_COMPRESSION, options.tiffCompression};
    if (!cv::imencode(ext, m, bytes, params)) {
        *error = "cannot encode '" + path + "'";
        return false;
    }
    return true;
}

// Encodes, writes the staged file and checks it, but does not commit; that is left to the caller.
// Passing rows permits the document's pixels to be reordered in place, while null makes the
// encoder work on a copy.
bool Stage(const std::string& path, const Document& doc, uint8_t* rows, StagedFile* file, std::string* error,
           bool* outOfMemory, const SaveOptions& options) {
    if (outOfMemory) *outOfMemory = false;
    std::vector<uint8_t> bytes;
    try {
        if (!EncodeDocument(path, doc, rows, bytes, error, options)) return false;
    } catch (const cv::Exception& e) {
        if (e.code == cv::Error::StsNoMem) {
            if (outOfMemory) *outOfMemory = true;
            *error = "out of memory writing '" + path + "'";
        } else {
            *error = "cannot encode '" + path + "': " + e.what();
        }
        return false;
    } catch (const std::exception& e) {
        if (outOfMemory) *outOfMemory = true;
        *error = "out of memory writing '" + path + "' (" + e.what() + ")";
        return false;
    }
    // The input's metadata where the format holds it.
    bool tried = false, written = false;
    if (doc.metadata) {
        std::string merr;
        // Transparent grey is not counted as grey because EncodeDocument writes it as RGBA, and
        // the metadata must suit the file's real layout.
        const bool grey = doc.colorPlanes() == 1 && !doc.hasAlpha;
        // Records that a write was attempted apart from whether it succeeded. If WriteMetadata
        // gives up before calling this, the plain bytes are written below; if the write itself
        // failed, it is not repeated.
        auto write = [&](const std::vector<FilePiece>& pieces) {
            tried = true;
            written = file->Write(path, pieces, error);
        };
        if (!WriteMetadata(*doc.metadata, Extension(path), grey, bytes, write, &merr))
            std::fprintf(stderr, "filterhost: '%s' is written without the input's metadata: %s\n", path.c_str(),
                         merr.c_str());
    }
    if (!tried) written = file->Write(path, bytes.data(), bytes.size(), error);
    if (!written) return false;
    // What was written must read back before it takes the output's place.
    std::string why;
    // Compares the staged file with the document's width and height, so a file that cannot be read
    // back is discarded before any commit.
    if (!ReadsBack(file->temporary(), doc.width, doc.height, &why)) {
        file->Discard();
        *error = "cannot write '" + path + "': " + (StopRequested() ? "cancelled" : "the file written does not read back (" + why + ")");
        return false;
    }
    return true;
}

}  // namespace

bool StageDocument(const std::string& path, const Document& doc, StagedFile* file, std::string* error,
                   bool* outOfMemory, const SaveOptions& options) {
    return Stage(path, doc, nullptr, file, error, outOfMemory, options);
}

// For callers that no longer need the document: its pixel memory may serve as the encoder's input,
// which avoids a second copy of the picture. The pixels may be left in file order and scale even
// when staging fails, so they must not be used afterwards.
bool StageDocument(const std::string& path, Document&& doc, StagedFile* file, std::string* error, bool* outOfMemory,
                   const SaveOptions& options) {
    return Stage(path, doc, doc.pixels.data(), file, error, outOfMemory, options);
}

// The document is const, so the copying overload is chosen and the pixels stay intact. Commit runs
// only after staging has succeeded, and its own failure also makes the result false.
bool SaveDocument(const std::string& path, const Document& doc, std::string* error, const SaveOptions& options) {
    StagedFile file;
    return StageDocument(path, doc, &file, error, nullptr, options) && file.Commit(error);
}

}  // namespace fh
