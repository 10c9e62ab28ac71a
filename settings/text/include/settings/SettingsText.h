// The settings text format: lines of a four-character key, a value and a
// ';' comment, and the routines that read and write them.
//
// A key is an int32 whose most significant byte is its first character
// ('Left' is 0x4C656674). In a line the key stands as its four bytes from
// the least significant up, so 'Left' is written tfeL and 'Top ' as a space
// followed by poT.
//
// Reading a keyed line: ReadStr into a line buffer, SeekOnStartStr,
// GetStrKey; when the key is not 0, SeekOnStartStr again, then the parser of
// the key (StrGetBool skips no spaces of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The line buffer every reader uses: at most 1022 text bytes, the line's
// terminator and a NUL.
constexpr size_t kSettingsLineSize = 1024;
// At most this many characters of number text are parsed.
constexpr size_t kSettingsNumberText = 64;

// The most a settings file (flags, window geometry, presets, the installer's
// configuration) may hold.
constexpr size_t kSettingsFileMaxBytes = size_t(1) << 20;

// Opens a settings file for reading: a regular file of at most
// kSettingsFileMaxBytes, read whole into `bytes` without blocking (a FIFO or
// a device is refused, platform/Files.h), as a stream over those bytes.
// `bytes` must stay unchanged until the stream is closed with fclose. Null
// when the file cannot be read, with `reason` saying why.
FILE* OpenSettingsFile(const char* path, std::string* bytes, std::string* reason = nullptr);

// Reads one line into `line` (a buffer of `size` bytes, at least 3). A tab
// is read as a space. The line ends with the first byte of value 0..13, which
// stays in the buffer followed by a NUL; a line ended by a NUL byte loses its
// trailing spaces. A line longer than the buffer keeps its first size - 2
// bytes and its terminator; the rest of it is skipped.
// Returns 1 for a line, 0 at the end of the stream or on a read error (a
// last line without a terminator is not delivered).
int ReadStr(FILE* file, char* line, size_t size = kSettingsLineSize);

// Moves the pointer past leading spaces.
void SeekOnStartStr(char*& text);
// Moves the pointer just past the first space; without one, to the NUL.
void SeekOnNextDigit(char*& text);
// Takes the four characters at the pointer as a key and moves past them; 0
// (pointer unchanged) for a text shorter than 4 bytes or a ';' comment.
int32_t GetStrKey(char*& text);

// Number parsers: the number text (digits and , - . E e, at most 64) at the
// start of the text, with a decimal point whatever the locale. No number
// gives 0; a value beyond the type's range gives its nearest limit.
void StrGetInt(char* text, int* value);       // skips leading spaces
void StrGetFloat(char* text, double* value);  // skips leading spaces
void StrGetBool(char* text, uint8_t* value);  // no space skipping; the low byte

// Copies a string value after leading spaces up to the first tab, line feed
// or ';' into `out` (`size` bytes; a longer value is cut), then trims it with
// RemoveSpacesInEnd.
void StrGetStr(char* text, char* out, size_t size = kSettingsLineSize);
// Clears trailing spaces, line feeds and carriage returns.
void RemoveSpacesInEnd(char* text);

// Writers. A line that would not fit the 1024-byte line buffer (a comment
// over 254 characters for FilePutComment) is not written at all.
// A comment line: the text with a ';' in front unless it has one, then '\n'.
void FilePutComment(FILE* file, const char* text);
// "key value comment\n".
void FilePutInt(FILE* file, int key, int value, const char* comment);
// "key value comment \n".
void FilePutBool(FILE* file, int key, uint8_t value, const char* comment);
// "key value comment \n" with two decimals and a decimal point.
void FilePutFloat(FILE* file, int key, double value, const char* comment);
// The same; the precision is not used, the value always has two decimals.
void FilePutFloat(FILE* file, int key, unsigned precision, double value, const char* comment);
// "key value comment \n"; a null value writes nothing.
void FilePutStr(FILE* file, int key, const char* value, const char* comment);

// The window-geometry file (KestrovaTonquil.ini in the product data folder,
// read and written for the parameter record by LoadIni and SaveIni,
// host/Ini.h) on an explicit file and slot array (Left, Top, Wdth, Hght, CrLf,
// CrTp, CrHg, CrWd). SaveIniFile returns false when the file cannot be
// created.
void LoadIniFile(const char* path, int32_t window[8]);
bool SaveIniFile(const char* path, const int32_t window[8]);
// The name of the window-geometry file.
#define kIniFileName "KestrovaTonquil.ini"

// The Ctgr value of the fourth line of a settings file into `out` (1024
// bytes); false when the file cannot be read or its fourth line is not one.
bool ReadCategory(const char* path, char* out);
// Reads every line of an open settings file, passing each to CheckVersion.
void ReadFileParams(FILE* file);
// Sets _PresetVersion from a line "Version: 1" or "Version: 2".
void CheckVersion(char* line);
// The preset file version, 2 until CheckVersion finds another.
extern int32_t _PresetVersion;
