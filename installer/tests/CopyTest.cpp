// The copy engine: the product folder, the two payload trees, permissions,
// replacement on a second installation and the error alert.
#include "CopyFixture.h"

#include "installer/Wizard.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include "platform/Files.h"
#include "platform/Folder.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <cstring>
#include <memory>
#include <unistd.h>

using namespace installer_test;

namespace {

// Runs whole installations through the wizard and compares the result on disk with the payload:
// contents, modes, owners and links, along with the progress bar, the alerts and the wizard's
// state. Tests that install first load the configuration with InitBundlePaths, then let Install or
// FailingInstall do the copy. The later group disturbs the copy with a swapped folder, a file-size
// limit or a made-up amount of free space, and checks that the old installation survives and that
// nothing half-written stays. Limits set for the process must be lifted again before the test
// writes its own large files.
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
    // The payload files have 0664 and 0775; without the write bits 022 that leaves 0644 and 0755.
    EXPECT_EQ(ModeOf(product + "/Data/readme.txt"), 0644u);
    EXPECT_EQ(ModeOf(product + "/Plugin.plugin/Contents/binary"), 0755u);
    EXPECT_EQ(ModeOf(dest_), 0700u);
    // The finish page names the folder the files went into; the installing
    // page shows the chosen folder.
    EXPECT_EQ(w->finishController->pathText->text().toStdString(), product);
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

TEST_F(CopyTest, SecondInstallReplacesEachPayloadEntryWhole) {
    ASSERT_TRUE(InitBundlePaths());
    Install(dest_);
    std::string installed = dest_ + "/Filters/Data/readme.txt";
    ::chmod(installed.c_str(), 0444);
    // A file of an older version inside an installed entry, and one of the
    // user's beside the entries.
    WriteFile(dest_ + "/Filters/Data/stale.txt", "old version");
    WriteFile(dest_ + "/Filters/mine.txt", "kept");
    MakeFolders(dest_ + "/Filters/Other Plugin");
    // The installed file was made read-only above and the new one is longer, so the checks below
    // show that neither the old mode nor the old length gets in the way of the replacement.
    WriteFile(res_ + "Filters/Data/readme.txt", "readme v2, longer than before", 0664);
    Install(dest_);
    EXPECT_EQ(ReadFile(installed), "readme v2, longer than before");
    EXPECT_EQ(ModeOf(installed), 0644u);
    // Data is a payload entry and is exchanged as one unit, so a file that the new payload lacks
    // disappears with it. What lies beside the entries is not part of any exchange.
    EXPECT_FALSE(Exists(dest_ + "/Filters/Data/stale.txt"));
    EXPECT_EQ(ReadFile(dest_ + "/Filters/Data/Help/manual.html"), "manual");
    EXPECT_EQ(ReadFile(dest_ + "/Filters/mine.txt"), "kept");
    EXPECT_TRUE(Exists(dest_ + "/Filters/Other Plugin"));
    EXPECT_EQ(ModeOf(dest_ + "/Filters/Data"), 0755u);
    // No staging or old entry is left behind.
    ExpectNoHiddenEntries(dest_);
}

TEST_F(CopyTest, SystemVersionPicksTheTree) {
    // The flag says whether the CC tree is expected. 10.12.6 is read as 101206 and takes CC, 10.13
    // is read as 101317 and takes M1. A version of 0 also falls on the CC side.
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
        // A new folder for each case, so that whatever is found in it came from this case alone.
        QTemporaryDir target;
        Install(target.path().toStdString());
        std::string product = target.path().toStdString() + "/Filters";
        EXPECT_EQ(Exists(product + "/Plugin.plugin/old-system.txt"), c.second);
        EXPECT_EQ(Exists(product + "/Plugin.plugin/Contents/binary"), !c.second);
        EXPECT_TRUE(Exists(product + "/Data/readme.txt"));
    }
}

TEST_F(CopyTest, ParseOSVersion) {
    // The first three numbers in the text count as major * 10000 + minor * 100 + third: 10.12.6
    // gives 100000 + 1200 + 6 = 101206. They are taken wherever they stand, so "10.13 (Build
    // 17A365)" borrows the 17 of the build and gives 101317.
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
        // Starting from 7 tells a version that was left alone from one that was set to 0.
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
    // The last folder name is compared as a whole and without regard to case. FILTERS is therefore
    // used directly, while MyFilters gets a Filters folder inside it. A closing slash on the
    // chosen path does not lead to a double one.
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
    // The relative link must keep its text as well, so that it leads to the installed readme.txt
    // beside it and not back into the bundle.
    ASSERT_EQ(::symlink("readme.txt", (res_ + "Filters/Data/relative").c_str()), 0);
    WriteFile(res_ + "Filters/Data/tool", "#!/bin/sh\n", 06775);
    // A system can drop set-id bits when a file is written or its mode changed. Without them on
    // the source, the check of the copy would prove nothing. From 06775 the copy loses 06000 and
    // 022, which leaves 0755.
    ASSERT_EQ(ModeOf(res_ + "Filters/Data/tool"), 06775u);
    ASSERT_TRUE(InitBundlePaths());
    Install(dest_);
    char target[PATH_MAX];
    ssize_t n = ::readlink((dest_ + "/Filters/Data/link").c_str(), target, sizeof target - 1);
    ASSERT_GT(n, 0);
    // readlink adds no closing zero, so the string is built from the length it returned.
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
    MakeFolders(dest_ + "/Clash");
    WriteFile(dest_ + "/Clash/Filters", "a file where the product folder goes");
    MakeFolders(dest_ + "/Linked");
    MakeFolders(root_ + "/elsewhere");
    // The product folder's name is taken by a link to an empty folder. That folder must still be
    // empty at the end, which shows that the copy did not go through the link.
    ASSERT_EQ(::symlink((root_ + "/elsewhere").c_str(), (dest_ + "/Linked/Filters").c_str()), 0);
    MakeFolders(root_ + "/locked");
    ::chmod((root_ + "/locked").c_str(), 0555);
    std::vector<Case> cases = {
        {"parent missing", root_ + "/missing/parent", "No such file or directory"},
        {"destination is a file", root_ + "/plainfile", "Not a directory"},
        {"file in the way of the product folder", dest_ + "/Clash", "Not a directory"},
        {"product folder is a link", dest_ + "/Linked", "it is a link, which the installer does not follow"},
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
        // rfind with position 0 can match only at the very start, so this checks what the text
        // begins with.
        EXPECT_EQ(a.informative.rfind("Cannot install files. There are the follow error:\n", 0), 0u) << a.informative;
        EXPECT_NE(a.informative.find(c.contains), std::string::npos) << a.informative;
        EXPECT_EQ(gInstallerState, 5);
        // After a failure only the way back is open. Prev leads to state 4, the destination page,
        // where another folder can be chosen.
        EXPECT_TRUE(w->prevButton->isEnabled());
        EXPECT_FALSE(w->nextButton->isEnabled());
        QTest::mouseClick(w->prevButton, Qt::LeftButton);
        EXPECT_EQ(gInstallerState, 4);
    }
    // The installer makes the product folder but not missing folders above it.
    EXPECT_FALSE(Exists(root_ + "/missing"));
    EXPECT_TRUE(QDir(QString::fromStdString(root_ + "/elsewhere")).isEmpty());
}

TEST_F(CopyTest, SubfolderMustBeOneFolderName) {
    // None of these names a single folder directly below the destination: an empty name and "."
    // mean the destination itself, ".." its parent, and "a/b" lies two levels down.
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
        // The refusal comes before any mode is set. Otherwise the empty name or "." could have
        // turned the user's own folder from 0700 into 0755.
        EXPECT_EQ(ModeOf(dest_), 0700u);
    }
}

TEST_F(CopyTest, FilesInTheUsersHomeGoToThatUser) {
    if (geteuid() != 0) GTEST_SKIP() << "changing owners needs administrator rights";
    InvokingUser user;
    user.known = true;
    // The numbers need no matching account, since owners are set and read back as plain ids.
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
        // lstat looks at the link itself. Its target "x" does not exist, so stat would fail here.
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

namespace {

TEST_F(CopyFaultTest, AFolderSwappedForALinkSteersNoWriteOutside) {
    ASSERT_TRUE(InitBundlePaths());
    Install(dest_);
    const std::string product = dest_ + "/Filters";
    // The snapshot is what the failing cases must leave behind. The check after it makes sure that
    // it really holds files, as two empty texts would also compare equal.
    const std::string installed = TreeText(product);
    ASSERT_NE(installed.find("/Data/Help/manual.html=manual"), std::string::npos) << installed;
    const std::string outside = root_ + "/outside";
    MakeFolders(outside);
    WriteFile(outside + "/own.txt", "the other folder's own file");
    WriteFile(res_ + "Filters/Data/Help/manual.html", "manual v2");

    struct Case {
        const char* name;
        const char* step;
        const char* pathEnd;   // the path the rival swaps
        bool installs;
    } cases[] = {
        // A folder the installer has just made becomes a link before it is opened.
        {"new folder inside the staging entry", "folder made", "/Help", false},
        {"staging entry itself", "folder made", "-new-", false},
        // The installed folder becomes a link before the new one replaces it.
        {"installed folder about to be replaced", "swap", "/Data", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool swapped = false;
        viewController::copyStepHook = [&](const char* step, const std::string& path) {
            // The search also guards the subtraction below: once pathEnd has been found in the
            // path, the path cannot be shorter than it.
            if (swapped || std::strcmp(step, c.step) != 0 || path.find(c.pathEnd) == std::string::npos) return;
            // A pathEnd with a leading slash must be the exact end of the path, so "/Data" does
            // not match files below Data. One without it, such as "-new-", may stand anywhere.
            if (std::string(c.pathEnd).front() == '/' && path.compare(path.size() - std::strlen(c.pathEnd),
                                                                      std::string::npos, c.pathEnd) != 0)
                return;
            // Allows one swap per case. A second one would find the moved-away name already in
            // use.
            swapped = true;
            ASSERT_EQ(::rename(path.c_str(), (root_ + "/moved-away").c_str()), 0) << path;
            ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
        };
        // The case that installs has to come last: it puts "manual v2" in place, after which the
        // tree no longer equals the snapshot that the failing cases are compared with.
        if (c.installs) {
            Install(dest_);
            EXPECT_EQ(ReadFile(product + "/Data/Help/manual.html"), "manual v2");
            EXPECT_FALSE(QFileInfo(QString::fromStdString(product + "/Data")).isSymLink());
        } else {
            const std::string alert = FailingInstall(dest_);
            EXPECT_NE(alert.find("it is a link, which the installer does not follow"), std::string::npos) << alert;
            // The old installation is as it was.
            EXPECT_EQ(TreeText(product), installed);
        }
        // Without this, a case whose step or path never matched could pass without having swapped
        // anything.
        EXPECT_TRUE(swapped);
        // Nothing landed in the other folder, and nothing there went.
        EXPECT_EQ(TreeText(outside), "/own.txt=the other folder's own file\n");
        ExpectNoHiddenEntries(dest_);
        // The hook refers to variables of this pass of the loop, so it must be gone before the
        // pass ends.
        viewController::copyStepHook = nullptr;
        // Frees the name for the next case, whose rename would fail on a folder that is not empty.
        RemoveItem((root_ + "/moved-away").c_str());
    }
}

TEST_F(CopyFaultTest, AFailedCopyKeepsTheOldInstallationAndLeavesNoHalfInstall) {
    // The executable is larger than the file-size limit the test sets: its
    // write fails as on a full disk.
    WriteFile(res_ + "M1/Filters/Plugin.plugin/Contents/binary", std::string(64 * 1024, 'b'), 0755);
    WriteFile(res_ + "M1/Filters/Plugin.plugin/Contents/Info.plist", "plist v2");
    ASSERT_TRUE(InitBundlePaths());
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto limitWrites = [&](bool on) {
        struct rlimit r = saved;
        // Only the soft limit is lowered, so it can be raised again without administrator rights.
        // 16 KiB lies below the 64 KiB executable and above the other payload files, so just that
        // one write fails. Crossing the limit also sends SIGXFSZ, which would end the process by
        // default; ignored, it leaves the write to return an error.
        if (on) r.rlim_cur = 16 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &r), 0);
    };
    ::signal(SIGXFSZ, SIG_IGN);

    // A fresh installation leaves nothing behind.
    limitWrites(true);
    std::string alert = FailingInstall(dest_);
    // The limit holds for the whole process and has to be lifted here, because the test itself
    // writes a 64 KiB file further down.
    limitWrites(false);
    EXPECT_NE(alert.find("Cannot write"), std::string::npos) << alert;
    EXPECT_NE(alert.find("binary"), std::string::npos) << alert;
    EXPECT_FALSE(Exists(dest_ + "/Filters"));
    EXPECT_TRUE(QDir(QString::fromStdString(dest_)).isEmpty());

    // An upgrade keeps the old plug-in whole: old Info.plist, old executable.
    WriteFile(res_ + "M1/Filters/Plugin.plugin/Contents/binary", "binary v1", 0755);
    WriteFile(res_ + "M1/Filters/Plugin.plugin/Contents/Info.plist", "plist v1");
    Install(dest_);
    const std::string before = TreeText(dest_);
    ASSERT_NE(before.find("/Filters/Plugin.plugin/Contents/Info.plist=plist v1"), std::string::npos) << before;
    WriteFile(res_ + "M1/Filters/Plugin.plugin/Contents/binary", std::string(64 * 1024, 'b'), 0755);
    WriteFile(res_ + "M1/Filters/Plugin.plugin/Contents/Info.plist", "plist v2");
    // This file is small enough to be copied under the limit. The unchanged tree below therefore
    // shows that a failure in one payload entry also keeps the new version of another from going
    // in.
    WriteFile(res_ + "Filters/Data/readme.txt", "readme v2");
    limitWrites(true);
    alert = FailingInstall(dest_);
    limitWrites(false);
    EXPECT_NE(alert.find("Cannot write"), std::string::npos) << alert;
    EXPECT_EQ(TreeText(dest_), before);
    ExpectNoHiddenEntries(dest_);
    ::signal(SIGXFSZ, SIG_DFL);
}

TEST_F(CopyFaultTest, ANeededSizeBeyondTheIntRangeGatesTheCopy) {
    // 4 GiB + 7000000: as an int it would read 7000000.
    MakeBundle("Subfolder=Filters\nNeededSize=4301967296\n");
    ASSERT_TRUE(InitBundlePaths());
    // The figure lies between the two readings of the size. Cut to 32 bits, 4301967296 -
    // 4294967296 = 7000000 would fit and the copy would start; read in full, the size does not
    // fit.
    SetFreeBytesForTesting(100000000);
    const std::string alert = FailingInstall(dest_);
    EXPECT_NE(alert.find("4301967296 bytes are needed, 100000000 are available"), std::string::npos) << alert;
    EXPECT_TRUE(QDir(QString::fromStdString(dest_)).isEmpty());
}

TEST_F(CopyFaultTest, TooLittleFreeSpaceStopsBeforeAnythingIsWritten) {
    ASSERT_TRUE(InitBundlePaths());
    // The bundle sets no NeededSize, so the default applies, and the two free-space figures in
    // this test are chosen around it.
    ASSERT_EQ(gNeededSize, 7000000);
    SetFreeBytesForTesting(6999999);
    const std::string alert = FailingInstall(dest_);
    EXPECT_NE(alert.find("Not enough free space"), std::string::npos) << alert;
    EXPECT_NE(alert.find("7000000 bytes are needed, 6999999 are available"), std::string::npos) << alert;
    EXPECT_TRUE(QDir(QString::fromStdString(dest_)).isEmpty());
    // Exactly as much as is needed is enough, while the one byte less tried above was refused.
    SetFreeBytesForTesting(7000000);
    Install(dest_);
    EXPECT_EQ(ReadFile(dest_ + "/Filters/Data/readme.txt"), "readme v1");
}

}  // namespace
