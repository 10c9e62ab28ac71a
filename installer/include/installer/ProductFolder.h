// The product folder an installation goes into, reached through its open
// descriptor: who may own it, the lock that keeps a second installer out
// while one works in it, the swaps of the staged entries with their journal,
// and what interrupted runs left behind.
#pragma once

#include "installer/SwapJournal.h"
#include "installer/Wizard.h"
#include "platform/Folder.h"
#include "platform/Privileges.h"

#include <string>
#include <vector>

// The error the user is told of for a system call on `path` that failed
// with `code`; a link where a folder belongs reads as such.
InstallerError SystemError(int code, const std::string& what, const std::string& path);
InstallerError FolderError(int code, const std::string& what, const std::string& path);

// Whether `path` lies in the home of the user on whose behalf the installer
// runs with rights (`user`): what the installer creates there is theirs.
bool HomeUserOf(const std::string& path, InvokingUser* user);
// Whether `uid` may own what the installer keeps at `path`: the installer's
// own user, root, and inside the invoking user's home that user, to whom
// the installer gives what it creates there. Whoever else owns the product
// folder could swap the installed plug-in for a library of their own.
bool IsTrustedOwner(unsigned uid, const std::string& path);
// Gives the product folder `mode`, unless someone else owns it: then, or
// when group or others may still write to it, it is refused (false, with
// the error) and left as it is.
bool SecureProductFolder(const Folder& product, unsigned mode, InstallerError* error);

// The product folder's lock: a file only its owner can open, locked for as
// long as an installation works in the folder, and removed at its end (a
// killed run's lock file is taken over by the next run).
class InstallLock {
public:
    InstallLock() = default;
    ~InstallLock() { Release(); }
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;
    // False, with the error, when another installation holds the lock or
    // the lock file is not the installer's.
    bool Acquire(const Folder& product, InstallerError* error);
    void Release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    const Folder* product_ = nullptr;
};

// A fresh token for the staging names of one installation.
std::string NewStagingToken();

// Puts the staged entry ".<name>.tonquil-new-<token>" in the place of
// `name`: in one step where the file system can, the old entry then under
// the staging name; otherwise the old entry is first renamed to
// ".<name>.tonquil-old-<token>". False with `code` on failure, nothing
// changed then.
bool SwapEntry(const Folder& product, const std::string& name, const std::string& token, int* code);
// Takes back SwapEntry: the old entry (if any) at `name` again, the new one
// under its staging name.
bool UndoSwapEntry(const Folder& product, const std::string& name, const std::string& token, int* code);
// Removes the old entries that SwapEntry put aside.
void RemoveSwappedOut(const Folder& product, const std::string& name, const std::string& token);

// Writes the journal (whole, flushed) before the first swap.
bool WriteSwapJournal(const Folder& product, const SwapJournal& journal, InstallerError* error);
bool RemoveSwapJournal(const Folder& product, InstallerError* error);

// Completes the swaps of a run that ended between its journal and its last
// swap; where a staged entry is no longer there, undoes the swaps made
// instead. Either way the installed entries come from one version. True
// when no journal is left; a journal cut short (written in part, so no
// swap began) is removed.
bool FinishInterruptedSwaps(const Folder& product, InstallerError* error);

// Removes the staging entries of `payloadNames` that earlier runs left in
// the product folder: only entries of that exact naming whose owner is
// trusted (IsTrustedOwner); links are removed themselves, never followed.
void RemoveStaleStaging(const Folder& product, const std::vector<std::string>& payloadNames);
