/*
 * Formats a message, writes it to the system log and passes the same text to an optional sink.
 */
#include "installer/InstallerLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace {
std::mutex gLogMutex;
std::function<void(const std::string&)> gLogSink;
}

void SetInstallerLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLogSink = std::move(sink);
}

void InstallerLog(const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 4095 bytes plus the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    syslog(LOG_NOTICE, "%s", line);
    std::function<void(const std::string&)> sink;
    {
        // Copied under the lock, so that the sink runs unlocked.
        std::lock_guard<std::mutex> lock(gLogMutex);
        sink = gLogSink;
    }
    if (sink) sink(line);
}
