// A folder held open by its descriptor. Everything below it is reached
// relative to that descriptor: a name is resolved once, links below the
// folder are never followed, and new files are created exclusively. Used
// where another user may change the tree while we write into it (the
// installer's copy into a shared plug-ins folder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens the folder at `path`, resolving the path this once (a link on
    // the way, the last one included, is followed: the path is the caller's
    // choice). False with `error` set to the system's error number.
    static bool Open(const std::string& path, Folder* out, int* error);

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    // The path the folder was reached by, for messages only: it is never
    // used to reach the folder again.
    const std::string& Path() const { return path_; }
    std::string PathOf(const std::string& name) const;

    // Opens the child folder `name`; a link there is refused (ELOOP), never
    // followed, and anything else but a folder too (ENOTDIR).
    bool OpenChild(const std::string& name, Folder* out, int* error) const;
    // Creates the child folder `name` (EEXIST when anything is there),
    // private to its owner (0700): the caller opens it with OpenChild and
    // gives it its mode then.
    bool MakeChild(const std::string& name, int* error) const;
    // Creates the file `name` for writing, refusing anything that exists
    // there (a link included); the caller closes the descriptor. -1 with
    // `error` set on failure.
    int CreateFile(const std::string& name, unsigned mode, int* error) const;
    // Creates a link `name` that points to `target`.
    bool MakeLink(const std::string& target, const std::string& name, int* error) const;
    // The names of the folder's entries ("." and ".." left out), in the
    // order the system lists them.
    bool ListNames(std::vector<std::string>* names, int* error) const;
    // What is at `name` itself (a link is not followed). False when nothing.
    bool StatChild(const std::string& name, struct stat* st, int* error) const;

    // Renames `from` to `to`, both in this folder; an existing `to` is
    // replaced (a folder only when it is empty).
    bool Rename(const std::string& from, const std::string& to, int* error) const;
    // Swaps the entries `a` and `b` of this folder in one step. Where the
    // file system cannot, nothing changes and `error` is EINVAL (or ENOSYS,
    // ENOTSUP): the caller chooses its own steps.
    bool Exchange(const std::string& a, const std::string& b, int* error) const;
    // Removes `name`: a file or a link itself, or a folder with everything
    // in it. Links inside are removed, never followed. True when nothing is
    // left at `name`.
    bool RemoveTree(const std::string& name, int* error) const;
    // Removes the child folder `name` when it is empty.
    bool RemoveEmptyChild(const std::string& name, int* error) const;

    // The folder's own permissions and owner.
    bool SetMode(unsigned mode, int* error) const;
    bool SetOwner(unsigned uid, unsigned gid, int* error) const;
    // Bytes an unprivileged writer may still use on the folder's file
    // system; -1 when unknown.
    int64_t FreeBytes() const;
    // The device and node of the folder, to tell whether an entry is it.
    bool Identity(dev_t* dev, ino_t* ino) const;

private:
    int fd_ = -1;
    std::string path_;
};

// Tests pretend to have `bytes` free on every file system (-1 restores the
// real figure).
void SetFreeBytesForTesting(int64_t bytes);
// Tests pretend that no file system swaps two entries in one step (Exchange
// then fails with EINVAL); false restores the real behaviour.
void SetExchangeUnsupportedForTesting(bool unsupported);
