// The window-geometry file KestrovaTonquil.ini in the product data folder,
// read into and written from the parameter record.
#include "host/Ini.h"

#include <string>

#include "host/Plugin.h"
#include "settings/Paths.h"
#include "settings/SettingsText.h"

namespace {

// PluginPath followed by the file's name; false when there is no product
// data folder or the path does not fit a path buffer.
bool IniPath(std::string& path) {
    if (!PluginPath[0]) return false;
    path = std::string(PluginPath) + kIniFileName;
    return path.size() < kPathSize;
}

}  // namespace

void LoadIni() {
    std::string path;
    if (!gParams || !IniPath(path)) return;
    LoadIniFile(path.c_str(), gParams->Window);
}

void SaveIni() {
    std::string path;
    if (!gParams || !IniPath(path)) return;
    SaveIniFile(path.c_str(), gParams->Window);
}
