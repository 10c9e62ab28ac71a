// Runs the thumbnail reader's fuzz target without a fuzzer: over the files
// named on the command line, or else over a fixed set made from one valid
// file by setting every header byte to the values that matter for sizes,
// by announcing sizes whose product wraps in 32 bits, and by cutting the
// file at every length. Exits non-zero on the first failure (the target
// aborts; the sanitizers end the program).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// 3 x 2 pixels of 2 planes after the 22-byte header.
std::vector<uint8_t> ValidFile() {
    std::vector<uint8_t> f(22 + 12, 0);
    Put32(f, 0, 3);
    Put32(f, 4, 2);
    Put32(f, 8, 2);
    f[12] = 1;
    Put32(f, 16, 0x3F800000u);  // 1.0f
    f[20] = 1;
    for (size_t i = 22; i < f.size(); ++i) f[i] = uint8_t(i * 37);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    size_t runs = 0;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++runs;
        }
    } else {
        const std::vector<uint8_t> valid = ValidFile();
        for (size_t n = 0; n <= valid.size(); ++n, ++runs) LLVMFuzzerTestOneInput(valid.data(), n);
        const uint8_t values[] = {0x00, 0x01, 0x02, 0x05, 0x06, 0x7F, 0x80, 0xFE, 0xFF};
        for (size_t at = 0; at < 22; ++at) {
            for (uint8_t v : values) {
                std::vector<uint8_t> f = valid;
                f[at] = v;
                LLVMFuzzerTestOneInput(f.data(), f.size());
                ++runs;
            }
        }
        // Sizes whose product is 0, negative or small in 32 bits, and sizes
        // just inside and beyond the cap, over the same few pixel bytes.
        const uint32_t sizes[][3] = {{65536, 65536, 1}, {65536, 32768, 3}, {65537, 65537, 1}, {0x40000000, 4, 1},
                                     {4096, 4096, 1}, {16384, 16385, 1}, {0x7FFFFFFF, 0x7FFFFFFF, 5}};
        for (const auto& s : sizes) {
            std::vector<uint8_t> f = valid;
            Put32(f, 0, s[0]);
            Put32(f, 4, s[1]);
            Put32(f, 8, s[2]);
            LLVMFuzzerTestOneInput(f.data(), f.size());
            ++runs;
        }
    }
    std::printf("%zu inputs read\n", runs);
    return 0;
}
