// The plug-in's folders: its bundle, the product data folder beside it with
// the manual, and the per-user folder; and small path and file routines.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/Bundle.h"

// Size of every path buffer.
constexpr size_t kPathSize = 1024;

// Filled by GetPaths.
extern char FullPath[kPathSize];     // the plug-in bundle
extern char PluginPath[kPathSize];   // the product data folder beside the bundle, ending in "Tonquil/"
extern char HelpPath[kPathSize];     // PluginPath in URL form followed by "Help/"
extern char SupportPath[kPathSize];  // the per-user folder, ending in '/'
// The name of the bundle's folder.
extern char PLUGINNAME[32];

// The plug-in's bundle; pluginBundle and cocoaBundle (the same) are looked up
// only while the dialog is active.
extern BundleRef widgetBundle;
extern BundleRef pluginBundle;
extern BundleRef cocoaBundle;

// The per-user folder before tilde expansion.
#define kSupportFolder "~/Library/Application Support/com.kestrova/"
// The product data folder's name.
#define kProductFolder "Tonquil/"
// The plug-in bundle's identifier.
#define kTonquilBundleIdentifier "com.kestrova.tonquil"

// Finds the bundle and recomputes every path from it; creates the per-user
// folder when missing. Problems are shown with DebugAlert (settings/Hooks.h);
// the caller goes on. The dialog bundles are looked up while the dialog is open.
void GetPaths();

// Expands a leading '~' into `out` (`size` bytes). False, with `out`
// untouched, when it cannot be expanded or does not fit.
bool TildeToUser(const char* path, char* out, size_t size = kPathSize);
// True when something exists at the path or a folder (mode 0755, missing
// parents included) could be made there.
bool CreateIfNotExist(const char* path);
// The text in URL form: space, '%', '#', '?' and control bytes are written as
// %XX, every other byte stays. Allocated with new[]; free it with delete[].
char* URLEncode2(const char* text);

// The user's temporary folder copied into `out`, at most `size` bytes (no
// NUL when the path fills them). Returns `out`.
char* GetTempPath(int size, char* out);
// Removes the file or folder at the path.
bool DeleteFile(const char* path);
// The stream's size in bytes (-1 on error); its position is kept.
long filesize(FILE* file);
// The names of the folder's entries: an array of `count` strings, each and
// the array allocated with malloc (free them with free). An empty or
// unreadable folder gives 0 and leaves `items` alone.
void GetDirectoryItems(const char* path, char**& items, long& count);
