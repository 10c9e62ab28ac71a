// The plug-in library's own unit: it keeps the entry points (PluginMain,
// defined in host/PluginMain.cpp, and its variant PluginMainCocoa, in
// host/EntryVariants.cpp) in the library, which exports nothing else, and
// puts the dialog behind the host's user-interface seam when the library is
// loaded.
#include "dialog/Dialog.h"
#include "host/EntryVariants.h"
#include "host/Plugin.h"

namespace {
[[maybe_unused]] void (*const kEntryPoint)(int16_t, FilterRecord*, intptr_t*, int16_t*) = &PluginMain;
[[maybe_unused]] void (*const kEntryPointVariant)(int16_t, FilterRecord*, intptr_t*, int16_t*) = &PluginMainCocoa;

[[maybe_unused]] const bool kDialogInstalled = [] {
    InstallDialogInterface();
    return true;
}();
}  // namespace
