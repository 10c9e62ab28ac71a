// Small conversions: numbers to text in any base, UTF-16 to UTF-8, and the
// byte-order mirror of a value (the identity on this processor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The size of the buffer itoa writes into: 64 binary digits, a sign and the
// terminating zero.
constexpr size_t kItoaBufferSize = 66;

// Writes value in base |base| (2..36; digits 0-9 then A-Z) as a zero-
// terminated string into buffer, which holds kItoaBufferSize bytes; a
// negative base reads value as signed and writes a '-' before a negative
// number. Another base writes "". Returns buffer.
char* itoa(uint64_t value, char* buffer, int32_t base);
// UTF-16 to UTF-8; a lone surrogate throws std::range_error
// ("incomplete conversion").
std::string utf16_to_utf8(const std::u16string& text);
// Returns its argument.
intptr_t PPCMirror(intptr_t value);
