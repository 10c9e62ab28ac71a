// The fixture of the path tests: a bundle laid out in a temporary folder and
// a home of its own.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "settings/Paths.h"

namespace pathstest {

namespace fs = std::filesystem;

inline const char kCannotCreate[] =
    "Cannot create a folder in ~/Library/Application Support/ \nPlease, set properly readwrite permissions.";

inline unsigned ModeOf(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return unsigned(st.st_mode & 07777);
}

// An environment variable set for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Paths computed from a bundle laid out in a temporary folder, with a home of
// its own. Each test program says how it sees the alerts (CaptureAlerts).
class PathsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/settings-paths-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = fs::canonical(pattern);
        home = root / "home";
        fs::create_directories(home);
        homeEnv.emplace("HOME", home.c_str());
        oldMask = ::umask(077);  // the per-user folder gets 0755 all the same
        ResetGlobals();
        CaptureAlerts(true);
    }
    void TearDown() override {
        CaptureAlerts(false);
        BundleForgetAll();
        ResetGlobals();
        ::umask(oldMask);
        homeEnv.reset();
        std::error_code ec;
        fs::permissions(home, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    // Starts (on) and ends (off) the collection of every alert into `alerts`.
    virtual void CaptureAlerts(bool on) = 0;
    // Opens or closes the dialog as the paths see it.
    virtual void SetDialogActive(bool active) = 0;

    void ResetGlobals() {
        widgetBundle = pluginBundle = cocoaBundle = nullptr;
        FullPath[0] = PluginPath[0] = HelpPath[0] = SupportPath[0] = 0;
        SetDialogActive(false);
    }

    // <folder>/<name>/Contents with an Info.plist declaring the identifier,
    // made known to the bundle lookup.
    fs::path MakeBundle(const fs::path& folder, const std::string& name = "KestrovaTonquil.plugin",
                        const std::string& identifier = kTonquilBundleIdentifier) {
        const fs::path bundle = folder / name;
        fs::create_directories(bundle / "Contents" / "MacOS");
        std::ofstream(bundle / "Contents" / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "\t<key>CFBundleIdentifier</key>\n\t<string>"
            << identifier << "</string>\n</dict>\n</plist>\n";
        BundleRegisterPath(bundle.string());
        return bundle;
    }

    fs::path SupportFolder() const { return home / "Library" / "Application Support" / "com.kestrova"; }

    fs::path root, home;
    std::optional<ScopedEnv> homeEnv;
    mode_t oldMask = 022;
    std::vector<std::string> alerts;
};

}  // namespace pathstest
