// The bundle paths and the configuration text.
#include "InstallerTestSupport.h"

#include "settings/SettingsText.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace installer_test;

namespace {

// Writes configuration texts into test bundles, runs InitBundlePaths on them and checks the
// globals it fills, the alerts it raises and what it logs. The tables of values reset the globals
// before each case, because a refused value leaves a global as it was. A configuration that cannot
// be read only raises an alert and the defaults stand, whereas a missing bundle makes
// InitBundlePaths return false. The line splitter and the slash helper are also called directly,
// and the last test loads the bundle that the build lays out.
class ConfigTest : public InstallerTest {};

struct ConfigCase {
    const char* name;
    std::string file;
    const char* subfolder;
};

TEST_F(ConfigTest, SubfolderLines) {
    // A value ends at the first semicolon, spaces and tabs around key and value are dropped, and a
    // line counts only if it ends in a newline. So "  Subfolder = Filters ; product folder\n"
    // gives Filters, while "Subfolder=Filters" at the end of the text gives nothing.
    const ConfigCase cases[] = {
        {"plain", "Subfolder=Filters\n", "Filters"},
        {"crlf", "Subfolder=Filters\r\n", "Filters"},
        {"spaces and comment", "  Subfolder = Filters ; product folder\n", "Filters"},
        {"tabs count as spaces", "\tSubfolder\t=\tFilters\t;x\n", "Filters"},
        {"commented line", ";Subfolder=Other\n", ""},
        {"no equals sign", "Subfolder\n", ""},
        {"key case matters", "subfolder=X\n", ""},
        {"last line without terminator", "Subfolder=Filters", ""},
        {"empty value", "Subfolder=\n", ""},
        {"later line wins", "Subfolder=First\nSubfolder=Second\n", "Second"},
        {"crlf then more lines", "Version=1\r\nSubfolder=Filters\r\nIntro=x\r\n", "Filters"},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before has read, so that a leftover Filters cannot stand in for a
        // value this case should have produced or left empty.
        ResetInstallerGlobals();
        std::string bundle = MakeBundle(c.file);
        ASSERT_TRUE(InitBundlePaths());
        EXPECT_STREQ(gSubfolder, c.subfolder);
        EXPECT_EQ(std::string(gScriptsPath), bundle + "/Contents/Resources/Scripts/");
        // The subfolder is appended as it is, without a closing slash. If it is empty, the source
        // path is the Resources folder itself.
        EXPECT_EQ(std::string(gSourcePath), bundle + "/Contents/Resources/" + c.subfolder);
    }
    EXPECT_TRUE(Alerts().empty());
}

TEST_F(ConfigTest, AllKeysAndTheirRules) {
    MakeBundle(
        "; a comment line\n"
        "Version=\n"
        "NeededSize = 123456\n"
        "Copyright = \xC2\xA9 2026 Kestrova ; sign in UTF-8\n"
        "Intro = First intro\n"
        "Intro = Second intro\n"
        "CopyIntro = Copying now\n"
        "Congratulation = Done; really\n"
        "Unknown = ignored\n"
        "Subfolder = Filters\n");
    // An old text is planted to show that "Version=" counts as a value: it empties the text
    // instead of leaving it alone.
    std::strcpy(gVersionText, "old");
    ASSERT_TRUE(InitBundlePaths());
    EXPECT_STREQ(gVersionText, "");
    EXPECT_EQ(gNeededSize, 123456);
    EXPECT_STREQ(gCopyrightText, "\xC2\xA9 2026 Kestrova");
    EXPECT_STREQ(gIntroText, "Second intro");
    EXPECT_STREQ(gCopyIntroText, "Copying now");
    // The semicolon rule holds inside prose too, so "Done; really" is cut to "Done".
    EXPECT_STREQ(gCongratulationText, "Done");
    EXPECT_STREQ(gSubfolder, "Filters");
}

TEST_F(ConfigTest, NeededSizeIsACountOfBytesOrRefused) {
    // Whole decimal numbers from 0 to INT64_MAX are taken; 9223372036854775807 passes and one more
    // is refused. A refused line raises one alert and keeps the value held so far: the default
    // 7000000, or the 500 that an earlier line had set before "5e9".
    const struct {
        const char* name;
        std::string lines;
        int64_t size;
        bool alert;
    } cases[] = {
        {"plain", "NeededSize = 123456\n", 123456, false},
        {"zero", "NeededSize=0\n", 0, false},
        {"beyond the int range", "NeededSize=4301967296\n", 4301967296, false},
        {"the largest", "NeededSize=9223372036854775807\n", INT64_MAX, false},
        {"beyond 64 bits", "NeededSize=9223372036854775808\n", 7000000, true},
        {"far beyond", "NeededSize=99999999999999999999999\n", 7000000, true},
        {"negative", "NeededSize=-1\n", 7000000, true},
        {"with a unit", "NeededSize=7MB\n", 7000000, true},
        {"empty", "NeededSize=\n", 7000000, true},
        {"a bad line keeps the earlier value", "NeededSize=500\nNeededSize=5e9\n", 500, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetInstallerGlobals();
        MakeBundle("Subfolder=Filters\n" + c.lines);
        // The alerts are counted as a difference, so that those raised by earlier cases do not
        // matter.
        const size_t before = Alerts().size();
        ASSERT_TRUE(InitBundlePaths());
        EXPECT_EQ(gNeededSize, c.size);
        ASSERT_EQ(Alerts().size(), before + (c.alert ? 1 : 0));
        if (c.alert) {
            EXPECT_EQ(Alerts().back().message, "Installer Alert");
            EXPECT_NE(Alerts().back().informative.find("NeededSize"), std::string::npos);
            EXPECT_NE(Alerts().back().informative.find("is not a number of bytes"), std::string::npos);
        }
        EXPECT_STREQ(gSubfolder, "Filters");   // the rest is read all the same
    }
}

TEST_F(ConfigTest, ValueLongerThanItsBufferIsRefused) {
    // 64 characters are refused and 63 are kept whole, which is what fits into 64 bytes together
    // with the closing zero. The refused value is not cut short either: the Filters from the line
    // before it stays.
    MakeBundle("Subfolder=Filters\nSubfolder=" + std::string(64, 'x') + "\nVersion=" + std::string(63, 'v') + "\n");
    ASSERT_TRUE(InitBundlePaths());
    EXPECT_STREQ(gSubfolder, "Filters");
    EXPECT_EQ(std::string(gVersionText), std::string(63, 'v'));
}

TEST_F(ConfigTest, MissingConfigAlertsAndGoesOnWithDefaults) {
    std::string bundle = MakeBundle("");
    // Still true although the configuration cannot be read: the installer goes on with an empty
    // subfolder and the default size.
    ASSERT_TRUE(InitBundlePaths());
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_EQ(Alerts()[0].message, "Installer Alert");
    EXPECT_EQ(Alerts()[0].informative, "Cannot read config file");
    EXPECT_EQ(Alerts()[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(Alerts()[0].style, AlertStyle::Warning);
    EXPECT_STREQ(gSubfolder, "");
    EXPECT_EQ(gNeededSize, 7000000);
    EXPECT_EQ(std::string(gSourcePath), bundle + "/Contents/Resources/");
}

TEST_F(ConfigTest, ConfigThatIsNoRegularFileOfASaneSizeIsNotRead) {
    // Each is refused at once, as a missing file is: no read blocks, none
    // runs on without end.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* logged;
    } cases[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
         "not a regular file"},
        {"over the cap", [](const std::string& p) {
             // The text is 18 bytes over the cap. Its first line is valid, so the empty gSubfolder
             // checked below shows that nothing of an oversized file is used, not even its
             // beginning.
             WriteFile(p, "Subfolder=Filters\n" + std::string(kSettingsFileMaxBytes, ';'));
         }, "larger than 1 MiB, the most read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bundle = MakeBundle("");
        std::string config = bundle + "/Contents/Resources/Scripts/config.txt";
        // The name has to be free, because mkfifo and symlink both fail on an existing one.
        std::remove(config.c_str());
        c.make(config);
        size_t before = Alerts().size();
        ASSERT_TRUE(InitBundlePaths());
        ASSERT_EQ(Alerts().size(), before + 1);
        EXPECT_EQ(Alerts().back().informative, "Cannot read config file");
        EXPECT_TRUE(Logged("Cannot read " + config + ": " + c.logged));
        EXPECT_STREQ(gSubfolder, "");
    }
}

TEST_F(ConfigTest, BundlePathResolvesRelativeParts) {
    std::string bundle = MakeBundle("Subfolder=Filters\n");
    // Going up twice from Contents leads to the folder that holds the bundle, so the path names
    // the same bundle again. This relies on MakeBundle calling it TonquilInstaller.app.
    SetMainBundlePath(bundle + "/Contents/../../TonquilInstaller.app");
    ASSERT_TRUE(InitBundlePaths());
    EXPECT_EQ(std::string(gBundlePath), bundle);
}

TEST_F(ConfigTest, MissingBundleAlerts) {
    SetMainBundlePath(root_ + "/nowhere/TonquilInstaller.app");
    EXPECT_FALSE(InitBundlePaths());
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_EQ(Alerts()[0].informative, "Error convert bundle to FS Path!");
}

TEST_F(ConfigTest, SplitConfigLineInPlace) {
    // The line must be a writable array: the splitter ends key and value inside it and hands back
    // pointers into it, which are valid only as long as the array is.
    char line[] = "Key  =  some value  ;comment\n";
    char* key = nullptr;
    char* value = nullptr;
    SplitConfigLine(line, &key, &value);
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(key, "Key");
    EXPECT_STREQ(value, "some value");
    EXPECT_GE(key, line);
    EXPECT_LT(value, line + sizeof line);

    char shortLine[] = "\n";
    // Both pointers still hold the results of the first call, so the nulls below show that the
    // splitter sets them itself for a line without a key.
    SplitConfigLine(shortLine, &key, &value);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(value, nullptr);

    // AddTrailingSlash is given no size, so the caller must leave room for one more character:
    // "/a/b" needs six bytes once the slash and the closing zero are in. A second call adds
    // nothing, and an empty path stays empty instead of turning into the root folder.
    char path[16] = "/a/b";
    AddTrailingSlash(path);
    EXPECT_STREQ(path, "/a/b/");
    AddTrailingSlash(path);
    EXPECT_STREQ(path, "/a/b/");
    char empty[4] = "";
    AddTrailingSlash(empty);
    EXPECT_STREQ(empty, "");
}

// The bundle the build lays out: its configuration names the payload trees.
TEST_F(ConfigTest, BuiltBundle) {
    SetMainBundlePath(TONQUIL_INSTALLER_APP);
    ASSERT_TRUE(InitBundlePaths());
    EXPECT_TRUE(Alerts().empty());
    EXPECT_STREQ(gSubfolder, TONQUIL_INSTALLER_SUBFOLDER);
    EXPECT_NE(std::string(gVersionText).find("Version"), std::string::npos);
    EXPECT_NE(std::string(gCopyrightText).find("\xC2\xA9"), std::string::npos);
    std::string res = std::string(gBundlePath) + "/Contents/Resources/";
    EXPECT_TRUE(Exists(res + "Scripts/license.txt"));
    EXPECT_TRUE(Exists(std::string(gSourcePath) + "/Tonquil/Help/TonquilManual.html"));
    // Both trees need the executable, because an installation takes just one of them: CC for
    // 10.12.6, M1 for 10.13 and 11.2.3, as the copy tests show.
    for (const char* system : {"CC/", "M1/"})
        EXPECT_TRUE(Exists(res + system + gSubfolder + "/KestrovaTonquil.plugin/Contents/MacOS/KestrovaTonquil"))
            << system;
    EXPECT_TRUE(Exists(std::string(gBundlePath) + "/Contents/MacOS/TonquilInstaller"));
}

}  // namespace
