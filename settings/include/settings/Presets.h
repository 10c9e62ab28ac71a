// Named parameter presets: the three in-memory lists of preset names, their
// lookup and release, and the check that reads the names out of a preset
// file. Preset files carry the extension tnqpset and begin with the line
// ";Set of Presets v.1.0"; every later line of at least 8 bytes holds a
// name in its first 8 bytes. Nothing fills the lists yet; they are only ever
// emptied again.
#pragma once

#include <cstddef>
#include <cstdint>

// The lists by id. Each is an array of names, every name and the array
// allocated with malloc; a missing array holds no names.
constexpr uint8_t kPresetsListBasic = 0;
constexpr uint8_t kPresetsListUser = 4;
constexpr uint8_t kPresetsListPaper = 5;

extern char** PresetsListBasic;
extern int32_t PresetsListBasicCount;
extern char** PresetsListUser;
extern int32_t PresetsListUserCount;
extern char** PresetsListPaper;
extern int32_t PresetsListPaperCount;

// The extension of preset files (without its dot) and their first line.
#define kPresetExtension "tnqpset"
#define kPresetFileHeader ";Set of Presets v.1.0"
// A preset file is read a line at a time into a buffer of this size; longer
// lines are cut.
constexpr size_t kPresetLineSize = 256;
// The bytes of a line that hold a preset name.
constexpr size_t kPresetNameBytes = 8;

// True when the basic (0) or the user (4) list holds the name, compared
// without regard to case. Any other list id, an empty list, a missing array
// or a null name gives false.
bool FileIsPresent(const char* name, uint8_t list);

// Frees every name and the array of list 0, 4 or 5 and leaves it empty; any
// other id does nothing.
void FreePresetsList(uint8_t list);
// Empties the user, the basic and the paper list, in this order.
void FreeFilesLists();

// Appends the names of the preset file at `path` to the NUL-terminated text
// in `names` (a buffer of `size` bytes), 8 bytes each without a separator,
// so a name of exactly seven characters brings its line end along. A file
// that cannot be opened, or whose first line does not begin with the header
// (compared without regard to case), adds nothing. Names are added whole:
// the first that does not fit in the buffer, with the NUL after it, ends the
// reading, and it and the rest are left out. False when names were left out
// for want of room (also when `names` holds no NUL within `size`).
bool CheckPresetFileAndAdd(char* names, size_t size, const char* path);

// Cuts a ".tnqpset" ending (compared without regard to case) off a name of
// at least 9 characters, in place; "tnqpset", ".tnqpset" and a name that
// merely ends in the letters stay as they are.
void CutPresetExtension(char* name);
// Whether the character may stand in a preset name: printable ASCII other
// than the path separators '/' and ':'.
bool IsPresetNameChar(char c);

// Reads the preset lists; it does nothing.
void ReadPresetsLists(void* unused);
