// Paths and folders of the plug-in.
#include "settings/Paths.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "settings/Hooks.h"

// These buffers are filled by GetPaths and are empty until then.
char FullPath[kPathSize] = "";
char PluginPath[kPathSize] = "";
char HelpPath[kPathSize] = "";
char SupportPath[kPathSize] = "";
char PLUGINNAME[32] = "KestrovaTonquil.plugin";

// Looked up by GetPaths and kept between calls once found; cocoaBundle is set to the same bundle
// as pluginBundle.
BundleRef widgetBundle = nullptr;
BundleRef pluginBundle = nullptr;
BundleRef cocoaBundle = nullptr;

namespace {

void DebugAlert(const char* text) { tonquil::settings::Alert(text); }

// Copies a whole text into a buffer; a text that does not fit is refused.
bool CopyWhole(char* out, size_t size, const std::string& text) {
    // The ending zero needs a place too: 31 characters fit a buffer of 32, but 32 do not. A
    // refused text leaves the buffer untouched.
    if (text.size() + 1 > size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// The folder that holds the item at `path`, with its trailing '/'; "" when
// the path names no folder.
std::string ParentFolder(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // With end slashes already removed, "/a/B.plugin/" has become "/a/B.plugin" and gives "/a/".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash + 1);
}

}  // namespace

// Finds the bundle first, since the other paths start only after that: without it the function
// returns and leaves them as they were. FullPath then gives the folder for PluginPath, and
// PluginPath in turn gives HelpPath, so the order matters.
void GetPaths() {
    if (!widgetBundle) widgetBundle = BundleGetWithIdentifier(kTonquilBundleIdentifier);
    // This lookup waits until the dialog is active and is repeated on later calls as long as it
    // finds nothing.
    if (tonquil::settings::DialogIsActive() && !pluginBundle) {
        pluginBundle = BundleGetWithIdentifier(kTonquilBundleIdentifier);
        cocoaBundle = pluginBundle;
        if (!pluginBundle) DebugAlert("NSBundle bundleWithIdentifier FALSE");
    }
    if (!widgetBundle) {
        DebugAlert("widgetBundle = NULL!!!");
        return;
    }

    const std::string full = BundleFileSystemPath(widgetBundle);
    if (full.empty() || !CopyWhole(FullPath, sizeof FullPath, full)) DebugAlert("Error convert bundle to FS Path!");

    // The product data folder lies beside the bundle, whatever the bundle's
    // folder is called.
    const std::string folder = ParentFolder(FullPath);

    // An expansion that fails leaves SupportPath as it was.
    TildeToUser(kSupportFolder, SupportPath);
    if (!CreateIfNotExist(SupportPath))
        DebugAlert("Cannot create a folder in ~/Library/Application Support/ \nPlease, set properly readwrite "
                   "permissions.");
    // The folder is made to end in a separator so that a file name can be added directly. The
    // slash and the ending zero need two places, so the longest path that can still take them has
    // a length of the buffer size minus 2.
    const size_t n = std::strlen(SupportPath);
    if (n > 0 && SupportPath[n - 1] != '/' && SupportPath[n - 1] != '\\') {
        if (n + 1 < sizeof SupportPath) {
            SupportPath[n] = '/';
            SupportPath[n + 1] = 0;
        } else {
            SupportPath[0] = 0;  // no room for the separator: no usable folder
        }
    }

    // A path that does not fit is left empty rather than cut: a cut path
    // would name another folder.
    PluginPath[0] = 0;
    // Both are emptied before the first attempt, so an early return cannot leave a help path from
    // an earlier call.
    HelpPath[0] = 0;
    if (folder.empty() || !CopyWhole(PluginPath, sizeof PluginPath, folder + kProductFolder)) {
        PluginPath[0] = 0;
        return;
    }
    // HelpPath is percent-encoded while PluginPath stays a plain file path, so the two are not
    // interchangeable. The encoded copy belongs to this function and is released below.
    char* encoded = URLEncode2(PluginPath);
    if (!CopyWhole(HelpPath, sizeof HelpPath, std::string(encoded) + "Help/")) HelpPath[0] = 0;
    delete[] encoded;
}

// Answers false for a null argument, a failed expansion or a result that does not fit, and leaves
// the output unchanged in each case.
bool TildeToUser(const char* path, char* out, size_t size) {
    if (!path || !out) return false;
    std::string expanded;
    if (!ExpandTildeInPath(path, expanded)) return false;
    return CopyWhole(out, size, expanded);
}

// A path that already exists counts as success. A failed creation is written to the system log
// with its path before false is returned.
bool CreateIfNotExist(const char* path) {
    if (!path) return false;
    if (PathExists(path)) return true;
    if (CreateFolder(path, 0755, true)) return true;
    SystemLogLine(std::string("Cannot create dir ") + path);
    return false;
}

// Returns a new array that the caller must release with delete[]; null is treated as an empty
// text. "My Help#1" becomes "My%20Help%231". Slashes stay as they are, so a path keeps its parts,
// and so do bytes from 0x80 up, which leaves UTF-8 names unencoded.
char* URLEncode2(const char* text) {
    static const char kHex[] = "0123456789ABCDEF";
    const std::string in = text ? text : "";
    std::string out;
    out.reserve(in.size());
    for (const char ch : in) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the test for control
        // characters and give wrong indexes into the digits.
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ' || c == '%' || c == '#' || c == '?' || c < 0x20 || c == 0x7F) {
            out += '%';
            // The high half comes first: a space is 0x20, so the digits are 2 and 0.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    char* result = new char[out.size() + 1];
    std::memcpy(result, out.c_str(), out.size() + 1);
    return result;
}

char* GetTempPath(int size, char* out) {
    if (!out || size <= 0) return out;
    const std::string t = TemporaryFolder();
    std::strncpy(out, t.c_str(), size_t(size));
    return out;
}

bool DeleteFile(const char* path) { return RemoveItem(path); }

// Measures by seeking to the end and then goes back, so the caller's reading position is kept. The
// answer is -1 for a null stream or one that cannot be positioned.
long filesize(FILE* file) {
    if (!file) return -1;
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return size;
}

// The caller owns the result and releases each name and then the list with free. The list is set
// only when count is above 0, so count must be looked at first; an unreadable folder gives 0, just
// as an empty one does.
void GetDirectoryItems(const char* path, char**& items, long& count) {
    std::vector<std::string> names;
    if (!FolderEntries(path, names)) names.clear();
    count = long(names.size());
    if (count < 1) return;
    auto** list = static_cast<char**>(std::malloc(sizeof(char*) * names.size()));
    if (!list) {
        count = 0;
        return;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        list[i] = static_cast<char*>(std::malloc(names[i].size() + 2));
        if (!list[i]) {
            // Releases the names copied so far, 0 to i - 1, and the list itself, so the caller
            // gets either the whole list or a count of 0.
            for (size_t j = 0; j < i; ++j) std::free(list[j]);
            std::free(list);
            count = 0;
            return;
        }
        std::memcpy(list[i], names[i].c_str(), names[i].size() + 1);
    }
    items = list;
}
