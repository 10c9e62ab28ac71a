#include "platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

void* AllocateLarge(size_t bytes) {
    void* p = std::malloc(bytes);
    if (!p) return nullptr;
#ifdef MADV_HUGEPAGE
    // The advice covers the whole large pages inside the block; a refusal
    // leaves ordinary pages, which work the same.
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kLarge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
    return p;
}
