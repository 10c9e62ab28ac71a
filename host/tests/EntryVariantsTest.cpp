// The entry point's variant and the record routines beside it, and the host
// version query, as our host answers them.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/RunFrame.h"
#include "host/EntryVariants.h"
#include "host/tests/PreviewFixture.h"

namespace {

using fh::Descriptor;
using fh::Value;

// Each case builds its own host, so a limited flag, a replaced answer or a disabled suite cannot
// leak into the next. The failing cases all expect 0, and -1 is kept for the limited edition.
TEST(HostVersion, AnswersOfTheApplicationDescriptor) {
    struct Case {
        const char* name;
        // Outranks the version: with the flag set, version 27 still gives -1.
        bool limited;
        std::optional<int32_t> version;
        std::function<SPErr(const fh::Reference&, Descriptor*)> answer;  // replaces the host's own
        const char* missingSuite;
        int32_t expected;
    } cases[] = {
        {"the host's own version", false, 1, nullptr, nullptr, 1},
        {"a version", false, 27, nullptr, nullptr, 27},
        {"a limited edition", true, 27, nullptr, nullptr, -1},
        {"no version object", false, std::nullopt, nullptr, nullptr, 0},
        {"the host refuses the query", false, 27, [](const fh::Reference&, Descriptor*) { return SPErr(-1715); },
         nullptr, 0},
        {"the version is no object",
         false,
         27,
         [](const fh::Reference&, Descriptor* d) {
             // The call succeeds and the key is present, but it holds a plain integer where the
             // query expects an object, so only a check of the value's type leads to 0.
             d->Put(FourCC("HstV"), Value::Int(27));
             return kSPNoError;
         },
         nullptr,
         0},
        {"no basic action control", false, 27, nullptr, kPSBasicActionControlSuite "/3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundHost b;
        b.host.document = fh::MakeDocument(plugInModeRGBColor, 2, 2, false);
        b.host.application.limited = c.limited;
        b.host.application.majorVersion = c.version;
        b.host.onActionGet = c.answer;
        // Suites are disabled by name and version joined with a slash, as in the last case's "/3".
        if (c.missingSuite) b.host.disabledSuites.insert(c.missingSuite);
        b.Bind();
        EXPECT_EQ(GetPSVersionInfo(), c.expected);
        // Checked in the failing cases too: an early return must still release each suite it
        // acquired.
        EXPECT_EQ(b.host.outstandingSuites(), 0);
        EXPECT_EQ(b.host.liveDescriptors(), 0u);  // the answer and its object are freed
    }
}

// Runs the Parameters selector through the real entry point first, so that the record holds
// genuine parameter and data handles. A failure there is fatal in SetUp, and the test body is then
// skipped.
class RecordRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        host.SetEntryPoint(&PluginMain);
        host.document = fh::MakeDocument(plugInModeRGBColor, 8, 6, false);
        host.ResetRecord();
        ASSERT_EQ(host.Call(filterSelectorParameters), 0);
    }
    ParamsRecord& Params() { return *reinterpret_cast<ParamsRecord*>(host.LockHandle(host.record().parameters)); }
    // The data slot holds the handle as an integer, hence the extra cast before it can be locked.
    DataRecord& Data() { return *reinterpret_cast<DataRecord*>(host.LockHandle(reinterpret_cast<Handle>(host.dataSlot()))); }
    fh::Host host;
};

// Every field gets a value unlike its default before the reset, so that a field the routine
// skipped would show.
TEST_F(RecordRoutines, ResetsKeepTheWindowSlots) {
    ParamsRecord& p = Params();
    // Distinct values, 1000 to 1007, so that a cleared or shifted slot shows at either end of the
    // array.
    for (int i = 0; i < 8; ++i) p.Window[i] = 1000 + i;
    p.NLys = 9;
    p.Sgma = 1;
    p.Brtn = 7;
    Data().ShowDialog = 0;
    // ResetParameters takes no arguments and works through these globals, so they must point at
    // the locked records before the call.
    gParams = &p;
    gData = &Data();
    _alphaOld = 150.0f;
    ResetParameters();
    // The globals outlive this test's host, so they are cleared before its records go away.
    gParams = nullptr;
    gData = nullptr;
    EXPECT_EQ(p.Window[0], 1000);
    EXPECT_EQ(p.Window[7], 1007);
    EXPECT_EQ(p.NLys, 5);
    EXPECT_EQ(p.Sgma, 50.0f);
    EXPECT_EQ(p.Brtn, 0.0f);
    EXPECT_EQ(p.Percent, 100.0f);
    EXPECT_EQ(Data().ShowDialog, 1);
    EXPECT_EQ(_alphaOld, -1.0f);
}

TEST_F(RecordRoutines, FinishWithoutHandlesDoesNothing) {
    // The handles are gone: the routine reports it and writes nothing.
    host.ResetRecord();
    host.record().parameters = nullptr;
    int16_t result = 0;
    gFilterRecord = &host.record();
    gResult = &result;
    // gDataHandle points at the slot and not at the data, so an empty slot is a zero behind a
    // valid pointer.
    intptr_t none = 0;
    gDataHandle = &none;
    fh::HostScope scope(host);
    // The same error is both returned and stored through gResult.
    EXPECT_EQ(DoFinish(), filterBadParameters);
    EXPECT_EQ(result, filterBadParameters);
    EXPECT_TRUE(host.registry.entries.empty());
    // These point at locals of the test and must not survive it.
    gFilterRecord = nullptr;
    gResult = nullptr;
    gDataHandle = nullptr;
}

// The bundle's own entry points, as a host finds them.
PluginMainProc BundleEntry(const char* name) {
    // The library is left open, so the address from dlsym stays valid for the rest of the process.
    // Null comes back both when the library does not load and when it lacks the name.
    const std::string lib =
        std::string(TONQUIL_BUILD_DIR) + "/plugins/KestrovaTonquil.plugin/Contents/MacOS/KestrovaTonquil";
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    return h ? reinterpret_cast<PluginMainProc>(dlsym(h, name)) : nullptr;
}

TEST(EntryVariant, SelectorSequenceThroughTheLoadedBundle) {
    PluginMainProc variant = BundleEntry("PluginMainCocoa"), entry = BundleEntry("PluginMain");
    ASSERT_NE(variant, nullptr);
    ASSERT_NE(entry, nullptr);
    // The same run through either entry: registry values, then a recorded
    // action played back without the dialog, whose values win.
    auto run = [](PluginMainProc e, fh::Host& host) {
        host.SetEntryPoint(e);
        host.document = fh::MakeDocument(plugInModeRGBColor, 32, 24, false);
        // A row is 32 pixels of 3 bytes, 96 in all, so i / 96 is the row number and shifts each
        // row by 7. Byte 97 gets (2813 + 7) % 256 = 4.
        for (size_t i = 0; i < host.document.pixels.size(); ++i)
            host.document.pixels[i] = uint8_t((i * 29 + i / 96 * 7) % 256);
        Descriptor reg;
        // Sigma is in both sources and shows which one wins; alpha is in the registry alone and
        // brightness in the action alone, which shows that the two are merged.
        reg.Put(keySgma, Value::Flt(40.0));
        reg.Put(keyAlph, Value::Flt(120.0));
        host.registry.entries[kTonquilRegistryKey] = fh::Registry::Entry{reg, true};
        Descriptor play;
        play.Put(keySgma, Value::Flt(30.0));
        play.Put(keyBrtn, Value::Flt(20.0));
        host.playDescriptor = play;
        host.playInfo = plugInDialogDontDisplay;
        return host.RunFilter();
    };
    fh::Host viaVariant, viaMain;
    // The filter writes over the host's document, so the starting pixels are built again here, and
    // the formula must match the one in run.
    const std::vector<uint8_t> before = [] {
        fh::Host h;
        h.document = fh::MakeDocument(plugInModeRGBColor, 32, 24, false);
        for (size_t i = 0; i < h.document.pixels.size(); ++i) h.document.pixels[i] = uint8_t((i * 29 + i / 96 * 7) % 256);
        return h.document.pixels;
    }();
    const fh::Host::Outcome a = run(variant, viaVariant), b = run(entry, viaMain);
    ASSERT_EQ(a.result, 0) << fh::ResultName(a.result);
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(viaVariant.document.pixels, viaMain.document.pixels);
    EXPECT_NE(viaVariant.document.pixels, before);  // the filter ran
    // Parameters, Prepare, Start, Continue and Finish, in that order.
    std::vector<std::string> selectors;
    // The prefix "selector " is 9 characters long, so substr(9) leaves only the number.
    for (const std::string& l : viaVariant.log())
        if (l.rfind("selector ", 0) == 0) selectors.push_back(l.substr(9));
    EXPECT_EQ(selectors, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    // The action's values won over the registry's, and Finish recorded them.
    ASSERT_TRUE(viaVariant.recorded.has_value());
    EXPECT_EQ(viaVariant.recorded->Find(keySgma)->f, 30.0);
    EXPECT_EQ(viaVariant.recorded->Find(keyAlph)->f, 120.0);
    EXPECT_EQ(viaVariant.recorded->Find(keyBrtn)->f, 20.0);
    // The registry began with 40, so 30 shows that the values used were also saved.
    EXPECT_EQ(viaVariant.registry.entries.at(kTonquilRegistryKey).descriptor.Find(keySgma)->f, 30.0);
    // Compared with the other run and not with zero: the two entries must leave the same number of
    // handles behind.
    EXPECT_EQ(viaVariant.liveHandles(), viaMain.liveHandles());
    EXPECT_EQ(viaVariant.outstandingSuites(), 0);
    EXPECT_EQ(viaVariant.liveDescriptors(), 0u);

    // About: without a window a user could close, the version on standard error.
    EXPECT_EQ(viaVariant.RunAbout(), 0);
}

}  // namespace
