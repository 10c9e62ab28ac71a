// filterhost keeps a table of the plug-in's parameters of its own (a host
// shares no code with the plug-in): its keys, kinds, ranges and defaults must
// be the plug-in's, as its table says and as the plug-in behaves.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "engine/Parameters.h"
#include "filterhost/Cli.h"
#include "filterhost/Descriptor.h"
#include "filterhost/Document.h"
#include "filterhost/Host.h"
#include "host/Plugin.h"

namespace {

using fh::Descriptor;
using fh::Value;
using tonquil::engine::kParameters;
using tonquil::engine::ParameterType;

const fh::Parameter* FilterhostParameter(const char* key) {
    for (const fh::Parameter& p : fh::kParameters)
        if (std::string(p.key) == key) return &p;
    return nullptr;
}

uint32_t Key(const char* text) {
    uint32_t key = 0;
    EXPECT_TRUE(fh::KeyFromString(text, &key)) << text;
    return key;
}

double Number(const Value& v) { return v.type == Value::Type::Float ? v.f : double(v.i); }

TEST(Parameters, FilterhostOffersThePluginsKeysRangesAndDefaults) {
    ASSERT_EQ(fh::kParameterCount, std::size(kParameters));
    for (const tonquil::engine::ParameterInfo& p : kParameters) {
        SCOPED_TRACE(p.key);
        const fh::Parameter* f = FilterhostParameter(p.key);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->whole, p.whole);
        // filterhost puts whole values into the action as integers.
        EXPECT_EQ(f->whole, p.type == ParameterType::Integer);
        EXPECT_EQ(f->lo, p.lo);
        EXPECT_EQ(f->hi, p.hi);
        EXPECT_EQ(f->def, p.def);
    }
}

// The plug-in itself, run as filterhost runs it: an empty action records
// filterhost's defaults, and values beyond filterhost's range are recorded
// at its ends.
TEST(Parameters, ThePluginRecordsFilterhostsDefaultsAndRangeEnds) {
    fh::Host host;
    host.SetEntryPoint(&PluginMain);
    host.document = fh::MakeDocument(plugInModeRGBColor, 8, 6, false);
    host.playInfo = plugInDialogDontDisplay;
    host.playDescriptor = Descriptor{};
    ASSERT_EQ(host.RunFilter().result, 0);
    ASSERT_TRUE(host.recorded);
    for (const fh::Parameter& f : fh::kParameters) {
        SCOPED_TRACE(f.key);
        const Value* v = host.recorded->Find(Key(f.key));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, f.whole ? Value::Type::Integer : Value::Type::Float);
        EXPECT_EQ(Number(*v), f.def);
    }
    for (const bool above : {false, true}) {
        Descriptor action;
        for (const fh::Parameter& f : fh::kParameters) {
            const bool onOff = f.whole && f.lo == 0 && f.hi == 1;
            const double v = onOff ? (above ? 7 : 0) : above ? f.hi + 1 : f.lo - 1;
            action.Put(Key(f.key), f.whole ? Value::Int(int32_t(v)) : Value::Flt(v));
        }
        host.registry = fh::Registry{};
        host.playDescriptor = action;
        ASSERT_EQ(host.RunFilter().result, 0);
        for (const fh::Parameter& f : fh::kParameters) {
            SCOPED_TRACE(std::string(f.key) + (above ? " above" : " below"));
            const Value* v = host.recorded->Find(Key(f.key));
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(Number(*v), above ? f.hi : f.lo);
        }
    }
}

}  // namespace
