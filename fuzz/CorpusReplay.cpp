// The replay of a target whose built-in inputs are its committed seed corpus
// (corpus/<target>/, regression inputs of found faults among them): each
// file as it is, cut at every length, and with each of its first bytes set
// to values that end, split or stretch what a reader expects.
#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Replay.h"

#ifndef TONQUIL_FUZZ_CORPUS
#error "TONQUIL_FUZZ_CORPUS names the target's corpus folder"
#endif

// A target may set itself up once, as libFuzzer lets it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    return fuzzreplay::Main(argc, argv, [](fuzzreplay::Runner& run) {
        std::vector<std::string> names;
        if (DIR* d = opendir(TONQUIL_FUZZ_CORPUS)) {
            while (const dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        if (names.empty()) {
            std::fprintf(stderr, "no corpus in %s\n", TONQUIL_FUZZ_CORPUS);
            std::abort();
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            std::ifstream in(std::string(TONQUIL_FUZZ_CORPUS) + "/" + n, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            run(bytes);
            run.CutsAndMutations(bytes, 24, std::vector<uint8_t>{0, '\n', ';', ':', '"', '\\', '{', 0x80, 0xFF});
        }
    });
}
