/*
 * Searches /proc for a live process with a given program name, ignoring case. For each numeric
 * entry IsProcessRunning compares comm, then the file name in the first command-line argument, and
 * passes over a match whose state is 'Z'. It stops at the first live match and keeps nothing
 * between calls. The calling process is examined like the others.
 */
#include "platform/Processes.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>

namespace {

bool EqualNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Takes at most 4096 bytes and cuts the rest. The length is kept with the data, so the zero bytes
// between the arguments in cmdline survive.
bool ReadSmallFile(const std::string& path, std::string* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    out->assign(buf, n);
    return true;
}

// The process's state letter from /proc/<pid>/stat ('Z' for a zombie, which
// has ended already); the name in parentheses may itself hold ')'.
char ProcessState(const std::string& dir) {
    std::string stat;
    if (!ReadSmallFile(dir + "/stat", &stat)) return 0;
    // In "12 (a) b) S 1" the last ')' is followed by a space, so close + 2 lands on the 'S'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return 0;
    return stat[close + 2];
}

}  // namespace

bool IsProcessRunning(const char* name) {
    if (!name || !*name) return false;
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (!found) {
        struct dirent* e = readdir(proc);
        if (!e) break;
        const char* p = e->d_name;
        // An empty name would pass the digit test below.
        if (!*p) continue;
        bool digits = true;
        for (const char* q = p; *q; ++q) digits = digits && std::isdigit(static_cast<unsigned char>(*q));
        if (!digits) continue;
        std::string dir = std::string("/proc/") + p;

        std::string comm;
        if (!ReadSmallFile(dir + "/comm", &comm)) continue;   // ended meanwhile
        while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
        bool match = EqualNoCase(comm, name);
        if (!match) {
            // The kernel keeps 15 bytes of the name; the first argument holds
            // the whole program path.
            std::string cmd;
            if (ReadSmallFile(dir + "/cmdline", &cmd) && !cmd.empty()) {
                // A cmdline of "/usr/bin/Foo", a zero byte and "-x" comes down to "Foo", which
                // matches "foo".
                std::string first = cmd.substr(0, cmd.find('\0'));
                size_t slash = first.rfind('/');
                if (slash != std::string::npos) first = first.substr(slash + 1);
                match = EqualNoCase(first, name);
            }
        }
        // A zombie does not end the search, since another process of that name may be alive.
        if (match && ProcessState(dir) != 'Z') found = true;
    }
    closedir(proc);
    return found;
}
