// The copy engine of the installing page: the product folder in the chosen
// destination, the system-specific payload tree on the main thread, then
// the common tree on a copying thread with progress.
#include "installer/Wizard.h"

#include "installer/Installer.h"
#include "installer/InstallerAlerts.h"
#include "installer/InstallerLog.h"
#include "installer/ProductFolder.h"
#include "installer/ProgressFade.h"
#include "installer/SwapJournal.h"
#include "platform/Folder.h"
#include "platform/Privileges.h"
#include "platform/StandardFolders.h"
#include "platform/SystemVersion.h"
#include "settings/SettingsText.h"

#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kFolderMode = 0755;

// Entry names of a folder in name order. A missing folder has no entries.
bool ListEntries(const std::string& folder, std::vector<std::string>* names, InstallerError* error) {
    names->clear();
    DIR* d = opendir(folder.c_str());
    if (!d) {
        if (errno == ENOENT) return true;
        if (error) *error = SystemError(errno, "Cannot read the folder", folder);
        return false;
    }
    errno = 0;
    while (struct dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        names->push_back(e->d_name);
    }
    int code = errno;
    closedir(d);
    if (code) {
        if (error) *error = SystemError(code, "Cannot read the folder", folder);
        return false;
    }
    std::sort(names->begin(), names->end());
    return true;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool EqualNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The product folder must be one folder name inside the destination.
bool IsSingleFolderName(const char* name) {
    return name && *name && !std::strchr(name, '/') && std::strcmp(name, ".") && std::strcmp(name, "..");
}

}  // namespace

// ---------------------------------------------------------------- system version

void ParseOSVersion(const char* text) {
    if (!text) return;
    const char* p = text;
    long long parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !*p) return;   // the text ended after the last number
        while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
        if (!*p) return;
        char digits[72];
        size_t n = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            if (n < sizeof digits - 1) digits[n++] = *p;
            ++p;
        }
        digits[n] = 0;
        int value = 0;
        StrGetInt(digits, &value);
        parts[i] = value;
    }
    long long version = parts[0] * 10000 + parts[1] * 100 + parts[2];
    if (version < INT32_MIN || version > INT32_MAX) return;
    gInstallerOSVersion = static_cast<int32_t>(version);
}

void DetectOSVersion() { ParseOSVersion(OperatingSystemVersionString().c_str()); }

// ---------------------------------------------------------------- copying
//
// The destination is walked through folder descriptors (platform/Folder.h):
// the chosen folder is opened once by its path, and everything below it is
// reached relative to an open folder, never through a link, so a folder
// swapped for a link while we copy cannot steer a write elsewhere. The
// product folder must belong to us (installer/ProductFolder.h) and is
// locked while we work in it. Each entry of the payload trees (the plug-in
// bundle, the product data folder) is built whole in a staging entry beside
// its destination, private to the installer while it is filled, and swapped
// in by renames only once both trees are complete, with a journal that lets
// the next run finish the swaps when this one is killed among them; on any
// failure the staging entries are removed and the old installation stays as
// it was. What killed runs left is removed before the next copy.

std::function<void(const char* step, const std::string& path)> viewController::copyStepHook;

namespace {

void Step(const char* step, const std::string& path) {
    if (viewController::copyStepHook) viewController::copyStepHook(step, path);
}

}  // namespace

// One installation: the product folder, its lock, and the staging entry of
// each payload entry, by the entry's name.
struct StagedInstall {
    Folder product;
    std::string productPath;
    Folder holder;
    std::string productName;
    bool createdProduct = false;
    InstallLock lock;
    std::string token = NewStagingToken();
    struct Entry {
        std::string staging;   // its name in the product folder
        bool folder = false;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    std::map<std::string, Entry> entries;

    // Removes every staging entry, and the product folder when this
    // installation made it and it is empty again.
    void Abandon() {
        for (const auto& e : entries) {
            int code = 0;
            if (!product.RemoveTree(e.second.staging, &code))
                InstallerLog("Cannot remove %s: %s", product.PathOf(e.second.staging).c_str(), std::strerror(code));
        }
        entries.clear();
        lock.Release();
        if (createdProduct) holder.RemoveEmptyChild(productName, nullptr);
    }
};

bool viewController::HandToUser(int fd, const std::string& path, InstallerError* error) {
    // What a privileged installation creates in the user's own folders
    // belongs to that user. The owner is set through the open descriptor:
    // no name is looked up again, so none can be swapped in between.
    InvokingUser user;
    if (!HomeUserOf(path, &user)) return true;
    if (::fchownat(fd, "", uid_t(user.uid), gid_t(user.gid), AT_EMPTY_PATH) == 0) return true;
    const int code = errno;
    if (error) {
        error->code = code;
        error->description = "Cannot give \xE2\x80\x9C" + path + "\xE2\x80\x9D to its user: " + std::strerror(code);
    }
    return false;
}

bool viewController::CreateIfNotExist(const Folder& holder, const std::string& name, Folder* out,
                                      InstallerError* error, unsigned mode, bool* created) {
    if (created) *created = false;
    const std::string path = holder.PathOf(name);
    int code = 0;
    if (!holder.OpenChild(name, out, &code)) {
        if (code != ENOENT) {
            if (error) *error = FolderError(code, "Cannot create folder", path);
            InstallerLog("Cannot create dir %s", path.c_str());
            return false;
        }
        if (!holder.MakeChild(name, &code)) {
            if (error) *error = SystemError(code, "Cannot create folder", path);
            InstallerLog("Cannot create dir %s", path.c_str());
            return false;
        }
        if (created) *created = true;
        Step("folder made", path);
        if (!holder.OpenChild(name, out, &code)) {
            if (error) *error = FolderError(code, "Cannot create folder", path);
            InstallerLog("Cannot create dir %s", path.c_str());
            return false;
        }
        if (!HandToUser(out->Descriptor(), path, error)) return false;
    }
    if (!out->SetMode(mode, &code)) {
        if (error) *error = SystemError(code, "Cannot set the permissions of", path);
        return false;
    }
    return true;
}

namespace {
// The sizes of the items below a folder; `withFolders` also counts the
// folders' own sizes.
uint64_t SumSizes(const std::string& path, bool withFolders) {
    std::vector<std::string> names;
    if (!ListEntries(path, &names, nullptr)) return 0;
    uint64_t total = 0;
    for (const std::string& name : names) {
        std::string item = Join(path, name);
        struct stat st;
        if (::lstat(item.c_str(), &st) != 0) continue;
        bool folder = S_ISDIR(st.st_mode);
        if (!folder || withFolders) total += static_cast<uint64_t>(st.st_size);
        if (folder) total += SumSizes(item, withFolders);
    }
    return total;
}
}  // namespace

uint64_t viewController::folderSizeRecurent(const std::string& path) { return SumSizes(path, false); }

uint64_t viewController::folderSize(const std::string& path) { return SumSizes(path, true); }

bool viewController::CopyFileItem(const std::string& source, const Folder& into, const std::string& name,
                                  unsigned mode, InstallerError* error) {
    const std::string destination = into.PathOf(name);
    int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        *error = SystemError(errno, "Cannot read", source);
        return false;
    }
    int code = 0;
    // A new file of our own: nothing that stands there, a link included,
    // is opened.
    int out = into.CreateFile(name, 0600, &code);
    if (out < 0) {
        *error = SystemError(code, "Cannot create", destination);
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = SystemError(errno, "Cannot read", source);
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                *error = SystemError(errno, "Cannot write", destination);
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    if (ok && ::fchmod(out, mode) != 0) {
        *error = SystemError(errno, "Cannot set the permissions of", destination);
        ok = false;
    }
    if (ok) ok = HandToUser(out, destination, error);
    if (::close(out) != 0 && ok) {
        *error = SystemError(errno, "Cannot write", destination);
        ok = false;
    }
    if (ok) Step("file written", destination);
    return ok;
}

bool viewController::CopyLinkItem(const std::string& source, const Folder& into, const std::string& name,
                                  InstallerError* error) {
    std::vector<char> target(PATH_MAX + 1);
    ssize_t n = ::readlink(source.c_str(), target.data(), target.size() - 1);
    if (n < 0) {
        *error = SystemError(errno, "Cannot read", source);
        return false;
    }
    target[size_t(n)] = 0;
    int code = 0;
    const std::string destination = into.PathOf(name);
    if (!into.MakeLink(target.data(), name, &code)) {
        *error = SystemError(code, "Cannot create", destination);
        return false;
    }
    Step("link made", destination);
    InvokingUser user;
    if (!HomeUserOf(destination, &user)) return true;
    // The link itself, held open: it must still be the one we made (ours,
    // with no other name), not something put in its place.
    const int fd = ::openat(into.Descriptor(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = SystemError(errno, "Cannot create", destination);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
    if (!ok) *error = SystemError(EEXIST, "Something else was put in the place of the link", destination);
    if (ok) ok = HandToUser(fd, destination, error);
    ::close(fd);
    return ok;
}

bool viewController::CopyItem(const std::string& from, const struct stat& st, const Folder& into,
                              const std::string& name, std::atomic<uint64_t>* copied, InstallerError* err,
                              int showProgress) {
    if (S_ISDIR(st.st_mode)) {
        Folder child;
        if (!CreateIfNotExist(into, name, &child, err, kFolderMode, nullptr)) return false;
        if (!folderCopyRecurent(from, child, copied, err, showProgress)) {
            InstallerLog("error in reurtion");
            return false;
        }
        return true;
    }
    if (copied) *copied += static_cast<uint64_t>(st.st_size);
    if (showProgress) PostProgressUpdate();
    bool ok;
    if (S_ISLNK(st.st_mode)) {
        ok = CopyLinkItem(from, into, name, err);
    } else if (S_ISREG(st.st_mode)) {
        // The payload's permissions without write for group and others,
        // and never set-user or set-group on execution.
        ok = CopyFileItem(from, into, name, unsigned(st.st_mode) & 0755u, err);
    } else {
        *err = SystemError(EINVAL, "Not a file, folder or link:", from);
        ok = false;
    }
    if (!ok) InstallerLog("Error copy %s, error:%s", from.c_str(), err->description.c_str());
    return ok;
}

bool viewController::folderCopyRecurent(const std::string& source, const Folder& destination,
                                        std::atomic<uint64_t>* copied, InstallerError* error, int showProgress) {
    InstallerError local;
    InstallerError* err = error ? error : &local;
    std::vector<std::string> names;
    if (!ListEntries(source, &names, err)) return false;
    for (const std::string& name : names) {
        std::string from = Join(source, name);
        struct stat st;
        if (::lstat(from.c_str(), &st) != 0) {
            *err = SystemError(errno, "Cannot read", from);
            InstallerLog("Error copy %s, error:%s", from.c_str(), err->description.c_str());
            return false;
        }
        if (!fileManagerShouldCopyItem(from, destination.PathOf(name))) continue;
        // Inside a staging entry, the second tree's items join the first
        // tree's folders and replace its other items.
        struct stat existing;
        if (destination.StatChild(name, &existing, nullptr) && !(S_ISDIR(existing.st_mode) && S_ISDIR(st.st_mode))) {
            int code = 0;
            if (!destination.RemoveTree(name, &code)) {
                *err = SystemError(code, "Cannot replace", destination.PathOf(name));
                return false;
            }
        }
        if (!CopyItem(from, st, destination, name, copied, err, showProgress)) return false;
    }
    return true;
}

bool viewController::StageTree(StagedInstall& install, const std::string& source, std::atomic<uint64_t>* copied,
                               InstallerError* error, int showProgress) {
    std::vector<std::string> names;
    if (!ListEntries(source, &names, error)) return false;
    for (const std::string& name : names) {
        const std::string from = Join(source, name);
        struct stat st;
        if (::lstat(from.c_str(), &st) != 0) {
            *error = SystemError(errno, "Cannot read", from);
            return false;
        }
        if (!fileManagerShouldCopyItem(from, install.product.PathOf(name))) continue;
        if (!IsPayloadEntryName(name)) {
            *error = SystemError(EINVAL, "The installer cannot install an entry named", from);
            return false;
        }
        auto found = install.entries.find(name);
        if (found != install.entries.end() && found->second.folder && S_ISDIR(st.st_mode)) {
            // Both trees hold this folder: the second joins the first.
            Folder staged;
            int code = 0;
            if (!install.product.OpenChild(found->second.staging, &staged, &code)) {
                *error = FolderError(code, "Cannot open", install.product.PathOf(found->second.staging));
                return false;
            }
            if (!folderCopyRecurent(from, staged, copied, error, showProgress)) return false;
            continue;
        }
        if (found != install.entries.end()) {
            install.product.RemoveTree(found->second.staging, nullptr);
            install.entries.erase(found);
        }
        StagedInstall::Entry entry;
        entry.staging = StagingEntryName(name, "new", install.token);
        entry.folder = S_ISDIR(st.st_mode);
        install.entries[name] = entry;
        StagedInstall::Entry& recorded = install.entries[name];
        if (entry.folder) {
            // The staging folder stays private until it is swapped in.
            Folder staged;
            int code = 0;
            if (!install.product.MakeChild(entry.staging, &code)) {
                *error = SystemError(code, "Cannot create folder", install.product.PathOf(entry.staging));
                return false;
            }
            Step("folder made", install.product.PathOf(entry.staging));
            if (!install.product.OpenChild(entry.staging, &staged, &code)) {
                *error = FolderError(code, "Cannot create folder", install.product.PathOf(entry.staging));
                return false;
            }
            staged.Identity(&recorded.dev, &recorded.ino);
            if (!HandToUser(staged.Descriptor(), staged.Path(), error)) return false;
            if (!folderCopyRecurent(from, staged, copied, error, showProgress)) return false;
        } else {
            if (!CopyItem(from, st, install.product, entry.staging, copied, error, showProgress)) return false;
            struct stat made {};
            if (install.product.StatChild(entry.staging, &made, nullptr)) {
                recorded.dev = made.st_dev;
                recorded.ino = made.st_ino;
            }
        }
    }
    return true;
}

bool viewController::SwapIn(StagedInstall& install, InstallerError* error) {
    Folder& product = install.product;
    SwapJournal journal;
    journal.token = install.token;
    for (auto& e : install.entries) {
        const std::string& name = e.first;
        StagedInstall::Entry& entry = e.second;
        // What is swapped in must still be what we filled.
        struct stat st;
        int code = 0;
        if (!product.StatChild(entry.staging, &st, &code) || S_ISDIR(st.st_mode) != entry.folder ||
            st.st_dev != entry.dev || st.st_ino != entry.ino) {
            *error = SystemError(code ? code : EXDEV, "The staging entry was replaced:", product.PathOf(entry.staging));
            return false;
        }
        if (entry.folder) {
            Folder staged;
            if (!product.OpenChild(entry.staging, &staged, &code) || !staged.SetMode(kFolderMode, &code)) {
                *error = SystemError(code, "Cannot set the permissions of", product.PathOf(entry.staging));
                return false;
            }
        }
        journal.entries.push_back({uint64_t(entry.ino), name});
    }
    if (journal.entries.empty()) return true;
    // From here on a run that ends early is finished by the next one.
    if (!WriteSwapJournal(product, journal, error)) return false;
    std::vector<std::string> done;
    for (const SwapJournal::Entry& e : journal.entries) {
        Step("swap", product.PathOf(e.name));
        int code = 0;
        if (SwapEntry(product, e.name, install.token, &code)) {
            done.push_back(e.name);
            continue;
        }
        *error = SystemError(code, "Cannot replace", product.PathOf(e.name));
        // The entries swapped so far go back; the staging entries are
        // removed with the others.
        bool undone = true;
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            int undoCode = 0;
            if (!UndoSwapEntry(product, *it, install.token, &undoCode)) {
                InstallerLog("Cannot put back %s: %s", product.PathOf(*it).c_str(), std::strerror(undoCode));
                undone = false;
            }
        }
        // Unless it could not be undone here: then the next run finishes it.
        InstallerError ignored;
        if (undone) RemoveSwapJournal(product, &ignored);
        else install.entries.clear();
        return false;
    }
    ::fsync(product.Descriptor());
    Step("swapped", install.productPath);
    InstallerError journalError;
    if (!RemoveSwapJournal(product, &journalError)) InstallerLog("%s", journalError.description.c_str());
    // Installed: the old entries go.
    for (const SwapJournal::Entry& e : journal.entries) {
        Step("remove old", product.PathOf(e.name));
        RemoveSwappedOut(product, e.name, install.token);
    }
    install.entries.clear();
    return true;
}

// The product folder of an installation, opened in its holder (and made
// when `make`; without it a missing folder is left missing): ours, locked,
// with what earlier runs left finished or removed.
bool viewController::PrepareProductFolder(StagedInstall& install, bool make,
                                          const std::vector<std::string>& payloadNames, InstallerError* error) {
    if (!make) {
        int code = 0;
        if (!install.holder.OpenChild(install.productName, &install.product, &code)) {
            if (code == ENOENT) return true;
            *error = FolderError(code, "Cannot create folder", install.productPath);
            InstallerLog("Cannot create dir %s", install.productPath.c_str());
            return false;
        }
    } else if (!CreateIfNotExist(install.holder, install.productName, &install.product, error, kFolderMode,
                                 &install.createdProduct)) {
        return false;
    }
    if (!SecureProductFolder(install.product, kFolderMode, error) || !install.lock.Acquire(install.product, error))
        return false;
    if (!FinishInterruptedSwaps(install.product, error)) return false;
    RemoveStaleStaging(install.product, payloadNames);
    return true;
}

void viewController::SetProgressLimit(uint64_t limit) {
    progressLimit_ = limit;
    progressScale_ = limit / uint64_t(INT_MAX) + 1;
    if (gProgressBar) gProgressBar->setRange(0, int(std::max<uint64_t>(1, limit / progressScale_)));
}

void viewController::SetProgressValue(uint64_t value) {
    int v = int(std::min(value, progressLimit_) / progressScale_);
    if (fade_) fade_->SetValueNow(v);
    else if (gProgressBar) gProgressBar->setValue(v);
}

void viewController::PostProgressUpdate() {
    QMetaObject::invokeMethod(this, [this]() {
        int v = int(std::min<uint64_t>(copied_.load(), progressLimit_) / progressScale_);
        if (fade_) fade_->SetValueFaded(v);
        else if (gProgressBar) gProgressBar->setValue(v);
    }, Qt::QueuedConnection);
}

void viewController::StartCopying() {
    nextButton->setEnabled(false);
    prevButton->setEnabled(false);
    if (copyThread_.joinable()) copyThread_.join();   // the last run has posted its end already
    installedFolder_.clear();

    InstallerError error;
    if (!IsSingleFolderName(gSubfolder)) {
        error.code = EINVAL;
        error.description = std::string("The product folder name \xE2\x80\x9C") + gSubfolder +
                            "\xE2\x80\x9D is not the name of one folder.";
        EndCopying(false, &error);
        return;
    }

    // The product folder: the chosen folder, unless it is the product folder already.
    std::string dest = gDestinationPath;
    size_t sub = std::strlen(gSubfolder);
    bool isProductFolder = dest.size() > sub && dest[dest.size() - sub - 1] == '/' &&
                           EqualNoCase(dest.c_str() + dest.size() - sub, gSubfolder, sub);
    if (!isProductFolder) {
        if (dest.empty() || dest.back() != '/') dest += '/';
        dest += gSubfolder;
    }
    std::string specific = std::string(gBundlePath) + "/Contents/Resources/" +
                           (gInstallerOSVersion < 101300 ? "CC/" : "M1/") + gSubfolder;
    std::string common = gSourcePath;
    for (const std::string* path : {&dest, &specific, &common}) {
        if (path->size() > 1023) {
            error.code = ENAMETOOLONG;
            error.description = "The path \xE2\x80\x9C" + *path + "\xE2\x80\x9D is too long (" +
                                std::to_string(path->size()) + " bytes, at most 1023).";
            EndCopying(false, &error);
            return;
        }
    }

    destinationPath = dest;
    // The folder that holds the product folder is opened once by its path;
    // everything below it is reached through open folders.
    auto install = std::make_shared<StagedInstall>();
    const size_t slash = dest.find_last_of('/');
    const std::string holderPath = slash == 0 ? "/" : dest.substr(0, slash);
    install->productName = dest.substr(slash + 1);
    install->productPath = dest;
    int code = 0;
    if (!Folder::Open(holderPath, &install->holder, &code)) {
        InstallerLog("Cannot create dir %s", dest.c_str());
        EndCopying(false, &(error = SystemError(code, "Cannot create folder", dest)));
        return;
    }

    // The entries the payload puts into the product folder: what earlier
    // runs may have left of their staging.
    std::vector<std::string> payloadNames, commonNames;
    if (!ListEntries(specific, &payloadNames, &error) || !ListEntries(common, &commonNames, &error)) {
        EndCopying(false, &error);
        return;
    }
    payloadNames.insert(payloadNames.end(), commonNames.begin(), commonNames.end());
    if (!PrepareProductFolder(*install, false, payloadNames, &error)) {
        install->Abandon();
        EndCopying(false, &error);
        return;
    }

    uint64_t specificSize = folderSizeRecurent(specific);
    uint64_t commonSize = folderSizeRecurent(common);
    InstallerLog("folder size = %llu", (unsigned long long)commonSize);
    // The new files are written beside the old ones before these go: the
    // configured size, or the payload's when that is more, must be free.
    const uint64_t needed = std::max<uint64_t>(gNeededSize > 0 ? uint64_t(gNeededSize) : 0, specificSize + commonSize);
    const int64_t available = install->holder.FreeBytes();
    if (available >= 0 && uint64_t(available) < needed) {
        error.code = ENOSPC;
        error.description = "Not enough free space in \xE2\x80\x9C" + holderPath + "\xE2\x80\x9D: " +
                            std::to_string(needed) + " bytes are needed, " + std::to_string(available) +
                            " are available.";
        install->Abandon();
        EndCopying(false, &error);
        return;
    }
    if (!install->product.IsOpen() && !PrepareProductFolder(*install, true, payloadNames, &error)) {
        install->Abandon();
        EndCopying(false, &error);
        return;
    }
    SetProgressLimit(uint64_t(double(commonSize) * 1.05) + specificSize);
    SetProgressValue(0);

    copied_ = 0;
    if (!StageTree(*install, specific, &copied_, &error, 0)) {
        install->Abandon();
        EndCopying(false, &error);
        return;
    }
    SetProgressValue(specificSize);
    if (gProgressBar) gProgressBar->update();

    // The copying queue: one job, which reports back to the main thread.
    copyThread_ = std::thread([this, common, install, specificSize]() {
        copied_ = specificSize;
        InstallerError e;
        bool ok = StageTree(*install, common, &copied_, &e, 1) && SwapIn(*install, &e);
        if (ok) {
            install->lock.Release();
            InstallerLog("Copy Success");
        } else {
            install->Abandon();
        }
        const std::string folder = install->productPath;
        QMetaObject::invokeMethod(this, [this, ok, e, folder]() {
            if (ok) installedFolder_ = folder;
            EndCopying(ok, ok ? nullptr : &e);
        }, Qt::QueuedConnection);
    });
}

void viewController::EndCopying(bool success, const InstallerError* error) {
    SetProgressValue(0);
    if (success) {
        // The finish page names the folder the files went into.
        finishController->installedFolder = installedFolder_.empty() ? destinationPath : installedFolder_;
        gInstallerState = kPageFinish;
        ShowCurrentPage();
        return;
    }
    std::string text = error ? error->description : std::string("(null)");
    InstallerLog("Error copying: %s", text.c_str());
    prevButton->setEnabled(true);
    InstallerLog("Copy error: %s", text.c_str());
    ShowErrorAlert("Cannot install files. There are the follow error:\n" + text, "Installer Error",
                   AlertStyle::Critical);
}
