// The update check's findings and their persistence in the per-user folder.
#pragma once

#include <cstdint>
#include <string>

struct UpdateFlags {
    uint8_t NewVersion;  // 0 = no new version
    uint8_t NewPresets;  // 0 = no new presets
};
extern UpdateFlags gUpdateFlags;

// Reads and writes gUpdateFlags in the per-user folder. A stored value
// beyond a flag's range reads as its nearest end (0 or 255).
void LoadUpdateFlags();
void SaveUpdateFlags();

#define kUpdateFlagFileName "TonquilUpdateFlags.txt"

// The update-flag file's path; empty while the per-user folder is unknown
// or not an absolute path.
std::string UpdateFlagFilePath();
