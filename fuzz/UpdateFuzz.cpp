// The update reply and the update-flag file: a reply changes only the flags
// whose key it names, whatever it changes is what the file then holds, and
// a flag file read, saved and read again gives the same flags.
#include <cstring>
#include <string>

#include "FuzzScratch.h"
#include "FuzzSupport.h"
#include "settings/Paths.h"
#include "settings/UpdateFlags.h"
#include "settings/update/Update.h"

namespace {

void UseScratchAsSupportFolder() {
    const std::string dir = fuzzscratch::Folder() + "/";
    std::snprintf(SupportPath, sizeof SupportPath, "%s", dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UseScratchAsSupportFolder();
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::string text = reply.substr(0, reply.find('\0'));

    // The reply.
    std::remove(UpdateFlagFilePath().c_str());
    gUpdateFlags = {7, 9};
    _LaunchCheckUpdates = 1;
    PostProcessUPDATES(text.c_str());
    FUZZ_CHECK(_LaunchCheckUpdates == 0);
    if (text.find("newversion") == std::string::npos) FUZZ_CHECK(gUpdateFlags.NewVersion == 7);
    if (text.find("newpresets") == std::string::npos) FUZZ_CHECK(gUpdateFlags.NewPresets == 9);
    // A saved flag file holds what memory holds.
    const UpdateFlags taken = gUpdateFlags;
    if (FILE* f = std::fopen(UpdateFlagFilePath().c_str(), "rb")) {
        std::fclose(f);
        gUpdateFlags = {0, 0};
        LoadUpdateFlags();
        FUZZ_CHECK(gUpdateFlags.NewVersion == taken.NewVersion && gUpdateFlags.NewPresets == taken.NewPresets);
    }
    // A reply that is not an update check's is not parsed.
    gUpdateFlags = {3, 4};
    _LaunchCheckUpdates = 0;
    PostProcessUPDATES(text.c_str());
    FUZZ_CHECK(gUpdateFlags.NewVersion == 3 && gUpdateFlags.NewPresets == 4);

    // The flag file.
    fuzzscratch::WriteNamed(kUpdateFlagFileName, data, size);
    gUpdateFlags = {5, 6};
    LoadUpdateFlags();
    const UpdateFlags loaded = gUpdateFlags;
    SaveUpdateFlags();
    gUpdateFlags = {0, 0};
    LoadUpdateFlags();
    FUZZ_CHECK(gUpdateFlags.NewVersion == loaded.NewVersion && gUpdateFlags.NewPresets == loaded.NewPresets);
    return 0;
}
