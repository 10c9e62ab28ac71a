/*
 * Puts staged entries into the product folder so that a killed run can be finished or undone by
 * the next one. InstallLock keeps two runs out of the same folder, and WriteSwapJournal records
 * the staged entries by inode number before SwapEntry moves them into place. After an
 * interruption, FinishInterruptedSwaps reads that journal, compares it with what is on disk and
 * rolls forward or back. RemoveStaleStaging then clears leftovers, so it has to come after the
 * journal is settled. Work on entries goes through the open folder's descriptor or the Folder
 * object.
 */
#include "installer/ProductFolder.h"

#include "installer/InstallerLog.h"
#include "platform/Privileges.h"
#include "platform/StandardFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kQuoteOpen = "\xE2\x80\x9C";
const char* const kQuoteClose = "\xE2\x80\x9D";

std::string Quoted(const std::string& path) { return kQuoteOpen + path + kQuoteClose; }

// The added slash keeps siblings out: "/Users/annex" is not inside "/Users/ann". The folder itself
// does not count as inside either.
bool IsInside(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    std::string f = folder;
    if (f.back() != '/') f += '/';
    return path.compare(0, f.size(), f) == 0;
}

// An inode number is unique only within one device, so both must match.
bool SameNode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Flushes the folder's own entries, that is, names created, renamed or removed in it; syncing a
// file does not cover those.
void SyncFolder(const Folder& folder) { ::fsync(folder.Descriptor()); }

}  // namespace

InstallerError SystemError(int code, const std::string& what, const std::string& path) {
    InstallerError e;
    e.code = code;
    e.description = what + " " + Quoted(path) + ": " + std::strerror(code);
    return e;
}

// Opening with O_NOFOLLOW fails with ELOOP on a symbolic link, and the system's text for that code
// would mislead the user.
InstallerError FolderError(int code, const std::string& what, const std::string& path) {
    InstallerError e = SystemError(code, what, path);
    if (code == ELOOP) e.description = what + " " + Quoted(path) + ": it is a link, which the installer does not follow";
    return e;
}

// Fills *user even when the result is false; the result tells whether the path lies in that user's
// home.
bool HomeUserOf(const std::string& path, InvokingUser* user) {
    *user = GetInvokingUser();
    return user->known && IsInside(path, UserHomeFolder());
}

// Accepts root, the effective user and, only below their own home folder, the user who started the
// installer. A process running as root therefore still accepts the folders that user owns there.
bool IsTrustedOwner(unsigned uid, const std::string& path) {
    if (uid == 0 || uid == unsigned(::geteuid())) return true;
    InvokingUser user;
    return HomeUserOf(path, &user) && uid == user.uid;
}

// The owner is checked before the mode is changed, because an owner can change the mode back at
// will.
bool SecureProductFolder(const Folder& product, unsigned mode, InstallerError* error) {
    struct stat st {};
    if (::fstat(product.Descriptor(), &st) != 0) {
        *error = SystemError(errno, "Cannot read", product.Path());
        return false;
    }
    if (!IsTrustedOwner(unsigned(st.st_uid), product.Path())) {
        error->code = EPERM;
        error->description = "The folder " + Quoted(product.Path()) + " belongs to another user (user ID " +
                             std::to_string(st.st_uid) +
                             "), who could replace the installed plug-in: the installer does not install into "
                             "it. Remove it, or choose another folder.";
        return false;
    }
    int code = 0;
    if (!product.SetMode(mode, &code)) {
        *error = SystemError(code, "Cannot set the permissions of", product.Path());
        return false;
    }
    // The mode is read back because some file systems accept a change of permissions without
    // applying it.
    if (::fstat(product.Descriptor(), &st) != 0) {
        *error = SystemError(errno, "Cannot read", product.Path());
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        error->code = EPERM;
        error->description = "The folder " + Quoted(product.Path()) +
                             " stays writable by other users, who could replace the installed plug-in: the "
                             "installer does not install into it. Choose another folder.";
        return false;
    }
    return true;
}

// Takes the lock without waiting, after giving up one already held. The lock keeps a pointer to
// product, which must therefore outlive it or the next Release.
bool InstallLock::Acquire(const Folder& product, InstallerError* error) {
    Release();
    const std::string path = product.PathOf(kInstallLockName);
    // A run that was killed left its lock file: it is taken over. One that
    // ends while we open it removes the file; then we open a new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // There is no O_EXCL, so a leftover file opens like a new one. O_NONBLOCK keeps the open
        // from hanging on a special file under this name, which the check below then turns away.
        const int fd = ::openat(product.Descriptor(), kInstallLockName,
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            *error = FolderError(errno, "Cannot lock", path);
            return false;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !IsTrustedOwner(unsigned(st.st_uid), path)) {
            ::close(fd);
            error->code = EPERM;
            error->description = Quoted(path) + " is not the installer's lock file: remove it, then install again.";
            return false;
        }
        // The system drops a flock when its holder's descriptors close, even on a kill, so a
        // leftover file by itself blocks nobody.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            ::close(fd);
            if (code == EWOULDBLOCK) {
                error->code = code;
                error->description = "Another installation into " + Quoted(product.Path()) +
                                     " is running. Install again once it has ended.";
            } else {
                *error = SystemError(code, "Cannot lock", path);
            }
            return false;
        }
        struct stat now {};
        // Suppose run A unlinks the file after B opened it but before B locked it. B then holds a
        // lock on a file without a name, while C could create and lock a new one, and both would
        // install. B keeps the lock only if the name still leads to the inode it opened; otherwise
        // it tries again.
        if (product.StatChild(kInstallLockName, &now, nullptr) && SameNode(st, now)) {
            fd_ = fd;
            product_ = &product;
            return true;
        }
        ::close(fd);
    }
    *error = SystemError(EAGAIN, "Cannot lock", path);
    return false;
}

void InstallLock::Release() {
    if (fd_ < 0) return;
    // The file goes while it is locked, so that no later run locks it in vain.
    struct stat mine {}, now {};
    // The name is removed only if it still leads to the locked file, so that another run's lock
    // file stays. Closing the descriptor afterwards frees the lock.
    if (::fstat(fd_, &mine) == 0 && product_->StatChild(kInstallLockName, &now, nullptr) && SameNode(mine, now))
        ::unlinkat(product_->Descriptor(), kInstallLockName, 0);
    ::close(fd_);
    fd_ = -1;
    product_ = nullptr;
}

// The padding gives eight lowercase hex digits, the form IsStagingToken demands: 0x2a becomes
// "0000002a". Each thread has its own generator, so no lock is needed.
std::string NewStagingToken() {
    static thread_local std::mt19937 random{std::random_device{}()};
    char token[16];
    std::snprintf(token, sizeof token, "%08x", unsigned(random()));
    return token;
}

// Puts the staged entry in its place. Where the old entry ends up depends on the path taken: under
// the "new" staging name after an exchange, under the "old" name after two renames, and nowhere if
// there was none. UndoSwapEntry and RemoveSwappedOut rely on this.
bool SwapEntry(const Folder& product, const std::string& name, const std::string& token, int* code) {
    const std::string staged = StagingEntryName(name, "new", token);
    struct stat st {};
    if (!product.StatChild(name, &st, nullptr)) return product.Rename(staged, name, code);
    int exchangeCode = 0;
    if (product.Exchange(staged, name, &exchangeCode)) return true;
    // Only these codes are taken to mean that exchanging is not supported; with any other failure
    // nothing further is tried.
    if (exchangeCode != EINVAL && exchangeCode != ENOSYS && exchangeCode != ENOTSUP) {
        if (code) *code = exchangeCode;
        return false;
    }
    // No swap in one step on this file system: the old entry goes aside first.
    const std::string aside = StagingEntryName(name, "old", token);
    if (!product.Rename(name, aside, code)) return false;
    if (viewController::copyStepHook) viewController::copyStepHook("moved aside", product.PathOf(aside));
    if (product.Rename(staged, name, code)) return true;
    // Brings the old entry back. The null code keeps the error of the failed rename for the
    // caller.
    product.Rename(aside, name, nullptr);
    return false;
}

// Tells from the names on disk how the swap was done. A staging name that exists means an
// exchange, so exchanging again restores both. Otherwise the new entry goes back to its staging
// name, and the old one returns if it was set aside; with nothing aside the entry was a first
// installation and its place stays empty. Call it only for an entry that was swapped in, since an
// entry still staged would be exchanged into place.
bool UndoSwapEntry(const Folder& product, const std::string& name, const std::string& token, int* code) {
    const std::string staged = StagingEntryName(name, "new", token);
    const std::string aside = StagingEntryName(name, "old", token);
    struct stat st {};
    // Swapped in one step: the old entry is under the staging name.
    if (product.StatChild(staged, &st, nullptr)) return product.Exchange(staged, name, code);
    if (!product.Rename(name, staged, code)) return false;
    if (product.StatChild(aside, &st, nullptr)) return product.Rename(aside, name, code);
    return true;
}

// Tries both names because either can hold the old entry. Before the swap the "new" name holds the
// staged entry, so calling this early would delete what is to be installed. Failures are only
// logged.
void RemoveSwappedOut(const Folder& product, const std::string& name, const std::string& token) {
    for (const char* kind : {"new", "old"}) {
        const std::string old = StagingEntryName(name, kind, token);
        int code = 0;
        if (!product.RemoveTree(old, &code))
            InstallerLog("Cannot remove the old %s: %s", product.PathOf(old).c_str(), std::strerror(code));
    }
}

// The journal has to be on disk before the first swap: the file is synced first, then the folder
// that names it. On a failed write the partial file is removed.
bool WriteSwapJournal(const Folder& product, const SwapJournal& journal, InstallerError* error) {
    const std::string path = product.PathOf(kSwapJournalName);
    std::string text;
    if (!FormatSwapJournal(journal, &text)) {
        *error = SystemError(EINVAL, "Cannot record the installation in", path);
        return false;
    }
    // O_EXCL makes an existing journal an error instead of overwriting the record of an unfinished
    // run; FinishInterruptedSwaps must have dealt with it before.
    const int fd = ::openat(product.Descriptor(), kSwapJournalName,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = FolderError(errno, "Cannot write", path);
        return false;
    }
    int code = 0;
    // A write may take only part of the text, so the loop goes on from done. EINTR leaves code at
    // 0 and the same part is tried again.
    for (size_t done = 0; done < text.size() && !code;) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) code = errno;
        if (n > 0) done += size_t(n);
    }
    if (!code && ::fsync(fd) != 0) code = errno;
    // Some file systems report a failed write only on close. An earlier error is kept.
    if (::close(fd) != 0 && !code) code = errno;
    if (code) {
        ::unlinkat(product.Descriptor(), kSwapJournalName, 0);
        *error = SystemError(code, "Cannot write", path);
        return false;
    }
    SyncFolder(product);
    return true;
}

// A journal that is already gone counts as removed.
bool RemoveSwapJournal(const Folder& product, InstallerError* error) {
    if (::unlinkat(product.Descriptor(), kSwapJournalName, 0) == 0 || errno == ENOENT) return true;
    *error = SystemError(errno, "Cannot remove", product.PathOf(kSwapJournalName));
    return false;
}

namespace {

// Reads the journal; false with the error when what is there is no file of
// the installer's.
bool ReadJournalFile(const Folder& product, std::string* text, bool* present, InstallerError* error) {
    const std::string path = product.PathOf(kSwapJournalName);
    *present = false;
    const int fd = ::openat(product.Descriptor(), kSwapJournalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        *error = FolderError(errno, "Cannot read", path);
        return false;
    }
    *present = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !IsTrustedOwner(unsigned(st.st_uid), path) ||
        st.st_size > off_t(kSwapJournalMaxBytes)) {
        ::close(fd);
        error->code = EPERM;
        error->description = Quoted(path) + " is not the installer's journal: remove it, then install again.";
        return false;
    }
    text->clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = SystemError(errno, "Cannot read", path);
            ::close(fd);
            return false;
        }
        text->append(buffer, size_t(n));
        // ParseSwapJournal rejects text above the limit, so stopping here cannot pass a shortened
        // journal off as whole.
        if (text->size() > kSwapJournalMaxBytes) break;   // grew while we read: no journal of ours
    }
    ::close(fd);
    return true;
}

}  // namespace

// Returns true when there is nothing to do or the folder is consistent again. The journal is
// removed last, so after a failure or another kill the next run can start over from what is on
// disk.
bool FinishInterruptedSwaps(const Folder& product, InstallerError* error) {
    std::string text;
    bool present = false;
    if (!ReadJournalFile(product, &text, &present, error)) return false;
    if (!present) return true;
    SwapJournal journal;
    if (!ParseSwapJournal(text, &journal)) {
        // Cut short: that run ended while it wrote the journal, before any swap.
        InstallerLog("Removing the incomplete journal %s", product.PathOf(kSwapJournalName).c_str());
        return RemoveSwapJournal(product, error);
    }
    struct stat folder {};
    if (::fstat(product.Descriptor(), &folder) != 0) {
        *error = SystemError(errno, "Cannot read", product.Path());
        return false;
    }
    // Where each staged entry is now: in its place, still staged, or gone.
    auto at = [&](const std::string& name, uint64_t node) {
        struct stat st {};
        return product.StatChild(name, &st, nullptr) && st.st_dev == folder.st_dev && uint64_t(st.st_ino) == node;
    };
    std::vector<bool> installed;
    bool complete = true;
    for (const SwapJournal::Entry& e : journal.entries) {
        installed.push_back(at(e.name, e.node));
        // One entry missing from both places decides for all. With A in place and B still staged,
        // B is swapped in; with A in place and B gone, A is undone.
        if (!installed.back() && !at(StagingEntryName(e.name, "new", journal.token), e.node)) complete = false;
    }
    int code = 0;
    if (complete) {
        for (size_t i = 0; i < journal.entries.size(); ++i) {
            const std::string& name = journal.entries[i].name;
            if (installed[i]) continue;
            // If the run was killed between the two renames, the place is empty and SwapEntry
            // simply renames the staged entry into it.
            if (!SwapEntry(product, name, journal.token, &code)) {
                *error = SystemError(code, "Cannot finish the interrupted installation of", product.PathOf(name));
                return false;
            }
        }
        InstallerLog("Finished the interrupted installation in %s", product.Path().c_str());
    } else {
        // A staged entry has gone since: the old entries come back instead.
        for (size_t i = journal.entries.size(); i-- > 0;) {
            const std::string& name = journal.entries[i].name;
            struct stat st {};
            if (!installed[i]) {
                // Killed between the two renames of a swap in two steps:
                // the old entry is aside, its place empty.
                const std::string aside = StagingEntryName(name, "old", journal.token);
                if (!product.StatChild(name, &st, nullptr) && product.StatChild(aside, &st, nullptr) &&
                    !product.Rename(aside, name, &code)) {
                    *error = SystemError(code, "Cannot undo the interrupted installation of", product.PathOf(name));
                    return false;
                }
                continue;
            }
            if (!UndoSwapEntry(product, name, journal.token, &code)) {
                *error = SystemError(code, "Cannot undo the interrupted installation of", product.PathOf(name));
                return false;
            }
        }
        InstallerLog("Undid the interrupted installation in %s", product.Path().c_str());
    }
    // The renames are flushed before the journal goes; otherwise a crash could leave half-swapped
    // entries with no record of them.
    SyncFolder(product);
    return RemoveSwapJournal(product, error);
}

// Works as best it can: failures are logged and do not stop the installation. Run before
// FinishInterruptedSwaps, it would delete staged entries that the journal still needs.
void RemoveStaleStaging(const Folder& product, const std::vector<std::string>& payloadNames) {
    std::vector<std::string> names;
    int code = 0;
    if (!product.ListNames(&names, &code)) {
        InstallerLog("Cannot list %s: %s", product.Path().c_str(), std::strerror(code));
        return;
    }
    for (const std::string& name : names) {
        if (!IsStagingEntryName(name, payloadNames)) continue;
        const std::string path = product.PathOf(name);
        struct stat st {};
        // An entry that cannot be examined, for instance because it has vanished since the
        // listing, is skipped.
        if (!product.StatChild(name, &st, nullptr)) continue;
        if (!IsTrustedOwner(unsigned(st.st_uid), path)) {
            InstallerLog("Leaving %s alone: it belongs to user %u", path.c_str(), unsigned(st.st_uid));
            continue;
        }
        if (product.RemoveTree(name, &code))
            InstallerLog("Removed %s, left by an earlier installation", path.c_str());
        else
            InstallerLog("Cannot remove %s: %s", path.c_str(), std::strerror(code));
    }
}
