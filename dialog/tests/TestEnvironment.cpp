// The application, the plug-in bundle and the dialog behind the host's
// user-interface seam, which every dialog test runs with.
#include <gtest/gtest.h>

#include <string>

#include "dialog/Alerts.h"
#include "dialog/App.h"
#include "dialog/Dialog.h"
#include "host/Plugin.h"
#include "platform/Bundle.h"
#include "settings/Paths.h"
#include "settings/update/Update.h"

namespace {

class DialogEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // As the plug-in does when it is loaded.
        InstallDialogInterface();
        EnsureApplication();
        BundleRegisterPath(std::string(TONQUIL_BUILD_DIR) + "/plugins/KestrovaTonquil.plugin");
        widgetBundle = BundleGetWithIdentifier(kTonquilBundleIdentifier);
        pluginBundle = widgetBundle;
        // The automatic update check goes to a port where nobody listens.
        SetUpdateServer("127.0.0.1:9");
    }
};

const auto* gEnv = ::testing::AddGlobalTestEnvironment(new DialogEnvironment);

}  // namespace
