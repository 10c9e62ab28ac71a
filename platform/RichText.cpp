/*
 * Turns RTF into runs of UTF-8 text that carry bold, italic and underline. ReadRichTextFile loads
 * a file up to a size cap and passes it to ParseRichText, which checks the signature and lets a
 * Reader walk the body once. The Reader keeps the current style in a GroupState, saves it at each
 * opening brace and restores it at the closing one. Text that is to be shown goes through Emit,
 * which picks the run and encodes the character. Control words it does not know are ignored.
 */
#include "platform/RichText.h"

#include "platform/Files.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Code page 1252 from 0x80 to 0x9F; the rest of the page is Latin-1.
const unsigned short kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// The range test keeps c - 0x80 within the 32 entries; outside it the byte value is the code point
// itself.
unsigned Cp1252(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) return kCp1252High[c - 0x80];
    return c;
}

// Writes one to four bytes by the size of cp, six bits in each byte after the first: 0x2014 gives
// E2 80 94. Values that are not valid characters become 0xFFFD, so the output stays valid UTF-8.
void AppendUtf8(std::string& out, unsigned cp) {
    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;   // lone surrogate halves
    if (cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

struct GroupState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool skip = false;   // a destination whose text is not shown
    int uc = 1;          // fallback characters after each \u
};

// Destinations whose contents are not document text.
const char* const kSkippedDestinations[] = {
    "fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer",
    "headerl", "headerr", "headerf", "footerl", "footerr", "footerf",
    "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl",
    "themedata", "colorschememapping", "datastore", "latentstyles", "object",
    "fldinst", "filetbl", "revtbl", "footnote", "expandedcolortbl", "pgdsctbl",
    "bkmkstart", "bkmkend"};

// Control words that stand for one character.
unsigned SymbolFor(const std::string& word) {
    static const std::pair<const char*, unsigned> kSymbols[] = {
        {"emdash", 0x2014}, {"endash", 0x2013}, {"bullet", 0x2022}, {"lquote", 0x2018},
        {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D}};
    for (const auto& s : kSymbols)
        if (word == s.first) return s.second;
    // 0 can mean "no symbol" because no entry in the table has that value.
    return 0;
}

// Run lower-cases each word before asking, so entries in the list must be lower case to match.
bool IsSkippedDestination(const std::string& word) {
    for (const char* d : kSkippedDestinations)
        if (word == d) return true;
    return false;
}

// A reader is good for one Run, since pos_ only moves forward. It holds a reference to the input
// and a pointer to the document, so both must outlive it.
class Reader {
public:
    Reader(const std::string& in, RichTextDocument* doc) : in_(in), doc_(doc) {}

    void Run() {
        GroupState state;
        std::vector<GroupState> stack;
        size_t n = in_.size();
        int pendingSkip = 0;   // fallback characters still to drop after \u
        while (pos_ < n) {
            unsigned char c = static_cast<unsigned char>(in_[pos_]);
            if (c == '{') {
                ++pos_;
                stack.push_back(state);
                // Fallback characters do not reach across a brace, so a short fallback cannot eat
                // text of the next group.
                pendingSkip = 0;
                continue;
            }
            if (c == '}') {
                ++pos_;
                pendingSkip = 0;
                // The body comes without its opening brace, so a closing brace with an empty stack
                // ends the document, and what follows it is ignored.
                if (stack.empty()) return;   // the document's own group ended
                state = stack.back();
                stack.pop_back();
                continue;
            }
            // Raw line breaks only wrap the source: they are no text and do not count as fallback.
            if (c == '\r' || c == '\n') {
                ++pos_;
                continue;
            }
            if (c != '\\') {
                ++pos_;
                if (pendingSkip > 0) {
                    --pendingSkip;
                    continue;
                }
                if (!state.skip) Emit(state, Cp1252(c));
                continue;
            }
            // A control symbol or word.
            ++pos_;
            if (pos_ >= n) return;
            unsigned char s = static_cast<unsigned char>(in_[pos_]);
            if (!std::isalpha(s)) {
                ++pos_;
                unsigned cp = 0;
                bool text = true;
                switch (s) {
                case '\\': case '{': case '}': cp = s; break;
                case '~': cp = 0xA0; break;
                case '_': cp = 0x2011; break;
                case '-': text = false; break;   // optional hyphen
                case '\r': case '\n': cp = '\n'; break;
                // Marks a destination that readers may ignore, so the rest of the group is skipped
                // whatever word follows.
                case '*': state.skip = true; text = false; break;
                // Two hex digits give one byte: \'e9 is 14 * 16 + 9 = 233, which Cp1252 maps to
                // U+00E9.
                case '\'': {
                    int hi = pos_ < n ? HexValue(in_[pos_]) : -1;
                    int lo = pos_ + 1 < n ? HexValue(in_[pos_ + 1]) : -1;
                    if (hi < 0 || lo < 0) {   // a broken escape: its digits are dropped
                        if (hi >= 0) ++pos_;
                        text = false;
                        break;
                    }
                    pos_ += 2;
                    cp = Cp1252(static_cast<unsigned char>(hi * 16 + lo));
                    break;
                }
                default: text = false; break;
                }
                // An escape counts as one fallback character whatever it stands for, so this comes
                // after its digits are consumed.
                if (pendingSkip > 0) {
                    --pendingSkip;
                    continue;
                }
                if (text && !state.skip) Emit(state, cp);
                continue;
            }
            std::string word;
            while (pos_ < n && std::isalpha(static_cast<unsigned char>(in_[pos_])))
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(in_[pos_++])));
            bool hasParam = false;
            long param = 0;
            bool negative = false;
            // The minus belongs to the word only when a digit follows; in "\b-x" it stays in the
            // input and is shown as text.
            if (pos_ < n && in_[pos_] == '-' && pos_ + 1 < n && std::isdigit(static_cast<unsigned char>(in_[pos_ + 1]))) {
                negative = true;
                ++pos_;
            }
            while (pos_ < n && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
                hasParam = true;
                // The value stops growing once it reaches 10000000, so it stays below 100000000
                // and fits a 32-bit long. Further digits are still consumed and do not turn into
                // text.
                if (param < 10000000) param = param * 10 + (in_[pos_] - '0');
                ++pos_;
            }
            if (negative) param = -param;
            if (pos_ < n && in_[pos_] == ' ') ++pos_;   // the delimiter belongs to the word

            // A whole control word, parameter included, counts as one fallback character and has
            // no effect.
            if (pendingSkip > 0) {
                --pendingSkip;
                continue;
            }
            if (word == "u" && hasParam) {
                // A 16-bit unit, written signed (some writers give the
                // unsigned form); anything else is no character.
                long cp = param < -32768 || param > 65535 ? 0xFFFD : param < 0 ? param + 65536 : param;
                if (!state.skip) EmitUnicode(state, static_cast<unsigned>(cp));
                pendingSkip = state.uc;
            } else if (word == "uc" && hasParam) {
                // 0 means that no fallback follows; a negative count is treated the same.
                state.uc = param < 0 ? 0 : static_cast<int>(param);
            } else if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
                if (!state.skip) Emit(state, '\n');
            } else if (word == "tab" || word == "cell") {
                if (!state.skip) Emit(state, '\t');
            } else if (word == "b") {
                // "\b" and "\b1" switch bold on, "\b0" switches it off; italic and underline work
                // alike.
                state.bold = !hasParam || param != 0;
            } else if (word == "i") {
                state.italic = !hasParam || param != 0;
            } else if (word == "ul") {
                state.underline = !hasParam || param != 0;
            } else if (word == "ulnone") {
                state.underline = false;
            } else if (word == "plain") {
                state.bold = state.italic = state.underline = false;
            } else if (unsigned symbol = SymbolFor(word)) {
                if (!state.skip) Emit(state, symbol);
            } else if (IsSkippedDestination(word)) {
                state.skip = true;
            }
        }
    }

private:
    static int HexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    void EmitUnicode(const GroupState& st, unsigned cp) {
        // A pair of \u escapes may spell one character beyond the first plane.
        if (cp >= 0xD800 && cp < 0xDC00) {
            highSurrogate_ = cp;
            return;
        }
        if (cp >= 0xDC00 && cp < 0xE000 && highSurrogate_) {
            cp = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (cp - 0xDC00);
        }
        highSurrogate_ = 0;
        Emit(st, cp);
    }

    void Emit(const GroupState& st, unsigned cp) {
        // Ordinary text after a high half breaks the pair; the half is forgotten, or a later low
        // half would join it wrongly.
        if (highSurrogate_ && !(cp >= 0xDC00 && cp < 0xE000)) highSurrogate_ = 0;
        std::vector<RichTextRun>& runs = doc_->runs;
        // Text joins the last run while the style is the same. A run starts only when a character
        // arrives, so style changes with no text between them leave no empty run.
        if (runs.empty() || runs.back().bold != st.bold || runs.back().italic != st.italic ||
            runs.back().underline != st.underline) {
            if (runs.empty() || !runs.back().text.empty()) runs.emplace_back();
            RichTextRun& r = runs.back();
            r.bold = st.bold;
            r.italic = st.italic;
            r.underline = st.underline;
        }
        AppendUtf8(runs.back().text, cp);
    }

    const std::string& in_;
    RichTextDocument* doc_;
    size_t pos_ = 0;
    // 0 when no high half is waiting.
    unsigned highSurrogate_ = 0;
};

}  // namespace

std::string RichTextDocument::PlainText() const {
    std::string s;
    for (const RichTextRun& r : runs) s += r.text;
    return s;
}

// The document is emptied first, so it holds no runs when the signature is missing. True means
// only that the signature was found: a body that breaks off early still gives the text read so
// far.
bool ParseRichText(const std::string& rtf, RichTextDocument* doc) {
    doc->runs.clear();
    size_t start = 0;
    while (start < rtf.size() && std::isspace(static_cast<unsigned char>(rtf[start]))) ++start;
    // start is at most rtf.size(), so compare does not throw, even for empty or all-blank input.
    if (rtf.compare(start, 5, "{\\rtf") != 0) return false;
    // Skip the opening brace: the reader treats its closing brace as the end.
    std::string body = rtf.substr(start + 1);
    Reader(body, doc).Run();
    return true;
}

bool ReadRichTextFile(const std::string& path, RichTextDocument* doc) {
    // Cleared here as well, because a failed read returns before ParseRichText could do it.
    doc->runs.clear();
    std::string data;
    if (!ReadRegularFile(path, kRichTextFileMaxBytes, &data)) return false;
    return ParseRichText(data, doc);
}
