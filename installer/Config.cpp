// The bundle paths and the configuration text config.txt.
#include "installer/Installer.h"

#include "installer/InstallerAlerts.h"
#include "installer/InstallerLog.h"
#include "settings/SettingsText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

char gBundlePath[1024];
char gScriptsPath[1024];
char gSourcePath[1024];
char gDestinationPath[2048];
char gVersionText[64];
char gCopyrightText[256];
char gIntroText[1024];
char gCopyIntroText[1024];
char gSubfolder[64];
char gCongratulationText[512];
// The size used when config.txt gives no valid NeededSize.
int64_t gNeededSize = 7000000;
uint8_t gInstallerState = kPageIntro;
int32_t gInstallerOSVersion = 0;
QProgressBar* gProgressBar = nullptr;

// Must restore the same values as the definitions above, so a global added there belongs here too.
// Clearing the first byte is enough for text, and the progress bar is only forgotten, not deleted.
void ResetInstallerGlobals() {
    gBundlePath[0] = gScriptsPath[0] = gSourcePath[0] = gDestinationPath[0] = 0;
    gVersionText[0] = gCopyrightText[0] = gIntroText[0] = gCopyIntroText[0] = 0;
    gSubfolder[0] = gCongratulationText[0] = 0;
    gNeededSize = 7000000;
    gInstallerState = kPageIntro;
    gInstallerOSVersion = 0;
    gProgressBar = nullptr;
}

namespace {

// Joins the parts into `out` (`size` bytes); false, leaving `out` empty,
// when the result would not fit.
bool JoinInto(char* out, size_t size, std::initializer_list<const char*> parts) {
    // The lengths are added up before anything is copied, so the appending below cannot overrun.
    // One byte is kept for the terminator: a buffer of 1024 takes 1023 bytes.
    size_t total = 0;
    for (const char* p : parts) total += std::strlen(p);
    if (total + 1 > size) {
        out[0] = 0;
        return false;
    }
    // The output is emptied before the parts are read, so none of them may point into it.
    out[0] = 0;
    for (const char* p : parts) std::strcat(out, p);
    return true;
}

// Stores a value into its buffer; a value that does not fit is refused and
// the earlier value stays.
void StoreValue(char* out, size_t size, const char* key, const char* value) {
    // The terminator counts as well: gSubfolder with its 64 bytes takes a value of at most 63.
    size_t n = std::strlen(value);
    if (n + 1 > size) {
        InstallerLog("Value of %s is too long (%zu bytes, at most %zu); ignored", key, n, size - 1);
        return;
    }
    std::memcpy(out, value, n + 1);
}

// A count of bytes: decimal digits only, at most what gNeededSize holds.
bool ReadByteCount(const char* text, int64_t* out) {
    // Empty text is no number. The output is written only after all digits have passed, so a
    // refused text leaves it unchanged.
    if (!*text) return false;
    int64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const int digit = *p - '0';
        // Tests before multiplying, since signed overflow is undefined. After 922337203685477580 a
        // digit 7 is accepted and gives the largest value; a digit 8 lowers the limit to
        // 922337203685477579 and is refused.
        if (value > (INT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

}  // namespace

// Shortens the text in place and leaves the pointer alone. Only spaces are removed, not tabs.
void TrimTrailingSpaces(char** string) {
    if (!string || !*string) return;
    char* s = *string;
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == ' ') s[--n] = 0;
}

// The buffer needs room for one more byte. An empty path stays empty, because a slash alone would
// mean the root folder; a backslash at the end also counts as a separator.
void AddTrailingSlash(char* path) {
    if (!path) return;
    size_t n = std::strlen(path);
    if (n == 0 || path[n - 1] == '/' || path[n - 1] == '\\') return;
    path[n] = '/';
    path[n + 1] = 0;
}

// Cuts the line in place, so key and value point into it and last only as long as it does.
// "Subfolder = Plugins ; note" gives "Subfolder" and "Plugins". Both stay null when the line is no
// entry.
void SplitConfigLine(char* line, char** key, char** value) {
    *key = nullptr;
    *value = nullptr;
    if (!line || std::strlen(line) < 2 || line[0] == ';') return;
    // The first equals sign divides the line; later ones belong to the value.
    char* eq = std::strchr(line, '=');
    if (!eq) return;
    *eq = 0;
    // The scan below compares bytes as unsigned: with a signed char, the bytes of UTF-8 text above
    // 127 would be negative and end the value early.
    char* v = eq + 1;
    while (*v == ' ') ++v;
    // The value ends at a comment or at the byte that ended the line.
    char* end = v;
    while (*end && *end != ';' && static_cast<unsigned char>(*end) > 13) ++end;
    *end = 0;
    *key = line;
    *value = v;
    TrimTrailingSpaces(key);
    TrimTrailingSpaces(value);
}

// Needs gScriptsPath. Keys are matched exactly and unknown ones are passed over; when a key is
// repeated, the last acceptable value wins. A file that cannot be read raises an alert but is not
// reported to the caller, and the globals keep their values.
void ReadConfigFile() {
    char path[1024];
    if (!JoinInto(path, sizeof path, {gScriptsPath, "config.txt"})) {
        InstallerAlert("Cannot read config file");
        return;
    }
    std::string bytes, reason;
    FILE* f = OpenSettingsFile(path, &bytes, &reason);
    if (!f) {
        InstallerLog("Cannot read %s: %s", path, reason.c_str());
        InstallerAlert("Cannot read config file");
        return;
    }
    char line[kSettingsLineSize];
    while (ReadStr(f, line, sizeof line)) {
        char* p = line;
        SeekOnStartStr(p);
        char* key = nullptr;
        char* value = nullptr;
        SplitConfigLine(p, &key, &value);
        if (!key) continue;
        if (!std::strcmp(key, "Version"))
            StoreValue(gVersionText, sizeof gVersionText, key, value);
        else if (!std::strcmp(key, "NeededSize")) {
            // It gates the free-space check: a value that is no count of
            // bytes is refused, never wrapped; the earlier value stays.
            if (!ReadByteCount(value, &gNeededSize)) {
                InstallerLog("Value of NeededSize is no number of bytes: %s", value);
                // The escapes are the UTF-8 bytes of curly quotation marks around the refused
                // value.
                InstallerAlert((std::string("The config file's NeededSize \xE2\x80\x9C") + value +
                                "\xE2\x80\x9D is not a number of bytes from 0 to 9223372036854775807: it is "
                                "ignored.")
                                   .c_str());
            }
        }
        else if (!std::strcmp(key, "Copyright"))
            StoreValue(gCopyrightText, sizeof gCopyrightText, key, value);
        else if (!std::strcmp(key, "Intro"))
            StoreValue(gIntroText, sizeof gIntroText, key, value);
        else if (!std::strcmp(key, "CopyIntro"))
            StoreValue(gCopyIntroText, sizeof gCopyIntroText, key, value);
        else if (!std::strcmp(key, "Subfolder"))
            StoreValue(gSubfolder, sizeof gSubfolder, key, value);
        else if (!std::strcmp(key, "Congratulation"))
            StoreValue(gCongratulationText, sizeof gCongratulationText, key, value);
    }
    std::fclose(f);
}

// The order matters: the bundle path leads to the scripts folder, the configuration there supplies
// gSubfolder, and only then can the source path be built.
bool InitBundlePaths() {
    std::string bundle = MainBundlePath();
    if (bundle.empty()) {
        InstallerAlert("Error get Bundle with Identifier");
        return false;
    }
    std::error_code ec;
    // Resolves symbolic links and fails when the path does not exist; the error code form reports
    // this without an exception.
    std::filesystem::path resolved = std::filesystem::canonical(bundle, ec);
    if (ec || !JoinInto(gBundlePath, sizeof gBundlePath, {resolved.c_str()}) ||
        !JoinInto(gScriptsPath, sizeof gScriptsPath, {gBundlePath, "/Contents/Resources/Scripts/"})) {
        // Clears both paths, since the first may already be filled when joining the second fails.
        gBundlePath[0] = gScriptsPath[0] = 0;
        InstallerAlert("Error convert bundle to FS Path!");
        return false;
    }
    ReadConfigFile();
    if (!JoinInto(gSourcePath, sizeof gSourcePath, {gBundlePath, "/Contents/Resources/", gSubfolder})) {
        InstallerAlert("Error convert bundle to FS Path!");
        return false;
    }
    return true;
}
