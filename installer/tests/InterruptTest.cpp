// The installer program in a process of its own, run under a file-size
// limit.
#include "CopyFixture.h"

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
