// The pure conversions among the host helpers: dialog-mode codes, numbers
// as text, UTF-16 to UTF-8 and the rectangle conversions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/EntryVariants.h"
#include "host/RectConversions.h"
#include "host/ValueConversions.h"

namespace {

// Only 0 to 3 have codes of their own; every other value tried falls back to mode 1 in both
// directions.
TEST(HostConversions, DialogModeCodes) {
    struct Case {
        int16_t value;
        const char* code;
    } toScript[] = {{0, "moD0"}, {1, "moD1"}, {2, "moD2"}, {3, "moD3"}, {7, "moD1"}, {-1, "moD1"}, {4, "moD1"}};
    for (const Case& c : toScript) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        char code[5] = {};
        const uint32_t v = uint32_t(DialogToScript(c.value));
        // The first character sits in the top byte, so the shifts run 24, 16, 8, 0: 0x6D6F4430
        // reads "moD0". The fifth, zeroed byte of the array ends the string.
        for (int k = 0; k < 4; ++k) code[k] = char(v >> (24 - 8 * k));
        EXPECT_STREQ(code, c.code);
    }
    // The near misses are 0x6D6F4437, "moD7", and 0x6D6F442F, whose last byte is one below '0'.
    // They catch a conversion that looks only at the prefix or checks one end of the range.
    struct Back {
        int32_t code;
        int16_t value;
    } toDialog[] = {{0x6D6F4430, 0}, {0x6D6F4431, 1}, {0x6D6F4432, 2}, {0x6D6F4433, 3},
                    {0x6D6F4437, 1}, {0x6D6F442F, 1}, {int32_t(FourCC("NLys")), 1}, {0, 1}};
    for (const Back& b : toDialog) EXPECT_EQ(ScriptToDialog(b.code), b.value) << std::hex << b.code;
}

// The sign of the base picks the reading: a negative base takes the 64 bits as signed and writes
// in its absolute value, a positive one takes them as unsigned. The same bits of -5 would be a
// huge number in base 10.
TEST(HostConversions, NumbersInAnyBase) {
    struct Case {
        const char* name;
        uint64_t value;
        int32_t base;
        std::string text;
    } cases[] = {
        {"hexadecimal", 255, 16, "FF"},
        {"signed decimal", uint64_t(-5), -10, "-5"},
        {"zero", 0, 10, "0"},
        {"zero signed", 0, -2, "0"},
        {"base 36", 35, 36, "Z"},
        {"unsigned reading of a negative", uint64_t(-1), 10, "18446744073709551615"},
        {"the largest value in base 2", UINT64_MAX, 2, std::string(64, '1')},
        {"the most negative value in base -2", uint64_t(INT64_MIN), -2, "-1" + std::string(63, '0')},
        {"base 1 writes nothing", 42, 1, ""},
        {"base 37 writes nothing", 42, 37, ""},
        {"base 0 writes nothing", 42, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer's 66 bytes, and a guard after them that must stay.
        char buffer[kItoaBufferSize + 8];
        std::memset(buffer, 'x', sizeof buffer);
        // The buffer is returned even for a refused base, and it then holds an empty string, not
        // the old bytes.
        EXPECT_EQ(itoa(c.value, buffer, c.base), buffer);
        EXPECT_EQ(std::string(buffer), c.text);
        for (size_t i = kItoaBufferSize; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'x');
    }
    EXPECT_EQ(itoa(1, nullptr, 10), nullptr);
}

TEST(HostConversions, Utf16ToUtf8) {
    struct Case {
        const char* name;
        std::u16string in;
        std::string out;
    } cases[] = {
        {"ASCII", u"Ink 42", "Ink 42"},
        {"two bytes", u"\u00e9", "\xc3\xa9"},
        {"three bytes", u"\u20ac", "\xe2\x82\xac"},
        {"a surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
        {"empty", u"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out) << c.name;
    // A high surrogate at the end, a low one with nothing before it, and a high one followed by an
    // ordinary character.
    const std::u16string lone[] = {std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)),
                                   std::u16string{u'a', char16_t(0xD83D), u'b'}};
    for (const std::u16string& s : lone) {
        try {
            // Reaching the next line means that nothing was thrown; another exception type would
            // escape the handler and fail the test as well.
            utf16_to_utf8(s);
            ADD_FAILURE() << "a lone surrogate converted";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "incomplete conversion");
        }
    }
}

TEST(HostConversions, Rectangles) {
    // Rect lists top, left, bottom, right, while RECT starts with left, so the conversions must go
    // by field and not by position.
    const Rect r{-3, -20, 10, 40};
    const VRect widened = SetRect(r);
    EXPECT_EQ(widened.top, -3);
    EXPECT_EQ(widened.left, -20);
    EXPECT_EQ(widened.bottom, 10);
    EXPECT_EQ(widened.right, 40);
    // The ends of the 16-bit range must keep their sign when widened.
    const VRect same = VRectFromRect(Rect{INT16_MIN, -1, INT16_MAX, 0});
    EXPECT_EQ(same.top, -32768);
    EXPECT_EQ(same.left, -1);
    EXPECT_EQ(same.bottom, 32767);
    const RECT w = Rect2RECT(r);
    EXPECT_EQ(w.left, -20);
    EXPECT_EQ(w.top, -3);
    EXPECT_EQ(w.right, 40);
    EXPECT_EQ(w.bottom, 10);

    Rect set{};
    // The arguments run left, top, right, bottom. Keeping the low 16 bits turns 70000 into 70000 -
    // 65536 = 4464, and -70000 into -4464.
    PISetRect1(&set, -5, 6, 70000, -70000);  // cut to 16 bits
    EXPECT_EQ(set.left, -5);
    EXPECT_EQ(set.top, 6);
    EXPECT_EQ(set.right, int16_t(70000));
    EXPECT_EQ(set.bottom, int16_t(-70000));

    // Each coordinate is multiplied by num / den, has 0.5 added and is then truncated: 110 / 4 =
    // 27.5 gives 28, while -10 / 2 = -5 becomes -4.5 and gives -4. In the last case 20000 * 3 =
    // 60000 is clamped to 32767 instead of wrapping.
    struct Scale {
        const char* name;
        Rect in;
        float num, den;
        Rect out;
    } scales[] = {
        {"a quarter", {10, 20, 110, 220}, 1, 4, {3, 5, 28, 55}},
        {"negative coordinates round towards zero after + 0.5", {-3, -10, 5, 9}, 1, 2, {-1, -4, 3, 5}},
        {"a denominator of 0 leaves it", {1, 2, 3, 4}, 5, 0, {1, 2, 3, 4}},
        {"beyond 16 bits stops at the end", {-20000, 0, 20000, 1}, 3, 1, {INT16_MIN, 0, INT16_MAX, 3}},
    };
    for (const Scale& s : scales) {
        SCOPED_TRACE(s.name);
        Rect x = s.in;
        scaleRect(&x, s.num, s.den);
        EXPECT_EQ(x.top, s.out.top);
        EXPECT_EQ(x.left, s.out.left);
        EXPECT_EQ(x.bottom, s.out.bottom);
        EXPECT_EQ(x.right, s.out.right);
    }

    VRect shrink{-10, -10, 10, 10};
    // The first amount moves left and right inwards by 3, and the second, being negative, pushes
    // top and bottom outwards by 2.
    ShrinkRect(shrink, 3, -2);
    EXPECT_EQ(shrink.top, -12);
    EXPECT_EQ(shrink.bottom, 12);
    EXPECT_EQ(shrink.left, -7);
    EXPECT_EQ(shrink.right, 7);
    VRect wrap{32767, 0, 0, 0};
    ShrinkRect(wrap, 0, 1);  // in 16 bits, sign-extended
    EXPECT_EQ(wrap.top, -32768);
    VRect copy{};
    CopyRect(copy, widened);
    EXPECT_EQ(std::memcmp(&copy, &widened, sizeof copy), 0);
}

}  // namespace
