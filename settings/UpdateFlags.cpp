// The update check's findings, kept per user in the update-flag file of the
// per-user folder (settings lines with the keys NVrs and NPrs).
#include "settings/UpdateFlags.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "settings/Paths.h"
#include "settings/SettingsText.h"

UpdateFlags gUpdateFlags = {0, 0};

namespace {

// Four-character keys of the update-flag file.
constexpr int32_t kKeyNewVersion = int32_t(0x4E567273);  // 'NVrs'
constexpr int32_t kKeyNewPresets = int32_t(0x4E507273);  // 'NPrs'

}  // namespace

std::string UpdateFlagFilePath() {
    const size_t n = strnlen(SupportPath, sizeof SupportPath);
    if (n == 0 || n == sizeof SupportPath) return std::string();
    std::string dir(SupportPath, n);
    // A per-user folder that is not an absolute path is unknown: never write
    // the flags relative to whatever the current folder happens to be.
    if (dir[0] != '/') return std::string();
    if (dir.back() != '/') dir += '/';
    return dir + kUpdateFlagFileName;
}

void LoadUpdateFlags() {
    const std::string path = UpdateFlagFilePath();
    if (path.empty()) return;
    std::string bytes;
    FILE* f = OpenSettingsFile(path.c_str(), &bytes);
    if (!f) return;
    char line[1024];
    while (ReadStr(f, line)) {
        char* p = line;
        SeekOnStartStr(p);
        const int32_t key = GetStrKey(p);
        if (key != kKeyNewVersion && key != kKeyNewPresets) continue;
        SeekOnStartStr(p);
        int v = 0;
        StrGetInt(p, &v);
        // A value beyond a flag's range is its nearest end.
        const uint8_t b = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        if (key == kKeyNewVersion)
            gUpdateFlags.NewVersion = b;
        else
            gUpdateFlags.NewPresets = b;
    }
    std::fclose(f);
}

void SaveUpdateFlags() {
    const std::string path = UpdateFlagFilePath();
    if (path.empty()) return;
    // Written beside the file under a name of this process's own, then
    // renamed over it: a reader never sees a half-written file.
    const std::string temp = path + ".tmp" + std::to_string(long(::getpid()));
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return;
    char comment[] = ";Update flags of the Tonquil plug-in";
    char versionComment[] = "\t\t\t\t;New version available";
    char presetsComment[] = "\t\t\t\t;New presets available";
    FilePutComment(f, comment);
    FilePutBool(f, kKeyNewVersion, gUpdateFlags.NewVersion, versionComment);
    FilePutBool(f, kKeyNewPresets, gUpdateFlags.NewPresets, presetsComment);
    const bool written = std::ferror(f) == 0;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) std::remove(temp.c_str());
}
