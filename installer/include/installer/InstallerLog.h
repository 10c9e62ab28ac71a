// The installer's diagnostic lines: they go to the system log and are never
// shown to the user.
#pragma once

#include <functional>
#include <string>

void InstallerLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests see every line through a sink; an empty function removes it.
void SetInstallerLogSink(std::function<void(const std::string&)> sink);
