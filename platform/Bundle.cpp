/*
 * Finds a bundle by its identifier and gives its path in the file system. A lookup tries the
 * bundle that holds this code's own image first, then the registered folders, newest first, and
 * accepts one whose Info.plist carries the identifier. Matches are remembered and handed out as
 * pointers; one mutex guards both lists.
 */
#include "platform/Bundle.h"

#include "platform/Files.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

std::mutex gMutex;
// push_back on a deque does not move existing elements, and nothing here removes one, so a
// BundleRef stays valid even after BundleForgetAll.
std::deque<PlatformBundle> gBundles;   // stable addresses
std::deque<std::string> gRegistered;

std::string Parent(const std::string& p) {
    const auto slash = p.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string Leaf(const std::string& p) {
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string Unescape(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    // "&amp;" must come last: "&amp;lt;" stands for the text "&lt;" and would become "<" if the
    // ampersand were replaced first.
    for (const auto& e : entities) {
        size_t pos = 0;
        const std::string from = e.first, to = e.second;
        while ((pos = s.find(from, pos)) != std::string::npos) {
            s.replace(pos, from.size(), to);
            pos += to.size();
        }
    }
    return s;
}

// The bundle folder that holds a library at <bundle>/Contents/MacOS/<name>.
std::string EnclosingBundle(const std::string& libraryPath) {
    // For /P/X.plugin/Contents/MacOS/X this goes up to MacOS, then Contents, and returns
    // /P/X.plugin. Another layout gives an empty path, which Remember turns into null.
    const std::string macos = Parent(libraryPath);
    if (Leaf(macos) != "MacOS") return std::string();
    const std::string contents = Parent(macos);
    if (Leaf(contents) != "Contents") return std::string();
    return Parent(contents);
}

// The caller holds gMutex. The plist is read on each call, so a remembered bundle must still carry
// the identifier to be found again.
BundleRef Remember(const std::string& bundlePath, const char* identifier) {
    if (bundlePath.empty()) return nullptr;
    const std::string id = InfoPlistString(bundlePath + "/Contents/Info.plist", "CFBundleIdentifier");
    if (id.empty() || id != identifier) return nullptr;
    for (const auto& b : gBundles)
        if (b.path == bundlePath && b.identifier == id) return &b;
    gBundles.push_back(PlatformBundle{bundlePath, id});
    return &gBundles.back();
}

}  // namespace

std::string InfoPlistString(const std::string& plistPath, const std::string& key) {
    std::string text;
    // An information list is a few kilobytes.
    if (!ReadRegularFile(plistPath, size_t(1) << 20, &text)) return std::string();
    const std::string keyTag = "<key>" + key + "</key>";
    const auto k = text.find(keyTag);
    if (k == std::string::npos) return std::string();
    // The next string may belong to a later key, as when this key holds an integer; the whitespace
    // check below rules that out.
    const auto open = text.find("<string>", k + keyTag.size());
    if (open == std::string::npos) return std::string();
    // Only whitespace may stand between the key and its string.
    for (size_t i = k + keyTag.size(); i < open; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r') return std::string();
    const auto start = open + 8;
    const auto close = text.find("</string>", start);
    if (close == std::string::npos) return std::string();
    return Unescape(text.substr(start, close - start));
}

std::string OwnImagePath() {
    Dl_info info{};
    // dladdr names the image that contains this function, which for a plug-in is its own library
    // and not the host program.
    if (dladdr(reinterpret_cast<void*>(&OwnImagePath), &info) == 0 || !info.dli_fname) return std::string();
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
}

BundleRef BundleGetWithIdentifier(const char* identifier) {
    if (!identifier) return nullptr;
    std::lock_guard<std::mutex> lock(gMutex);
    if (BundleRef own = Remember(EnclosingBundle(OwnImagePath()), identifier)) return own;
    for (const auto& path : gRegistered)
        if (BundleRef b = Remember(path, identifier)) return b;
    return nullptr;
}

void BundleRegisterPath(const std::string& bundlePath) {
    std::lock_guard<std::mutex> lock(gMutex);
    std::string p = bundlePath;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    gRegistered.push_front(p);
}

void BundleForgetAll() {
    std::lock_guard<std::mutex> lock(gMutex);
    gRegistered.clear();
}

std::string BundleFileSystemPath(BundleRef bundle) {
    if (!bundle || bundle->path.empty()) return std::string();
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(bundle->path, ec);
    if (ec) return std::string();
    // Normalising is purely textual: symbolic links stay, and "/a/b/." becomes "/a/b/", hence the
    // trimming.
    std::string p = absolute.lexically_normal().string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}
