// Fuzz target of the dialog's BMP holder: any file must either be refused
// (an empty holder) or fill both buffers whole, the 16-bit samples 256 times
// the 8-bit ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzScratch.h"
#include "dialog/DrawingHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzscratch::Write(data, size)) return 0;
    TBmpColor bmp;
    bmp.Construct(fuzzscratch::Path().c_str());
    if (bmp.Width < 0 || bmp.Height < 0) std::abort();
    if (bmp.Width == 0 || bmp.Height == 0) {
        if (bmp.Width != bmp.Height || bmp.Data8 || bmp.Data16) std::abort();
        return 0;
    }
    if (!bmp.Data8 || !bmp.Data16) std::abort();
    const size_t n = size_t(bmp.Width) * size_t(bmp.Height) * 3;
    for (size_t i = 0; i < n; ++i)
        if (bmp.Data16[i] != uint16_t(bmp.Data8[i] * 256)) std::abort();
    return 0;
}
