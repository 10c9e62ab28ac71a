// Action descriptors and the registry file of our host: whatever parses
// comes back the same through JSON and through the binary form the plug-in
// reads, and a registry loaded, saved and loaded again holds the same
// entries, those the descriptor reader skips as the file held them.
#include <string>

#include "FuzzScratch.h"
#include "FuzzSupport.h"
#include "filterhost/Descriptor.h"
#include "filterhost/Host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    fh::Descriptor d;
    std::string error;
    if (fh::Descriptor::FromJson(text, &d, &error)) {
        fh::Descriptor again;
        FUZZ_CHECK(fh::Descriptor::FromJson(d.ToJson(), &again, &error));
        FUZZ_CHECK(again == d);
        const std::vector<uint8_t> bytes = d.Serialize();
        fh::Descriptor binary;
        FUZZ_CHECK(fh::Descriptor::Deserialize(bytes.data(), bytes.size(), &binary));
        FUZZ_CHECK(binary == d);
    } else {
        FUZZ_CHECK(!error.empty());
    }
    fh::Descriptor raw;
    if (fh::Descriptor::Deserialize(data, size, &raw)) {
        const std::vector<uint8_t> bytes = raw.Serialize();
        fh::Descriptor again;
        FUZZ_CHECK(fh::Descriptor::Deserialize(bytes.data(), bytes.size(), &again));
        FUZZ_CHECK(again == raw);
    }

    const std::string path = fuzzscratch::WriteNamed("registry.json", data, size);
    fh::Registry registry;
    if (registry.Load(path, &error)) {
        FUZZ_CHECK(registry.Save(path, &error));
        fh::Registry again;
        FUZZ_CHECK(again.Load(path, &error));
        FUZZ_CHECK(again.entries.size() == registry.entries.size());
        for (const auto& e : registry.entries) {
            auto found = again.entries.find(e.first);
            FUZZ_CHECK(found != again.entries.end());
            FUZZ_CHECK(found->second.descriptor == e.second.descriptor);
            FUZZ_CHECK(again.asRead[e.first] == registry.asRead[e.first]);
        }
        // What the reader skipped comes back as the file held it.
        FUZZ_CHECK(again.unread.size() == registry.unread.size());
        for (const auto& e : registry.unread) {
            auto found = again.unread.find(e.first);
            FUZZ_CHECK(found != again.unread.end());
            FUZZ_CHECK(found->second.json == e.second.json && !e.second.json.empty());
        }
    } else {
        FUZZ_CHECK(!error.empty());
    }
    return 0;
}
