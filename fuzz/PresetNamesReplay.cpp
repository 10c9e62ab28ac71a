// Runs the preset-file reader's fuzz target without a fuzzer: over the files
// named on the command line, or else over a fixed set made from one valid
// file by cutting it at every length and by setting every byte to the
// values that end, split or stretch lines. Exits non-zero on the first
// failure (the target aborts; the sanitizers end the program).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    size_t runs = 0;
    auto run = [&](const std::string& bytes) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++runs;
    };
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            run(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        }
    } else {
        const std::string valid = ";Set of Presets v.1.0\nPortrait\r\nSeven77\nabc\n\tTabbed name\nNight Sky\n";
        for (size_t n = 0; n <= valid.size(); ++n) run(valid.substr(0, n));
        const char values[] = {0, '\t', '\n', '\r', 12, 14, ' ', char(0x80), char(0xFF)};
        for (size_t at = 0; at < valid.size(); ++at)
            for (char v : values) {
                std::string f = valid;
                f[at] = v;
                run(f);
            }
        // Lines around the reader's 256-byte buffer.
        for (size_t length : {253, 254, 255, 256, 257, 1000}) {
            run(valid + std::string(length, 'x') + "\nAfter it\n");
            run(valid + std::string(length, 'x'));
        }
        // Many names: more than any buffer holds.
        std::string many = ";SET OF PRESETS V.1.0 and more\n";
        for (int i = 0; i < 1000; ++i) many += "Name" + std::to_string(1000 + i) + "\n";
        run(many);
    }
    std::printf("%zu inputs read\n", runs);
    return 0;
}
