// The preset-file reader's built-in inputs: one valid file cut at every
// length and with every byte set to the values that end, split or stretch
// lines; lines around the reader's 256-byte buffer; more names than any
// buffer holds.
#include "Replay.h"

int main(int argc, char** argv) {
    return fuzzreplay::Main(argc, argv, [](fuzzreplay::Runner& run) {
        const std::string valid = ";Set of Presets v.1.0\nPortrait\r\nSeven77\nabc\n\tTabbed name\nNight Sky\n";
        run.CutsAndMutations(valid, valid.size(), std::vector<char>{0, '\t', '\n', '\r', 12, 14, ' ', char(0x80), char(0xFF)});
        for (size_t length : {253, 254, 255, 256, 257, 1000}) {
            run(valid + std::string(length, 'x') + "\nAfter it\n");
            run(valid + std::string(length, 'x'));
        }
        std::string many = ";SET OF PRESETS V.1.0 and more\n";
        for (int i = 0; i < 1000; ++i) many += "Name" + std::to_string(1000 + i) + "\n";
        run(many);
    });
}
