// The built-in inputs of the BMP fuzz targets: two valid files (24 bits, and
// 8 bits with a palette), each cut at every length and with every header
// byte set to the values that matter for sizes.
#include "Replay.h"

namespace {

// 3 x 2 pixels: at 24 bits rows of 9 bytes padded to 12; at 8 bits a
// palette of 256 entries and rows of 3 bytes padded to 4.
std::vector<uint8_t> ValidFile(int bits) {
    const size_t palette = bits == 8 ? 256 * 4 : 0;
    const size_t rows = bits == 8 ? 2 * 4 : 2 * 12;
    std::vector<uint8_t> f(54 + palette + rows, 0);
    f[0] = 'B';
    f[1] = 'M';
    fuzzreplay::Put32(f, 2, uint32_t(f.size()));
    fuzzreplay::Put32(f, 10, uint32_t(54 + palette));
    fuzzreplay::Put32(f, 14, 40);
    fuzzreplay::Put32(f, 18, 3);
    fuzzreplay::Put32(f, 22, 2);
    f[26] = 1;
    f[28] = uint8_t(bits);
    for (size_t i = 54; i < f.size(); ++i) f[i] = uint8_t(i * 37);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    return fuzzreplay::Main(argc, argv, [](fuzzreplay::Runner& run) {
        for (int bits : {24, 8})
            run.CutsAndMutations(ValidFile(bits), 54, std::vector<uint8_t>{0x00, 0x01, 0x02, 0x7F, 0x80, 0xFE, 0xFF});
    });
}
