#include "filterhost/Staging.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace fh {

namespace {

// The temporary files a stop removes, in storage the signal handler can read
// without taking a lock: a slot is in use while its flag is set.
constexpr int kSlots = 16;
char gPaths[kSlots][PATH_MAX];
std::atomic<bool> gUsed[kSlots];

std::atomic<int> gStopSignal{0};
std::atomic<int> gWakeFd{-1};
struct sigaction gOldInt {}, gOldTerm {};
bool gInstalled = false;

void OnStop(int sig) {
    const int saved = errno;
    int none = 0;
    gStopSignal.compare_exchange_strong(none, sig);
    if (const int fd = gWakeFd.load(); fd >= 0) {
        const ssize_t w = ::write(fd, "s", 1);
        (void)w;  // a full pipe has a wake-up waiting already
    }
    for (int i = 0; i < kSlots; ++i)
        if (gUsed[i].load()) ::unlink(gPaths[i]);
    // A second signal ends the program the usual way.
    ::signal(sig, SIG_DFL);
    errno = saved;
}

int TakeSlot(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (gUsed[i].load() || !gUsed[i].compare_exchange_strong(expected, true)) continue;
        // The flag is set before the path is complete: a handler running in
        // between may unlink a partial name, which names no file of ours.
        std::memcpy(gPaths[i], path.c_str(), path.size() + 1);
        return i;
    }
    return -1;
}

void FreeSlot(int slot) {
    if (slot >= 0) gUsed[slot] = false;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void InstallStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    ::sigaction(SIGINT, &sa, &gOldInt);
    ::sigaction(SIGTERM, &sa, &gOldTerm);
    gInstalled = true;
}

void RestoreStopSignals() {
    if (!gInstalled) return;
    ::sigaction(SIGINT, &gOldInt, nullptr);
    ::sigaction(SIGTERM, &gOldTerm, nullptr);
    gInstalled = false;
}

bool StopRequested() { return gStopSignal.load() != 0; }
int StopSignal() { return gStopSignal.load(); }
void ClearStop() { gStopSignal = 0; }
void SetStopWakeFd(int fd) { gWakeFd = fd; }

bool StagedFile::Write(const std::string& destination, const void* data, size_t size, std::string* error) {
    const auto* bytes = static_cast<const char*>(data);
    Discard();
    struct stat st {};
    if (::stat(destination.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = "cannot write '" + destination + "': it is not a regular file";
        return false;
    }
    const std::string dir = FolderOf(destination);
    const auto slash = destination.find_last_of('/');
    const std::string leaf = slash == std::string::npos ? destination : destination.substr(slash + 1);
    std::string tmp = dir + "/." + leaf + ".XXXXXX";
    std::vector<char> tmpl(tmp.begin(), tmp.end());
    tmpl.push_back('\0');
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot write into '" + dir + "': " + std::strerror(errno);
        return false;
    }
    temporary_ = tmpl.data();
    destination_ = destination;
    slot_ = TakeSlot(temporary_);
    auto fail = [&](const char* what) {
        *error = "cannot write '" + destination + "': " + what;
        return false;
    };
    if (slot_ < 0) {
        ::close(fd);
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return fail("too many files at once");
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(fd, bytes + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const int e = w < 0 ? errno : ENOSPC;
            ::close(fd);
            Discard();
            return fail(std::strerror(e));
        }
        done += size_t(w);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        Discard();
        return fail(std::strerror(e));
    }
    if (::close(fd) != 0) {
        const int e = errno;
        Discard();
        return fail(std::strerror(e));
    }
    if (StopRequested()) {
        Discard();
        return fail("cancelled");
    }
    return true;
}

bool StagedFile::Commit(std::string* error) {
    if (slot_ < 0) {
        *error = "nothing to write";
        return false;
    }
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        // A stop that removed the file is a cancelled write.
        *error = "cannot write '" + destination_ + "': " + (StopRequested() ? "cancelled" : std::strerror(errno));
        Discard();
        return false;
    }
    FreeSlot(slot_);
    slot_ = -1;
    temporary_.clear();
    return true;
}

void StagedFile::Discard() {
    if (slot_ < 0 && temporary_.empty()) return;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    FreeSlot(slot_);
    slot_ = -1;
    temporary_.clear();
}

bool CommitAll(StagedFile* const* files, int count, std::string* error) {
    const sigset_t stops = StopSet();
    sigset_t old;
    ::sigprocmask(SIG_BLOCK, &stops, &old);
    bool ok = !StopRequested();
    if (!ok) *error = "cancelled";
    for (int i = 0; ok && i < count; ++i)
        if (files[i] && files[i]->staged()) ok = files[i]->Commit(error);
    if (!ok)
        for (int i = 0; i < count; ++i)
            if (files[i]) files[i]->Discard();
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

}  // namespace fh
