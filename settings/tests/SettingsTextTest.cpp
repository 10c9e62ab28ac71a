// Settings text lines: the line reader, keys, value parsers, writers and the
// window-geometry and preset-file lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "settings/Paths.h"
#include "settings/SettingsText.h"

namespace fs = std::filesystem;

namespace {

// The parameter type takes a literal of four characters and its NUL, so a three-letter key must
// carry its space: Key("Top ") compiles, Key("Top") does not.
constexpr int32_t Key(const char (&s)[5]) {
    return int32_t((uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
                   (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3])));
}

// A stream holding exactly these bytes, positioned at the start.
FILE* StreamOf(const std::string& bytes) {
    FILE* f = std::tmpfile();
    if (!f) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

// Everything written to the stream so far.
std::string Contents(FILE* f) {
    // The flush and rewind let the stream switch from writing to reading. It stays open, so the
    // caller still closes it.
    std::fflush(f);
    std::rewind(f);
    std::string s;
    // c is an int so that a byte 0xFF, read as 255, is not taken for EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
    return s;
}

std::string ReadFileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A folder of its own for each test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/settings-text-XXXXXX";
        path_ = fs::path(::mkdtemp(pattern));
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Every line ReadStr delivers from the bytes, read with a buffer of `size`.
std::vector<std::string> Lines(const std::string& bytes, size_t size = kSettingsLineSize) {
    std::vector<std::string> lines;
    FILE* f = StreamOf(bytes);
    if (!f) return lines;
    std::vector<char> buffer(size);
    while (ReadStr(f, buffer.data(), size)) {
        // A line ended by a NUL byte ends at its first NUL; any other keeps its
        // terminator, followed by the NUL.
        lines.emplace_back(buffer.data());
        // Stops a reader that never reports the end; the 101 lines collected would then fail the
        // caller's comparison.
        if (lines.size() > 100) break;
    }
    std::fclose(f);
    return lines;
}

}  // namespace

TEST(ReadStr, LinesAsTheyAreDelivered) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // The last two bytes are not valid UTF-8. They pass because ReadStr compares the int from
    // fgetc, 0 to 255, with 13; as signed chars they would be negative and end the line.
    const std::string utf8 = "Caf\xC3\xA9 \xE2\x82\xAC \xFF\x80\n";
    // The s suffix keeps the bytes from an embedded \0 on, which a plain C string would lose.
    // "ab\x01" and "cd" are separate literals because c and d would otherwise be read as further
    // hex digits.
    const Case cases[] = {
        {"CR LF gives the line with its CR, then a line of the LF", "abc\r\n"s, {"abc\r", "\n"}},
        {"trailing spaces before a NUL byte are dropped", "abc  \0"s, {"abc"}},
        {"trailing spaces before a line feed stay", "abc  \n"s, {"abc  \n"}},
        {"a tab reads as a space", "a\tb\t\n"s, {"a b \n"}},
        {"a line of only spaces ended by NUL is empty", "   \0x\n"s, {"", "x\n"}},
        {"another control code ends the line", "ab\x01" "cd\n"s, {"ab\x01", "cd\n"}},
        {"a last line without a terminator is not delivered", "one\ntwo"s, {"one\n"}},
        {"an empty stream gives nothing", ""s, {}},
        {"bytes 0x80 to 0xFF are text", utf8, {utf8}},
    };
    for (const auto& c : cases) EXPECT_EQ(Lines(c.bytes), c.lines) << c.what;
}

TEST(ReadStr, LongLineIsCutAndTheRestSkipped) {
    // Of 1500 characters 1024 - 2 = 1022 are kept, which leaves room for the line feed and the
    // NUL. The other 478 are read and dropped, so "next" still starts a line of its own.
    const std::string longLine(1500, 'a');
    const auto lines = Lines(longLine + "\nnext\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(1022, 'a') + "\n");
    EXPECT_EQ(lines[1], "next\n");

    // A small buffer: nothing is stored past it.
    FILE* f = StreamOf("abcdefghij\nxy\n");
    ASSERT_NE(f, nullptr);
    char buffer[16];
    // The fill makes a write past the stated size visible. With size 8, six letters, the line feed
    // and the NUL take bytes 0 to 7, so 8 to 15 must still hold 0x5A.
    std::memset(buffer, 0x5A, sizeof buffer);
    ASSERT_EQ(ReadStr(f, buffer, 8), 1);
    EXPECT_STREQ(buffer, "abcdef\n");
    for (size_t i = 8; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0x5A) << i;
    ASSERT_EQ(ReadStr(f, buffer, 8), 1);
    EXPECT_STREQ(buffer, "xy\n");
    EXPECT_EQ(ReadStr(f, buffer, 8), 0);
    std::fclose(f);

    // A long last line without a terminator is not delivered either.
    EXPECT_TRUE(Lines(std::string(3000, 'b')).empty());
}

TEST(SettingsKeys, KeysAndIntegerValues) {
    struct Case {
        const char* line;
        int32_t key;
        int value;
    };
    // In the first case SeekOnStartStr also skips the space that belongs to the key, leaving "poT
    // 80". GetStrKey sees a space in fourth place and rotates the bytes to " poT", which read from
    // the last byte back give 0x546F7020, Key("Top ").
    const Case cases[] = {
        {" poT 80\n", Key("Top "), 80},
        {"tfeL 100\n", Key("Left"), 100},
        {"   htdW    -7 ;c\n", Key("Wdth"), -7},
        {"ab\n", 0, 0},
        {";comment line\n", 0, 0},
        {"abc", 0, 0},
    };
    for (const auto& c : cases) {
        // A writable copy, since GetStrKey may rewrite the four key bytes in place.
        char line[kSettingsLineSize];
        std::snprintf(line, sizeof line, "%s", c.line);
        char* p = line;
        SeekOnStartStr(p);
        char* const atKey = p;
        const int32_t key = GetStrKey(p);
        EXPECT_EQ(key, c.key) << c.line;
        if (key == 0) {
            EXPECT_EQ(p, atKey) << c.line;
            continue;
        }
        EXPECT_EQ(p, atKey + 4) << c.line;
        SeekOnStartStr(p);
        int v = -1;
        StrGetInt(p, &v);
        EXPECT_EQ(v, c.value) << c.line;
    }
}

// The search goes by spaces, not digits: it stops just after the first space, whatever follows it.
TEST(SettingsKeys, SeekOnNextDigit) {
    char a[] = "Abcd 12";
    char* p = a;
    SeekOnNextDigit(p);
    EXPECT_STREQ(p, "12");
    char b[] = "nospace";
    p = b;
    SeekOnNextDigit(p);
    EXPECT_EQ(p, b + 7);
    EXPECT_EQ(*p, 0);
}

TEST(SettingsValues, Integers) {
    struct Case {
        const char* text;
        int value;
    };
    // A comma counts as number text but ends the integer, so "12,5" gives 12. Twenty nines
    // overflow even long long, and the sign then picks the limit; -99999999999 fits long long and
    // is clamped to INT_MIN afterwards.
    const Case cases[] = {
        {"  -12abc", -12}, {"2019", 2019},        {"12,5", 12},
        {"1.9", 1},        {"", 0},               {"abc", 0},
        {"-", 0},          {"--3", 0},            {"99999999999999999999", INT_MAX},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"-99999999999", INT_MIN},
        {"12 34", 12},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        int v = 12345;
        StrGetInt(text.data(), &v);
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
    // At most 64 characters of number text count.
    std::string digits = std::string(63, '0') + "78";
    // The text is 65 characters long: 63 zeros and the 7 make up the 64, and the 8 is left out.
    // Without the limit the result would be 78.
    int v = -1;
    StrGetInt(digits.data(), &v);
    EXPECT_EQ(v, 7);
}

TEST(SettingsValues, Floats) {
    struct Case {
        const char* text;
        double value;
    };
    // "1e" has no exponent digits, so parsing stops after the 1. Both 1e999 and 1e-999 are out of
    // range for from_chars; ParseDouble tells them apart by a '-' after the e, giving DBL_MAX for
    // the first and zero for the second.
    const Case cases[] = {
        {"2.50 \t;x", 2.5}, {"1.5e3", 1500.0}, {"  -.25", -0.25}, {"12,5", 12.0},
        {"", 0.0},          {"x1", 0.0},       {"1e", 1.0},       {"1e999", DBL_MAX},
        {"-1e999", -DBL_MAX}, {"1e-999", 0.0}, {"0.1", 0.1},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        double v = 123.0;
        StrGetFloat(text.data(), &v);
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
}

TEST(SettingsValues, FloatsIgnoreTheLocale) {
    const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "nl_NL.UTF-8"};
    // Copied into a string because later setlocale calls may overwrite the text returned here.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* found = nullptr;
    for (const char* name : commaLocales)
        if (std::setlocale(LC_NUMERIC, name)) {
            found = name;
            break;
        }
    if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
    char text[] = "2.75 ;x";
    double v = 0;
    StrGetFloat(text, &v);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    FilePutFloat(f, Key("Sgma"), 2.5, ";s");
    const std::string written = Contents(f);
    std::fclose(f);
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(v, 2.75) << found;
    EXPECT_EQ(written, "amgS 2.50 ;s \n") << found;
}

TEST(SettingsValues, Bytes) {
    struct Case {
        const char* text;
        uint8_t value;
    };
    // StrGetBool keeps the low byte of the integer: 257 is 0x101 and gives 1, -1 gives 255. " 1"
    // gives 0 because the space is not number text.
    const Case cases[] = {{"1", 1}, {" 1", 0}, {"0 ;off", 0}, {"257", 1}, {"-1", 255}, {"", 0}};
    for (const auto& c : cases) {
        std::string text = c.text;
        uint8_t v = 77;
        StrGetBool(text.data(), &v);
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
}

TEST(SettingsValues, Strings) {
    struct Case {
        const char* text;
        const char* value;
    };
    // The copy does not stop at a CR, so in "Two words" the CR is copied and then trimmed together
    // with the space before it. Spaces inside a value stay.
    const Case cases[] = {
        {"  Portraits  ;c\n", "Portraits"},
        {"Two words \r\n", "Two words"},
        {"Whole text  \r", "Whole text"},
        {"tab\tafter", "tab"},
        {";nothing", ""},
        {"   ", ""},
        {"Caf\xC3\xA9 ;x", "Caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        char out[kSettingsLineSize];
        std::memset(out, 'Q', sizeof out);
        StrGetStr(text.data(), out);
        EXPECT_STREQ(out, c.value) << '"' << c.text << '"';
    }
    // The copy is bounded by the output's size.
    std::string longText(100, 'z');
    char small[12];
    std::memset(small, 'Q', sizeof small);
    StrGetStr(longText.data(), small, 8);
    EXPECT_STREQ(small, "zzzzzzz");
    for (size_t i = 8; i < sizeof small; ++i) EXPECT_EQ(small[i], 'Q');

    char trailing[] = "x \r\n \n";
    RemoveSpacesInEnd(trailing);
    EXPECT_STREQ(trailing, "x");
    char only[] = " \n\r ";
    RemoveSpacesInEnd(only);
    EXPECT_STREQ(only, "");
}

TEST(SettingsWriters, LinesAsWritten) {
    struct Case {
        const char* what;
        std::function<void(FILE*)> write;
        std::string expected;
    };
    // The two lengths exceed different buffers: 1100 does not fit PutLine's 1024 bytes, and 300
    // does not fit the 256 bytes FilePutComment uses when it adds the ';'.
    const std::string longComment(1100, 'c');
    const std::string longCommentLine(300, 'c');
    // -1.005 gives -1.00, not -1.01, because the nearest double lies slightly closer to zero than
    // the decimal. The last two lambdas capture the long strings by reference, so these must
    // outlive the table.
    const Case cases[] = {
        {"int", [](FILE* f) { FilePutInt(f, Key("Left"), 100, "\t;L"); }, "tfeL 100 \t;L\n"},
        {"negative int", [](FILE* f) { FilePutInt(f, Key("Top "), -5, ";T"); }, " poT -5 ;T\n"},
        {"byte", [](FILE* f) { FilePutBool(f, Key("Tst1"), 1, ";b"); }, "1tsT 1 ;b \n"},
        {"float", [](FILE* f) { FilePutFloat(f, Key("Sgma"), 2.5, ";s"); }, "amgS 2.50 ;s \n"},
        {"float rounds to two decimals", [](FILE* f) { FilePutFloat(f, Key("Alph"), 7, -1.005, ";a"); },
         "hplA -1.00 ;a \n"},
        {"precision is not used", [](FILE* f) { FilePutFloat(f, Key("Alph"), 5, 3.14159, ";a"); },
         "hplA 3.14 ;a \n"},
        {"string", [](FILE* f) { FilePutStr(f, Key("Ctgr"), "Portraits", ";c"); }, "rgtC Portraits ;c \n"},
        {"null string", [](FILE* f) { FilePutStr(f, Key("Ctgr"), nullptr, ";c"); }, ""},
        {"comment", [](FILE* f) { FilePutComment(f, "abc"); }, ";abc\n"},
        {"comment with its ';'", [](FILE* f) { FilePutComment(f, ";abc"); }, ";abc\n"},
        {"null comment", [](FILE* f) { FilePutComment(f, nullptr); }, ""},
        {"over-long comment line is not written",
         [&](FILE* f) { FilePutComment(f, longCommentLine.c_str()); }, ""},
        {"over-long line is not written", [&](FILE* f) { FilePutInt(f, Key("Left"), 1, longComment.c_str()); }, ""},
    };
    for (const auto& c : cases) {
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        c.write(f);
        EXPECT_EQ(Contents(f), c.expected) << c.what;
        std::fclose(f);
    }
}

TEST(SettingsWriters, WrittenLinesReadBack) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    FilePutComment(f, "a settings file");
    FilePutInt(f, Key("Top "), 42, "\t;t");
    FilePutFloat(f, Key("Sgma"), 12.25, ";s");
    FilePutBool(f, Key("Tst1"), 1, ";b");
    FilePutStr(f, Key("Ctgr"), "Street Photos", ";c");
    std::rewind(f);
    char line[kSettingsLineSize];
    int iv = 0;
    double dv = 0;
    uint8_t bv = 0;
    char sv[kSettingsLineSize] = "";
    int keyed = 0;
    while (ReadStr(f, line)) {
        char* p = line;
        SeekOnStartStr(p);
        const int32_t key = GetStrKey(p);
        if (!key) continue;
        ++keyed;
        // GetStrKey leaves the pointer on the space before the value. StrGetBool would read 0 from
        // there, so the spaces must be skipped first.
        SeekOnStartStr(p);
        if (key == Key("Top ")) StrGetInt(p, &iv);
        if (key == Key("Sgma")) StrGetFloat(p, &dv);
        if (key == Key("Tst1")) StrGetBool(p, &bv);
        if (key == Key("Ctgr")) StrGetStr(p, sv);
    }
    std::fclose(f);
    EXPECT_EQ(keyed, 4);
    EXPECT_EQ(iv, 42);
    EXPECT_EQ(dv, 12.25);
    EXPECT_EQ(bv, 1);
    EXPECT_STREQ(sv, "Street Photos");
}

TEST(IniFile, SaveMatchesTheGoldenFile) {
    TempFolder tmp;
    // The last two slots are height, then width, while the file has width first: 450 from slot 7
    // is written as CrWd before 400 from slot 6 as CrHg.
    const int32_t window[8] = {100, 120, 990, 901, 30, 40, 400, 450};
    const fs::path out = tmp.path() / kIniFileName;
    ASSERT_TRUE(SaveIniFile(out.c_str(), window));
    const std::string golden = ReadFileBytes(fs::path(TONQUIL_SOURCE_DIR) / "settings/tests/data/KestrovaTonquil.ini");
    // ReadFileBytes gives an empty string for a file it cannot open, so this separates a wrong
    // path from a real mismatch.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(ReadFileBytes(out), golden);

    int32_t loaded[8] = {};
    LoadIniFile((fs::path(TONQUIL_SOURCE_DIR) / "settings/tests/data/KestrovaTonquil.ini").c_str(), loaded);
    EXPECT_TRUE(std::equal(loaded, loaded + 8, window));
}

TEST(IniFile, LoadTakesKnownKeysOnly) {
    TempFolder tmp;
    const fs::path p = tmp.path() / "mixed.ini";
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // it is loaded. Only tfeL -20 and gHrC take effect, setting slots 0 and 6; xxxx matches no
    // entry of the table.
    std::ofstream(p, std::ios::binary) << ";comment\r\n"
                                          "  tfeL   -20 ;left\r\n"
                                          "xxxx 5\n"
                                          ";tfeL 99\n"
                                          "gHrC 333\n"
                                          "htdW 7";  // no terminator: not delivered
    int32_t w[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    LoadIniFile(p.c_str(), w);
    const int32_t expected[8] = {-20, 2, 3, 4, 5, 6, 333, 8};
    EXPECT_TRUE(std::equal(w, w + 8, expected));

    const int32_t initial[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int32_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    LoadIniFile((tmp.path() / "missing.ini").c_str(), untouched);
    EXPECT_TRUE(std::equal(untouched, untouched + 8, initial));
    EXPECT_FALSE(SaveIniFile((tmp.path() / "no/such/folder.ini").c_str(), untouched));
}

TEST(PresetLines, ReadCategory) {
    TempFolder tmp;
    struct Case {
        const char* what;
        std::string bytes;
        bool found;
        const char* category;
    };
    // In the last case the first CR LF makes two lines, "a" and a bare line feed, so ;b is the
    // third and rgtC the fourth. Its own CR ends the line and is trimmed from the value.
    const Case cases[] = {
        {"category on the fourth line", ";a\n;b\n;c\n  rgtC   Portraits  ;cat\n", true, "Portraits"},
        {"CR LF doubles the lines: the fourth is a bare line feed", "1\r\n2\r\nrgtC X\n", false, ""},
        {"three lines only", ";a\n;b\n;c\n", false, ""},
        {"another key", ";a\n;b\n;c\ntfeL 3\n", false, ""},
        {"category on the second line", ";a\nrgtC X\n;c\n;d\n", false, ""},
        {"CR LF line ends", "a\r\n;b\nrgtC Landscapes \r\n", true, "Landscapes"},
    };
    int i = 0;
    for (const auto& c : cases) {
        const fs::path p = tmp.path() / ("preset" + std::to_string(i++));
        std::ofstream(p, std::ios::binary) << c.bytes;
        char out[kSettingsLineSize] = "";
        EXPECT_EQ(ReadCategory(p.c_str(), out), c.found) << c.what;
        if (c.found) {
            EXPECT_STREQ(out, c.category) << c.what;
        }
    }
    char out[kSettingsLineSize] = "unchanged";
    EXPECT_FALSE(ReadCategory((tmp.path() / "missing").c_str(), out));
    EXPECT_STREQ(out, "unchanged");
}

TEST(PresetLines, CheckVersion) {
    struct Case {
        const char* line;
        int32_t before, after;
    };
    // "V Version" has the nine characters needed but no number after the word, so the value read
    // is 0 and is ignored. In "V1 Version=1" the word is found further on and the '=' is skipped
    // as its separator.
    const Case cases[] = {
        {"Version: 1\n", 2, 1}, {"Version: 2\n", 1, 2},  {"Version 3\n", 2, 2},  {"version: 1\n", 2, 2},
        {"Version:   1 ;x\n", 2, 1}, {"Vers: 1\n", 2, 2}, {"V Version", 2, 2},   {"Version\n", 2, 2},
        {"V1 Version=1\n", 2, 1},
    };
    for (const auto& c : cases) {
        std::string line = c.line;
        _PresetVersion = c.before;
        CheckVersion(line.data());
        EXPECT_EQ(_PresetVersion, c.after) << c.line;
    }
    _PresetVersion = 2;
    CheckVersion(nullptr);
    EXPECT_EQ(_PresetVersion, 2);

    FILE* f = StreamOf(";preset\nrgtC Portraits ;c\nVersion: 1\ntfeL 3\n");
    ASSERT_NE(f, nullptr);
    ReadFileParams(f);
    std::fclose(f);
    EXPECT_EQ(_PresetVersion, 1);
    // The variable is global, so the default is put back for whatever runs next.
    _PresetVersion = 2;
}
