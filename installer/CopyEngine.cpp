// The copy engine of the installing page: the product folder in the chosen
// destination, the system-specific payload tree on the main thread, then
// the common tree on a copying thread with progress.
#include "installer/Wizard.h"

#include "installer/Installer.h"
#include "installer/InstallerAlerts.h"
#include "installer/InstallerLog.h"
#include "installer/ProgressFade.h"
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

// A name for a file beside `destination` that does not exist yet.
std::string TemporaryNameBeside(const std::string& destination, unsigned attempt) {
    static thread_local std::mt19937 random{std::random_device{}()};
    std::string folder = destination.substr(0, destination.rfind('/') + 1);
    char tail[32];
    std::snprintf(tail, sizeof tail, ".tonquil-%08x%u", unsigned(random()), attempt);
    return folder + tail;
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

bool viewController::HandToUser(const std::string& path, InstallerError* error) {
    // What a privileged installation creates in the user's own folders
    // belongs to that user.
    InvokingUser user = GetInvokingUser();
    if (!user.known || !IsInside(path, UserHomeFolder())) return true;
    std::string reason;
    if (GiveToUser(path, user, &reason)) return true;
    if (error) {
        error->code = EPERM;
        error->description = "Cannot give \xE2\x80\x9C" + path + "\xE2\x80\x9D to its user: " + reason;
    }
    return false;
}

bool viewController::CreateIfNotExist(const std::string& path, InstallerError* error, unsigned mode) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        if (error) *error = SystemError(EEXIST, "Cannot create folder", path);
        InstallerLog("Cannot create dir %s", path.c_str());
        return false;
    }
    if (::mkdir(path.c_str(), 0700) != 0 || ::chmod(path.c_str(), mode) != 0) {
        if (error) *error = SystemError(errno, "Cannot create folder", path);
        InstallerLog("Cannot create dir %s", path.c_str());
        return false;
    }
    return HandToUser(path, error);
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

bool viewController::CopyFileItem(const std::string& source, const std::string& destination, unsigned mode,
                                  InstallerError* error) {
    int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        *error = SystemError(errno, "Cannot read", source);
        return false;
    }
    std::string temp;
    int out = -1;
    for (unsigned attempt = 0; attempt < 100 && out < 0; ++attempt) {
        temp = TemporaryNameBeside(destination, attempt);
        out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        *error = SystemError(errno, "Cannot create", destination);
        ::close(in);
        return false;
    }
    bool ok = true;
    int code = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            code = errno;
            *error = SystemError(code, "Cannot read", source);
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
    if (ok) ok = HandToUser(temp, error);
    // The old file is replaced in one step, or not at all.
    if (ok && ::rename(temp.c_str(), destination.c_str()) != 0) {
        *error = SystemError(errno, "Cannot replace", destination);
        ok = false;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool viewController::CopyLinkItem(const std::string& source, const std::string& destination,
                                  InstallerError* error) {
    std::vector<char> target(PATH_MAX + 1);
    ssize_t n = ::readlink(source.c_str(), target.data(), target.size() - 1);
    if (n < 0) {
        *error = SystemError(errno, "Cannot read", source);
        return false;
    }
    target[size_t(n)] = 0;
    std::string temp;
    int result = -1;
    for (unsigned attempt = 0; attempt < 100 && result != 0; ++attempt) {
        temp = TemporaryNameBeside(destination, attempt);
        result = ::symlink(target.data(), temp.c_str());
        if (result != 0 && errno != EEXIST) break;
    }
    if (result != 0) {
        *error = SystemError(errno, "Cannot create", destination);
        return false;
    }
    bool ok = HandToUser(temp, error);
    if (ok && ::rename(temp.c_str(), destination.c_str()) != 0) {
        *error = SystemError(errno, "Cannot replace", destination);
        ok = false;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool viewController::folderCopyRecurent(const std::string& source, const std::string& destination,
                                        std::atomic<uint64_t>* copied, InstallerError* error, int showProgress) {
    InstallerError local;
    InstallerError* err = error ? error : &local;
    std::vector<std::string> names;
    if (!ListEntries(source, &names, err)) return false;
    for (const std::string& name : names) {
        std::string from = Join(source, name);
        std::string to = Join(destination, name);
        struct stat st;
        if (::lstat(from.c_str(), &st) != 0) {
            *err = SystemError(errno, "Cannot read", from);
            InstallerLog("Error copy %s, error:%s", from.c_str(), err->description.c_str());
            return false;
        }
        if (!fileManagerShouldCopyItem(from, to)) continue;
        if (S_ISDIR(st.st_mode)) {
            struct stat existing;
            if (::lstat(to.c_str(), &existing) != 0) {
                if (::mkdir(to.c_str(), 0700) != 0 || ::chmod(to.c_str(), kFolderMode) != 0) {
                    *err = SystemError(errno, "Cannot create folder", to);
                    InstallerLog("Cannot create dir %s", to.c_str());
                    return false;
                }
                if (!HandToUser(to, err)) {
                    InstallerLog("Cannot create dir %s", to.c_str());
                    return false;
                }
            } else if (!S_ISDIR(existing.st_mode)) {
                *err = SystemError(ENOTDIR, "Cannot create folder", to);
                InstallerLog("Cannot create dir %s", to.c_str());
                return false;
            }
            if (!folderCopyRecurent(from, to, copied, err, showProgress)) {
                InstallerLog("error in reurtion");
                return false;
            }
            continue;
        }
        if (copied) *copied += static_cast<uint64_t>(st.st_size);
        if (showProgress) PostProgressUpdate();
        bool ok;
        if (S_ISLNK(st.st_mode)) {
            ok = CopyLinkItem(from, to, err);
        } else if (S_ISREG(st.st_mode)) {
            // The payload's permissions without write for group and others,
            // and never set-user or set-group on execution.
            ok = CopyFileItem(from, to, unsigned(st.st_mode) & 0755u, err);
        } else {
            *err = SystemError(EINVAL, "Not a file, folder or link:", from);
            ok = false;
        }
        if (!ok) {
            InstallerLog("Error copy %s, error:%s", from.c_str(), err->description.c_str());
            return false;
        }
    }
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
    if (!CreateIfNotExist(dest, &error, kFolderMode)) {
        EndCopying(false, &error);
        return;
    }
    uint64_t specificSize = folderSizeRecurent(specific);
    uint64_t commonSize = folderSizeRecurent(common);
    InstallerLog("folder size = %llu", (unsigned long long)commonSize);
    SetProgressLimit(uint64_t(double(commonSize) * 1.05) + specificSize);
    SetProgressValue(0);

    if (::chmod(dest.c_str(), kFolderMode) != 0) {
        EndCopying(false, &(error = SystemError(errno, "Cannot set the permissions of", dest)));
        return;
    }

    copied_ = 0;
    if (!folderCopyRecurent(specific, dest, &copied_, &error, 0)) {
        EndCopying(false, &error);
        return;
    }
    SetProgressValue(specificSize);
    if (gProgressBar) gProgressBar->update();

    // The copying queue: one job, which reports back to the main thread.
    copyThread_ = std::thread([this, common, dest, specificSize]() {
        copied_ = specificSize;
        InstallerError e;
        bool ok = folderCopyRecurent(common, dest, &copied_, &e, 1);
        if (ok) InstallerLog("Copy Success");
        QMetaObject::invokeMethod(this, [this, ok, e]() { EndCopying(ok, ok ? nullptr : &e); },
                                  Qt::QueuedConnection);
    });
}

void viewController::EndCopying(bool success, const InstallerError* error) {
    SetProgressValue(0);
    if (success) {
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
