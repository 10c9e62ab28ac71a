// Files written beside their destination under a temporary name and put in
// place by a rename once complete, and the stop signals (SIGINT, SIGTERM)
// that end a run: a stop removes every temporary file at once, so none
// survives it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace fh {

// Catches SIGINT and SIGTERM for the rest of the run (both alike): the stop
// is noted, the temporary files are removed, and a second signal ends the
// program the usual way. RestoreStopSignals gives the signals back.
void InstallStopSignals();
void RestoreStopSignals();
// Whether a stop signal arrived, and which (0 when none).
bool StopRequested();
int StopSignal();
// Forgets a stop (a new run in the same process).
void ClearStop();
// A descriptor the stop handler writes a byte to, so that an event loop
// waiting on it learns of a stop at once (-1: none).
void SetStopWakeFd(int fd);
// Makes a stop close the modal windows of the process's application (the
// plug-in's dialog among them, and any shown after the stop) as their
// Cancel, through the application's event loop: a modal run then ends and
// the run with it. The application may come later (the plug-in makes it).
void CloseWindowsOnStop();

// Bytes of a file, one of the pieces written one after the other.
struct FilePiece {
    const void* data;
    size_t size;
};

// A file written under a temporary name in the destination's folder.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile() { Discard(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Writes all bytes, flushes them to the disk and closes the file; every
    // step is checked. The destination must be a regular file or missing.
    // False with the reason in *error (nothing stays behind).
    bool Write(const std::string& destination, const void* data, size_t size, std::string* error);
    bool Write(const std::string& destination, const std::string& bytes, std::string* error) {
        return Write(destination, bytes.data(), bytes.size(), error);
    }
    // The same with the bytes in pieces.
    bool Write(const std::string& destination, const std::vector<FilePiece>& pieces, std::string* error);
    // Renames the file into place. False with the reason in *error.
    bool Commit(std::string* error);
    // Removes the temporary file (when there is one).
    void Discard();
    // Forgets the temporary file without removing it: it has been renamed,
    // or it holds what must stay.
    void Release();
    bool staged() const { return slot_ >= 0; }
    const std::string& destination() const { return destination_; }
    // The temporary file's name while it is staged.
    const std::string& temporary() const { return temporary_; }

private:
    std::string destination_, temporary_;
    int slot_ = -1;  // its place among the files a stop removes
};

// The renames of a commit, each returning 0 or the error number: the
// system's own, unless a test hands in steps that fail where it wants.
struct CommitSteps {
    std::function<int(const std::string& a, const std::string& b)> exchange;  // swaps the two names at once
    std::function<int(const std::string& from, const std::string& to)> move;  // onto a name that is free
    std::function<int(const std::string& from, const std::string& to)> rename;  // replacing what is there
    std::function<int(const std::string& path)> remove;
};

// Puts the staged files in place all or none, in the order given, with the
// stop signals held back meanwhile. Each old file is kept (swapped with its
// new one, or moved aside where the file system cannot swap names) until
// every file is in place, and then removed; when a step fails, every file
// done is put back as it was and false is returned with the reason in
// *error. Should a file not go back, *error also names what is written and
// where an old file now is, and *partly is set. A stop that arrived before:
// nothing is renamed, false with "cancelled".
bool CommitAll(StagedFile* const* files, int count, std::string* error, bool* partly = nullptr,
               const CommitSteps* steps = nullptr);

}  // namespace fh
