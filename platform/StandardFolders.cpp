/*
 * Builds folder paths from one mutex-guarded root; while that root is empty, paths start at the
 * real "/" and the home folder comes from the user's account or environment.
 */
#include "platform/StandardFolders.h"

#include "platform/Privileges.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace {
std::mutex gMutex;
std::string gRoot;

std::string Root() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gRoot;
}
}

void SetStandardFoldersRoot(const std::string& root) {
    std::string r = root;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    // "/tmp/x//" has become "/tmp/x"; a bare "/" turns empty, so appending "/Library" doesn't
    // double the slash.
    if (r == "/") r.clear();
    std::lock_guard<std::mutex> lock(gMutex);
    gRoot = r;
}

std::string StandardFoldersRoot() { return Root(); }

std::string LocalApplicationsFolder() { return Root() + "/Applications"; }

std::string LocalApplicationSupportFolder() { return Root() + "/Library/Application Support"; }

std::string UserHomeFolder() {
    std::string root = Root();
    if (!root.empty()) return root + "/Home";
    // A privileged copy works for the user who started it, not for root.
    InvokingUser user = GetInvokingUser();
    if (user.known && !user.home.empty()) return user.home;
    // An unset or empty HOME falls through to the user database.
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (struct passwd* pw = getpwuid(getuid()))
        if (pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return std::string();
}

std::string UserLibraryFolder() {
    std::string home = UserHomeFolder();
    if (home.empty()) return std::string();
    // A home of "/" becomes empty here and gives "/Library".
    if (home.back() == '/') home.pop_back();
    return home + "/Library";
}
