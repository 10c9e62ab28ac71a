/*
 * Turns integers into text in a chosen base and UTF-16 into UTF-8, keeping no state between calls.
 */
#include "host/ValueConversions.h"

#include <stdexcept>

// A negative base asks for signed output in its magnitude: a value with all bits set gives "-1"
// for base -10 but "18446744073709551615" for base 10. A base whose magnitude is outside 2 to 36
// leaves an empty string. The longest result, for base -2, takes 66 bytes: sign, 64 digits and
// terminator.
char* itoa(uint64_t value, char* buffer, int32_t base) {
    if (!buffer) return buffer;
    buffer[0] = '\0';
    const bool isSigned = base < 0;
    const uint64_t radix = isSigned ? uint64_t(-int64_t(base)) : uint64_t(base);
    if (radix < 2 || radix > 36) return buffer;
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const bool negative = isSigned && int64_t(value) < 0;
    // The magnitude of the most negative value is 2^63, which uint64 holds.
    uint64_t magnitude = negative ? ~value + 1 : value;
    char digits[64];
    size_t n = 0;
    // Digits come out lowest first and are copied in reverse below; testing at the end lets 0
    // produce "0".
    do {
        digits[n++] = kDigits[magnitude % radix];
        magnitude /= radix;
    } while (magnitude && n < sizeof digits);
    size_t at = 0;
    if (negative) buffer[at++] = '-';
    while (n) buffer[at++] = digits[--n];
    buffer[at] = '\0';
    return buffer;
}

std::string utf16_to_utf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate stands only as the first of a pair.
            if (c >= 0xDC00 || i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                throw std::range_error("incomplete conversion");
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
            // written below as F0 9F 98 80. The increment skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[++i]) - 0xDC00);
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

intptr_t PPCMirror(intptr_t value) { return value; }
