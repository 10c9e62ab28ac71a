// The BMP reader's built-in inputs: one valid file cut at every length and
// with every header byte set to the values that matter for sizes.
#include "Replay.h"

namespace {

std::vector<uint8_t> ValidFile() {
    // 3 x 2 pixels at 24 bits, rows of 9 bytes padded to 12.
    std::vector<uint8_t> f(54 + 24, 0);
    f[0] = 'B';
    f[1] = 'M';
    fuzzreplay::Put32(f, 2, uint32_t(f.size()));
    fuzzreplay::Put32(f, 10, 54);
    fuzzreplay::Put32(f, 14, 40);
    fuzzreplay::Put32(f, 18, 3);
    fuzzreplay::Put32(f, 22, 2);
    f[26] = 1;
    f[28] = 24;
    for (size_t i = 54; i < f.size(); ++i) f[i] = uint8_t(i * 37);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    return fuzzreplay::Main(argc, argv, [](fuzzreplay::Runner& run) {
        run.CutsAndMutations(ValidFile(), 54, std::vector<uint8_t>{0x00, 0x01, 0x02, 0x7F, 0x80, 0xFE, 0xFF});
    });
}
