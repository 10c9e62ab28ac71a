/*
 * Path, folder and whole-file helpers over POSIX calls, plus a system log line that can be
 * mirrored to a callback. The log sink, guarded by a mutex, is the one piece of state kept between
 * calls. CreateFolder looks before it makes anything, so folders already there keep their mode.
 * ReadRegularFile checks and reads through a single descriptor and reports a failure as text and
 * as an errno code; OpenBytesAsStream can present bytes held in memory as a FILE*.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder already there counts as success, which covers another process making it between the
// caller's check and mkdir; any other existing item fails.
bool MakeOne(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0) return errno == EEXIST && IsFolder(path);
    // mkdir applies the umask; the folder gets the mode asked for.
    return ::chmod(path.c_str(), mode) == 0;
}

// The current user's home folder ("" when none is known).
std::string CurrentUserHome() {
    if (const char* home = ::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return std::string();
}

}  // namespace

// Handles "~", "~/x" and "~name/x"; a path without a leading tilde is copied as it is. When no
// home folder is found the result is false and out keeps its old value.
bool ExpandTildeInPath(const std::string& path, std::string& out) {
    if (path.empty() || path[0] != '~') {
        out = path;
        return true;
    }
    const auto slash = path.find('/');
    // slash counts from the start of path, tilde included: in "~web/x" it is 4, so user takes 3
    // characters and rest is "/x".
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    std::string home;
    if (user.empty()) {
        home = CurrentUserHome();
    } else if (const passwd* pw = ::getpwnam(user.c_str()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    if (home.empty()) return false;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // rest brings its own slash, so a home of "/" gives "/x" and not "//x"; a bare "~" still gives
    // "/".
    if (home == "/" && !rest.empty()) home.clear();
    out = home + rest;
    return true;
}

bool PathExists(const char* path) {
    struct stat st {};
    return path && *path && ::stat(path, &st) == 0;
}

bool CreateFolder(const char* path, unsigned mode, bool withParents) {
    if (!path || !*path) return false;
    const std::string p = path;
    if (IsFolder(p)) return true;
    if (withParents) {
        // Every missing folder on the way, from the root down.
        for (size_t pos = p.find('/', 1); pos != std::string::npos; pos = p.find('/', pos + 1)) {
            const std::string part = p.substr(0, pos);
            // In "a//b" the second slash yields the part "a/", skipped because "a" was dealt with
            // one step before.
            if (part.empty() || part.back() == '/' || IsFolder(part)) continue;
            if (!MakeOne(part, mode_t(mode))) return false;
        }
        // The loop has already made the last folder when the path ends in a slash, as in "a/b/".
        if (IsFolder(p)) return true;
    }
    return MakeOne(p, mode_t(mode));
}

std::string TemporaryFolder() {
    if (const char* t = ::getenv("TMPDIR"); t && *t) return t;
    return "/tmp";
}

bool RemoveItem(const char* path) {
    if (!path || !*path) return false;
    std::error_code ec;
    // A folder goes with its contents, a link without its target. Nothing there to remove gives a
    // count of 0, and so false.
    const auto removed = std::filesystem::remove_all(path, ec);
    return !ec && removed > 0;
}

bool FolderEntries(const char* path, std::vector<std::string>& names) {
    names.clear();
    if (!path) return false;
    DIR* d = ::opendir(path);
    if (!d) return false;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        names.push_back(n);
    }
    ::closedir(d);
    return true;
}

namespace {
std::mutex gLogMutex;
std::function<void(const std::string&)> gLogSink;
}  // namespace

void SetSystemLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLogSink = std::move(sink);
}

namespace {

// "64 KiB", "16 MiB" or "1000 bytes".
std::string SizeText(size_t n) {
    // A unit is used only when it divides the size exactly: 16777216 gives "16 MiB", but 1536
    // gives "1536 bytes".
    if (n >= (size_t(1) << 20) && n % (size_t(1) << 20) == 0) return std::to_string(n >> 20) + " MiB";
    if (n >= 1024 && n % 1024 == 0) return std::to_string(n >> 10) + " KiB";
    return std::to_string(n) + " bytes";
}

bool Fail(int error, const std::string& text, std::string* reason, int* code) {
    if (reason) *reason = text;
    if (code) *code = error;
    return false;
}

}  // namespace

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string* bytes, std::string* reason, int* code) {
    if (bytes) bytes->clear();
    if (path.empty()) return Fail(ENOENT, ::strerror(ENOENT), reason, code);
    // O_NONBLOCK: opening a FIFO without a writer, or a device, returns at
    // once instead of waiting; what is not a regular file is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return Fail(e, ::strerror(e), reason, code);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close may change errno, so it is saved first.
        const int e = errno;
        ::close(fd);
        return Fail(e, ::strerror(e), reason, code);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(EINVAL, "not a regular file", reason, code);
    }
    const std::string tooLarge = "larger than " + SizeText(maxBytes) + ", the most read";
    // Checked before the buffer is allocated, so a huge file costs no memory.
    if (st.st_size < 0 || uint64_t(st.st_size) > uint64_t(maxBytes)) {
        ::close(fd);
        return Fail(EFBIG, tooLarge, reason, code);
    }
    std::string data;
    data.resize(size_t(st.st_size));
    size_t done = 0;
    char probe = 0;
    // One read may return less than was wanted, so the loop runs until read gives 0. A file of
    // exactly maxBytes passes, since its probe read returns 0.
    for (;;) {
        // Past the size the file had, one byte more tells whether it grew
        // beyond the cap while it was read.
        char* at = done < data.size() ? &data[done] : &probe;
        const size_t want = done < data.size() ? data.size() - done : 1;
        const ssize_t n = ::read(fd, at, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return Fail(e, ::strerror(e), reason, code);
        }
        if (n == 0) break;
        if (at == &probe) {
            if (data.size() >= maxBytes) {
                ::close(fd);
                return Fail(EFBIG, tooLarge, reason, code);
            }
            data.push_back(probe);
            done = data.size();
            continue;
        }
        done += size_t(n);
    }
    // A file that shrank during the reading leaves done below the size first measured.
    data.resize(done);
    ::close(fd);
    if (bytes) *bytes = std::move(data);
    if (code) *code = 0;
    return true;
}

FILE* OpenBytesAsStream(const std::string& bytes) {
    // A stream of no bytes: a buffer of its own, opened empty.
    if (bytes.empty()) return ::fmemopen(nullptr, 1, "w+");
    // The stream reads the string's own memory, so bytes must outlive it unchanged. Mode "r"
    // writes nothing, which is what permits the const_cast.
    return ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
}

void SystemLogLine(const std::string& line) {
    ::syslog(LOG_NOTICE, "%s", line.c_str());
    // The sink is called on a copy, outside the lock, so it may call SetSystemLogSink without a
    // deadlock.
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        sink = gLogSink;
    }
    if (sink) sink(line);
}
