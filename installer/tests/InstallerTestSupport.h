// Shared set-up of the installer's tests: the application object, a
// temporary standard-folders root, and sinks that answer the alerts and
// collect the log lines.
#pragma once

#include "installer/Installer.h"
#include "installer/InstallerAlerts.h"
#include "installer/InstallerLog.h"
#include "platform/Privileges.h"
#include "platform/StandardFolders.h"
#include "platform/SystemVersion.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace installer_test {

// The parent folder must exist already. The mode is set by chmod once the text is written, so the
// umask does not trim it and a read-only mode such as 0444 does not hinder the writing. No failure
// is reported here.
inline void WriteFile(const std::string& path, const std::string& text, unsigned mode = 0644) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    f.close();
    ::chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as "", just like an empty one; use Exists() to tell them
// apart.
inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Makes each prefix that ends before a slash, then the whole path: "/a/b" gives "/a", then "/a/b".
// The result of mkdir is ignored, so folders already there do no harm.
inline void MakeFolders(const std::string& path) {
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            ::mkdir(path.substr(0, i).c_str(), 0755);
        }
    }
}

// Describes a link itself, not its target. The value for a failed lstat has bits outside 07777, so
// it cannot equal a real mode.
inline unsigned ModeOf(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return 0xFFFFFFFFu;
    return unsigned(st.st_mode) & 07777u;
}

// True for a dangling link too, since lstat does not follow it.
inline bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Static because QApplication needs its argument strings for as long as it lives, which is
        // longer than one test.
        static char arg0[] = "test_installer";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(EnsureApplication(1, argv));
        ResetInstallerGlobals();
        ASSERT_TRUE(tmp_.isValid());
        root_ = tmp_.path().toStdString();
        SetStandardFoldersRoot(root_);
        SetOperatingSystemVersionString("Version 10.15.7 (Build 19H2)");
        // Queued answers are used up in order, one per alert; with none left, the first button is
        // pressed.
        SetInstallerAlertSink([this](const AlertRequest& r) {
            std::lock_guard<std::mutex> lock(mutex_);
            alerts_.push_back(r);
            if (answers_.empty()) return kAlertFirstButton;
            int a = answers_.front();
            answers_.pop_front();
            return a;
        });
        SetInstallerLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            log_.push_back(line);
        });
    }

    // The sinks hold a pointer to this fixture, so they must be gone before it is destroyed; the
    // other settings are global and would carry over into the next test.
    void TearDown() override {
        SetInstallerAlertSink(nullptr);
        SetInstallerLogSink(nullptr);
        SetStandardFoldersRoot("");
        SetOperatingSystemVersionString("");
        SetMainBundlePath("");
        SetInvokingUserForTesting(nullptr);
        ResetInstallerGlobals();
    }

    void Answer(int response) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back(response);
    }
    std::vector<AlertRequest> Alerts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return alerts_;
    }
    bool Logged(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& l : log_)
            if (l == line) return true;
        return false;
    }

    // A bundle folder under the temporary root with the given config.txt
    // ("" for none) and payload files (paths relative to Contents/Resources).
    std::string MakeBundle(const std::string& config,
                           const std::vector<std::pair<std::string, std::string>>& files = {}) {
        // The path is fixed, so a second call in one test adds to the same bundle, and files from
        // the first stay unless overwritten.
        std::string bundle = root_ + "/Bundles/TonquilInstaller.app";
        MakeFolders(bundle + "/Contents/Resources/Scripts");
        if (!config.empty()) WriteFile(bundle + "/Contents/Resources/Scripts/config.txt", config);
        for (const auto& f : files) {
            std::string path = bundle + "/Contents/Resources/" + f.first;
            MakeFolders(path.substr(0, path.rfind('/')));
            WriteFile(path, f.second);
        }
        SetMainBundlePath(bundle);
        return bundle;
    }

    QTemporaryDir tmp_;
    std::string root_;
    // Guards alerts_, answers_ and log_, which the sinks and the test's own calls share.
    std::mutex mutex_;
    std::vector<AlertRequest> alerts_;
    std::deque<int> answers_;
    std::vector<std::string> log_;
};

}  // namespace installer_test
