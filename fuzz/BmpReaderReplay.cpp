// Runs the BMP reader's fuzz target without a fuzzer: over the files named
// on the command line, or else over a fixed set made from one valid file by
// setting every header byte to the values that matter for sizes and by
// cutting the file at every length. Exits non-zero on the first failure
// (the target aborts; the sanitizers end the program).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ValidFile() {
    // 3 x 2 pixels at 24 bits, rows of 9 bytes padded to 12.
    std::vector<uint8_t> f(54 + 24, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, uint32_t(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 3);
    put32(22, 2);
    f[26] = 1;
    f[28] = 24;
    for (size_t i = 54; i < f.size(); ++i) f[i] = uint8_t(i * 37);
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
        const uint8_t values[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFE, 0xFF};
        for (size_t at = 0; at < 54; ++at)
            for (uint8_t v : values) {
                std::vector<uint8_t> f = valid;
                f[at] = v;
                LLVMFuzzerTestOneInput(f.data(), f.size());
                ++runs;
            }
    }
    std::printf("%zu inputs read\n", runs);
    return 0;
}
