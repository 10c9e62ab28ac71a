// The settings line format and the window-geometry file: every line the
// reader delivers is bounded and terminated, parsed values written back are
// read back the same, and an ini file read, saved and read again gives the
// same slots.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzScratch.h"
#include "FuzzSupport.h"
#include "platform/Files.h"
#include "settings/SettingsText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    FILE* f = OpenBytesAsStream(bytes);
    FUZZ_CHECK(f != nullptr);
    char line[kSettingsLineSize];
    while (ReadStr(f, line)) {
        const size_t n = strnlen(line, sizeof line);
        FUZZ_CHECK(n < sizeof line);
        char* p = line;
        SeekOnStartStr(p);
        FUZZ_CHECK(*p != ' ');
        const int32_t key = GetStrKey(p);
        if (key == 0) continue;
        SeekOnStartStr(p);
        int iv = 0;
        StrGetInt(p, &iv);
        double dv = 0;
        StrGetFloat(p, &dv);
        uint8_t bv = 0;
        StrGetBool(p, &bv);
        char text[64];
        StrGetStr(p, text, sizeof text);
        FUZZ_CHECK(strnlen(text, sizeof text) < sizeof text);
        FUZZ_CHECK(!std::strchr(text, ';') && !std::strchr(text, '\n'));

        // An integer written as a settings line reads back as itself.
        char* out = nullptr;
        size_t outSize = 0;
        FILE* mem = open_memstream(&out, &outSize);
        FilePutInt(mem, key, iv, ";c");
        std::fclose(mem);
        std::string written(out, outSize);
        std::free(out);
        FILE* r = OpenBytesAsStream(written);
        char back[kSettingsLineSize];
        FUZZ_CHECK(ReadStr(r, back) == 1);
        std::fclose(r);
        char* q = back;
        SeekOnStartStr(q);
        FUZZ_CHECK(GetStrKey(q) == key);
        SeekOnStartStr(q);
        int again = 0;
        StrGetInt(q, &again);
        FUZZ_CHECK(again == iv);
    }
    std::fclose(f);

    // The window-geometry file.
    const std::string ini = fuzzscratch::WriteNamed(kIniFileName, data, size);
    int32_t first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    LoadIniFile(ini.c_str(), first);
    FUZZ_CHECK(SaveIniFile(ini.c_str(), first));
    int32_t second[8] = {0};
    LoadIniFile(ini.c_str(), second);
    FUZZ_CHECK(std::memcmp(first, second, sizeof first) == 0);
    return 0;
}
