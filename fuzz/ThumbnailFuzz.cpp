// Fuzz target of the texture thumbnail reader: any file must either be
// refused, leaving the texture as it was, or give a texture whose header
// passed the checks and whose every pixel byte can be read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/library/Texture.h"

using tonquil::imagelib::kMaxThumbBytes;
using tonquil::imagelib::ReadThumb;
using tonquil::imagelib::TMyTexture;

namespace {

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the bytes as a file into the texture (null: a new one).
bool Read(std::vector<uint8_t>& bytes, TMyTexture*& texture) {
    std::unique_ptr<std::FILE, Closer> file(fmemopen(bytes.data(), bytes.size(), "rb"));
    if (!file) std::abort();
    return ReadThumb(file.get(), texture);
}

void CheckRead(const TMyTexture& t) {
    if (!t.data || t.width < 1 || t.height < 1 || t.planes < 1 || t.planes > 5) std::abort();
    const uint64_t bytes = uint64_t(t.width) * uint64_t(t.height) * uint64_t(t.planes);
    if (bytes > kMaxThumbBytes || bytes != TMyTexture::ByteCount(t.width, t.height, t.planes)) std::abort();
    unsigned sum = 0;
    for (uint64_t i = 0; i < bytes; ++i) sum += t.data[i];  // every byte is there (and initialised)
    volatile unsigned keep = sum;
    (void)keep;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // fmemopen wants a buffer
    std::vector<uint8_t> bytes(data, data + size);

    TMyTexture* created = nullptr;
    if (Read(bytes, created)) {
        if (!created) std::abort();
        CheckRead(*created);
    } else if (created) {
        std::abort();  // refused, yet a texture was made
    }
    delete created;

    // Into an existing texture: refused files leave it as it was.
    TMyTexture existing;
    existing.Construct(2, 2, 1);
    std::memset(existing.data, 0x5A, 4);
    TMyTexture* t = &existing;
    if (Read(bytes, t)) {
        CheckRead(existing);
    } else if (existing.width != 2 || existing.height != 2 || existing.planes != 1 || !existing.data ||
               existing.data[0] != 0x5A || existing.data[3] != 0x5A) {
        std::abort();
    }
    if (t != &existing) std::abort();
    return 0;
}
