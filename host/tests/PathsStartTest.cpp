// The paths and the window-geometry file as the entry point uses them: Start
// fills the paths and goes on whatever they lack; LoadIni and SaveIni work on
// the locked parameter record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filterhost/Host.h"
#include "host/Ini.h"
#include "host/Interface.h"
#include "host/Plugin.h"
#include "settings/Paths.h"
#include "settings/SettingsText.h"
#include "settings/tests/PathsFixture.h"

namespace fs = std::filesystem;
using namespace pathstest;

namespace {

// The host's own alerts and those of the settings code, seen through the
// host's alert sink.
class Paths : public PathsFixture {
protected:
    void CaptureAlerts(bool on) override {
        if (!on) {
            SetAlertSink(nullptr);
            return;
        }
        SetAlertSink([this](const std::string& text, bool) {
            alerts.push_back(text);
            return false;
        });
    }
    void SetDialogActive(bool active) override { DialogActive = active ? 1 : 0; }
};


}  // namespace

TEST_F(Paths, StartFillsThePathsAndGoesOnWithAnUnwritableHome) {
    MakeBundle(root / "Plug-ins");
    const fs::path homeFile = root / "homefile";
    std::ofstream(homeFile) << "not a folder";
    ScopedEnv env("HOME", homeFile.c_str());

    fh::Host host;
    host.SetEntryPoint(&PluginMain);
    host.document = fh::MakeDocument(plugInModeRGBColor, 8, 6, false);
    fh::Descriptor play;  // an action played back without its dialog
    play.Put(keySgma, fh::Value::Flt(30.0));
    host.playDescriptor = play;
    host.playInfo = plugInDialogDontDisplay;
    const auto outcome = host.RunFilter();
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.selector, -1);
    EXPECT_EQ(alerts, std::vector<std::string>{kCannotCreate});
    EXPECT_EQ(std::string(PluginPath), (root / "Plug-ins").string() + "/Tonquil/");
}

TEST_F(Paths, StartWithoutABundleGoesOn) {
    fh::Host host;
    host.SetEntryPoint(&PluginMain);
    host.document = fh::MakeDocument(plugInModeRGBColor, 8, 6, false);
    fh::Descriptor play;  // an action played back without its dialog
    play.Put(keySgma, fh::Value::Flt(30.0));
    host.playDescriptor = play;
    host.playInfo = plugInDialogDontDisplay;
    EXPECT_EQ(host.RunFilter().result, 0);
    EXPECT_EQ(alerts, (std::vector<std::string>{"CFBundleGetBundleWithIdentifier FALSE", "widgetBundle = NULL!!!"}));
}

TEST_F(Paths, IniFileLoadAndSaveThroughTheParameterRecord) {
    char savedPluginPath[kPathSize];
    std::memcpy(savedPluginPath, PluginPath, kPathSize);
    ParamsRecord* savedParams = gParams;
    std::snprintf(PluginPath, kPathSize, "%s/", root.c_str());
    const fs::path file = root / kIniFileName;

    // Without a locked record nothing is written or read.
    gParams = nullptr;
    SaveIni();
    LoadIni();
    EXPECT_FALSE(fs::exists(file));

    ParamsRecord params{};
    const int32_t window[8] = {-10, 0, 1234, 567, 8, 9, 10, 11};
    std::memcpy(params.Window, window, sizeof window);
    params.NLys = 5;
    gParams = &params;
    SaveIni();
    ASSERT_TRUE(fs::exists(file));

    ParamsRecord back{};
    back.NLys = 9;
    gParams = &back;
    LoadIni();
    EXPECT_TRUE(std::equal(back.Window, back.Window + 8, window));
    EXPECT_EQ(back.NLys, 9);

    gParams = savedParams;
    std::memcpy(PluginPath, savedPluginPath, kPathSize);
}

