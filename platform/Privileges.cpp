/*
 * Starts a program as administrator through a helper, pkexec by default, and in a root process
 * works out which user asked for it. The setters replace defaults kept in globals under gMutex,
 * and readers copy them out under the same lock. RunWithAdministratorRights blocks until the
 * helper ends and sorts how it ended. GetInvokingUser supplies the account to which GiveToUser can
 * hand over files that root made.
 */
#include "platform/Privileges.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
std::mutex gMutex;
std::string gHelper = "pkexec";
std::function<bool()> gAdminCheck;
bool gUserOverridden = false;
InvokingUser gUserOverride;

// pkexec answers 126 when the user dismissed the dialog or is not
// authorised, 127 when authentication failed.
bool IsRefusal(int code) { return code == 126 || code == 127; }
}

void SetPrivilegeHelper(const std::string& program) {
    std::lock_guard<std::mutex> lock(gMutex);
    gHelper = program.empty() ? std::string("pkexec") : program;
}

void SetAdministratorCheck(std::function<bool()> check) {
    std::lock_guard<std::mutex> lock(gMutex);
    gAdminCheck = std::move(check);
}

bool HasAdministratorRights() {
    std::function<bool()> check;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        check = gAdminCheck;
    }
    // Called on a copy, outside the lock, so the check may use the setters here without a
    // deadlock.
    if (check) return check();
    return geteuid() == 0;
}

std::string OwnExecutablePath() {
    char buf[PATH_MAX + 1];
    // readlink adds no terminator and may fill all PATH_MAX bytes; the spare byte of buf takes the
    // 0.
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return std::string();
    buf[n] = 0;
    return std::string(buf, static_cast<size_t>(n));
}

RelaunchResult RunWithAdministratorRights(const std::string& executable,
                                          const std::vector<std::string>& arguments) {
    std::string helper;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        helper = gHelper;
    }
    // The helper starts its program in a clean environment; the privileged
    // copy needs this session's display to show its window.
    std::vector<std::string> args;
    args.push_back(helper);
    args.push_back("env");
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) args.push_back(std::string(name) + "=" + value);
    }
    // The command now reads like "pkexec env DISPLAY=:0 program": env sets the variables and then
    // runs the program with its arguments.
    args.push_back(executable);
    for (const std::string& a : arguments) args.push_back(a);

    // argv points into the strings of args, so args must not change between here and the spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawnp(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return RelaunchResult::NotStarted;
    int status = 0;
    // A signal can interrupt the wait while the helper still runs, so EINTR waits again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return RelaunchResult::NotStarted;
    }
    if (WIFEXITED(status) && IsRefusal(WEXITSTATUS(status))) return RelaunchResult::Refused;
    // Covers every other ending, including a nonzero exit code or death by a signal.
    return RelaunchResult::Finished;
}

void SetInvokingUserForTesting(const InvokingUser* user) {
    std::lock_guard<std::mutex> lock(gMutex);
    gUserOverridden = user != nullptr;
    if (user) gUserOverride = *user;
}

InvokingUser GetInvokingUser() {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gUserOverridden) return gUserOverride;
    }
    InvokingUser user;
    if (geteuid() != 0) return user;
    const char* text = std::getenv("PKEXEC_UID");
    if (!text || !*text) text = std::getenv("SUDO_UID");
    if (!text || !*text) return user;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success.
    errno = 0;
    unsigned long uid = std::strtoul(text, &end, 10);
    // "1000x" is refused because end stops at the x. The upper bound keeps the cast from cutting
    // the number: 4294968296 would turn into 1000.
    if (errno || !end || *end || uid == 0 || uid > UINT_MAX) return user;
    struct passwd* pw = getpwuid(static_cast<uid_t>(uid));
    if (!pw || !pw->pw_dir) return user;
    user.known = true;
    user.uid = static_cast<unsigned>(uid);
    user.gid = static_cast<unsigned>(pw->pw_gid);
    user.home = pw->pw_dir;
    return user;
}

// lchown changes a link itself, not its target, and does not descend into a folder. user.known is
// not looked at here, so that is up to the caller.
bool GiveToUser(const std::string& path, const InvokingUser& user, std::string* error) {
    if (lchown(path.c_str(), static_cast<uid_t>(user.uid), static_cast<gid_t>(user.gid)) == 0)
        return true;
    if (error) *error = std::string(std::strerror(errno));
    return false;
}
