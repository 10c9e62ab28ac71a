#include "filterhost/Staging.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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

// The template of a temporary name beside the destination: hidden, and
// short enough for any folder that takes the destination's own name.
std::string TemporaryName(const std::string& destination) {
    const auto slash = destination.find_last_of('/');
    std::string leaf = slash == std::string::npos ? destination : destination.substr(slash + 1);
    constexpr size_t kLeafBytes = 64;
    if (leaf.size() > kLeafBytes) {
        size_t cut = kLeafBytes;
        while (cut > 0 && (uint8_t(leaf[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 character
        leaf.resize(cut);
    }
    return FolderOf(destination) + "/." + leaf + ".XXXXXX";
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
    return Write(destination, std::vector<FilePiece>{{data, size}}, error);
}

bool StagedFile::Write(const std::string& destination, const std::vector<FilePiece>& pieces, std::string* error) {
    Discard();
    struct stat st {};
    if (::stat(destination.c_str(), &st) != 0) st = {};
    if (st.st_mode != 0 && !S_ISREG(st.st_mode)) {
        *error = "cannot write '" + destination + "': it is not a regular file";
        return false;
    }
    const std::string dir = FolderOf(destination);
    const std::string tmp = TemporaryName(destination);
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
    for (const FilePiece& piece : pieces) {
        const auto* bytes = static_cast<const char*>(piece.data);
        size_t done = 0;
        while (done < piece.size) {
            const ssize_t w = ::write(fd, bytes + done, piece.size - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                const int e = w < 0 ? errno : ENOSPC;
                ::close(fd);
                Discard();
                return fail(std::strerror(e));
            }
            done += size_t(w);
        }
    }
    // A file that replaces another keeps its permissions (a registry the
    // user made private stays so); a new one gets what the umask leaves.
    mode_t mode = 0;
    if (st.st_mode != 0) {
        mode = st.st_mode & 0777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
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

void StagedFile::Release() {
    FreeSlot(slot_);
    slot_ = -1;
    temporary_.clear();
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
    Release();
    return true;
}

void StagedFile::Discard() {
    if (slot_ < 0 && temporary_.empty()) return;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    FreeSlot(slot_);
    slot_ = -1;
    temporary_.clear();
}

namespace {

int Errno(int r) { return r == 0 ? 0 : errno; }

const CommitSteps& SystemSteps() {
    static const CommitSteps steps{
        [](const std::string& a, const std::string& b) {
            return Errno(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
        },
        [](const std::string& a, const std::string& b) {
            const int r = Errno(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE));
            // A file system that knows no such flag: a plain rename, the
            // name having been found free just before.
            return r == EINVAL || r == ENOSYS ? Errno(::rename(a.c_str(), b.c_str())) : r;
        },
        [](const std::string& a, const std::string& b) { return Errno(::rename(a.c_str(), b.c_str())); },
        [](const std::string& path) { return Errno(::unlink(path.c_str())); },
    };
    return steps;
}

// A hidden file of our own beside the destination, to take its old file.
std::string AsideName(const std::string& destination) {
    std::string name = TemporaryName(destination);
    std::vector<char> tmpl(name.begin(), name.end());
    tmpl.push_back('\0');
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return std::string();
    ::close(fd);
    return tmpl.data();
}

bool Unsupported(int e) { return e == EINVAL || e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP; }

}  // namespace

bool CommitAll(StagedFile* const* files, int count, std::string* error, bool* partly, const CommitSteps* steps) {
    const CommitSteps& op = steps ? *steps : SystemSteps();
    if (partly) *partly = false;
    const sigset_t stops = StopSet();
    sigset_t old;
    ::sigprocmask(SIG_BLOCK, &stops, &old);
    // How each file went in: onto a free name, swapped with the old file
    // (which then has the temporary name), or after the old file was moved
    // aside (on a file system that cannot swap two names).
    enum class How { Fresh, Swapped, MovedAside };
    struct Done {
        StagedFile* file;
        How how;
        std::string aside;
    };
    std::vector<Done> done;
    bool ok = !StopRequested();
    if (!ok) *error = "cancelled";
    for (int i = 0; ok && i < count; ++i) {
        StagedFile* f = files[i];
        if (!f || !f->staged()) continue;
        const std::string& to = f->destination();
        const std::string& from = f->temporary();
        auto failed = [&](int e) {
            *error = "cannot write '" + to + "': " + std::strerror(e);
            ok = false;
        };
        struct stat st {};
        bool exists = ::lstat(to.c_str(), &st) == 0;
        int e = exists ? op.exchange(from, to) : op.move(from, to);
        if (!exists && e == EEXIST) {
            exists = true;  // the name was taken meanwhile
            e = op.exchange(from, to);
        }
        if (e == 0) {
            done.push_back({f, exists ? How::Swapped : How::Fresh, {}});
            continue;
        }
        if (!Unsupported(e) || !exists) {
            failed(e);
            break;
        }
        // No swap here: the old file is moved aside first, and back on failure.
        const std::string aside = AsideName(to);
        if (aside.empty()) {
            failed(errno);
            break;
        }
        if ((e = op.rename(to, aside)) != 0) {
            ::unlink(aside.c_str());
            failed(e);
            break;
        }
        if ((e = op.rename(from, to)) != 0) {
            failed(e);
            if (op.rename(aside, to) != 0) {
                // The old file stays where it was moved; say where.
                *error += "; its old file is now '" + aside + "'";
                if (partly) *partly = true;
            }
            break;
        }
        done.push_back({f, How::MovedAside, aside});
    }
    if (ok) {
        // Every file is in place: the old ones go.
        for (Done& d : done) {
            const std::string& old = d.how == How::MovedAside ? d.aside : d.file->temporary();
            const int e = d.how == How::Fresh ? 0 : op.remove(old);
            if (e != 0)
                std::fprintf(stderr, "filterhost: the old '%s' stays as '%s': %s\n", d.file->destination().c_str(),
                             old.c_str(), std::strerror(e));
            d.file->Release();
        }
    } else {
        // Back as it was, the last first; what cannot be put back is said.
        std::string written;
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            const std::string& to = it->file->destination();
            int e = 0;
            std::string kept;
            switch (it->how) {
                case How::Fresh: e = op.remove(to); break;
                case How::Swapped:
                    // The new file goes back to its temporary name (Discard removes it).
                    e = op.exchange(it->file->temporary(), to);
                    kept = it->file->temporary();
                    break;
                case How::MovedAside:
                    e = op.rename(it->aside, to);
                    kept = it->aside;
                    break;
            }
            if (e == 0) continue;
            written += std::string(written.empty() ? "" : ", ") + "'" + to + "'" +
                       (kept.empty() ? std::string() : " (its old file is now '" + kept + "')");
            // What holds the old file is kept, not removed.
            if (it->how != How::Fresh) it->file->Release();
        }
        if (!written.empty()) {
            *error += "; written: " + written;
            if (partly) *partly = true;
        }
    }
    if (!ok)
        for (int i = 0; i < count; ++i)
            if (files[i]) files[i]->Discard();
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

}  // namespace fh
