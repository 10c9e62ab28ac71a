#include "platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

void* AllocateLarge(size_t bytes) {
    constexpr size_t kLarge = size_t(2) << 20;
    // Blocks of a large page or more start on a large-page boundary and fill
    // whole large pages, so that the advice covers all of them; smaller ones
    // are plain malloc memory. Both are released with free.
    void* p = nullptr;
    if (bytes >= kLarge && bytes <= SIZE_MAX - kLarge)
        p = std::aligned_alloc(kLarge, (bytes + kLarge - 1) / kLarge * kLarge);
    if (!p) p = std::malloc(bytes ? bytes : 1);
    if (!p) return nullptr;
#ifdef MADV_HUGEPAGE
    // A refusal leaves ordinary pages, which work the same.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~uintptr_t(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~uintptr_t(kLarge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
    return p;
}
