// The product folder under attack: a folder another user prepared, files
// swapped for hard links while they are handed to the user, names planted
// beside the staging entries, a second installer, and odd entries where the
// installer keeps its lock and journal.
#include "CopyFixture.h"

#include "installer/SwapJournal.h"

#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace installer_test;

namespace {

constexpr unsigned kOtherUser = 4321;

// Runs `action` in a child process as kOtherUser; true when it succeeded.
template <typename Action>
bool AsOtherUser(Action action) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 || ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            ::_exit(2);
        ::_exit(action() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

bool IsEmptyFolder(const std::string& path) {
    return QDir(QString::fromStdString(path)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                        QDir::NoDotAndDotDot).isEmpty();
}

class ProductFolderTest : public CopyFaultTest {
protected:
    void SetUp() override {
        CopyFaultTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "other users' files need administrator rights";
        ASSERT_TRUE(InitBundlePaths());
        product_ = dest_ + "/Filters";
    }
    // An invoking user whose home is <root>/Home.
    void InvokedBy(unsigned uid) {
        user_.known = true;
        user_.uid = uid;
        user_.gid = uid;
        user_.home = root_ + "/Home";
        SetInvokingUserForTesting(&user_);
    }
    InvokingUser user_;
    std::string product_;
};

TEST_F(ProductFolderTest, AProductFolderSomeoneElseCanChangeIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* name;
        std::string holder;
        std::function<void(const std::string& product)> make;
        unsigned owner, mode;
    };
    const std::string home = root_ + "/Home/Library/Plug-Ins";
    MakeFolders(home);
    const std::vector<Case> cases = {
        // In a folder everyone may write to, another user made it first.
        {"made by another user in a sticky shared folder", dest_ + "/Shared",
         [](const std::string& p) {
             ASSERT_EQ(::chmod(p.substr(0, p.rfind('/')).c_str(), 01777), 0);
             ASSERT_TRUE(AsOtherUser([&]() { return ::mkdir(p.c_str(), 0755) == 0; }));
         },
         kOtherUser, 0755},
        {"another user's, writable by everyone", dest_ + "/Open",
         [](const std::string& p) {
             MakeFolders(p);
             ASSERT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0);
             ASSERT_EQ(::chmod(p.c_str(), 0777), 0);
         },
         kOtherUser, 0777},
        // The invoking user's own folder, but outside their home: every
        // user of the host loads what lies there.
        {"the invoking user's, outside their home", dest_ + "/Theirs",
         [](const std::string& p) {
             MakeFolders(p);
             ASSERT_EQ(::chown(p.c_str(), 5000, 5000), 0);
         },
         5000, 0755},
    };
    InvokedBy(5000);
    // The other user reaches the shared folder.
    ASSERT_EQ(::chmod(root_.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(dest_.c_str(), 0711), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFolders(c.holder);
        const std::string product = c.holder + "/Filters";
        c.make(product);
        const std::string alert = FailingInstall(c.holder);
        EXPECT_NE(alert.find("belongs to another user (user ID " + std::to_string(c.owner) + ")"), std::string::npos)
            << alert;
        EXPECT_NE(alert.find(product), std::string::npos) << alert;
        // Nothing went into it, and it was not changed.
        EXPECT_TRUE(IsEmptyFolder(product));
        EXPECT_EQ(StatOf(product).st_uid, c.owner);
        EXPECT_EQ(ModeOf(product), c.mode);
    }
    // In the invoking user's home their own product folder is theirs to have.
    Install(home);
    ASSERT_EQ(StatOf(home + "/Filters").st_uid, 5000u);
    Install(home);
    EXPECT_EQ(ReadFile(home + "/Filters/Data/readme.txt"), "readme v1");
    EXPECT_EQ(StatOf(home + "/Filters/Data/readme.txt").st_uid, 5000u);
}

TEST_F(ProductFolderTest, AnItemSwappedForAHardLinkIsNotHandedToTheUser) {
    // A file of the administrator's beside the installation: a rival swaps
    // an item the installer is about to give to the user for a hard link
    // to it.
    const std::string secret = root_ + "/secret";
    WriteFile(secret, "root only", 0600);
    ASSERT_EQ(::symlink("readme.txt", (res_ + "Filters/Data/link").c_str()), 0);
    InvokedBy(kOtherUser);
    const std::string home = root_ + "/Home/Library/Plug-Ins";
    MakeFolders(home);
    const struct {
        const char* step;
        const char* item;
        bool installs;   // a link that is no longer ours is not installed
    } cases[] = {{"file written", "/readme.txt", true}, {"link made", "/link", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        bool swapped = false;
        viewController::copyStepHook = [&](const char* step, const std::string& path) {
            const std::string end = c.item;
            if (swapped || std::strcmp(step, c.step) != 0 || path.size() < end.size() ||
                path.compare(path.size() - end.size(), end.size(), end) != 0)
                return;
            swapped = true;
            ASSERT_EQ(::unlink(path.c_str()), 0);
            ASSERT_EQ(::link(secret.c_str(), path.c_str()), 0);
        };
        if (c.installs)
            Install(home);
        else
            FailingInstall(home);
        viewController::copyStepHook = nullptr;
        EXPECT_TRUE(swapped);
        const struct stat st = StatOf(secret);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
        EXPECT_EQ(ModeOf(secret), 0600u);
    }
}

TEST_F(ProductFolderTest, StagingLeftByEarlierRunsIsRemovedAndNothingElse) {
    Install(dest_);
    const std::string outside = root_ + "/outside";
    MakeFolders(outside);
    WriteFile(outside + "/own.txt", "kept");
    auto plant = [&](const std::string& name) { return product_ + "/" + name; };
    // What killed runs of the installer leave.
    const std::vector<std::string> stale = {
        ".Plugin.plugin.tonquil-new-0123abcd", ".Data.tonquil-old-89abcdef", ".Data.tonquil-old-89abcdef.swap",
        ".Data.tonquil-new-aaaabbbb"};
    MakeFolders(plant(stale[0]) + "/Contents");
    WriteFile(plant(stale[0]) + "/Contents/binary", std::string(4096, 'x'));
    ASSERT_EQ(::symlink(outside.c_str(), (plant(stale[0]) + "/Contents/escape").c_str()), 0);
    WriteFile(plant(stale[1]), "old");
    MakeFolders(plant(stale[2]));
    ASSERT_EQ(::symlink(outside.c_str(), plant(stale[3]).c_str()), 0);   // a link is removed itself
    // What is not the installer's: kept.
    const std::vector<std::string> kept = {
        ".Data.tonquil-new-12345678",    // another user's
        ".Data.tonquil-new-backup01", ".Data.tonquil-new-0123ABCD", ".Data.tonquil-new-0123abcd~",
        ".Other.tonquil-new-01234567",   // no entry of the payload
        "mine.tonquil-new-01234567"};
    MakeFolders(plant(kept[0]));
    WriteFile(plant(kept[0]) + "/theirs.txt", "theirs");
    ASSERT_EQ(::chown(plant(kept[0]).c_str(), kOtherUser, kOtherUser), 0);
    for (size_t i = 1; i < kept.size(); ++i) WriteFile(plant(kept[i]), "mine");

    Install(dest_);
    for (const std::string& s : stale) EXPECT_FALSE(Exists(plant(s))) << s;
    for (const std::string& k : kept) EXPECT_TRUE(Exists(plant(k))) << k;
    EXPECT_EQ(ReadFile(plant(kept[0]) + "/theirs.txt"), "theirs");
    EXPECT_EQ(TreeText(outside), "/own.txt=kept\n");
    EXPECT_TRUE(Logged("Removed " + plant(stale[0]) + ", left by an earlier installation"));
    EXPECT_TRUE(Logged("Leaving " + plant(kept[0]) + " alone: it belongs to user 4321"));
    EXPECT_EQ(ReadFile(product_ + "/Data/readme.txt"), "readme v1");
}

TEST_F(ProductFolderTest, ASecondInstallerWaitsForTheFirstToEnd) {
    Install(dest_);
    const std::string before = TreeText(dest_);
    const std::string beforeData = TreeText(product_ + "/Data");
    const std::string beforePlugin = TreeText(product_ + "/Plugin.plugin");
    // Another installer at work: it holds the lock and is filling its staging entry.
    const std::string lock = product_ + "/" + kInstallLockName;
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const std::string theirs = product_ + "/.Data.tonquil-new-01234567";
    MakeFolders(theirs);
    WriteFile(theirs + "/readme.txt", "being copied");

    const std::string alert = FailingInstall(dest_);
    EXPECT_NE(alert.find("Another installation into \xE2\x80\x9C" + product_ + "\xE2\x80\x9D is running"),
              std::string::npos)
        << alert;
    EXPECT_EQ(ReadFile(theirs + "/readme.txt"), "being copied");
    EXPECT_EQ(TreeText(product_ + "/Data"), beforeData);
    EXPECT_EQ(TreeText(product_ + "/Plugin.plugin"), beforePlugin);
    EXPECT_TRUE(Exists(lock));

    // Once it has ended (killed: its lock file stays), the next run goes on.
    ::close(fd);
    Install(dest_);
    ExpectNoHiddenEntries(dest_);
    EXPECT_EQ(TreeText(dest_), before);
}

TEST_F(ProductFolderTest, OddEntriesAtTheInstallersOwnNamesAreRefused) {
    Install(dest_);
    const std::string before = TreeText(dest_);
    const std::string outside = root_ + "/outside.txt";
    WriteFile(outside, "outside", 0644);
    const std::string lock = product_ + "/" + kInstallLockName;
    const std::string journal = product_ + "/" + kSwapJournalName;
    const struct {
        const char* name;
        std::string path;
        std::function<void(const std::string&)> make;
        const char* says;
    } cases[] = {
        {"lock file is a link", lock, [&](const std::string& p) { ASSERT_EQ(::symlink(outside.c_str(), p.c_str()), 0); },
         "it is a link, which the installer does not follow"},
        {"lock file is another user's", lock,
         [](const std::string& p) {
             WriteFile(p, "");
             ASSERT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0);
         },
         "is not the installer's lock file"},
        {"journal is a FIFO", journal, [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "is not the installer's journal"},
        {"journal is a link", journal,
         [&](const std::string& p) { ASSERT_EQ(::symlink(outside.c_str(), p.c_str()), 0); },
         "it is a link, which the installer does not follow"},
        {"journal is another user's", journal,
         [](const std::string& p) {
             WriteFile(p, "Tonquil installation journal 1\ntoken 01234567\nentry 5 Data\nend\n");
             ASSERT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0);
         },
         "is not the installer's journal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(c.path);
        const std::string alert = FailingInstall(dest_);
        EXPECT_NE(alert.find(c.says), std::string::npos) << alert;
        EXPECT_EQ(ReadFile(outside), "outside");
        EXPECT_EQ(ModeOf(outside), 0644u);
        ASSERT_EQ(::unlink(c.path.c_str()), 0);
        EXPECT_EQ(TreeText(dest_), before);
    }
    Install(dest_);
    ExpectNoHiddenEntries(dest_);
}

}  // namespace
