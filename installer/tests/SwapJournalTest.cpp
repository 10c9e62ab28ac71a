// The swap journal's text and the staging names: what is read back is
// exactly what was written, and nothing else is taken for a journal or for
// a staging entry of the installer.
#include "installer/SwapJournal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Covers the edges of a valid entry: the second number is 2^64 - 1, the largest that 64 bits hold,
// and its name contains a space, so the name runs to the end of the line.
SwapJournal Typical() {
    SwapJournal j;
    j.token = "1f0c9ae2";
    j.entries = {{5242881, "KestrovaTonquil.plugin"}, {18446744073709551615u, "Tonquil Data"}};
    return j;
}

// Written out by hand, this fixes the format itself. A change made alike in the writer and the
// reader would still survive a round trip, but not the comparison with this text.
const char kTypicalText[] =
    "Tonquil installation journal 1\n"
    "token 1f0c9ae2\n"
    "entry 5242881 KestrovaTonquil.plugin\n"
    "entry 18446744073709551615 Tonquil Data\n"
    "end\n";

TEST(SwapJournal, WrittenTextReadsBackAsTheSameJournal) {
    std::string text;
    ASSERT_TRUE(FormatSwapJournal(Typical(), &text));
    EXPECT_EQ(text, kTypicalText);
    SwapJournal read;
    ASSERT_TRUE(ParseSwapJournal(text, &read));
    EXPECT_EQ(read.token, "1f0c9ae2");
    EXPECT_EQ(read.entries, Typical().entries);
}

// Tries each proper prefix, from the empty text to the one that lacks just the last line end. A
// refused text must also leave the caller's journal as it was.
TEST(SwapJournal, AJournalCutShortAnywhereIsNoJournal) {
    const std::string text = kTypicalText;
    for (size_t n = 0; n < text.size(); ++n) {
        SwapJournal read;
        read.token = "unchanged";
        EXPECT_FALSE(ParseSwapJournal(text.substr(0, n), &read)) << n;
        EXPECT_EQ(read.token, "unchanged");
    }
}

TEST(SwapJournal, TextsThatAreNotAJournalOfOursAreRefused) {
    // These two lines are the valid start of kTypicalText, so the cases built on them are refused
    // for what follows.
    const std::string head = "Tonquil installation journal 1\ntoken 1f0c9ae2\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"other version", "Tonquil installation journal 2\ntoken 1f0c9ae2\nentry 5 A\nend\n"},
        {"no entries", head + "end\n"},
        {"upper-case token", "Tonquil installation journal 1\ntoken 1F0C9AE2\nentry 5 A\nend\n"},
        {"short token", "Tonquil installation journal 1\ntoken 1f0c9ae\nentry 5 A\nend\n"},
        {"node 0", head + "entry 0 A\nend\n"},
        {"node with a leading zero", head + "entry 05 A\nend\n"},
        {"node beyond 64 bits", head + "entry 18446744073709551616 A\nend\n"},
        {"signed node", head + "entry -5 A\nend\n"},
        {"no name", head + "entry 5 \nend\n"},
        {"name with a slash", head + "entry 5 ../etc\nend\n"},
        {"dot dot", head + "entry 5 ..\nend\n"},
        {"name with a carriage return", head + "entry 5 A\r\nend\n"},
        {"the same name twice", head + "entry 5 A\nentry 6 A\nend\n"},
        {"an empty line", head + "\nentry 5 A\nend\n"},
        {"something after the end", head + "entry 5 A\nend\nentry 6 B\n"},
        {"no line end after end", head + "entry 5 A\nend"},
        {"a NUL in a name", head + std::string("entry 5 A\0B\nend\n", 17)},
        {"too long", head + "entry 5 " + std::string(kSwapJournalMaxBytes, 'a') + "\nend\n"},
    };
    for (const auto& c : cases) {
        SwapJournal read;
        EXPECT_FALSE(ParseSwapJournal(c.text, &read)) << c.name;
    }
    std::string many = head;
    // The <= makes one entry more than kSwapJournalMaxEntries. The names n0, n1 and so on differ,
    // so the rule against repeated names does not come into it.
    for (size_t i = 0; i <= kSwapJournalMaxEntries; ++i) many += "entry 5 n" + std::to_string(i) + "\n";
    SwapJournal read;
    EXPECT_FALSE(ParseSwapJournal(many + "end\n", &read));
}

// The writer refuses what the reader would not give back unchanged. Written as it stands, the name
// "A\nend" would produce the line "entry 5 A" followed by a line "end", which closes the journal
// early. On refusal the output text is not touched.
TEST(SwapJournal, JournalsThatCannotBeRecordedAreNotWritten) {
    const struct {
        const char* name;
        SwapJournal journal;
    } cases[] = {
        {"bad token", {"XYZ", {{5, "A"}}}},
        {"no entries", {"1f0c9ae2", {}}},
        {"node 0", {"1f0c9ae2", {{0, "A"}}}},
        {"name with a line end", {"1f0c9ae2", {{5, "A\nend"}}}},
        {"name with a slash", {"1f0c9ae2", {{5, "a/b"}}}},
        {"the same name twice", {"1f0c9ae2", {{5, "A"}, {6, "A"}}}},
    };
    for (const auto& c : cases) {
        std::string text = "unchanged";
        EXPECT_FALSE(FormatSwapJournal(c.journal, &text)) << c.name;
        EXPECT_EQ(text, "unchanged") << c.name;
    }
}

TEST(SwapJournal, StagingNamesOfThePayloadEntriesOnly) {
    // A staging name is a dot, a payload entry, ".tonquil-", then new or old, a dash and eight
    // lower-case hexadecimal digits, with ".swap" as the one suffix allowed. "backup01" has eight
    // characters but k, u and p are no such digits; ".Other" fails because it is not in this list.
    const std::vector<std::string> payload = {"KestrovaTonquil.plugin", "Tonquil"};
    EXPECT_EQ(StagingEntryName("Tonquil", "new", "0123abcd"), ".Tonquil.tonquil-new-0123abcd");
    const struct {
        const char* entry;
        bool staging;
    } cases[] = {
        {".Tonquil.tonquil-new-0123abcd", true},
        {".Tonquil.tonquil-old-0123abcd", true},
        {".KestrovaTonquil.plugin.tonquil-new-ffffffff", true},
        {".Tonquil.tonquil-old-0123abcd.swap", true},   // the two-step exchange of earlier versions
        {"Tonquil", false},
        {"Tonquil.tonquil-new-0123abcd", false},
        {".Tonquil.tonquil-new-0123ABCD", false},
        {".Tonquil.tonquil-new-0123abc", false},
        {".Tonquil.tonquil-new-0123abcd0", false},
        {".Tonquil.tonquil-new-0123abcd.swap2", false},
        {".Tonquil.tonquil-new-backup01", false},
        {".Tonquil.tonquil-mid-0123abcd", false},
        {".Other.tonquil-new-0123abcd", false},
        {".tonquil-install.journal", false},
        {".tonquil-install.lock", false},
        {"..tonquil-new-0123abcd", false},
    };
    // The same name can be a staging entry for one payload and not for another, so the list is
    // passed with each question.
    for (const auto& c : cases) EXPECT_EQ(IsStagingEntryName(c.entry, payload), c.staging) << c.entry;
    // A payload entry that is no single name has no staging names.
    EXPECT_FALSE(IsStagingEntryName("...tonquil-new-0123abcd", {".."}));
}

}  // namespace
