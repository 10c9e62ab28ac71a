// Document loading: a file that loads gives a document whose buffer, planes,
// depth and samples agree with its mode; what is saved as PNG loads back the
// same (for grey and RGB documents; grey with transparency as RGBA).
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzScratch.h"
#include "FuzzSupport.h"
#include "filterhost/Document.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Pictures stay small: a header may claim any size.
    ::setenv("OPENCV_IO_MAX_IMAGE_PIXELS", "1048576", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kNames[] = {"in.png", "in.tif", "in.jpg", "in.pnm"};
    static const fh::ModeOption kModes[] = {fh::ModeOption::Auto, fh::ModeOption::Gray, fh::ModeOption::RGB,
                                            fh::ModeOption::CMYK};
    const std::string path = fuzzscratch::WriteNamed(kNames[data[0] & 3], data + 1, size - 1);
    const fh::ModeOption mode = kModes[(data[0] >> 2) & 3];
    fh::Document doc;
    std::string error;
    if (!fh::LoadDocument(path, mode, &doc, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(doc.width > 0 && doc.height > 0);
    FUZZ_CHECK(doc.depth == 8 || doc.depth == 16);
    FUZZ_CHECK(fh::IsDeepMode(doc.mode) == (doc.depth == 16));
    const int32_t colour = fh::IsGreyMode(doc.mode) ? 1 : fh::IsCmykMode(doc.mode) ? 4 : 3;
    FUZZ_CHECK(doc.planes == colour + (doc.hasAlpha ? 1 : 0));
    FUZZ_CHECK(doc.pixels.size() == doc.rowBytes() * size_t(doc.height));
    if (mode == fh::ModeOption::Gray) FUZZ_CHECK(fh::IsGreyMode(doc.mode));
    if (mode == fh::ModeOption::CMYK) FUZZ_CHECK(fh::IsCmykMode(doc.mode));
    if (doc.depth == 16) {
        const auto* s = reinterpret_cast<const uint16_t*>(doc.pixels.data());
        for (size_t i = 0; i < doc.pixels.size() / 2; ++i) FUZZ_CHECK(s[i] <= 32768);
    }
    if (!fh::IsCmykMode(doc.mode)) {
        const std::string out = fuzzscratch::Folder() + "/out.png";
        FUZZ_CHECK(fh::SaveDocument(out, doc, &error));
        fh::Document back;
        FUZZ_CHECK(fh::LoadDocument(out, fh::ModeOption::Auto, &back, &error));
        FUZZ_CHECK(back.width == doc.width && back.height == doc.height && back.depth == doc.depth);
        if (fh::IsGreyMode(doc.mode) && doc.hasAlpha) {
            // Grey with transparency is saved as RGBA: each pixel's grey in
            // red, green and blue, its transparency after them.
            FUZZ_CHECK(!fh::IsGreyMode(back.mode) && back.hasAlpha && back.planes == 4);
            const size_t bps = size_t(doc.bytesPerSample()), pixels = size_t(doc.width) * size_t(doc.height);
            for (size_t p = 0; p < pixels; ++p) {
                const uint8_t* g = doc.pixels.data() + p * 2 * bps;
                const uint8_t* c = back.pixels.data() + p * 4 * bps;
                for (int k = 0; k < 3; ++k) FUZZ_CHECK(std::memcmp(c + k * bps, g, bps) == 0);
                FUZZ_CHECK(std::memcmp(c + 3 * bps, g + bps, bps) == 0);
            }
        } else {
            FUZZ_CHECK(back.planes == doc.planes && back.mode == doc.mode && back.pixels == doc.pixels);
        }
    }
    return 0;
}
