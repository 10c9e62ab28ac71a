// The plug-in library's own unit: it keeps the entry points (PluginMain,
// defined in host/PluginMain.cpp, and its variant PluginMainCocoa, in
// host/EntryVariants.cpp) in the library, which exports nothing else, and
// puts the dialog behind the host's user-interface seam each time the host
// enters the plug-in, before the selector is handled (that call is also what
// links the dialog library into the bundle).
#include "dialog/Dialog.h"
#include "host/EntryVariants.h"
#include "host/Interface.h"
#include "host/Plugin.h"

namespace {
[[maybe_unused]] void (*const kEntryPoint)(int16_t, FilterRecord*, intptr_t*, int16_t*) = &PluginMain;
[[maybe_unused]] void (*const kEntryPointVariant)(int16_t, FilterRecord*, intptr_t*, int16_t*) = &PluginMainCocoa;
}  // namespace

void InstallEntryInterface() { InstallDialogInterface(); }
