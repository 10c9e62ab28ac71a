// The work block Prepare makes ready for a large frame, as a host's selector
// sequences end it: the Start that follows takes it for its pass; every way
// of going on without that pass releases it and joins the thread that maps
// its pages, and so does the end of the process or the unloading of the
// bundle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "engine/RunFrame.h"
#include "filterhost/Host.h"
#include "host/Engine.h"
#include "host/Interface.h"
#include "host/Plugin.h"

namespace {

// Above the size from which Prepare allocates and maps the block itself.
constexpr int32_t kWidth = 1100, kHeight = 1000;

OSErr RequestRefused() { return memFullErr; }

// One way a host goes on after Prepare.
struct Path {
    const char* name;
    int16_t mode;
    bool dialog;                        // the host asks for the dialog
    void (*afterPrepare)(fh::Host&);    // what the host does before the next selector
    int16_t next;                       // the selector that follows Prepare
    int16_t result;                     // what that selector answers
    const char* alert;                  // the alert it shows, or null
};

void PrintTo(const Path& p, std::ostream* os) { *os << p.name; }

void Nothing(fh::Host&) {}
void RefuseRequests(fh::Host& h) { h.record().advanceState = RequestRefused; }
// Prepare again, for a frame too small to prepare.
void PrepareSmall(fh::Host& h) {
    h.document = fh::MakeDocument(plugInModeRGBColor, 300, 200, false);
    h.ResetRecord();
}

const Path kPaths[] = {
    // Without a user interface to show it in, the dialog ends as cancelled.
    {"DialogCancelled", plugInModeRGBColor, true, Nothing, filterSelectorStart, userCanceledErr, nullptr},
    {"ModeRefusedAtStart", plugInModeLabColor, true, Nothing, filterSelectorStart, userCanceledErr,
     "This Mode is Not Supported by the Plug-in"},
    {"RequestRefused", plugInModeRGBColor, false, RefuseRequests, filterSelectorStart, memFullErr, nullptr},
    {"ModeRefusedByThePass", plugInModeLabColor, false, Nothing, filterSelectorStart, 0,
     "Wrong Image mode!\r\n Image should be RGB or CMYK"},
    {"FinishWithoutStart", plugInModeRGBColor, false, Nothing, filterSelectorFinish, 0, nullptr},
    {"ParametersInsteadOfStart", plugInModeRGBColor, false, Nothing, filterSelectorParameters, 0, nullptr},
    {"PreparedAgainForASmallFrame", plugInModeRGBColor, false, PrepareSmall, filterSelectorPrepare, 0, nullptr},
};

class PreparedWork : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        host.SetEntryPoint(&PluginMain);
        SetAlertSink([this](const std::string& text, bool) {
            alerts.push_back(text);
            return false;
        });
    }
    void TearDown() override {
        SetAlertSink(nullptr);
        ReleasePreparedWork();
    }

    void PrepareLarge(int16_t mode, bool dialog) {
        host.document = fh::MakeDocument(plugInModeRGBColor, kWidth, kHeight, false);
        host.document.mode = mode;
        if (dialog) {
            host.playDescriptor.reset();
            host.playInfo = plugInDialogDisplay;
        } else {
            host.playDescriptor = fh::Descriptor{};
            host.playInfo = plugInDialogDontDisplay;
        }
        host.ResetRecord();
        ASSERT_EQ(host.Call(filterSelectorParameters), 0);
        ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
        ASSERT_TRUE(WorkPrepared());
        ASSERT_NE(_byteW, nullptr);
    }

    fh::Host host;
    std::vector<std::string> alerts;
};

TEST_P(PreparedWork, IsReleasedWhenNoPassTakesIt) {
    const Path& p = GetParam();
    PrepareLarge(p.mode, p.dialog);
    p.afterPrepare(host);
    EXPECT_EQ(host.Call(p.next), p.result);
    if (p.alert) {
        ASSERT_FALSE(alerts.empty());
        EXPECT_EQ(alerts.back(), p.alert);
    }
    EXPECT_FALSE(WorkPrepared());
    EXPECT_EQ(_byteW, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Paths, PreparedWork, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path>& info) { return std::string(info.param.name); });

// The pass takes the block and frees it when it ends; a Prepare that fails
// keeps none.
TEST_F(PreparedWork, PassTakesItAndFailedPrepareKeepsNone) {
    PrepareLarge(plugInModeRGBColor, false);
    EXPECT_EQ(host.Call(filterSelectorStart), 0);
    EXPECT_FALSE(WorkPrepared());
    EXPECT_EQ(_byteW, nullptr);

    // A host that gives the records no memory: Prepare fails and keeps
    // nothing that could outlive it.
    fh::Host fresh;
    fresh.SetEntryPoint(&PluginMain);
    fresh.document = fh::MakeDocument(plugInModeRGBColor, kWidth, kHeight, false);
    fresh.ResetRecord();
    HandleProcs failing = *fresh.record().handleProcs;
    failing.newProc = [](int32_t) -> Handle { return nullptr; };
    fresh.record().handleProcs = &failing;
    EXPECT_EQ(fresh.Call(filterSelectorPrepare), memFullErr);
    EXPECT_FALSE(WorkPrepared());
    EXPECT_EQ(_byteW, nullptr);
}

// A block prepared and never taken does not end the process with a thread
// that can still be joined (which would abort it), whether the plug-in is
// linked in or loaded as a bundle and unloaded.
TEST(PreparedWorkAtExit, ProcessEndsNormally) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool bundle : {false, true}) {
        SCOPED_TRACE(bundle ? "loaded bundle" : "linked in");
        EXPECT_EXIT(
            {
                {
                    fh::Host host;
                    std::string error;
                    if (bundle) {
                        if (!host.LoadBundle(std::string(TONQUIL_BUILD_DIR) + "/plugins/KestrovaTonquil.plugin", &error))
                            std::_Exit(3);
                    } else {
                        host.SetEntryPoint(&PluginMain);
                    }
                    host.document = fh::MakeDocument(plugInModeRGBColor, kWidth, kHeight, false);
                    host.ResetRecord();
                    if (host.Call(filterSelectorParameters) != 0 || host.Call(filterSelectorPrepare) != 0) std::_Exit(4);
                    if (!bundle && !WorkPrepared()) std::_Exit(5);
                }  // the host unloads the bundle
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
