// The plug-in run through our host, as a recorded action plays back: odd
// sizes, depths, modes, row paddings, selection masks and parameter values
// (any bits, infinities and NaN included). Every run succeeds, records
// values inside the ranges the dialog can set, leaks no suite or
// descriptor, and with detail 100 leaves the picture as it was.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "filterhost/Cli.h"
#include "filterhost/Descriptor.h"
#include "filterhost/Host.h"
#include "host/Interface.h"
#include "host/Plugin.h"

namespace {

const int16_t kModes[] = {plugInModeGrayScale, plugInModeRGBColor, plugInModeCMYKColor, plugInModeRGB48,
                          plugInModeCMYK64,    plugInModeGray16};

bool Inside(double v, double lo, double hi) { return v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetAlertSink([](const std::string&, bool) { return false; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    const uint8_t shape = in.U8();
    const int16_t mode = kModes[shape % 6];
    const int32_t width = 1 + in.U8() % 48;
    const int32_t height = 1 + in.U8() % 48;
    const bool alpha = (shape & 0x08) && mode != plugInModeCMYKColor && mode != plugInModeCMYK64;

    fh::Host host;
    host.SetEntryPoint(&PluginMain);
    host.document = fh::MakeDocument(mode, width, height, alpha);
    // Rows padded by 0 to 7 bytes: 16-bit samples at odd addresses too.
    host.options.extraRowBytes = in.U8() % 8;
    host.options.withMaskData = (shape & 0x10) != 0;
    host.options.bigDocument = (shape & 0x20) == 0;

    // The action: which keys, of which type, with which values.
    fh::Descriptor action;
    const uint8_t keys = in.U8();
    bool detailIs100 = false;
    const uint32_t floatKeys[] = {keySgma, keyAlph, keyStrt, keyBrtn};
    if (keys & 1) action.Put(keyNLys, fh::Value::Int(in.Raw<int32_t>()));
    if (keys & 2) action.Put(keyTst1, fh::Value::Int(in.Raw<int32_t>()));
    for (int k = 0; k < 4; ++k) {
        if (!(keys & (4 << k))) continue;
        double v = in.Raw<double>();
        // Mostly sensible values, sometimes any bits.
        if (!(keys & 0x40)) v = std::fmod(std::fabs(v), 600.0) - (floatKeys[k] == keyBrtn ? 300.0 : 0.0);
        if (floatKeys[k] == keyAlph && (keys & 0x80)) v = 100.0;
        if (std::isnan(v)) v = 0.0;
        action.Put(floatKeys[k], fh::Value::Flt(v));
    }
    // A wrongly typed key now and then.
    if ((keys & 0xC0) == 0xC0) action.Put(keyAlph, fh::Value::Int(100));
    if (const fh::Value* a = action.Find(keyAlph)) detailIs100 = a->type == fh::Value::Type::Float && a->f == 100.0;
    host.playDescriptor = action;
    host.playInfo = plugInDialogDontDisplay;

    // The pixels: the rest of the input, repeated; 16-bit samples in the
    // host's range.
    std::vector<uint8_t>& px = host.document.pixels;
    const size_t have = in.left();
    for (size_t i = 0; i < px.size(); ++i) px[i] = have ? in.rest()[i % have] : uint8_t(i * 31);
    if (host.document.depth == 16) {
        auto* s = reinterpret_cast<uint16_t*>(px.data());
        for (size_t i = 0; i < px.size() / 2; ++i) s[i] = uint16_t(s[i] % 32769);
    }
    const std::vector<uint8_t> before = px;

    const fh::Host::Outcome outcome = host.RunFilter();
    FUZZ_CHECK(outcome.result == 0);
    FUZZ_CHECK(host.outstandingSuites() == 0);
    FUZZ_CHECK(host.liveDescriptors() == 0);
    FUZZ_CHECK(px.size() == before.size());
    FUZZ_CHECK(host.recorded.has_value());
    const fh::Descriptor& r = *host.recorded;
    // Every value lies in the range our host takes for it (its own table),
    // a whole one recorded as an integer.
    for (const fh::Parameter& p : fh::kParameters) {
        uint32_t key = 0;
        FUZZ_CHECK(fh::KeyFromString(p.key, &key));
        const fh::Value* v = r.Find(key);
        FUZZ_CHECK(v && v->type == (p.whole ? fh::Value::Type::Integer : fh::Value::Type::Float));
        FUZZ_CHECK(Inside(p.whole ? double(v->i) : v->f, p.lo, p.hi));
    }
    if (detailIs100) FUZZ_CHECK(px == before);
    if (host.document.depth == 16) {
        const auto* s = reinterpret_cast<const uint16_t*>(px.data());
        for (size_t i = 0; i < px.size() / 2; ++i) FUZZ_CHECK(s[i] <= 32768);
    }
    return 0;
}
