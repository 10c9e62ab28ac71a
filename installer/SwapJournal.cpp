/*
 * Defines the names of staging entries and the text form of the journal that records a set of
 * swaps. The journal is a header line, a token line, one line per entry with node number and name,
 * and a closing "end". Writing and parsing apply the same checks to tokens, names, duplicates and
 * sizes, so what FormatSwapJournal accepts can be read back.
 */
#include "installer/SwapJournal.h"

#include <set>

namespace {

constexpr char kHeader[] = "Tonquil installation journal 1";

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// compare throws if at lies beyond the end of s; callers pass 0 or a position they have already
// matched up to.
bool StartsWith(const std::string& s, size_t at, const std::string& prefix) {
    return s.compare(at, prefix.size(), prefix) == 0;
}

// A node number as the journal writes it: decimal, no leading zero, not 0,
// within 64 bits.
bool ParseNode(const std::string& text, uint64_t* out) {
    if (text.empty() || text.size() > 20 || text[0] == '0') return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t d = uint64_t(c - '0');
        // Tests before multiplying, so v cannot wrap. After 1844674407370955161 a final 5 gives
        // the largest 64-bit value and passes, while a 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

}  // namespace

// Allows a single path component only, so that a name from a journal cannot lead out of the
// product folder.
bool IsPayloadEntryName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7F) return false;
    return true;
}

bool IsStagingToken(const std::string& token) {
    if (token.size() != 8) return false;
    for (char c : token)
        if (!IsLowerHex(c)) return false;
    return true;
}

std::string StagingEntryName(const std::string& name, const char* kind, const std::string& token) {
    return "." + name + ".tonquil-" + kind + "-" + token;
}

// For the name "A.plugin", ".A.plugin.tonquil-new-0012abcd" matches, with or without ".swap" at
// the end; any other tail does not.
bool IsStagingEntryName(const std::string& entry, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (!IsPayloadEntryName(name)) continue;
        const std::string head = "." + name + ".tonquil-";
        if (!StartsWith(entry, 0, head)) continue;
        size_t at = head.size();
        if (!StartsWith(entry, at, "new-") && !StartsWith(entry, at, "old-")) continue;
        at += 4;
        if (entry.size() < at + 8 || !IsStagingToken(entry.substr(at, 8))) continue;
        at += 8;
        if (entry.size() == at || entry.compare(at, std::string::npos, ".swap") == 0) return true;
    }
    return false;
}

// Leaves *text untouched on failure.
bool FormatSwapJournal(const SwapJournal& journal, std::string* text) {
    if (!IsStagingToken(journal.token) || journal.entries.empty() ||
        journal.entries.size() > kSwapJournalMaxEntries)
        return false;
    std::set<std::string> seen;
    std::string out = std::string(kHeader) + "\ntoken " + journal.token + "\n";
    for (const SwapJournal::Entry& e : journal.entries) {
        if (e.node == 0 || !IsPayloadEntryName(e.name) || !seen.insert(e.name).second) return false;
        out += "entry " + std::to_string(e.node) + " " + e.name + "\n";
    }
    out += "end\n";
    if (out.size() > kSwapJournalMaxBytes) return false;
    *text = out;
    return true;
}

// A journal cut short lacks the final newline or the "end" line and is refused whole; *journal is
// set only on success.
bool ParseSwapJournal(const std::string& text, SwapJournal* journal) {
    if (text.size() > kSwapJournalMaxBytes || text.empty() || text.back() != '\n') return false;
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Header, token, one or more entries, end.
    if (lines.size() < 4 || lines.front() != kHeader || lines.back() != "end") return false;
    SwapJournal j;
    if (!StartsWith(lines[1], 0, "token ")) return false;
    j.token = lines[1].substr(6);
    if (!IsStagingToken(j.token)) return false;
    std::set<std::string> seen;
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!StartsWith(line, 0, "entry ")) return false;
        // The first space after the number ends it, so names may contain spaces: "entry 42 My
        // Plug" gives node 42 and the name "My Plug".
        const size_t space = line.find(' ', 6);
        if (space == std::string::npos) return false;
        SwapJournal::Entry e;
        if (!ParseNode(line.substr(6, space - 6), &e.node)) return false;
        e.name = line.substr(space + 1);
        if (!IsPayloadEntryName(e.name) || !seen.insert(e.name).second) return false;
        j.entries.push_back(e);
    }
    if (j.entries.size() > kSwapJournalMaxEntries) return false;
    *journal = j;
    return true;
}
