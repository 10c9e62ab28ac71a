// The copy engine of the installing page: the product folder in the chosen
// destination, the system-specific payload tree on the main thread, then
// the common tree on a copying thread with progress.
#include "installer/Wizard.h"

#include "installer/Installer.h"
#include "installer/InstallerAlerts.h"
#include "installer/InstallerLog.h"
#include "installer/ProgressFade.h"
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
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kFolderMode = 0755;

InstallerError SystemError(int code, const std::string& what, const std::string& path) {
    InstallerError e;
    e.code = code;
    e.description = what + " \xE2\x80\x9C" + path + "\xE2\x80\x9D: " + std::strerror(code);
    return e;
}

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

bool IsInside(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    std::string f = folder;
    if (f.back() != '/') f += '/';
    return path.compare(0, f.size(), f) == 0;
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
// swapped for a link while we copy cannot steer a write elsewhere. Each
// entry of the payload trees (the plug-in bundle, the product data folder)
// is built whole in a staging entry beside its destination, private to the
// installer while it is filled, and swapped in by renames only once both
// trees are complete; on any failure the staging entries are removed and
// the old installation stays as it was.

std::function<void(const char* step, const std::string& path)> viewController::copyStepHook;

namespace {

// A link where the installer expects a folder is refused, never followed.
InstallerError FolderError(int code, const std::string& what, const std::string& path) {
    InstallerError e = SystemError(code, what, path);
    if (code == ELOOP)
        e.description = what + " \xE2\x80\x9C" + path + "\xE2\x80\x9D: it is a link, which the installer does not follow";
    return e;
}

std::string StagingName(const std::string& name, const char* kind) {
    static thread_local std::mt19937 random{std::random_device{}()};
    char tail[48];
    std::snprintf(tail, sizeof tail, ".tonquil-%s-%08x", kind, unsigned(random()));
    return "." + name + tail;
}

void Step(const char* step, const std::string& path) {
    if (viewController::copyStepHook) viewController::copyStepHook(step, path);
}

}  // namespace

// One installation: the product folder, and the staging entry of each
// payload entry, by the entry's name.
struct StagedInstall {
    Folder product;
    std::string productPath;
    Folder holder;
    std::string productName;
    bool createdProduct = false;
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
        if (createdProduct) holder.RemoveEmptyChild(productName, nullptr);
    }
};

bool viewController::HandToUser(const Folder& folder, const std::string& name, InstallerError* error) {
    // What a privileged installation creates in the user's own folders
    // belongs to that user.
    InvokingUser user = GetInvokingUser();
    const std::string path = name.empty() ? folder.Path() : folder.PathOf(name);
    if (!user.known || !IsInside(path, UserHomeFolder())) return true;
    int code = 0;
    const bool ok = name.empty() ? folder.SetOwner(user.uid, user.gid, &code)
                                 : folder.SetChildOwner(name, user.uid, user.gid, &code);
    if (ok) return true;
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
        if (!HandToUser(*out, "", error)) return false;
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
    if (::close(out) != 0 && ok) {
        *error = SystemError(errno, "Cannot write", destination);
        ok = false;
    }
    if (ok) ok = HandToUser(into, name, error);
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
    if (!into.MakeLink(target.data(), name, &code)) {
        *error = SystemError(code, "Cannot create", into.PathOf(name));
        return false;
    }
    return HandToUser(into, name, error);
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
        entry.staging = StagingName(name, "new");
        entry.folder = S_ISDIR(st.st_mode);
        install.entries[name] = entry;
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
            staged.Identity(&install.entries[name].dev, &install.entries[name].ino);
            if (!HandToUser(staged, "", error)) return false;
            if (!folderCopyRecurent(from, staged, copied, error, showProgress)) return false;
        } else if (!CopyItem(from, st, install.product, entry.staging, copied, error, showProgress)) {
            return false;
        }
    }
    return true;
}

bool viewController::SwapIn(StagedInstall& install, InstallerError* error) {
    Folder& product = install.product;
    struct Done {
        std::string name, old;   // `old` is empty when nothing stood there
    };
    std::vector<Done> done;
    auto undo = [&]() {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            const std::string staging = install.entries[it->name].staging;
            if (it->old.empty()) {
                product.Rename(it->name, staging, nullptr);
            } else {
                product.Exchange(it->name, it->old, nullptr);
                product.Rename(it->old, staging, nullptr);
            }
        }
    };
    for (auto& e : install.entries) {
        const std::string& name = e.first;
        StagedInstall::Entry& entry = e.second;
        int code = 0;
        if (entry.folder) {
            // What is swapped in must still be the folder we filled.
            struct stat st;
            if (!product.StatChild(entry.staging, &st, &code) || !S_ISDIR(st.st_mode) || st.st_dev != entry.dev ||
                st.st_ino != entry.ino) {
                *error = SystemError(code ? code : EXDEV, "The staging folder was replaced:",
                                     product.PathOf(entry.staging));
                undo();
                return false;
            }
            Folder staged;
            if (!product.OpenChild(entry.staging, &staged, &code) || !staged.SetMode(kFolderMode, &code)) {
                *error = SystemError(code, "Cannot set the permissions of", product.PathOf(entry.staging));
                undo();
                return false;
            }
        }
        Step("swap", product.PathOf(name));
        struct stat st;
        if (!product.StatChild(name, &st, nullptr)) {
            if (!product.Rename(entry.staging, name, &code)) {
                *error = SystemError(code, "Cannot install", product.PathOf(name));
                undo();
                return false;
            }
            done.push_back({name, std::string()});
            continue;
        }
        // The old entry goes aside under the staging name's twin, the new
        // one takes its place in the same step.
        const std::string old = StagingName(name, "old");
        if (!product.Rename(entry.staging, old, &code) || !product.Exchange(old, name, &code)) {
            product.Rename(old, entry.staging, nullptr);
            *error = SystemError(code, "Cannot replace", product.PathOf(name));
            undo();
            return false;
        }
        done.push_back({name, old});
    }
    // Installed: the old entries go.
    for (const Done& d : done) {
        int code = 0;
        if (!d.old.empty() && !product.RemoveTree(d.old, &code))
            InstallerLog("Cannot remove the old %s: %s", product.PathOf(d.old).c_str(), std::strerror(code));
    }
    install.entries.clear();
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
        EndCopying(false, &error);
        return;
    }
    if (!CreateIfNotExist(install->holder, install->productName, &install->product, &error, kFolderMode,
                          &install->createdProduct)) {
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
