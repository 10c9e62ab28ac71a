// Single lines of other settings files: the category line of a preset file
// and its version line.
#include <cstdio>
#include <cstring>
#include <string>

#include "settings/SettingsText.h"

// ReadFileParams hands each line to CheckVersion, which assigns this; the value persists from one
// file to the next unless the caller resets it.
int32_t _PresetVersion = 2;

namespace {
constexpr int32_t kKeyCtgr = int32_t((uint32_t('C') << 24) | (uint32_t('t') << 16) | (uint32_t('g') << 8) | 'r');
}

bool ReadCategory(const char* path, char* out) {
    if (!path || !out) return false;
    static char line[kSettingsLineSize];
    std::string bytes;
    FILE* f = OpenSettingsFile(path, &bytes);
    if (!f) return false;
    // Each read overwrites the buffer, so after the loop it holds the fourth line.
    for (int i = 0; i < 4; ++i)
        if (!ReadStr(f, line)) {
            std::fclose(f);
            return false;
        }
    char* p = line;
    SeekOnStartStr(p);
    bool found = false;
    if (GetStrKey(p) == kKeyCtgr) {
        SeekOnStartStr(p);
        StrGetStr(p, out, kSettingsLineSize);
        RemoveSpacesInEnd(out);
        found = true;
    }
    std::fclose(f);
    return found;
}

void CheckVersion(char* line) {
    // Nine characters are "Version", its separator and one more.
    if (!line || line[0] != 'V' || std::strlen(line) < 9) return;
    char* p = std::strstr(line, "Version");
    if (!p) return;
    p += 7;
    if (*p) ++p;  // the separator after the word
    SeekOnStartStr(p);
    int v = 0;
    StrGetInt(p, &v);
    if (v == 1 || v == 2) _PresetVersion = v;
}

void ReadFileParams(FILE* file) {
    if (!file) return;
    char line[kSettingsLineSize];
    while (ReadStr(file, line)) {
        // Must come before GetStrKey, which can rewrite the start of the line: "V10 Version: 1"
        // would become " V10Version: 1" and fail the test for V.
        CheckVersion(line);
        char* p = line;
        SeekOnStartStr(p);
        if (GetStrKey(p) != 0) SeekOnStartStr(p);
    }
}
