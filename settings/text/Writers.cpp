// Writing settings lines.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "settings/SettingsText.h"

namespace {

// The key's four characters as they stand in a line, least significant first.
void KeyText(int key, char out[5]) {
    const auto k = uint32_t(key);
    for (int i = 0; i < 4; ++i) out[i] = char((k >> (8 * i)) & 0xFF);
    out[4] = 0;
}

// Formats "key value comment<tail>" into the line buffer and writes it; a
// line that does not fit is not written.
void PutLine(FILE* file, int key, const char* value, const char* comment, const char* tail) {
    if (!file || !value) return;
    char k[5];
    KeyText(key, k);
    char line[kSettingsLineSize];
    const int n = std::snprintf(line, sizeof line, "%s %s %s%s", k, value, comment ? comment : "", tail);
    if (n < 0 || size_t(n) >= sizeof line) return;
    std::fwrite(line, 1, size_t(n), file);
}

}  // namespace

void FilePutComment(FILE* file, const char* text) {
    if (!file || !text) return;
    if (text[0] == ';') {
        std::fwrite(text, 1, std::strlen(text), file);
    } else {
        char line[256];
        const int n = std::snprintf(line, sizeof line, ";%s", text);
        if (n < 0 || size_t(n) >= sizeof line) return;
        std::fwrite(line, 1, size_t(n), file);
    }
    std::fputc('\n', file);
}

void FilePutInt(FILE* file, int key, int value, const char* comment) {
    char v[16];
    std::snprintf(v, sizeof v, "%d", value);
    PutLine(file, key, v, comment, "\n");
}

void FilePutBool(FILE* file, int key, uint8_t value, const char* comment) {
    char v[8];
    std::snprintf(v, sizeof v, "%d", int(value));
    PutLine(file, key, v, comment, " \n");
}

void FilePutFloat(FILE* file, int key, unsigned /*precision*/, double value, const char* comment) {
    // Two decimals with a decimal point whatever the locale.
    char v[kSettingsLineSize];
    const auto r = std::to_chars(v, v + sizeof v - 1, value, std::chars_format::fixed, 2);
    if (r.ec != std::errc()) return;
    *r.ptr = 0;
    PutLine(file, key, v, comment, " \n");
}

void FilePutFloat(FILE* file, int key, double value, const char* comment) {
    FilePutFloat(file, key, 2u, value, comment);
}

void FilePutStr(FILE* file, int key, const char* value, const char* comment) {
    PutLine(file, key, value, comment, " \n");
}
