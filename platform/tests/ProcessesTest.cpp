/*
 * Checks the process query against real child processes. A copy of the sleep program is started
 * under a probe name, looked up in several spellings, killed and reaped, and the query has to
 * follow each step. Changes in the process list are awaited with a deadline rather than expected
 * at once.
 */
#include "platform/Processes.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Waits until the process list agrees, with a deadline.
bool Eventually(const char* name, bool running) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (IsProcessRunning(name) == running) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the deadline, in case the state changed during the final sleep.
    return IsProcessRunning(name) == running;
}

TEST(Processes, FindsAProcessByName) {
    char tmpl[] = "/tmp/tonquil-proc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    // Two names: one the kernel keeps whole, one longer than its 15 bytes.
    const std::string names[] = {"TnqProbe" + std::to_string(getpid()),
                                 "TonquilLongProbeName" + std::to_string(getpid())};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string exe = dir + "/" + name;
        {
            // The inner block closes the copy before it is started, as a file still open for
            // writing cannot be executed.
            std::ifstream in("/bin/sleep", std::ios::binary);
            std::ofstream out(exe, std::ios::binary);
            out << in.rdbuf();
        }
        chmod(exe.c_str(), 0755);
        EXPECT_FALSE(IsProcessRunning(name.c_str()));
        std::string a0 = exe, a1 = "60";
        char* argv[] = {&a0[0], &a1[0], nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
        EXPECT_TRUE(Eventually(name.c_str(), true));
        std::string upper = name;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(IsProcessRunning(upper.c_str()));
        // One letter more must not match, so a comparison of only the leading part would fail
        // here.
        EXPECT_FALSE(IsProcessRunning((name + "x").c_str()));
        kill(pid, SIGKILL);
        // A process that has ended but is not yet reaped no longer counts.
        EXPECT_TRUE(Eventually(name.c_str(), false));
        int status;
        // Reaping removes the ended child from the process table.
        waitpid(pid, &status, 0);
        EXPECT_FALSE(IsProcessRunning(name.c_str()));
    }
    EXPECT_FALSE(IsProcessRunning(""));
    EXPECT_FALSE(IsProcessRunning(nullptr));
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
