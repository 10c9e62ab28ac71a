// Large buffers: usable over their whole length and released with free.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/Memory.h"

TEST(Memory, LargeBuffersAreOrdinaryMallocMemory) {
    for (size_t bytes : {size_t(1), size_t(4096), size_t(3) << 20, (size_t(9) << 20) + 17}) {
        auto* p = static_cast<uint8_t*>(AllocateLarge(bytes));
        ASSERT_NE(p, nullptr) << bytes;
        // Alignment is asked for only from 2 MiB up: 1 and 4096 bytes skip this check, 3 MiB and 9
        // MiB + 17 bytes take it.
        if (bytes >= (size_t(2) << 20)) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (uintptr_t(2) << 20), 0u) << "starts on a large page";
        }
        std::memset(p, 0xA7, bytes);
        EXPECT_EQ(p[0], 0xA7);
        EXPECT_EQ(p[bytes - 1], 0xA7);
        // Releasing with plain free is part of what is tested.
        std::free(p);
    }
}
