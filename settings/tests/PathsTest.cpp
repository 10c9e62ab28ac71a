// The plug-in's folders from a bundle laid out in a temporary folder, the
// per-user folder, and the small path and file routines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "settings/Hooks.h"
#include "settings/Paths.h"
#include "settings/tests/PathsFixture.h"

namespace fs = std::filesystem;
using namespace pathstest;

namespace {

// The hooks take plain function pointers, so the lambdas installed below can capture nothing;
// these two variables carry their state instead. sAlerts is set only between CaptureAlerts(true)
// and CaptureAlerts(false).
bool sDialogActive = false;
std::vector<std::string>* sAlerts = nullptr;

// The settings code's own hooks: what the host would install.
class Paths : public PathsFixture {
protected:
    // The fixture's TearDown calls this with false before the test object goes away, so no
    // installed hook is left pointing at its alerts vector.
    void CaptureAlerts(bool on) override {
        sAlerts = on ? &alerts : nullptr;
        // The unary plus turns the captureless lambda into a function pointer. A null text is
        // recorded as an empty string, because a std::string must not be built from a null
        // pointer.
        tonquil::settings::SetAlertHook(on ? +[](const char* t) {
            if (sAlerts) sAlerts->push_back(t ? t : "");
        } : nullptr);
        // The lambda reads the flag at each call, so SetDialogActive takes effect without
        // installing the hook again.
        tonquil::settings::SetDialogActiveHook(on ? +[] { return sDialogActive; } : nullptr);
    }
    void SetDialogActive(bool active) override { sDialogActive = active; }
};

}  // namespace

// The whole-string comparisons rely on the fixture having made root canonical: where /tmp is a
// symbolic link, a resolved bundle path would otherwise differ from the expected one.
TEST_F(Paths, BundleGivesTheProductAndHelpFolders) {
    const fs::path plugins = root / "Library" / "Application Support" / "Host" / "Plug-ins";
    const fs::path bundle = MakeBundle(plugins);

    GetPaths();
    EXPECT_TRUE(alerts.empty());
    ASSERT_NE(widgetBundle, nullptr);
    EXPECT_EQ(pluginBundle, nullptr);  // only while the dialog is active
    EXPECT_EQ(std::string(FullPath), bundle.string());
    EXPECT_EQ(std::string(PluginPath), root.string() + "/Library/Application Support/Host/Plug-ins/Tonquil/");
    // Only HelpPath is in URL form, so the space that PluginPath keeps appears here as %20.
    EXPECT_EQ(std::string(HelpPath), root.string() + "/Library/Application%20Support/Host/Plug-ins/Tonquil/Help/");
    EXPECT_EQ(std::string(SupportPath), home.string() + "/Library/Application Support/com.kestrova/");

    // The per-user folder and the parents it needed, 0755 whatever the umask.
    EXPECT_TRUE(fs::is_directory(SupportFolder()));
    // Under the fixture's umask of 077, a plain mkdir with 0755 would leave 0700, so 0755 here
    // shows that the mask does not decide the mode.
    EXPECT_EQ(ModeOf(SupportFolder()), 0755u);
    EXPECT_EQ(ModeOf(home / "Library"), 0755u);

    // A second call recomputes the same paths.
    const std::string full = FullPath, plugin = PluginPath, help = HelpPath, support = SupportPath;
    const BundleRef first = widgetBundle;
    GetPaths();
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(widgetBundle, first);
    // The second call writes into the same global arrays, so the earlier results had to be copied
    // into strings to be compared by content.
    EXPECT_EQ(FullPath, full);
    EXPECT_EQ(PluginPath, plugin);
    EXPECT_EQ(HelpPath, help);
    EXPECT_EQ(SupportPath, support);
}

TEST_F(Paths, DialogActiveSetsTheDialogBundles) {
    MakeBundle(root / "Plug-ins");
    // This has to come before GetPaths, which looks at the dialog state during the call; the
    // fixture starts every test with the dialog closed.
    SetDialogActive(true);
    GetPaths();
    EXPECT_TRUE(alerts.empty());
    // An assertion rather than an expectation, since the pointer is dereferenced below.
    ASSERT_NE(pluginBundle, nullptr);
    EXPECT_EQ(cocoaBundle, pluginBundle);
    EXPECT_EQ(pluginBundle->path, widgetBundle->path);
}

TEST_F(Paths, ProductFolderIsTheBundlesParentWhateverItsName) {
    // A renamed bundle and a folder name that a URL would misread.
    const fs::path folder = root / "Plug-ins #1?%";
    // The identifier stays the default one, so the bundle is still found although its folder name
    // is different.
    MakeBundle(folder, "Tonquil Beta.plugin");
    GetPaths();
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(std::string(PluginPath), folder.string() + "/Tonquil/");
    // Traced through the folder name: the space gives %20, '#' gives %23, '1' stays, '?' gives %3F
    // and '%' gives %25.
    EXPECT_EQ(std::string(HelpPath), root.string() + "/Plug-ins%20%231%3F%25/Tonquil/Help/");
}

TEST_F(Paths, RelativePartsOfTheBundlePathAreResolved) {
    MakeBundle(root / "Plug-ins");
    fs::create_directories(root / "Plug-ins" / "sub");
    // MakeBundle has already registered the plain path; it is forgotten so that the lookup can
    // only meet the roundabout one registered next.
    BundleForgetAll();
    // The folder "sub" was created because the file system can follow "sub/.." only through a
    // folder that exists. The trailing slash is one more thing to be dropped from FullPath.
    BundleRegisterPath((root / "Plug-ins" / "sub" / ".." / "." / "KestrovaTonquil.plugin").string() + "/");
    GetPaths();
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(std::string(FullPath), (root / "Plug-ins" / "KestrovaTonquil.plugin").string());
    EXPECT_EQ(std::string(PluginPath), (root / "Plug-ins").string() + "/Tonquil/");
}

TEST_F(Paths, MissingBundleIsReportedAndPathsKept) {
    // A bundle is registered, but under another identifier, so the lookup must match the
    // identifier and not just take what is there.
    MakeBundle(root / "Other", "KestrovaTonquil.plugin", "com.example.other");
    // The fixture has cleared the paths, so recognizable values are planted to tell "left alone"
    // from "emptied".
    std::strcpy(PluginPath, "/kept/Tonquil/");
    std::strcpy(HelpPath, "/kept/Tonquil/Help/");

    GetPaths();
    EXPECT_EQ(alerts, std::vector<std::string>{"widgetBundle = NULL!!!"});
    EXPECT_STREQ(PluginPath, "/kept/Tonquil/");
    EXPECT_STREQ(HelpPath, "/kept/Tonquil/Help/");
    // SupportPath keeps the fixture's empty value: without a bundle the per-user folder is not
    // worked out either.
    EXPECT_STREQ(SupportPath, "");

    alerts.clear();
    SetDialogActive(true);
    GetPaths();
    // The vector is compared in order: the dialog's lookup reports first, then the general one.
    EXPECT_EQ(alerts, (std::vector<std::string>{"NSBundle bundleWithIdentifier FALSE", "widgetBundle = NULL!!!"}));
    EXPECT_EQ(pluginBundle, nullptr);
    EXPECT_EQ(cocoaBundle, nullptr);
}

TEST_F(Paths, ExistingSupportFolderIsLeftAlone) {
    fs::create_directories(SupportFolder());
    ::chmod(SupportFolder().c_str(), 0700);
    std::ofstream(SupportFolder() / "flags") << "x";
    MakeBundle(root / "Plug-ins");
    GetPaths();
    EXPECT_TRUE(alerts.empty());
    // A newly made folder would have 0755, so the surviving 0700 proves that the mode of an
    // existing folder is not reset.
    EXPECT_EQ(ModeOf(SupportFolder()), 0700u);
    EXPECT_TRUE(fs::exists(SupportFolder() / "flags"));
    EXPECT_EQ(std::string(SupportPath), SupportFolder().string() + "/");
}

TEST_F(Paths, UnwritableHomeGivesTheAlertAndGoesOn) {
    MakeBundle(root / "Plug-ins");
    // A home that is a file: no folder can be made in it, not even by root.
    const fs::path homeFile = root / "homefile";
    std::ofstream(homeFile) << "not a folder";
    {
        // Replaces the fixture's HOME until the end of this block; the destructor puts it back for
        // the second half of the test.
        ScopedEnv env("HOME", homeFile.c_str());
        GetPaths();
    }
    EXPECT_EQ(alerts, std::vector<std::string>{kCannotCreate});
    // The path is filled in although the folder could not be made, and PluginPath does not suffer
    // from the failure.
    EXPECT_EQ(std::string(SupportPath), homeFile.string() + "/Library/Application Support/com.kestrova/");
    EXPECT_EQ(std::string(PluginPath), (root / "Plug-ins").string() + "/Tonquil/");

    // Root is not held back by permission bits, so this half would find the folder created and is
    // skipped.
    if (::geteuid() != 0) {
        // A home without write permission.
        alerts.clear();
        ::chmod(home.c_str(), 0555);
        GetPaths();
        ::chmod(home.c_str(), 0755);
        EXPECT_EQ(alerts, std::vector<std::string>{kCannotCreate});
        EXPECT_FALSE(fs::exists(home / "Library"));
    }
}

TEST_F(Paths, OverLongPathsAreRefusedNotCut) {
    // A bundle path longer than the path buffer.
    fs::path deep = root;
    // Five components of 220 characters, each with its slash, make 1105 bytes, more than the 1024
    // of a path buffer. Each name alone stays below the usual limit of 255, so the folders can
    // still be created.
    for (int i = 0; i < 5; ++i) deep /= std::string(220, char('a' + i));
    MakeBundle(deep);
    GetPaths();
    EXPECT_EQ(alerts, std::vector<std::string>{"Error convert bundle to FS Path!"});
    EXPECT_STREQ(FullPath, "");
    EXPECT_STREQ(PluginPath, "");
    EXPECT_STREQ(HelpPath, "");
}

TEST_F(Paths, OverLongHelpUrlIsRefusedNotCut) {
    // The bundle path fits; its URL form, with every space tripled, does not.
    fs::path spaced = root;
    std::string part;
    // Each part has 200 characters, 100 of them spaces. Four levels give about 800 bytes, which
    // fit in 1024, but encoding adds two bytes for each of the 400 spaces and goes past 1600.
    for (int i = 0; i < 50; ++i) part += "a b ";
    for (int i = 0; i < 4; ++i) spaced /= part;
    const fs::path bundle = MakeBundle(spaced);
    // Checks the premise of the test, since the length also depends on the temporary folder;
    // strictly less leaves room for the NUL.
    ASSERT_LT(bundle.string().size(), kPathSize);
    GetPaths();
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(std::string(PluginPath), spaced.string() + "/Tonquil/");
    EXPECT_STREQ(HelpPath, "");
}

TEST_F(Paths, TildeToUser) {
    struct Case {
        const char* path;
        // No value means that the call must return false and leave the buffer as it was.
        std::optional<std::string> expanded;
    };
    const Case cases[] = {
        {"~/Library/x/", home.string() + "/Library/x/"},
        {"~", home.string()},
        {"/abs/~x", std::string("/abs/~x")},
        {"rel/path", std::string("rel/path")},
        {"~no_such_user_tonquil/x", std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh buffer for each case, so a refused path cannot pass on the result of the case
        // before it.
        char out[kPathSize] = "untouched";
        EXPECT_EQ(TildeToUser(c.path, out), c.expanded.has_value()) << c.path;
        EXPECT_EQ(std::string(out), c.expanded.value_or("untouched")) << c.path;
    }
    // A result that does not fit is refused, not cut.
    char small[8] = "keep";
    // "/abcdef" and its NUL already fill the 8 bytes, so no room is left for the home folder.
    EXPECT_FALSE(TildeToUser("~/abcdef", small, sizeof small));
    EXPECT_STREQ(small, "keep");
}

TEST_F(Paths, CreateIfNotExist) {
    const fs::path nested = root / "a" / "b" / "c";
    EXPECT_TRUE(CreateIfNotExist(nested.c_str()));
    for (const fs::path& p : {root / "a", root / "a" / "b", nested}) EXPECT_EQ(ModeOf(p), 0755u) << p;
    EXPECT_TRUE(CreateIfNotExist((nested.string() + "/").c_str()));

    const fs::path file = root / "file";
    std::ofstream(file) << "x";
    EXPECT_TRUE(CreateIfNotExist(file.c_str()));  // something exists there
    // A regular file cannot have children, so this fails for root as well.
    EXPECT_FALSE(CreateIfNotExist((file / "sub").c_str()));
    EXPECT_FALSE(CreateIfNotExist(""));
}

TEST(PathRoutines, URLEncode2) {
    struct Case {
        const char* text;
        const char* encoded;
    };
    // A '%' in the text is encoded too, so decoding gives back the original. The UTF-8 bytes C3 A9
    // stay as they are, and hex digits are upper case.
    const Case cases[] = {
        {"/plain/path/", "/plain/path/"},
        {"   ", "%20%20%20"},
        {"", ""},
        {"/Application Support/", "/Application%20Support/"},
        {"a%b#c?d", "a%25b%23c%3Fd"},
        {"Caf\xC3\xA9/", "Caf\xC3\xA9/"},
        {"tab\there", "tab%09here"},
    };
    for (const auto& c : cases) {
        char* e = URLEncode2(c.text);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e, c.encoded) << c.text;
        delete[] e;
    }
}

TEST(PathRoutines, GetTempPath) {
    char out[64];
    {
        ScopedEnv env("TMPDIR", "/var/tmp/tonquil");
        // The filler shows which bytes the call wrote.
        std::memset(out, 'Q', sizeof out);
        EXPECT_EQ(GetTempPath(int(sizeof out), out), out);
        EXPECT_STREQ(out, "/var/tmp/tonquil");

        // At most `size` bytes: a path that fills them gets no NUL.
        std::memset(out, 'Q', sizeof out);
        GetTempPath(8, out);
        // The length is given explicitly because these 8 bytes, cut from the 16 of the full path,
        // have no NUL.
        EXPECT_EQ(std::string(out, 8), "/var/tmp");
        EXPECT_EQ(out[8], 'Q');
    }
    {
        // A null value makes ScopedEnv unset the variable, which brings out the fallback to /tmp.
        ScopedEnv env("TMPDIR", nullptr);
        GetTempPath(int(sizeof out), out);
        EXPECT_STREQ(out, "/tmp");
    }
}

TEST_F(Paths, FileUtilities) {
    // filesize keeps the stream's position.
    const fs::path file = root / "data.bin";
    // The temporary stream is closed at the end of the statement, so all 1000 bytes are in the
    // file before it is opened for reading.
    std::ofstream(file, std::ios::binary) << std::string(1000, 'x');
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Neither the start nor the end, so a position left at either one would be noticed.
    std::fseek(f, 400, SEEK_SET);
    EXPECT_EQ(filesize(f), 1000);
    EXPECT_EQ(std::ftell(f), 400);
    std::fclose(f);

    // GetDirectoryItems: names only, allocated for the caller.
    const fs::path folder = root / "items";
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "one.txt") << "1";
    std::ofstream(folder / ".hidden") << "2";
    char** items = nullptr;
    long count = -1;
    GetDirectoryItems(folder.c_str(), items, count);
    // The hidden file counts, while "." and ".." do not.
    ASSERT_EQ(count, 3);
    ASSERT_NE(items, nullptr);
    std::vector<std::string> names;
    for (long i = 0; i < count; ++i) {
        names.emplace_back(items[i]);
        std::free(items[i]);
    }
    std::free(items);
    // The order of directory entries is not specified, so the names are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "one.txt", "sub"}));

    // A non-null pointer to compare against: an empty or unreadable folder must not replace it,
    // not even with null.
    char* sentinel[1] = {nullptr};
    char** untouched = sentinel;
    fs::create_directories(root / "empty");
    GetDirectoryItems((root / "empty").c_str(), untouched, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(untouched, sentinel);
    // The previous call left 0 here, which would hide a call that never sets the count.
    count = -1;
    GetDirectoryItems((root / "missing").c_str(), untouched, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(untouched, sentinel);

    // DeleteFile removes files and folders.
    EXPECT_TRUE(DeleteFile(file.c_str()));
    EXPECT_FALSE(fs::exists(file));
    // The folder still holds files and a subfolder, so this also covers removal of a whole tree.
    EXPECT_TRUE(DeleteFile(folder.c_str()));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(DeleteFile((root / "missing").c_str()));
}
