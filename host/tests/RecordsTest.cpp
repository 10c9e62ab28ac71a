// The entry point and its records as a host drives them: selector sequences,
// registry and descriptor persistence, the mode check and the space cap.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "host/Interface.h"
#include "filterhost/Host.h"
#include "host/Plugin.h"

namespace {

using fh::Descriptor;
using fh::Value;

// Fixture for tests that call the linked PluginMain through the host. Alerts are collected instead
// of shown, so that tests can check their text and no run waits for a user.
class Records : public ::testing::Test {
protected:
    void SetUp() override {
        host.SetEntryPoint(&PluginMain);
        host.document = fh::MakeDocument(plugInModeRGBColor, 8, 6, false);
        alerts.clear();
        // The sink captures this fixture, so TearDown has to take it off again before the fixture
        // is destroyed.
        SetAlertSink([this](const std::string& text, bool) {
            alerts.push_back(text);
            return false;
        });
    }
    void TearDown() override { SetAlertSink(nullptr); }

    // Needs a parameters handle, so Parameters or Prepare must have run. The handle is looked up
    // at each call; tests fetch the record again after a selector instead of relying on an older
    // reference.
    ParamsRecord& Params() {
        return *reinterpret_cast<ParamsRecord*>(host.LockHandle(host.record().parameters));
    }
    // The host's data slot is an integer that holds the handle of the data record, hence the cast
    // before locking.
    DataRecord& Data() { return *reinterpret_cast<DataRecord*>(host.LockHandle(reinterpret_cast<Handle>(host.dataSlot()))); }

    // Parameters then Prepare, as a host starts a run.
    void Begin() {
        host.ResetRecord();
        ASSERT_EQ(host.Call(filterSelectorParameters), 0);
        ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
    }

    fh::Host host;
    std::vector<std::string> alerts;
};

// Parameters always sets the defaults, while Prepare keeps the values it finds. A host may repeat
// a filter without sending Parameters, and the user's last settings have to survive that.
TEST_F(Records, ParametersResetsAndPrepareKeeps) {
    Begin();
    ParamsRecord& p = Params();
    EXPECT_EQ(p.NLys, 5);
    EXPECT_EQ(p.Reserve, 10.0f);
    EXPECT_EQ(p.MakeOpaque, 0);
    EXPECT_EQ(p.Tst1, 1);
    EXPECT_EQ(p.Sgma, 50.0f);
    EXPECT_EQ(p.Alph, 150.0f);
    EXPECT_EQ(p.Percent, 100.0f);
    EXPECT_EQ(p.Strt, 100.0f);
    EXPECT_EQ(p.Brtn, 0.0f);
    // Eight 32-bit integers, compared as one block of 32 bytes.
    const int32_t window[8] = {100, 100, 990, 901, 100, 100, 400, 450};
    EXPECT_EQ(std::memcmp(p.Window, window, sizeof window), 0);
    EXPECT_EQ(Data().ShowDialog, 1);

    // Two values that differ from the defaults 50 and 5, so that a reset by Prepare would be
    // noticed.
    p.Sgma = 12.0f;
    p.NLys = 3;
    ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
    EXPECT_EQ(Params().Sgma, 12.0f);
    EXPECT_EQ(Params().NLys, 3);

    ASSERT_EQ(host.Call(filterSelectorParameters), 0);
    EXPECT_EQ(Params().Sgma, 50.0f);
    EXPECT_EQ(Params().NLys, 5);
    // The handles exist once and are kept by the host.
    EXPECT_EQ(host.HandleSize(host.record().parameters), 64);
    // Both sizes are exact, so a field added to ParamsRecord or DataRecord makes these checks
    // fail. They come after repeated selectors, which must not resize the handles.
    EXPECT_EQ(host.HandleSize(reinterpret_cast<Handle>(host.dataSlot())), 20);
}

// Prepare arrives first here, with no handle in the record. It has to create them and fill in the
// same defaults as Parameters.
TEST_F(Records, PrepareCreatesMissingHandlesWithDefaults) {
    host.ResetRecord();
    ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
    ASSERT_NE(host.record().parameters, nullptr);
    EXPECT_EQ(Params().Alph, 150.0f);
    EXPECT_EQ(host.record().bufferSpace, 0);
}

// The cap is 2 * planes * tile area, where each tile side is at most 256 and no longer than the
// image side. A mask counts as one more plane. An image of 100 x 50 with 3 planes gives 2 * 3 * 50
// * 100 = 30,000. An offer below the cap stays as it is, as the 100,000 of the second case shows.
TEST_F(Records, PrepareCapsMaxSpace) {
    struct Case {
        int32_t width, height;
        int planes;
        bool mask;
        int32_t offered, expected;
    } cases[] = {
        {3000, 5000, 4, false, 10000000, 2 * 4 * 256 * 256},  // 524,288
        {3000, 5000, 4, false, 100000, 100000},
        {3000, 5000, 4, true, 10000000, 2 * 5 * 256 * 256},
        {100, 50, 3, false, 10000000, 2 * 3 * 50 * 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " planes " << c.planes);
        // Prepare looks at the rectangle and the planes only: no pixels needed.
        host.document = fh::MakeDocument(c.planes == 4 ? plugInModeCMYKColor : plugInModeRGBColor, 0, 0, false);
        host.document.width = c.width;
        host.document.height = c.height;
        host.options.maxSpace = c.offered;
        host.options.withMaskData = c.mask;
        host.ResetRecord();
        ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
        EXPECT_EQ(host.record().maxSpace, c.expected);
    }
}

TEST_F(Records, MissingHandlesAndFailedAllocation) {
    // Start without Parameters or Prepare: nothing to lock.
    host.ResetRecord();
    EXPECT_EQ(host.Call(filterSelectorStart), filterBadParameters);
    EXPECT_EQ(host.Call(filterSelectorFinish), filterBadParameters);

    // The host cannot give a handle.
    host.ResetRecord();
    // Works on a copy of the procedure table, so the other procedures keep working and the host's
    // own table is unchanged. The copy must live as long as the record points to it.
    HandleProcs failing = *host.record().handleProcs;
    failing.newProc = [](int32_t) -> Handle { return nullptr; };
    host.record().handleProcs = &failing;
    EXPECT_EQ(host.Call(filterSelectorParameters), memFullErr);
    // A failed allocation leaves the field null, so a later selector can tell that there is no
    // record to lock.
    EXPECT_EQ(host.record().parameters, nullptr);
}

// Values are laid over each other in three layers: defaults, then the registry, then the action's
// descriptor. The tone range goes from 50 to 40 to 30; the detail, absent from the action, stops
// at the registry's 120; levels and saturation appear in neither and keep 5 and 100.
TEST_F(Records, RegistryThenDescriptor) {
    Descriptor reg;
    reg.Put(keySgma, Value::Flt(40.0));
    reg.Put(keyAlph, Value::Flt(120.0));
    host.registry.entries[kTonquilRegistryKey] = fh::Registry::Entry{reg, true};
    Descriptor play;
    play.Put(keySgma, Value::Flt(30.0));
    play.Put(keyBrtn, Value::Flt(20.0));
    host.playDescriptor = play;
    // With this setting the run takes its values from the descriptor and opens no dialog.
    host.playInfo = plugInDialogDontDisplay;

    const auto outcome = host.RunFilter();
    ASSERT_EQ(outcome.result, 0);
    // The recorded descriptor is optional and has to be checked before it is dereferenced; the
    // reference below points into the host.
    ASSERT_TRUE(host.recorded.has_value());
    const Descriptor& rec = *host.recorded;
    EXPECT_EQ(rec.Find(keySgma)->f, 30.0);
    EXPECT_EQ(rec.Find(keyAlph)->f, 120.0);
    EXPECT_EQ(rec.Find(keyBrtn)->f, 20.0);
    EXPECT_EQ(rec.Find(keyNLys)->i, 5);
    EXPECT_EQ(rec.Find(keyStrt)->f, 100.0);
    // The descriptor handed in was consumed; nothing leaked.
    EXPECT_EQ(host.liveDescriptors(), 0u);
    EXPECT_EQ(host.outstandingSuites(), 0);
}

// A value of the wrong type must not end the reading loop. Each bad key is followed by a good one,
// so stopping at the first failure would lose the detail and brightness values.
TEST_F(Records, AKeyThatCannotBeReadIsSkipped) {
    Descriptor play;
    play.Put(keySgma, Value::Int(5));    // an integer where a float is expected
    play.Put(keyAlph, Value::Flt(100.0));
    play.Put(keyTst1, Value::Flt(0.0));  // a float where an integer is expected
    play.Put(keyBrtn, Value::Flt(20.0));
    host.playDescriptor = play;
    // A varied pattern, so that a shifted or altered pixel shows: for i = 8 it is 296 + 1 = 297,
    // stored as 41.
    for (size_t i = 0; i < host.document.pixels.size(); ++i) host.document.pixels[i] = uint8_t(i * 37 + i / 7);
    const std::vector<uint8_t> before = host.document.pixels;
    ASSERT_EQ(host.RunFilter().result, 0);
    const Descriptor& rec = *host.recorded;
    EXPECT_EQ(rec.Find(keySgma)->f, 50.0);   // the failed reads keep their values
    EXPECT_EQ(rec.Find(keyTst1)->i, 1);
    EXPECT_EQ(rec.Find(keyAlph)->f, 100.0);  // the keys after them are read
    EXPECT_EQ(rec.Find(keyBrtn)->f, 20.0);
    // Detail 100 left the picture as it was.
    EXPECT_EQ(host.document.pixels, before);
}

// The recorded descriptor and the registry entry hold the same six keys in different orders: the
// switch comes second in the one and fourth in the other. Both orders are compared item by item,
// so changing the sequence of writes fails here.
TEST_F(Records, FinishOrdersAndIntegerTst1) {
    for (int tst : {0, 1}) {
        SCOPED_TRACE(tst);
        Descriptor play;
        // The low byte of 256 is 0, so a plain cut to one byte would turn this switch off; it has
        // to be tested against 0 at full width.
        play.Put(keyTst1, Value::Int(tst == 0 ? 0 : 256));  // any value but 0 is 1
        host.playDescriptor = play;
        ASSERT_EQ(host.RunFilter().result, 0);
        const std::vector<uint32_t> scriptOrder = {keyNLys, keyTst1, keySgma, keyAlph, keyStrt, keyBrtn};
        // The sizes must agree before the loop indexes the items.
        ASSERT_EQ(host.recorded->items.size(), scriptOrder.size());
        for (size_t i = 0; i < scriptOrder.size(); ++i) EXPECT_EQ(host.recorded->items[i].first, scriptOrder[i]);
        const Value* t = host.recorded->Find(keyTst1);
        EXPECT_EQ(t->type, Value::Type::Integer);
        EXPECT_EQ(t->i, tst);

        // The lookup throws when the run has written no entry, which fails the test as well.
        const auto& entry = host.registry.entries.at(kTonquilRegistryKey);
        EXPECT_TRUE(entry.persistent);
        const std::vector<uint32_t> registryOrder = {keyNLys, keySgma, keyAlph, keyTst1, keyStrt, keyBrtn};
        ASSERT_EQ(entry.descriptor.items.size(), registryOrder.size());
        for (size_t i = 0; i < registryOrder.size(); ++i)
            EXPECT_EQ(entry.descriptor.items[i].first, registryOrder[i]);
        EXPECT_EQ(entry.descriptor.Find(keyTst1)->type, Value::Type::Integer);
        EXPECT_EQ(entry.descriptor.Find(keyTst1)->i, tst);
    }
}

// The second host shares nothing with the first but the copied document and registry, so the
// values 120 and 7 can reach it only through the registry entry that the first run wrote.
TEST_F(Records, RegistryKeepsLastUsedValuesBetweenRuns) {
    Descriptor play;
    play.Put(keyAlph, Value::Flt(120.0));
    play.Put(keyNLys, Value::Int(7));
    host.playDescriptor = play;
    ASSERT_EQ(host.RunFilter().result, 0);

    fh::Host next;
    next.SetEntryPoint(&PluginMain);
    next.document = host.document;
    next.registry = host.registry;
    next.playDescriptor = Descriptor{};  // an empty action: run with the last-used values
    ASSERT_EQ(next.RunFilter().result, 0);
    EXPECT_EQ(next.recorded->Find(keyAlph)->f, 120.0);
    EXPECT_EQ(next.recorded->Find(keyNLys)->i, 7);
}

// The table sets these ranges: detail 0 to 200, tone range 1 to 500, saturation 0 to 500,
// brightness -500 to 500 and levels 2 to 10. Values outside go to the nearer end, infinities
// included. NaN has no nearer end, so it gives the default, 150 for detail and 0 for brightness.
// The switch becomes 0 or 1.
TEST_F(Records, ValuesAreBroughtIntoTheRangesTheDialogCanSet) {
    struct Case {
        const char* name;
        uint32_t key;
        Value in;
        Value expected;
    } cases[] = {
        {"detail beyond the float range", keyAlph, Value::Flt(1e39), Value::Flt(200.0)},
        {"detail at the float range's end", keyAlph, Value::Flt(3.4e38), Value::Flt(200.0)},
        {"detail below 0", keyAlph, Value::Flt(-5.0), Value::Flt(0.0)},
        {"detail no number", keyAlph, Value::Flt(NAN), Value::Flt(150.0)},
        {"tone range infinite", keySgma, Value::Flt(INFINITY), Value::Flt(500.0)},
        {"tone range 0", keySgma, Value::Flt(0.0), Value::Flt(1.0)},
        {"saturation -infinite", keyStrt, Value::Flt(-INFINITY), Value::Flt(0.0)},
        {"saturation 900", keyStrt, Value::Flt(900.0), Value::Flt(500.0)},
        {"brightness -1e300", keyBrtn, Value::Flt(-1e300), Value::Flt(-500.0)},
        {"brightness no number", keyBrtn, Value::Flt(NAN), Value::Flt(0.0)},
        {"levels 0", keyNLys, Value::Int(0), Value::Int(2)},
        {"levels -3", keyNLys, Value::Int(-3), Value::Int(2)},
        {"levels 11", keyNLys, Value::Int(11), Value::Int(10)},
        {"switch 256", keyTst1, Value::Int(256), Value::Int(1)},
        {"switch -1", keyTst1, Value::Int(-1), Value::Int(1)},
        {"switch 0", keyTst1, Value::Int(0), Value::Int(0)},
        // What lies inside stays as given.
        {"levels 2", keyNLys, Value::Int(2), Value::Int(2)},
        {"levels 10", keyNLys, Value::Int(10), Value::Int(10)},
        {"tone range 500", keySgma, Value::Flt(500.0), Value::Flt(500.0)},
        {"saturation 500", keyStrt, Value::Flt(500.0), Value::Flt(500.0)},
        {"brightness -500", keyBrtn, Value::Flt(-500.0), Value::Flt(-500.0)},
    };
    // Both sources must obey the same ranges, so the whole table is run once through the action
    // and once through the registry.
    for (bool fromRegistry : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fromRegistry ? " (registry)" : " (action)"));
            Descriptor values;
            values.Put(c.key, c.in);
            // Each run stores its values in the registry; without clearing it, one case's result
            // would be the starting point of the next.
            host.registry.entries.clear();
            if (fromRegistry) {
                host.registry.entries[kTonquilRegistryKey] = fh::Registry::Entry{values, true};
                // An empty action adds no values of its own, so the registry entry decides.
                host.playDescriptor = Descriptor{};
            } else {
                host.playDescriptor = values;
            }
            ASSERT_EQ(host.RunFilter().result, 0);
            const Value* v = host.recorded->Find(c.key);
            ASSERT_NE(v, nullptr);
            // Only the field that belongs to the expected type is read. The limits are whole
            // numbers that a float holds exactly, so exact comparison works.
            if (c.expected.type == Value::Type::Integer)
                EXPECT_EQ(v->i, c.expected.i);
            else
                EXPECT_EQ(v->f, c.expected.f);
        }
    }
}

TEST_F(Records, ModeCheckBeforeTheDialog) {
    // Accepted: 1, 3, 4, 11, 13; everything else is refused.
    for (int mode = -1; mode <= 16; ++mode) {
        const bool accepted = mode == 1 || mode == 3 || mode == 4 || mode == 11 || mode == 13;
        EXPECT_EQ(ImageModeAccepted(mode), accepted) << "mode " << mode;
    }
    for (int16_t mode : {int16_t(plugInModeGray16), int16_t(plugInModeLabColor), int16_t(plugInModeIndexedColor),
                         int16_t(plugInModeLab48), int16_t(plugInModeBitmap)}) {
        SCOPED_TRACE(mode);
        alerts.clear();
        host.document = fh::MakeDocument(plugInModeGrayScale, 4, 4, false);
        // Only the mode number changes; the pixels remain those of an 8-bit grey document. That is
        // enough, because the run has to end in Start before it uses them.
        host.document.mode = mode;
        host.playDescriptor.reset();
        host.playInfo = plugInDialogDisplay;
        const auto outcome = host.RunFilter();
        EXPECT_EQ(outcome.result, userCanceledErr);
        // The outcome names the selector that failed, which shows that the refusal comes from
        // Start and not from a later step.
        EXPECT_EQ(outcome.selector, filterSelectorStart);
        ASSERT_FALSE(alerts.empty());
        EXPECT_EQ(alerts.back(), "This Mode is Not Supported by the Plug-in");
    }
}

TEST_F(Records, PlayInfoZeroSkipsTheStartModeCheck) {
    host.document = fh::MakeDocument(plugInModeGrayScale, 4, 4, false);
    host.document.mode = plugInModeGray16;
    // This run goes past the mode check, so the document gets a buffer that matches its depth. The
    // depth is set before rowBytes() is asked, and the 4 is the number of rows.
    host.document.depth = 16;
    host.document.pixels.assign(host.document.rowBytes() * 4, 0);
    host.playDescriptor = Descriptor{};
    host.playInfo = plugInDialogDontDisplay;
    // The outcome is left open on purpose of scope: the test claims only that the mode alert does
    // not appear.
    host.RunFilter();
    for (const std::string& a : alerts) EXPECT_NE(a, "This Mode is Not Supported by the Plug-in");
}

TEST_F(Records, ShowDialogDecision) {
    // Driven directly: the decision of ReadScriptParameters without opening a dialog.
    host.ResetRecord();
    ASSERT_EQ(host.Call(filterSelectorParameters), 0);
    FilterRecord& fr = host.record();
    // ReadScriptParameters works on globals, so the test sets by hand each one that it points at
    // the record, the slot or a local object.
    gFilterRecord = &fr;
    int16_t result = 0;
    gResult = &result;
    intptr_t slot = host.dataSlot();
    gDataHandle = &slot;
    ParamsRecord params{};
    DataRecord data{};
    data.ShowDialog = 1;
    gParams = &params;
    gData = &data;

    // Neither 0 nor 1, so a call that leaves the output unwritten cannot pass by chance.
    uint8_t show = 9;
    // The output pointer is required; null gives an error code.
    EXPECT_EQ(ReadScriptParameters(nullptr), errMissingParameter);
    fr.descriptorParameters->descriptor = nullptr;  // no descriptor: the default
    EXPECT_EQ(ReadScriptParameters(&show), 0);
    // Without a descriptor the answer comes from ShowDialog in the data record, set to 1 above.
    EXPECT_EQ(show, 1);

    // With a descriptor present, playInfo alone decides, whatever ShowDialog says. Silent counts
    // as no dialog, just like DontDisplay.
    for (int16_t playInfo : {int16_t(plugInDialogDontDisplay), int16_t(plugInDialogDisplay), int16_t(plugInDialogSilent)}) {
        Descriptor d;
        const std::vector<uint8_t> bytes = d.Serialize();
        // Each round puts a newly serialised empty descriptor into a handle of its own instead of
        // using the previous one again.
        Handle h = host.NewHandle(int32_t(bytes.size()));
        std::memcpy(*h, bytes.data(), bytes.size());
        fr.descriptorParameters->descriptor = h;
        fr.descriptorParameters->playInfo = playInfo;
        EXPECT_EQ(ReadScriptParameters(&show), 0);
        EXPECT_EQ(show, playInfo == plugInDialogDisplay ? 1 : 0);
    }
    // The globals point at locals of this test, so they are set to null before those locals go out
    // of scope.
    gFilterRecord = nullptr;
    gResult = nullptr;
    gDataHandle = nullptr;
    gParams = nullptr;
    gData = nullptr;
}

// Saved settings are an extra: a host without the registry suite still gets a full run and a
// recorded descriptor, and nothing is written to the registry.
TEST_F(Records, HostSuitesMissing) {
    // Without the registry the run goes on with the defaults and records them.
    host.disabledSuites = {std::string(kPSDescriptorRegistrySuite) + "/1"};
    Descriptor play;
    play.Put(keySgma, Value::Flt(25.0));
    host.playDescriptor = play;
    ASSERT_EQ(host.RunFilter().result, 0);
    EXPECT_EQ(host.recorded->Find(keySgma)->f, 25.0);
    EXPECT_TRUE(host.registry.entries.empty());
    EXPECT_EQ(host.outstandingSuites(), 0);

    // Without a basic suite at all.
    host.disabledSuites.clear();
    host.ResetRecord();
    // With this pointer null no suite can be acquired at all. Parameters and Prepare must still
    // succeed.
    host.record().sSPBasic = nullptr;
    EXPECT_EQ(host.Call(filterSelectorParameters), 0);
    EXPECT_EQ(host.Call(filterSelectorPrepare), 0);
}

TEST_F(Records, BigDocumentFlagAndRectangles) {
    host.document = fh::MakeDocument(plugInModeRGBColor, 40, 30, false);
    Descriptor play;
    host.playDescriptor = play;
    ASSERT_EQ(host.RunFilter().result, 0);
    ASSERT_NE(host.record().bigDocumentData, nullptr);
    // The flag tells the host that the plug-in reads and writes the 32-bit rectangles instead of
    // the 16-bit ones.
    EXPECT_EQ(host.record().bigDocumentData->PluginUsing32BitCoordinates, 1);
    // The final pass asked for the whole filter rectangle at full rate, once.
    int requests = 0;
    // Picks the log lines that start with advanceState. Rectangles are written as top, left,
    // bottom, right, so a document 40 wide and 30 high reads 0,0,30,40; the rate is 16.16 fixed
    // point, where 65536 means 1.
    for (const std::string& line : host.log())
        if (line.rfind("advanceState", 0) == 0) {
            ++requests;
            EXPECT_EQ(line, "advanceState in=0,0,30,40 out=0,0,30,40 rate=65536");
        }
    EXPECT_EQ(requests, 1);
    // Continue emptied the rectangles.
    const BigDocumentStruct& big = *host.record().bigDocumentData;
    // An empty rectangle tells the host that no more data is wanted; if it kept its size, the host
    // would go on calling Continue.
    EXPECT_EQ(big.inRect32.bottom - big.inRect32.top, 0);
    EXPECT_EQ(big.outRect32.right - big.outRect32.left, 0);
}

// Without the big-document record the plug-in has to use the 16-bit rectangles for its requests
// and empty those at the end.
TEST_F(Records, SixteenBitCoordinatesWithoutBigDocument) {
    host.options.bigDocument = false;
    host.document = fh::MakeDocument(plugInModeRGBColor, 12, 9, false);
    host.playDescriptor = Descriptor{};
    ASSERT_EQ(host.RunFilter().result, 0);
    const Rect& in = host.record().inRect;
    EXPECT_EQ(in.bottom, 0);
    EXPECT_EQ(in.right, 0);
}

TEST_F(Records, PrepareProbesTheActionSuitesAndReleasesThem) {
    // Prepare's host probe acquires the action suites and gives back what it took,
    // whether or not the host has them.
    host.ResetRecord();
    ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
    EXPECT_EQ(host.outstandingSuites(), 0);
    // Taking away one suite at a time makes the probe stop at different points; whatever it has
    // acquired by then must still be given back.
    host.disabledSuites = {std::string(kPSActionReferenceSuite) + "/3"};
    EXPECT_EQ(host.Call(filterSelectorPrepare), 0);
    EXPECT_EQ(host.outstandingSuites(), 0);
    host.disabledSuites = {std::string(kPSActionDescriptorSuite) + "/5"};
    EXPECT_EQ(host.Call(filterSelectorPrepare), 0);
    EXPECT_EQ(host.outstandingSuites(), 0);
}

// The names the library's dynamic symbol table defines (what a host can find).
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened yields no bytes, and the size check below then returns an empty
    // set.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr eh;
    std::memcpy(&eh, bytes.data(), sizeof eh);
    // Anything but a 64-bit ELF file gives an empty set, which the caller's comparison reports as
    // a failure.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return names;
    // Copies a section header out of the bytes, which avoids a misaligned read. An index outside
    // the file returns a zeroed header, whose type the loop below skips.
    auto section = [&](size_t i) {
        Elf64_Shdr sh{};
        const size_t at = size_t(eh.e_shoff) + i * eh.e_shentsize;
        if (at + sizeof sh <= bytes.size()) std::memcpy(&sh, bytes.data() + at, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        // Only the dynamic table counts, since dlsym looks there; the full symbol table may list
        // many more names.
        if (sh.sh_type != SHT_DYNSYM || sh.sh_entsize != sizeof(Elf64_Sym)) continue;
        // For a symbol table, sh_link is the index of the string table that holds its names.
        const Elf64_Shdr strtab = section(sh.sh_link);
        for (size_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            const size_t at = size_t(sh.sh_offset) + k * sizeof sym;
            if (at + sizeof sym > bytes.size()) break;
            std::memcpy(&sym, bytes.data() + at, sizeof sym);
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            // Undefined entries are imports and local ones cannot be found from outside, so
            // neither is an export. Weak definitions are, and are kept.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            const size_t name = size_t(strtab.sh_offset) + sym.st_name;
            if (name < bytes.size()) names.insert(std::string(bytes.data() + name));
        }
    }
    return names;
}

// Compares the whole set, so one extra visible symbol fails as surely as a missing entry point.
TEST(PluginBundle, ExportsTheTwoEntryPointsAndNothingElse) {
    const std::string lib = std::string(TONQUIL_BUILD_DIR) + "/plugins/KestrovaTonquil.plugin/Contents/MacOS/KestrovaTonquil";
    EXPECT_EQ(DefinedDynamicSymbols(lib), (std::set<std::string>{"PluginMain", "PluginMainCocoa"}));
    // RTLD_NOW resolves every function at once, so an unresolved one fails here with a message and
    // not at a later call. RTLD_LOCAL keeps the bundle's PluginMain apart from the one linked into
    // the tests.
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_NE(dlsym(h, "PluginMain"), nullptr);
    EXPECT_NE(dlsym(h, "PluginMainCocoa"), nullptr);
    dlclose(h);
}

TEST(PluginBundle, RunsThroughTheLoadedBundle) {
    fh::Host host;
    std::string error;
    // Loading the bundle takes the place of SetEntryPoint, so this run goes through the exported
    // entry and not through the code linked into the test.
    ASSERT_TRUE(host.LoadBundle(std::string(TONQUIL_BUILD_DIR) + "/plugins/KestrovaTonquil.plugin", &error)) << error;
    host.document = fh::MakeDocument(plugInModeRGBColor, 16, 16, false);
    for (size_t i = 0; i < host.document.pixels.size(); ++i) host.document.pixels[i] = uint8_t(i * 7);
    Descriptor play;
    play.Put(keyAlph, Value::Flt(100.0));  // the neutral setting leaves the image as it is
    host.playDescriptor = play;
    const std::vector<uint8_t> before = host.document.pixels;
    const auto outcome = host.RunFilter();
    ASSERT_EQ(outcome.result, 0);
    ASSERT_EQ(host.document.pixels.size(), before.size());
    // A difference of one level per sample is accepted here.
    for (size_t i = 0; i < before.size(); ++i) ASSERT_NEAR(host.document.pixels[i], before[i], 1) << i;
    EXPECT_EQ(host.liveDescriptors(), 0u);
}

}  // namespace
