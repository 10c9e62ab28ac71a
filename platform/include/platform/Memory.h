// Large working buffers: memory from malloc (released with free) that the
// system is asked to back with large pages, so that touching it for the first
// time costs a few faults instead of one per small page.
#pragma once

#include <cstddef>

void* AllocateLarge(size_t bytes);
