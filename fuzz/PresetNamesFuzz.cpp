// Fuzz target of the preset-file reader: whatever the file holds, the names
// it adds to a buffer stay inside it, come in whole 8-byte names, and each
// name is the start of one line (no NUL, no tab, a line end only as its
// last byte); a file without the header adds nothing.
#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzScratch.h"
#include "settings/Presets.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzscratch::Write(data, size)) return 0;
    const std::string& path = fuzzscratch::Path();

    // The reader reads a tab as a space, the header's included.
    const size_t header = std::strlen(kPresetFileHeader);
    std::string start(reinterpret_cast<const char*>(data), std::min(size, header));
    for (char& c : start)
        if (c == '\t') c = ' ';
    const bool hasHeader = start.size() == header && ::strncasecmp(start.c_str(), kPresetFileHeader, header) == 0;
    constexpr size_t kGuard = 16;
    for (size_t room : {size_t(1), size_t(9), size_t(20), size_t(4096)}) {
        // The buffer already holds a name; the guard bytes after it must stay.
        std::vector<char> block(room + kGuard, '#');
        const char* before = room > 3 ? "Old" : "";
        std::memcpy(block.data(), before, std::strlen(before) + 1);
        const bool allFit = CheckPresetFileAndAdd(block.data(), room, path.c_str());
        for (size_t i = room; i < block.size(); ++i) Check(block[i] == '#');
        const size_t n = ::strnlen(block.data(), room);
        Check(n < room);
        Check(std::memcmp(block.data(), before, std::strlen(before)) == 0);
        const size_t added = n - std::strlen(before);
        Check(added % kPresetNameBytes == 0);
        if (!hasHeader) Check(added == 0 && allFit);
        // A full buffer is the only reason to leave names out.
        if (!allFit) Check(room - n < kPresetNameBytes + 1);
        for (size_t at = std::strlen(before); at < n; at += kPresetNameBytes)
            for (size_t i = 0; i < kPresetNameBytes; ++i) {
                const unsigned char c = static_cast<unsigned char>(block[at + i]);
                Check(c != '\t');
                if (i + 1 < kPresetNameBytes) Check(c > 13);
            }
    }
    return 0;
}
