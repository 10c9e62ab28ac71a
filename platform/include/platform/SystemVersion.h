// The system's version as a human-readable text, in the form
// "Version <major>.<minor>.<patch> (Build <build>)".
#pragma once

#include <string>

// This platform layer offers the interfaces of the current system
// generation, 11.0; the build is the running kernel's release.
std::string OperatingSystemVersionString();

// Tests replace the text; "" restores the real one.
void SetOperatingSystemVersionString(const std::string& text);
