// The thumbnail reader's built-in inputs: one valid file cut at every length
// and with every header byte set to the values that matter for sizes, and
// sizes whose product wraps in 32 bits or passes the cap.
#include "Replay.h"

namespace {

// 3 x 2 pixels of 2 planes after the 22-byte header.
std::vector<uint8_t> ValidFile() {
    std::vector<uint8_t> f(22 + 12, 0);
    fuzzreplay::Put32(f, 0, 3);
    fuzzreplay::Put32(f, 4, 2);
    fuzzreplay::Put32(f, 8, 2);
    f[12] = 1;
    fuzzreplay::Put32(f, 16, 0x3F800000u);  // 1.0f
    f[20] = 1;
    for (size_t i = 22; i < f.size(); ++i) f[i] = uint8_t(i * 37);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    return fuzzreplay::Main(argc, argv, [](fuzzreplay::Runner& run) {
        const std::vector<uint8_t> valid = ValidFile();
        run.CutsAndMutations(valid, 22, std::vector<uint8_t>{0x00, 0x01, 0x02, 0x05, 0x06, 0x7F, 0x80, 0xFE, 0xFF});
        // Sizes whose product is 0, negative or small in 32 bits, and sizes
        // just inside and beyond the cap, over the same few pixel bytes.
        const uint32_t sizes[][3] = {{65536, 65536, 1}, {65536, 32768, 3}, {65537, 65537, 1}, {0x40000000, 4, 1},
                                     {4096, 4096, 1},   {16384, 16385, 1}, {0x7FFFFFFF, 0x7FFFFFFF, 5}};
        for (const auto& s : sizes) {
            std::vector<uint8_t> f = valid;
            fuzzreplay::Put32(f, 0, s[0]);
            fuzzreplay::Put32(f, 4, s[1]);
            fuzzreplay::Put32(f, 8, s[2]);
            run(f);
        }
    });
}
