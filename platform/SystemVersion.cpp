/*
 * Gives the override text when one is set, else a fixed 11.0.0 with the kernel release as its
 * build.
 */
#include "platform/SystemVersion.h"

#include <mutex>
#include <sys/utsname.h>

namespace {
std::mutex gMutex;
std::string gOverride;
}

void SetOperatingSystemVersionString(const std::string& text) {
    std::lock_guard<std::mutex> lock(gMutex);
    // Storing an empty text brings the computed string back.
    gOverride = text;
}

std::string OperatingSystemVersionString() {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gOverride.empty()) return gOverride;
    }
    std::string build = "unknown";
    struct utsname u;
    if (uname(&u) == 0) build = u.release;
    return "Version 11.0.0 (Build " + build + ")";
}
