// The replay programs run a fuzz target without a fuzzer: over the files
// named on the command line, or else over the target's own built-in set of
// inputs. A failure ends the program (the target aborts; the sanitizers end
// it), so a replay that returns has passed every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzzreplay {

// Hands one input to the target and counts it.
class Runner {
public:
    void operator()(const uint8_t* data, size_t size) {
        LLVMFuzzerTestOneInput(data, size);
        ++runs_;
    }
    void operator()(const std::vector<uint8_t>& bytes) { (*this)(bytes.data(), bytes.size()); }
    void operator()(const std::string& bytes) {
        (*this)(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    size_t runs() const { return runs_; }

    // The input cut at every length, then with each of its first `span`
    // bytes set in turn to each of `values`.
    template <typename Bytes, typename Value>
    void CutsAndMutations(const Bytes& valid, size_t span, const std::vector<Value>& values) {
        for (size_t n = 0; n <= valid.size(); ++n) (*this)(Bytes(valid.begin(), valid.begin() + long(n)));
        for (size_t at = 0; at < span && at < valid.size(); ++at)
            for (Value v : values) {
                Bytes f = valid;
                f[at] = v;
                (*this)(f);
            }
    }

private:
    size_t runs_ = 0;
};

// The replay's main: the named files, or else the built-in set.
inline int Main(int argc, char** argv, const std::function<void(Runner&)>& builtIn) {
    Runner run;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 2;
            }
            run(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        }
    } else {
        builtIn(run);
    }
    std::printf("%zu inputs read\n", run.runs());
    return 0;
}

inline void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace fuzzreplay
