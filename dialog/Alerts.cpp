// Interim alerts: the text goes to standard error.
#include "dialog/Alerts.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex gSinkMutex;
AlertSink gSink;
}

void SetAlertSink(AlertSink sink) {
    std::lock_guard<std::mutex> lock(gSinkMutex);
    gSink = std::move(sink);
}

static bool Deliver(const char* text, bool yesNo) {
    std::string s = text ? text : "";
    {
        std::lock_guard<std::mutex> lock(gSinkMutex);
        if (gSink) return gSink(s, yesNo);
    }
    std::fprintf(stderr, "Plugin Alert: %s\n", s.c_str());
    return false;
}

void DebugAlert(const char* text) { Deliver(text, false); }
bool YesNoAlert(const char* text) { return Deliver(text, true); }
