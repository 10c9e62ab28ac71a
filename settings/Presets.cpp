// The preset-name lists and the names of a preset file.
#include "settings/Presets.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/SettingsText.h"

char** PresetsListBasic = nullptr;
int32_t PresetsListBasicCount = 0;
char** PresetsListUser = nullptr;
int32_t PresetsListUserCount = 0;
char** PresetsListPaper = nullptr;
int32_t PresetsListPaperCount = 0;

namespace {

struct List {
    char*** names;
    int32_t* count;
};

bool ListOf(uint8_t id, List* out) {
    switch (id) {
        case kPresetsListBasic: *out = {&PresetsListBasic, &PresetsListBasicCount}; return true;
        case kPresetsListUser: *out = {&PresetsListUser, &PresetsListUserCount}; return true;
        case kPresetsListPaper: *out = {&PresetsListPaper, &PresetsListPaperCount}; return true;
        default: return false;
    }
}

}  // namespace

bool FileIsPresent(const char* name, uint8_t list) {
    // The paper list is never searched.
    if (!name || (list != kPresetsListBasic && list != kPresetsListUser)) return false;
    List l{};
    ListOf(list, &l);
    char** names = *l.names;
    if (!names) return false;
    for (int32_t i = 0; i < *l.count; ++i)
        if (names[i] && ::strcasecmp(names[i], name) == 0) return true;
    return false;
}

void FreePresetsList(uint8_t list) {
    List l{};
    if (!ListOf(list, &l)) return;
    if (char** names = *l.names) {
        for (int32_t i = 0; i < *l.count; ++i) std::free(names[i]);
        std::free(names);
    }
    *l.names = nullptr;
    *l.count = 0;
}

void FreeFilesLists() {
    FreePresetsList(kPresetsListUser);
    FreePresetsList(kPresetsListBasic);
    FreePresetsList(kPresetsListPaper);
}

bool CheckPresetFileAndAdd(char* names, size_t size, const char* path) {
    if (!names || !path) return true;
    std::string bytes;
    FILE* f = OpenSettingsFile(path, &bytes);
    if (!f) return true;
    char line[kPresetLineSize];
    const size_t headerLength = std::strlen(kPresetFileHeader);
    if (!ReadStr(f, line, sizeof line) || ::strncasecmp(line, kPresetFileHeader, headerLength) != 0) {
        std::fclose(f);
        return true;
    }
    size_t used = ::strnlen(names, size);
    bool allFit = used < size;
    while (allFit && ReadStr(f, line, sizeof line)) {
        // A line ended by a NUL byte has no terminator of its own in the
        // text: only the bytes before the first NUL count, so a name never
        // carries a NUL into the list.
        if (std::strlen(line) < kPresetNameBytes) continue;
        if (size - used < kPresetNameBytes + 1) {
            allFit = false;
            break;
        }
        std::memcpy(names + used, line, kPresetNameBytes);
        used += kPresetNameBytes;
        names[used] = 0;
    }
    std::fclose(f);
    return allFit;
}

void CutPresetExtension(char* name) {
    if (!name) return;
    const size_t n = std::strlen(name);
    const size_t ext = std::strlen(kPresetExtension);
    // The extension and the dot before it; without the dot the letters are
    // part of the name.
    if (n >= ext + 2 && name[n - ext - 1] == '.' && ::strcasecmp(name + n - ext, kPresetExtension) == 0)
        name[n - ext - 1] = 0;
}

bool IsPresetNameChar(char c) { return c >= 32 && c <= 126 && c != '/' && c != ':'; }

void ReadPresetsLists(void*) {}
