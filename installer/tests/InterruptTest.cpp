// The installer program in a process of its own, killed at each step of an
// upgrade and run under a file-size limit: the next run finds what the
// killed one left, completes or undoes its swaps and removes its staging
// entries; the bundle and the data folder always come from one version.
#include "CopyFixture.h"

#include "installer/SwapJournal.h"

#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace installer_test;

namespace {

struct DriverRun {
    int status = -1;   // as waitpid gives it
    std::string output;
};

class InterruptTest : public CopyFaultTest {
protected:
    void SetUp() override {
        CopyFaultTest::SetUp();
        ASSERT_TRUE(InitBundlePaths());
    }
    void TearDown() override {
        SetExchangeUnsupportedForTesting(false);
        CopyFaultTest::TearDown();
    }

    // The payload of version `v`: the plug-in's executable and the data
    // folder's readme carry it.
    void SetVersion(int v, size_t binaryBytes = 0) {
        const std::string tag = "v" + std::to_string(v);
        std::string binary = "binary " + tag;
        if (binaryBytes > binary.size()) binary.resize(binaryBytes, 'b');
        WriteFile(res_ + "M1/Filters/Plugin.plugin/Contents/binary", binary, 0755);
        WriteFile(res_ + "Filters/Data/readme.txt", "readme " + tag);
    }
    // The versions installed in `product`: the plug-in's, the data folder's
    // ("-" for none).
    static std::string Versions(const std::string& product) {
        auto tag = [](const std::string& path, const char* prefix) {
            if (!Exists(path)) return std::string("-");
            const std::string text = ReadFile(path);
            return text.rfind(prefix, 0) == 0 ? text.substr(std::strlen(prefix), 2) : std::string("?");
        };
        return tag(product + "/Plugin.plugin/Contents/binary", "binary ") + "/" +
               tag(product + "/Data/readme.txt", "readme ");
    }

    // Runs the installer program through its pages into `destination`, as a
    // program started from a shell (SIGXFSZ at its default), under a file
    // size limit when one is given.
    DriverRun RunDriver(std::vector<std::string> args, rlim_t fileSizeLimit = RLIM_INFINITY) {
        const std::string out = root_ + "/driver-" + std::to_string(++runs_) + ".txt";
        args.insert(args.begin(), TONQUIL_INSTALL_DRIVER);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(120);
            ::signal(SIGXFSZ, SIG_DFL);
            if (fileSizeLimit != RLIM_INFINITY) {
                struct rlimit r {fileSizeLimit, fileSizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(121);
            }
            ::execv(argv[0], argv.data());
            ::_exit(122);
        }
        DriverRun run;
        EXPECT_GT(pid, 0);
        if (pid > 0) {
            EXPECT_EQ(::waitpid(pid, &run.status, 0), pid);
        }
        run.output = ReadFile(out);
        return run;
    }
    int runs_ = 0;
};

struct KillCase {
    const char* name;
    const char* step;       // the copy engine's step at which the run is killed
    int count;              // ... the count-th time it comes to it
    bool twoStep;           // on a file system without swaps in one step
    const char* afterKill;  // the versions the killed run left
    std::function<void(const std::string& product)> meanwhile;   // what happens before the next run
    const char* recovered;  // the versions once the next run has looked
};

void CutJournalShort(const std::string& product) {
    const std::string journal = product + "/" + kSwapJournalName;
    const std::string text = ReadFile(journal);
    ASSERT_TRUE(text.rfind("Tonquil installation journal 1\n", 0) == 0) << text;
    ASSERT_EQ(::truncate(journal.c_str(), off_t(text.size() - 5)), 0);
}

// The staged plug-in of the killed run is removed (by hand, say).
void RemoveStagedPlugin(const std::string& product) {
    QDir dir(QString::fromStdString(product));
    const QStringList staged = dir.entryList({".Plugin.plugin.tonquil-new-*"}, QDir::AllEntries | QDir::Hidden);
    ASSERT_EQ(staged.size(), 1);
    ASSERT_TRUE(QDir(dir.filePath(staged[0])).removeRecursively());
}

// The payload's entries are swapped in name order: Data, then Plugin.plugin.
const KillCase kKillCases[] = {
    {"while staging", "folder made", 2, false, "v1/v1", nullptr, "v1/v1"},
    {"before the first swap", "swap", 1, false, "v1/v1", nullptr, "v2/v2"},
    {"between the two swaps", "swap", 2, false, "v1/v2", nullptr, "v2/v2"},
    {"after the swaps", "swapped", 1, false, "v2/v2", nullptr, "v2/v2"},
    {"while the old entries go", "remove old", 1, false, "v2/v2", nullptr, "v2/v2"},
    {"two steps: between the two swaps", "swap", 2, true, "v1/v2", nullptr, "v2/v2"},
    {"two steps: the data folder moved aside", "moved aside", 1, true, "v1/-", nullptr, "v2/v2"},
    {"two steps: the plug-in moved aside", "moved aside", 2, true, "-/v2", nullptr, "v2/v2"},
    {"journal cut short", "swap", 1, false, "v1/v1", CutJournalShort, "v1/v1"},
    {"a staged entry gone since", "swap", 2, false, "v1/v2", RemoveStagedPlugin, "v1/v1"},
    {"two steps: a staged entry gone since", "moved aside", 2, true, "-/v2", RemoveStagedPlugin, "v1/v1"},
};

TEST_F(InterruptTest, AKilledUpgradeIsFinishedOrUndoneByTheNextRun) {
    for (const KillCase& c : kKillCases) {
        SCOPED_TRACE(c.name);
        const std::string destination = root_ + "/" + std::string(c.name);
        MakeFolders(destination);
        const std::string product = destination + "/Filters";
        SetVersion(1);
        Install(destination);
        ASSERT_EQ(Versions(product), "v1/v1");

        SetVersion(2);
        std::vector<std::string> args = {bundle_, destination, "--kill-at", c.step, std::to_string(c.count)};
        if (c.twoStep) args.push_back("--no-exchange");
        const DriverRun killed = RunDriver(args);
        ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL) << killed.output;
        EXPECT_EQ(Versions(product), c.afterKill);
        if (c.meanwhile) c.meanwhile(product);

        // The next run mends what it finds before anything else, even when
        // it then stops for lack of space.
        SetExchangeUnsupportedForTesting(c.twoStep);
        SetFreeBytesForTesting(1);
        EXPECT_NE(FailingInstall(destination).find("Not enough free space"), std::string::npos);
        SetFreeBytesForTesting(-1);
        EXPECT_EQ(Versions(product), c.recovered);
        ExpectNoHiddenEntries(destination);

        Install(destination);
        EXPECT_EQ(Versions(product), "v2/v2");
        ExpectNoHiddenEntries(destination);
        SetExchangeUnsupportedForTesting(false);
    }
}

TEST_F(InterruptTest, ASwapThatFailsPutsBackTheEntriesSwappedBefore) {
    for (bool twoStep : {false, true}) {
        SCOPED_TRACE(twoStep ? "two steps" : "one step");
        SetExchangeUnsupportedForTesting(twoStep);
        const std::string destination = root_ + (twoStep ? "/two" : "/one");
        MakeFolders(destination);
        SetVersion(1);
        Install(destination);
        const std::string before = TreeText(destination);
        SetVersion(2);
        // The second entry's staging vanishes just before its swap.
        viewController::copyStepHook = [&](const char* step, const std::string& path) {
            if (!std::strcmp(step, "swap") && path == destination + "/Filters/Plugin.plugin")
                RemoveStagedPlugin(destination + "/Filters");
        };
        EXPECT_NE(FailingInstall(destination).find("Cannot replace"), std::string::npos);
        viewController::copyStepHook = nullptr;
        EXPECT_EQ(TreeText(destination), before);
        ExpectNoHiddenEntries(destination);
    }
}

TEST_F(InterruptTest, AWriteOverTheFileSizeLimitEndsWithTheAlertAndKeepsTheOldInstallation) {
    SetVersion(1);
    Install(dest_);
    const std::string before = TreeText(dest_);
    SetVersion(2, 64 * 1024);
    const DriverRun run = RunDriver({bundle_, dest_}, 16 * 1024);
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    EXPECT_NE(run.output.find("alert: Installer Error: Cannot install files."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("binary\xE2\x80\x9D: File too large"), std::string::npos) << run.output;
    EXPECT_EQ(TreeText(dest_), before);
    ExpectNoHiddenEntries(dest_);
}

}  // namespace
