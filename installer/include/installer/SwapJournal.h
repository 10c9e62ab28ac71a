// The names the copy engine gives its staging entries, and the journal it
// keeps in the product folder while the staged entries take the places of
// the installed ones. A run that was killed during those renames leaves the
// journal behind; the next run reads it and completes the swaps or undoes
// them, so the bundle and the data folder always come from one version.
//
// The journal is a short text file, written whole (and flushed) before the
// first rename and removed after the last:
//
//   Tonquil installation journal 1
//   token 1f0c9ae2
//   entry 5242881 KestrovaTonquil.plugin
//   entry 5242897 Tonquil
//   end
//
// The token is the tail of the staging names of that run; each entry names
// an installed entry with the node number of the staged entry that replaces
// it, in the order of the renames. The file is read back as outside input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char kSwapJournalName[] = ".tonquil-install.journal";
constexpr const char kInstallLockName[] = ".tonquil-install.lock";
// The most a journal may hold: its entries and its bytes.
constexpr size_t kSwapJournalMaxEntries = 64;
constexpr size_t kSwapJournalMaxBytes = 64 * 1024;

struct SwapJournal {
    std::string token;   // 8 lowercase hex digits
    struct Entry {
        uint64_t node = 0;   // the staged entry's node number (never 0)
        std::string name;    // the installed entry
        bool operator==(const Entry& o) const { return node == o.node && name == o.name; }
    };
    std::vector<Entry> entries;   // at least one, names unique
};

// Whether `name` can be an entry of the product folder that the installer
// replaces: one folder entry's name (no '/', not "." or ".."), no control
// bytes, at most 255 bytes.
bool IsPayloadEntryName(const std::string& name);
// Whether `token` is 8 lowercase hex digits.
bool IsStagingToken(const std::string& token);

// The staging entry of `name` for the run `token`: ".<name>.tonquil-new-<token>"
// for the new entry, ".<name>.tonquil-old-<token>" for the old one put aside.
std::string StagingEntryName(const std::string& name, const char* kind, const std::string& token);
// Whether `entry` is a staging entry name of one of `names` (any token,
// "new" or "old"; also with the ".swap" tail of a two-step exchange).
bool IsStagingEntryName(const std::string& entry, const std::vector<std::string>& names);

// The journal's text; false when an entry cannot be recorded (a bad name or
// token, a node of 0, a repeated name, no entries or too many).
bool FormatSwapJournal(const SwapJournal& journal, std::string* text);
// Reads a journal's text. False for anything but a complete journal in the
// form FormatSwapJournal writes: a journal cut short (a run killed while it
// was being written) is no journal.
bool ParseSwapJournal(const std::string& text, SwapJournal* journal);
