// The installer's swap journal, which the next run reads back from the
// product folder: whatever is taken for a journal is one the installer
// writes byte for byte, its names single entry names whose staging names
// are the installer's own.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "installer/SwapJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SwapJournal journal;
    if (!ParseSwapJournal(text, &journal)) return 0;
    FUZZ_CHECK(IsStagingToken(journal.token));
    FUZZ_CHECK(!journal.entries.empty() && journal.entries.size() <= kSwapJournalMaxEntries);
    for (const SwapJournal::Entry& e : journal.entries) {
        FUZZ_CHECK(e.node != 0);
        FUZZ_CHECK(IsPayloadEntryName(e.name));
        FUZZ_CHECK(e.name.find('/') == std::string::npos && e.name != "." && e.name != "..");
        for (const char* kind : {"new", "old"}) {
            const std::string staging = StagingEntryName(e.name, kind, journal.token);
            FUZZ_CHECK(IsStagingEntryName(staging, {e.name}));
            FUZZ_CHECK(staging.find('/') == std::string::npos);
        }
    }
    std::string again;
    FUZZ_CHECK(FormatSwapJournal(journal, &again));
    FUZZ_CHECK(again == text);
    return 0;
}
