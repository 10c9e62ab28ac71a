// The window-geometry file, on an explicit path and slot array.
#include <cstdio>
#include <string>

#include "settings/SettingsText.h"

namespace {

constexpr int32_t Key(const char (&s)[5]) {
    return int32_t((uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
                   (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3])));
}

// Ties a key to its index in the window array and to the comment written after its value. The
// table serves both saving and loading, so a change to a key or slot affects both.
struct IniLine {
    int32_t key;
    int slot;
    const char* comment;
};

// In the order of the file; width of the character window (slot 7) comes
// before its height (slot 6).
const IniLine kIniLines[8] = {
    {Key("Left"), 0, "\t\t\t\t;Left of window"},
    {Key("Top "), 1, "\t\t\t\t;Top of window"},
    {Key("Wdth"), 2, "\t\t\t\t;Width of window"},
    {Key("Hght"), 3, "\t\t\t\t;Height of window"},
    {Key("CrLf"), 4, "\t\t\t\t;Left of character window"},
    {Key("CrTp"), 5, "\t\t\t\t;Top of character window"},
    {Key("CrWd"), 7, "\t\t\t\t;Width of character window"},
    {Key("CrHg"), 6, "\t\t\t\t;Height of character window"},
};

}  // namespace

bool SaveIniFile(const char* path, const int32_t window[8]) {
    if (!path || !window) return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    FilePutComment(f, ";Parameters for Corvanel plug-in UI");
    for (const auto& l : kIniLines) FilePutInt(f, l.key, window[l.slot], l.comment);
    std::fclose(f);
    return true;
}

void LoadIniFile(const char* path, int32_t window[8]) {
    if (!path || !window) return;
    // The stream reads from these bytes, so they must live until fclose.
    std::string bytes;
    FILE* f = OpenSettingsFile(path, &bytes);
    if (!f) return;
    char line[kSettingsLineSize];
    while (ReadStr(f, line)) {
        char* p = line;
        SeekOnStartStr(p);
        const int32_t key = GetStrKey(p);
        // Comments and lines under four bytes, such as the bare line feed after a CR, end here.
        if (key == 0) continue;
        for (const auto& l : kIniLines) {
            if (l.key != key) continue;
            SeekOnStartStr(p);
            int v = 0;
            StrGetInt(p, &v);
            // Keys can stand in any order, and a repeated one overwrites the earlier value. Slots
            // whose key is missing keep what the caller put there.
            window[l.slot] = v;
            break;
        }
    }
    std::fclose(f);
}
