// Reading settings lines: the bounded line reader, space skipping, keys and
// the value parsers.
#include "settings/SettingsText.h"

#include <charconv>
#include <cfloat>
#include <climits>
#include <cstring>
#include <system_error>

#include "platform/Files.h"

namespace {

bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// Copies the number text at the start of `text` into `out` (65 bytes).
size_t CopyNumberText(const char* text, char* out) {
    size_t n = 0;
    if (text)
        while (n < kSettingsNumberText && IsNumberChar(text[n])) {
            out[n] = text[n];
            ++n;
        }
    out[n] = 0;
    return n;
}

// The integer the standard library's atoi reads from the number text; text
// beyond the range of int gives its nearest limit.
int ParseInt(const char* text) {
    char number[kSettingsNumberText + 1];
    const size_t n = CopyNumberText(text, number);
    long long v = 0;
    const auto r = std::from_chars(number, number + n, v, 10);
    if (r.ec == std::errc::result_out_of_range) return number[0] == '-' ? INT_MIN : INT_MAX;
    if (r.ec != std::errc()) return 0;
    if (v < INT_MIN) return INT_MIN;
    if (v > INT_MAX) return INT_MAX;
    return int(v);
}

// The double atof reads from the number text, with '.' as the decimal point
// whatever the locale. An overflow gives the largest finite value, an
// underflow zero.
double ParseDouble(const char* text) {
    char number[kSettingsNumberText + 1];
    const size_t n = CopyNumberText(text, number);
    double v = 0.0;
    const auto r = std::from_chars(number, number + n, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        const bool negative = number[0] == '-';
        bool underflow = false;
        for (const char* p = number; p < r.ptr; ++p)
            if ((*p == 'e' || *p == 'E') && p[1] == '-') underflow = true;
        if (underflow) return negative ? -0.0 : 0.0;
        return negative ? -DBL_MAX : DBL_MAX;
    }
    if (r.ec != std::errc()) return 0.0;
    return v;
}

}  // namespace

FILE* OpenSettingsFile(const char* path, std::string* bytes, std::string* reason) {
    if (!path || !bytes) return nullptr;
    if (!ReadRegularFile(path, kSettingsFileMaxBytes, bytes, reason)) return nullptr;
    FILE* f = OpenBytesAsStream(*bytes);
    if (!f && reason) *reason = "cannot be read";
    return f;
}

int ReadStr(FILE* file, char* line, size_t size) {
    if (!file || !line || size < 2) return 0;
    const size_t maxText = size - 2;
    size_t n = 0;
    for (;;) {
        int c = std::fgetc(file);
        if (c == EOF) {
            line[n] = 0;  // n <= maxText: the partial line stays terminated
            return 0;
        }
        if (c == '\t') c = ' ';
        if (c <= 13) {
            line[n++] = char(c);
            line[n] = 0;
            break;
        }
        // Past the buffer's room the rest of the line is skipped.
        if (n < maxText) line[n++] = char(c);
    }
    if (line[n - 1] == 0) {
        size_t end = n - 1;
        while (end > 0 && line[end - 1] == ' ') line[--end] = 0;
    }
    return 1;
}

void SeekOnStartStr(char*& text) {
    if (!text) return;
    while (*text == ' ') ++text;
}

void SeekOnNextDigit(char*& text) {
    if (!text) return;
    while (*text && *text != ' ') ++text;
    if (*text == ' ') ++text;
}

int32_t GetStrKey(char*& text) {
    if (!text) return 0;
    if (!text[0] || !text[1] || !text[2] || !text[3] || text[0] == ';') return 0;
    if (text[3] == ' ') {
        text[3] = text[2];
        text[2] = text[1];
        text[1] = text[0];
        text[0] = ' ';
    }
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    const uint32_t key = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    text += 4;
    return int32_t(key);
}

void StrGetInt(char* text, int* value) {
    if (!value) return;
    SeekOnStartStr(text);
    *value = ParseInt(text);
}

void StrGetFloat(char* text, double* value) {
    if (!value) return;
    SeekOnStartStr(text);
    *value = ParseDouble(text);
}

void StrGetBool(char* text, uint8_t* value) {
    if (!value) return;
    *value = uint8_t(unsigned(ParseInt(text)) & 0xFFu);
}

void RemoveSpacesInEnd(char* text) {
    if (!text) return;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = 0;
}

void StrGetStr(char* text, char* out, size_t size) {
    if (!out || size == 0) return;
    size_t n = 0;
    if (text) {
        SeekOnStartStr(text);
        while (n + 1 < size && text[n] && text[n] != '\t' && text[n] != '\n' && text[n] != ';') {
            out[n] = text[n];
            ++n;
        }
    }
    out[n] = 0;
    RemoveSpacesInEnd(out);
}
