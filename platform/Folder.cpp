/*
 * Works on a folder through an open descriptor, so operations on its children stay with that
 * folder even if its path is renamed or replaced meanwhile. A Folder owns fd_, with -1 for none,
 * and passes it on by move; Open or OpenChild fills one before the other operations can work.
 * path_ is text set at opening and does not follow renames. Methods with an error pointer store
 * the errno code there on failure, if it is not null. Two process-wide atomics let tests change
 * what FreeBytes and Exchange report.
 */
#include "platform/Folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace {

// A negative value means no override.
std::atomic<int64_t> gFreeBytesForTesting{-1};
std::atomic<bool> gExchangeUnsupportedForTesting{false};

bool Fail(int* error, int code) {
    if (error) *error = code;
    return false;
}

// The system call runs as the argument, so errno is read straight after it.
bool Check(int result, int* error) {
    if (result == 0) return true;
    return Fail(error, errno);
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

void SetFreeBytesForTesting(int64_t bytes) { gFreeBytesForTesting = bytes; }

void SetExchangeUnsupportedForTesting(bool unsupported) { gExchangeUnsupportedForTesting = unsupported; }

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

// Emptying other keeps two destructors from closing the same descriptor.
Folder::Folder(Folder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

// out changes only on success, and the assignment then closes a folder it held before. A link as
// the last part of path is followed, unlike in OpenChild.
bool Folder::Open(const std::string& path, Folder* out, int* error) {
    const int fd = ::open(path.c_str(), kFolderFlags);
    if (fd < 0) return Fail(error, errno);
    *out = Folder();
    out->fd_ = fd;
    out->path_ = path;
    return true;
}

std::string Folder::PathOf(const std::string& name) const {
    if (!path_.empty() && path_.back() == '/') return path_ + name;
    return path_ + "/" + name;
}

bool Folder::OpenChild(const std::string& name, Folder* out, int* error) const {
    const int fd = ::openat(fd_, name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0) {
        // With O_DIRECTORY, Linux answers ENOTDIR for a link as well, hence the second look that
        // turns the code into ELOOP.
        int code = errno;
        // A link there is told apart from a file.
        struct stat st {};
        if (code == ENOTDIR && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            code = ELOOP;
        return Fail(error, code);
    }
    *out = Folder();
    out->fd_ = fd;
    out->path_ = PathOf(name);
    return true;
}

bool Folder::MakeChild(const std::string& name, int* error) const {
    return Check(::mkdirat(fd_, name.c_str(), 0700), error);
}

// O_EXCL makes an existing name fail, even if it is a link. The umask still narrows mode, and the
// caller has to close the returned descriptor.
int Folder::CreateFile(const std::string& name, unsigned mode, int* error) const {
    const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd < 0 && error) *error = errno;
    return fd;
}

bool Folder::MakeLink(const std::string& target, const std::string& name, int* error) const {
    return Check(::symlinkat(target.c_str(), fd_, name.c_str()), error);
}

bool Folder::ListNames(std::vector<std::string>* names, int* error) const {
    names->clear();
    // A listing of its own: the folder's descriptor keeps its position.
    const int listFd = ::openat(fd_, ".", kFolderFlags);
    if (listFd < 0) return Fail(error, errno);
    // On success the DIR owns listFd and closedir closes it; only a failure leaves it to be closed
    // here.
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        const int code = errno;
        ::close(listFd);
        return Fail(error, code);
    }
    // readdir returns null both at the end and on an error. Only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names->push_back(n);
        errno = 0;
    }
    const int code = errno;
    ::closedir(d);
    return code == 0 || Fail(error, code);
}

bool Folder::StatChild(const std::string& name, struct stat* st, int* error) const {
    return Check(::fstatat(fd_, name.c_str(), st, AT_SYMLINK_NOFOLLOW), error);
}

bool Folder::Rename(const std::string& from, const std::string& to, int* error) const {
    return Check(::renameat(fd_, from.c_str(), fd_, to.c_str()), error);
}

bool Folder::Exchange(const std::string& a, const std::string& b, int* error) const {
    if (gExchangeUnsupportedForTesting) return Fail(error, EINVAL);
#ifdef RENAME_EXCHANGE
    return Check(::renameat2(fd_, a.c_str(), fd_, b.c_str(), RENAME_EXCHANGE), error);
#else
    return Fail(error, ENOSYS);
#endif
}

// Removes depth first without following links; a missing name counts as success. Each level keeps
// its descriptor open while the levels below are removed.
bool Folder::RemoveTree(const std::string& name, int* error) const {
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT || Fail(error, errno);
    if (!S_ISDIR(st.st_mode)) return Check(::unlinkat(fd_, name.c_str(), 0), error);
    Folder child;
    if (!OpenChild(name, &child, error)) return false;
    std::vector<std::string> names;
    if (!child.ListNames(&names, error)) return false;
    bool ok = true;
    // The call stands before ok, so the remaining entries are still tried after a failure; error
    // then holds the code of the last one.
    for (const std::string& n : names) ok = child.RemoveTree(n, error) && ok;
    if (!ok) return false;
    return Check(::unlinkat(fd_, name.c_str(), AT_REMOVEDIR), error);
}

bool Folder::RemoveEmptyChild(const std::string& name, int* error) const {
    return Check(::unlinkat(fd_, name.c_str(), AT_REMOVEDIR), error);
}

bool Folder::SetMode(unsigned mode, int* error) const { return Check(::fchmod(fd_, mode_t(mode)), error); }

bool Folder::SetOwner(unsigned uid, unsigned gid, int* error) const {
    return Check(::fchown(fd_, uid_t(uid), gid_t(gid)), error);
}

int64_t Folder::FreeBytes() const {
    if (gFreeBytesForTesting.load() >= 0) return gFreeBytesForTesting.load();
    struct statvfs s {};
    if (::fstatvfs(fd_, &s) != 0) return -1;
    // f_bavail counts the blocks unprivileged users may fill: 1000 blocks of 4096 bytes give
    // 4096000.
    return int64_t(s.f_bavail) * int64_t(s.f_frsize);
}

// Device and inode together identify the folder whatever its path, so two open folders can be
// compared.
bool Folder::Identity(dev_t* dev, ino_t* ino) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    *dev = st.st_dev;
    *ino = st.st_ino;
    return true;
}
