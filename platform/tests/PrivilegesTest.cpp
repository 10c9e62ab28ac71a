/*
 * Checks the start of a program with administrator rights, the queries about rights and the
 * invoking user, the movable standard folders and the version text. A small shell script takes the
 * place of the privilege helper, so a test chooses the exit status and can read back the
 * arguments. The helper, rights check, user, folder root and version text set here stay in force
 * for later calls, so each is put back when its test is done.
 */
#include "platform/Privileges.h"
#include "platform/StandardFolders.h"
#include "platform/SystemVersion.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PrivilegesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tonquil-priv-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        SetPrivilegeHelper("");
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    // Writes a script that stores its arguments, one to a line, and exits with the given status,
    // then installs it as the helper. The answer is the path of the argument file, which exists
    // only once the helper has run. A second call overwrites the script.
    std::string Helper(int status) {
        std::string script = dir_ + "/helper";
        std::ofstream f(script);
        f << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir_ << "/args'\nexit " << status << "\n";
        // The script must be closed before it is run: its text may still be buffered, and Linux
        // refuses to execute a file that is open for writing.
        f.close();
        chmod(script.c_str(), 0755);
        SetPrivilegeHelper(script);
        return dir_ + "/args";
    }
    std::string dir_;
};

TEST_F(PrivilegesTest, HelperGetsTheProgramAndArguments) {
    std::string args = Helper(0);
    EXPECT_EQ(RunWithAdministratorRights("/opt/x/Installer", {"--self-repair", "two words"}),
              RelaunchResult::Finished);
    std::ifstream f(args);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    // Four lines are the least possible: env, the program and its two arguments. Whatever lies
    // between env and the program is left open, so the last three are counted from the end.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "env");
    EXPECT_EQ(lines[lines.size() - 3], "/opt/x/Installer");
    EXPECT_EQ(lines[lines.size() - 2], "--self-repair");
    EXPECT_EQ(lines[lines.size() - 1], "two words");
}

TEST_F(PrivilegesTest, Outcomes) {
    // A helper status of 126 or 127 means that the rights were refused, whereas another status,
    // such as 3 below, counts as a finished run even though it is not zero.
    Helper(126);
    EXPECT_EQ(RunWithAdministratorRights("/bin/true", {}), RelaunchResult::Refused);
    Helper(127);
    EXPECT_EQ(RunWithAdministratorRights("/bin/true", {}), RelaunchResult::Refused);
    Helper(3);
    EXPECT_EQ(RunWithAdministratorRights("/bin/true", {}), RelaunchResult::Finished);
    SetPrivilegeHelper(dir_ + "/missing-helper");
    EXPECT_EQ(RunWithAdministratorRights("/bin/true", {}), RelaunchResult::NotStarted);
}

TEST_F(PrivilegesTest, OwnExecutableAndRightsQuery) {
    std::string self = OwnExecutablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.front(), '/');
    EXPECT_EQ(access(self.c_str(), X_OK), 0);
    EXPECT_EQ(HasAdministratorRights(), geteuid() == 0);
    // The replacement answers the opposite of the real check, so the change shows whether or not
    // the tests run as root.
    SetAdministratorCheck([]() { return geteuid() != 0; });
    EXPECT_EQ(HasAdministratorRights(), geteuid() != 0);
    SetAdministratorCheck(nullptr);
    EXPECT_EQ(HasAdministratorRights(), geteuid() == 0);
}

TEST_F(PrivilegesTest, InvokingUser) {
    InvokingUser u;
    u.known = true;
    // The two ids differ so that a swap of user and group would be noticed.
    u.uid = 1234;
    u.gid = 1235;
    u.home = dir_ + "/home";
    SetInvokingUserForTesting(&u);
    EXPECT_TRUE(GetInvokingUser().known);
    EXPECT_EQ(GetInvokingUser().uid, 1234u);
    // Without a moved root the user's folders are that user's.
    EXPECT_EQ(UserLibraryFolder(), dir_ + "/home/Library");
    // Only a process with root's rights can give a file to another user, so ownership is checked
    // just in that case.
    if (geteuid() == 0) {
        std::string file = dir_ + "/owned";
        std::ofstream(file) << "x";
        std::string error;
        EXPECT_TRUE(GiveToUser(file, u, &error)) << error;
        struct stat st;
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 1235u);
    }
    std::string error;
    // A missing file fails with or without rights, and the failure has to come with a text.
    EXPECT_FALSE(GiveToUser(dir_ + "/missing", u, &error));
    EXPECT_FALSE(error.empty());
    SetInvokingUserForTesting(nullptr);
}

TEST(StandardFolders, MovableRoot) {
    // The slash at the end is dropped, which keeps the joined paths below free of a double slash.
    SetStandardFoldersRoot("/tmp/root/");
    EXPECT_EQ(StandardFoldersRoot(), "/tmp/root");
    EXPECT_EQ(LocalApplicationsFolder(), "/tmp/root/Applications");
    EXPECT_EQ(LocalApplicationSupportFolder(), "/tmp/root/Library/Application Support");
    EXPECT_EQ(UserLibraryFolder(), "/tmp/root/Home/Library");
    SetStandardFoldersRoot("");
    EXPECT_EQ(LocalApplicationsFolder(), "/Applications");
    EXPECT_EQ(LocalApplicationSupportFolder(), "/Library/Application Support");
    const char* home = std::getenv("HOME");
    if (home && *home && geteuid() != 0) {
        EXPECT_EQ(UserLibraryFolder(), std::string(home) + "/Library");
    }
}

TEST(SystemVersion, TextForm) {
    std::string text = OperatingSystemVersionString();
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(text.rfind("Version 11.0.0 (Build ", 0), 0u) << text;
    EXPECT_EQ(text.back(), ')');
    SetOperatingSystemVersionString("Version 10.12.6 (Build 16G29)");
    EXPECT_EQ(OperatingSystemVersionString(), "Version 10.12.6 (Build 16G29)");
    SetOperatingSystemVersionString("");
    EXPECT_EQ(OperatingSystemVersionString(), text);
}

}  // namespace
