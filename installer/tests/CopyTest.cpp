// The copy engine: the product folder, the two payload trees, permissions,
// replacement on a second installation and the error alert.
#include "InstallerTestSupport.h"

#include "installer/Wizard.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <climits>
#include <cstring>
#include <memory>
#include <unistd.h>

using namespace installer_test;

namespace {

class CopyTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        bundle_ = MakeBundle("Subfolder=Filters\nCopyIntro=Copying\n",
                             {{"CC/Filters/Plugin.plugin/old-system.txt", "cc"},
                              {"M1/Filters/Plugin.plugin/Contents/binary", "m1 binary"},
                              {"Filters/Data/Help/manual.html", "manual"},
                              {"Filters/Plugin.plugin/Contents/Resources/common.txt", "common"},
                              {"Filters/Data/readme.txt", "readme v1"},
                              {"Scripts/license.txt", "{\\rtf1 x}"}});
        res_ = bundle_ + "/Contents/Resources/";
        ::chmod((res_ + "Filters/Data/readme.txt").c_str(), 0664);
        ::chmod((res_ + "M1/Filters/Plugin.plugin/Contents/binary").c_str(), 0775);
        dest_ = root_ + "/Plug-Ins \xC3\xA9t\xC3\xA9";
        MakeFolders(dest_);
        ::chmod(dest_.c_str(), 0700);
    }

    // Opens the wizard on the destination page with `path` chosen and
    // presses Next; answers once the copy has ended.
    std::unique_ptr<viewController> Install(const std::string& path, bool expectFinish = true) {
        ResetInstallerGlobalsKeepingConfig();
        auto w = std::make_unique<viewController>();
        w->show();
        gInstallerState = 4;
        w->ShowCurrentPage();
        std::strcpy(gDestinationPath, path.c_str());
        w->SetupNextButton(true, -2);
        maxSeen_ = 0;
        QObject::connect(w->installingtController->progressBar, &QProgressBar::valueChanged,
                         [this](int v) { maxSeen_ = std::max(maxSeen_, v); });
        QTest::mouseClick(w->nextButton, Qt::LeftButton);
        if (expectFinish) {
            EXPECT_TRUE(QTest::qWaitFor([]() { return gInstallerState == 6; }, 20000));
        }
        return w;
    }
    void ResetInstallerGlobalsKeepingConfig() {
        gInstallerState = 1;
        gInstallerOSVersion = 0;
        gDestinationPath[0] = 0;
    }
    std::string bundle_, res_, dest_;
    int maxSeen_ = 0;
};

TEST_F(CopyTest, InstallsBothTreesIntoTheProductFolder) {
    ASSERT_TRUE(InitBundlePaths());
    auto w = Install(dest_);
    std::string product = dest_ + "/Filters";
    EXPECT_EQ(w->destinationPath, product);
    EXPECT_EQ(ReadFile(product + "/Plugin.plugin/Contents/binary"), "m1 binary");
    EXPECT_EQ(ReadFile(product + "/Data/Help/manual.html"), "manual");
    EXPECT_EQ(ReadFile(product + "/Data/readme.txt"), "readme v1");
    // Both trees meet in the same folders.
    EXPECT_EQ(ReadFile(product + "/Plugin.plugin/Contents/Resources/common.txt"), "common");
    EXPECT_FALSE(Exists(product + "/Plugin.plugin/old-system.txt"));   // the other system's tree
    EXPECT_FALSE(Exists(product + "/Scripts"));
    // Folders 0755, files without group and other write, the holder unchanged.
    for (const char* f : {"", "/Plugin.plugin", "/Plugin.plugin/Contents", "/Plugin.plugin/Contents/Resources",
                          "/Data", "/Data/Help"})
        EXPECT_EQ(ModeOf(product + f), 0755u) << f;
    EXPECT_EQ(ModeOf(product + "/Data/readme.txt"), 0644u);
    EXPECT_EQ(ModeOf(product + "/Plugin.plugin/Contents/binary"), 0755u);
    EXPECT_EQ(ModeOf(dest_), 0700u);
    // The finish page and the installing page show the chosen folder.
    EXPECT_EQ(w->finishController->pathText->text().toStdString(), dest_);
    EXPECT_EQ(w->installingtController->destinationPath->text().toStdString(), dest_);
    EXPECT_EQ(w->installingtController->copyingText->text(), "Copying");
    EXPECT_TRUE(Alerts().empty());
    EXPECT_TRUE(Logged("Copy Success"));

    // The bar's limit holds the common tree with 5% to spare; it reached the
    // bytes of both trees and went back to 0 for the finish page.
    uint64_t specific = 9, common = 6 + 9 + 6;
    EXPECT_EQ(gProgressBar, w->installingtController->progressBar);
    EXPECT_EQ(uint64_t(gProgressBar->maximum()), uint64_t(double(common) * 1.05) + specific);
    EXPECT_EQ(uint64_t(maxSeen_), specific + common);
    EXPECT_EQ(gProgressBar->value(), 0);
}

TEST_F(CopyTest, SecondInstallReplacesChangedFiles) {
    ASSERT_TRUE(InitBundlePaths());
    Install(dest_);
    std::string installed = dest_ + "/Filters/Data/readme.txt";
    ::chmod(installed.c_str(), 0444);
    WriteFile(dest_ + "/Filters/Data/mine.txt", "kept");
    WriteFile(res_ + "Filters/Data/readme.txt", "readme v2, longer than before", 0664);
    Install(dest_);
    EXPECT_EQ(ReadFile(installed), "readme v2, longer than before");
    EXPECT_EQ(ModeOf(installed), 0644u);
    EXPECT_EQ(ReadFile(dest_ + "/Filters/Data/mine.txt"), "kept");
    // No temporary file is left behind.
    for (const char* folder : {"/Filters", "/Filters/Data", "/Filters/Data/Help"}) {
        QDir d(QString::fromStdString(dest_ + folder));
        for (const QString& n : d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            EXPECT_FALSE(n.startsWith('.')) << n.toStdString();
    }
}

TEST_F(CopyTest, SystemVersionPicksTheTree) {
    const std::pair<const char*, bool> cases[] = {
        {"Version 10.12.6 (Build 16G29)", true},
        {"Version 10.13 (Build 17A365)", false},
        {"Version 11.2.3 (Build 20D91)", false},
        {"Version 10.12", true},   // too few numbers: the version stays 0
    };
    ASSERT_TRUE(InitBundlePaths());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        SetOperatingSystemVersionString(c.first);
        QTemporaryDir target;
        Install(target.path().toStdString());
        std::string product = target.path().toStdString() + "/Filters";
        EXPECT_EQ(Exists(product + "/Plugin.plugin/old-system.txt"), c.second);
        EXPECT_EQ(Exists(product + "/Plugin.plugin/Contents/binary"), !c.second);
        EXPECT_TRUE(Exists(product + "/Data/readme.txt"));
    }
}

TEST_F(CopyTest, ParseOSVersion) {
    const std::pair<const char*, int32_t> cases[] = {
        {"Version 10.12.6 (Build 16G29)", 101206},
        {"Version 10.13 (Build 17A365)", 101317},
        {"Version 10.15.7 (Build 19H2)", 101507},
        {"Version 11.2.3 (Build 20D91)", 110203},
    };
    for (const auto& c : cases) {
        gInstallerOSVersion = 0;
        ParseOSVersion(c.first);
        EXPECT_EQ(gInstallerOSVersion, c.second) << c.first;
    }
    for (const char* unchanged : {"Version", "Version 10", "Version 10.12", "", "Version 10.12."}) {
        gInstallerOSVersion = 7;
        ParseOSVersion(unchanged);
        EXPECT_EQ(gInstallerOSVersion, 7) << unchanged;
    }
    gInstallerOSVersion = 0;
    ParseOSVersion(("Version " + std::string(100, '9') + ".1.1").c_str());   // out of range: unchanged
    EXPECT_EQ(gInstallerOSVersion, 0);
}

TEST_F(CopyTest, ProductFolderNaming) {
    ASSERT_TRUE(InitBundlePaths());
    MakeFolders(dest_ + "/FILTERS");
    MakeFolders(dest_ + "/MyFilters");
    const std::pair<std::string, std::string> cases[] = {
        {dest_ + "/FILTERS", dest_ + "/FILTERS"},                 // already the product folder
        {dest_ + "/MyFilters", dest_ + "/MyFilters/Filters"},     // a name that only ends alike
        {dest_ + "/", dest_ + "/Filters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto w = Install(c.first);
        EXPECT_EQ(w->destinationPath, c.second);
        EXPECT_EQ(ReadFile(c.second + "/Data/readme.txt"), "readme v1");
    }
    EXPECT_FALSE(Exists(dest_ + "/FILTERS/Filters"));
}

TEST_F(CopyTest, LinksAreCopiedAsLinksAndSetIdBitsDropped) {
    std::string outside = root_ + "/outside.txt";
    WriteFile(outside, "secret", 0600);
    ASSERT_EQ(::symlink(outside.c_str(), (res_ + "Filters/Data/link").c_str()), 0);
    ASSERT_EQ(::symlink("readme.txt", (res_ + "Filters/Data/relative").c_str()), 0);
    WriteFile(res_ + "Filters/Data/tool", "#!/bin/sh\n", 06775);
    ASSERT_EQ(ModeOf(res_ + "Filters/Data/tool"), 06775u);
    ASSERT_TRUE(InitBundlePaths());
    Install(dest_);
    char target[PATH_MAX];
    ssize_t n = ::readlink((dest_ + "/Filters/Data/link").c_str(), target, sizeof target - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(target, size_t(n)), outside);
    n = ::readlink((dest_ + "/Filters/Data/relative").c_str(), target, sizeof target - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(target, size_t(n)), "readme.txt");
    EXPECT_EQ(ModeOf(outside), 0600u);   // what a link points to is not touched
    EXPECT_EQ(ModeOf(dest_ + "/Filters/Data/tool"), 0755u);
}

TEST_F(CopyTest, ErrorsShowTheAlertAndLeadBack) {
    ASSERT_TRUE(InitBundlePaths());
    struct Case {
        const char* name;
        std::string destination;
        const char* contains;
    };
    WriteFile(root_ + "/plainfile", "x");
    MakeFolders(dest_ + "/Clash/Filters/Data");
    WriteFile(dest_ + "/Clash/Filters/Data/Help", "a file where the payload has a folder");
    MakeFolders(root_ + "/locked");
    ::chmod((root_ + "/locked").c_str(), 0555);
    std::vector<Case> cases = {
        {"parent missing", root_ + "/missing/parent", "No such file or directory"},
        {"destination is a file", root_ + "/plainfile", "Not a directory"},
        {"file in the way of a folder", dest_ + "/Clash", "Not a directory"},
        {"over-long path", root_ + "/" + std::string(1100, 'p'), "too long"},
    };
    // Folder permissions hold back everyone but the administrator.
    if (geteuid() != 0) cases.push_back({"unwritable folder", root_ + "/locked", "Permission denied"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = Alerts().size();
        auto w = Install(c.destination, false);
        ASSERT_TRUE(QTest::qWaitFor([&]() { return Alerts().size() > before; }, 20000));
        const AlertRequest a = Alerts().back();
        EXPECT_EQ(a.message, "Installer Error");
        EXPECT_EQ(a.style, AlertStyle::Critical);
        EXPECT_EQ(a.buttons, std::vector<std::string>{"OK"});
        EXPECT_EQ(a.informative.rfind("Cannot install files. There are the follow error:\n", 0), 0u) << a.informative;
        EXPECT_NE(a.informative.find(c.contains), std::string::npos) << a.informative;
        EXPECT_EQ(gInstallerState, 5);
        EXPECT_TRUE(w->prevButton->isEnabled());
        EXPECT_FALSE(w->nextButton->isEnabled());
        QTest::mouseClick(w->prevButton, Qt::LeftButton);
        EXPECT_EQ(gInstallerState, 4);
    }
    EXPECT_FALSE(Exists(root_ + "/missing"));
}

TEST_F(CopyTest, SubfolderMustBeOneFolderName) {
    for (const char* bad : {"", "a/b", "..", "."}) {
        SCOPED_TRACE(bad);
        MakeBundle(std::string("Subfolder=") + bad + "\n");
        ASSERT_TRUE(InitBundlePaths());
        size_t before = Alerts().size();
        Install(dest_, false);
        ASSERT_TRUE(QTest::qWaitFor([&]() { return Alerts().size() > before; }, 5000));
        EXPECT_EQ(Alerts().back().message, "Installer Error");
        EXPECT_EQ(gInstallerState, 5);
        QDir d(QString::fromStdString(dest_));
        EXPECT_TRUE(d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_EQ(ModeOf(dest_), 0700u);
    }
}

TEST_F(CopyTest, FilesInTheUsersHomeGoToThatUser) {
    if (geteuid() != 0) GTEST_SKIP() << "changing owners needs administrator rights";
    InvokingUser user;
    user.known = true;
    user.uid = 4321;
    user.gid = 4322;
    user.home = root_ + "/Home";
    SetInvokingUserForTesting(&user);
    ASSERT_TRUE(InitBundlePaths());
    std::string home = root_ + "/Home/Library/Application Support/Affinity Photo 2/Plugins";
    MakeFolders(home);
    ::symlink("x", (res_ + "Filters/Data/link").c_str());
    Install(home);
    for (const char* item : {"/Filters", "/Filters/Data", "/Filters/Data/readme.txt", "/Filters/Data/link",
                             "/Filters/Plugin.plugin/Contents/binary"}) {
        struct stat st;
        ASSERT_EQ(::lstat((home + item).c_str(), &st), 0) << item;
        EXPECT_EQ(st.st_uid, 4321u) << item;
        EXPECT_EQ(st.st_gid, 4322u) << item;
    }
    // Outside the user's home the files stay the administrator's.
    Install(dest_);
    struct stat st;
    ASSERT_EQ(::lstat((dest_ + "/Filters/Data/readme.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

}  // namespace
