// The application, the plug-in bundle and the dialog behind the host's
// user-interface seam, which every dialog test runs with.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>

#include "dialog/Alerts.h"
#include "dialog/App.h"
#include "host/Plugin.h"
#include "platform/Bundle.h"
#include "settings/Paths.h"
#include "settings/update/Update.h"

namespace {

class DialogEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The test is the host: it runs an application of its own, whose
        // windows it drives itself (kept for the rest of the process, as the
        // plug-in keeps one it makes). Creating it puts the dialog behind the
        // interface seam, as for any program that links the dialog library.
        static int argc = 1;
        static char name[] = "test_dialog";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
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
