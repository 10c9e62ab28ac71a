// Fuzz target of the raw BMP reader of the RGB image class: any file must
// either be refused (an empty image) or give an image whose every pixel can
// be read, converted and written back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/library/Image.h"

using tonquil::imagelib::Image;
using tonquil::imagelib::ImageRGB;

namespace {

// One scratch file for the whole run: the reader takes a path.
const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/bmp-fuzz-XXXXXX";
        const int fd = mkstemp(tmpl.data());
        if (fd >= 0) close(fd);
        std::atexit([] { std::remove(ScratchPath().c_str()); });
        return tmpl;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ScratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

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
