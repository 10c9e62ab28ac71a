// The plug-in library's own unit: it keeps the entry point (defined in
// host/PluginMain.cpp) in the library, which exports nothing else.
#include "host/Plugin.h"

namespace {
[[maybe_unused]] void (*const kEntryPoint)(int16_t, FilterRecord*, intptr_t*, int16_t*) = &PluginMain;
}
