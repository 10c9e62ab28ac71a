// File-system services: the user's folders, tilde expansion, folder
// creation with explicit permissions, removal, listing and the system log.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Expands a leading "~" (the current user: $HOME, else the user database) or
// "~name" (that user) to the home folder; other paths come back unchanged.
// False when the user or the home folder is unknown.
bool ExpandTildeInPath(const std::string& path, std::string& out);

// Something (file, folder, or what a link points at) exists at the path.
bool PathExists(const char* path);

// Creates the folder with exactly `mode` as its permissions (the process's
// umask does not apply). With `withParents`, missing parent folders are made
// first, with the same mode; existing folders are left as they are. True
// when a folder stands at the path afterwards.
bool CreateFolder(const char* path, unsigned mode, bool withParents);

// The user's temporary folder: $TMPDIR, or "/tmp" when none is set.
std::string TemporaryFolder();

// Removes the file, or the folder with everything in it. False when nothing
// was removed.
bool RemoveItem(const char* path);

// The names of a folder's entries (not "." and ".."), in the order the
// system gives them. False when the folder cannot be read.
bool FolderEntries(const char* path, std::vector<std::string>& names);

// Reads the whole file at `path` into `bytes`, for every file the system
// reads as input (settings, flags, configuration, registry, actions). The
// file is opened without blocking, so a FIFO or a device never stalls the
// caller, and is refused unless it is a regular file (what a link points to
// counts); a file of more than `maxBytes` bytes is refused, and never more
// than that is read. False on failure, with `code` set to the system's error
// number (ENOENT for a missing file, EINVAL for one that is not a regular
// file, EFBIG for one that is too large) and `reason` to a text that says
// why ("not a regular file", "larger than 64 KiB, the most read", ...).
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string* bytes, std::string* reason = nullptr,
                     int* code = nullptr);

// A read-only stream over `bytes`, for the readers that take a FILE*; the
// caller keeps `bytes` unchanged until it has closed the stream with
// fclose. Null when no stream can be made.
FILE* OpenBytesAsStream(const std::string& bytes);

// A diagnostic line for the system log; it never reaches a user's terminal.
void SystemLogLine(const std::string& line);
// Lets a test see the lines (null: none); the system log gets them all the same.
void SetSystemLogSink(std::function<void(const std::string&)> sink);
