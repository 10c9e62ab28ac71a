// Fuzz target of the raw BMP reader of the RGB image class: any file must
// either be refused (an empty image) or give an image whose every pixel can
// be read, converted and written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzScratch.h"
#include "engine/library/Image.h"

using tonquil::imagelib::Image;
using tonquil::imagelib::ImageRGB;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzscratch::Write(data, size)) return 0;
    const std::string& path = fuzzscratch::Path();

    ImageRGB rgb(path.c_str());
    if (rgb.getWidth() < 0 || rgb.getHeight() < 0) std::abort();
    if (rgb.getWidth() == 0) {
        if (rgb.getSize() != 0) std::abort();
        return 0;
    }
    // A picture that was read is whole: every pixel is there to convert.
    std::unique_ptr<Image> y(rgb.getYChannel());
    if (y->getWidth() != rgb.getWidth() || y->getHeight() != rgb.getHeight()) std::abort();
    rgb.setYChannel(y.get());
    return 0;
}
