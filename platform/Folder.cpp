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

std::atomic<int64_t> gFreeBytesForTesting{-1};

bool Fail(int* error, int code) {
    if (error) *error = code;
    return false;
}

bool Check(int result, int* error) {
    if (result == 0) return true;
    return Fail(error, errno);
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

void SetFreeBytesForTesting(int64_t bytes) { gFreeBytesForTesting = bytes; }

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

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

int Folder::CreateFile(const std::string& name, unsigned mode, int* error) const {
    const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd < 0 && error) *error = errno;
    return fd;
}

bool Folder::MakeLink(const std::string& target, const std::string& name, int* error) const {
    return Check(::symlinkat(target.c_str(), fd_, name.c_str()), error);
}

bool Folder::StatChild(const std::string& name, struct stat* st, int* error) const {
    return Check(::fstatat(fd_, name.c_str(), st, AT_SYMLINK_NOFOLLOW), error);
}

bool Folder::Rename(const std::string& from, const std::string& to, int* error) const {
    return Check(::renameat(fd_, from.c_str(), fd_, to.c_str()), error);
}

bool Folder::Exchange(const std::string& a, const std::string& b, int* error) const {
#ifdef RENAME_EXCHANGE
    if (::renameat2(fd_, a.c_str(), fd_, b.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Fail(error, errno);
#endif
    // Two steps through a third name.
    const std::string aside = a + ".swap";
    if (!Rename(a, aside, error)) return false;
    if (!Rename(b, a, error)) {
        Rename(aside, a, nullptr);
        return false;
    }
    if (!Rename(aside, b, error)) {
        Rename(a, b, nullptr);
        Rename(aside, a, nullptr);
        return false;
    }
    return true;
}

bool Folder::RemoveTree(const std::string& name, int* error) const {
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT || Fail(error, errno);
    if (!S_ISDIR(st.st_mode)) return Check(::unlinkat(fd_, name.c_str(), 0), error);
    Folder child;
    if (!OpenChild(name, &child, error)) return false;
    const int listFd = ::dup(child.fd_);
    if (listFd < 0) return Fail(error, errno);
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        ::close(listFd);
        return Fail(error, errno);
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    bool ok = true;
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

bool Folder::SetChildOwner(const std::string& name, unsigned uid, unsigned gid, int* error) const {
    return Check(::fchownat(fd_, name.c_str(), uid_t(uid), gid_t(gid), AT_SYMLINK_NOFOLLOW), error);
}

int64_t Folder::FreeBytes() const {
    if (gFreeBytesForTesting.load() >= 0) return gFreeBytesForTesting.load();
    struct statvfs s {};
    if (::fstatvfs(fd_, &s) != 0) return -1;
    return int64_t(s.f_bavail) * int64_t(s.f_frsize);
}

bool Folder::Identity(dev_t* dev, ino_t* ino) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    *dev = st.st_dev;
    *ino = st.st_ino;
    return true;
}
