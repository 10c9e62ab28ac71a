// The host interface's way into the main dialog, and the dialog library's
// implementation of the host's user-interface seam.
#include "dialog/Dialog.h"

#include <cstdio>

#include "dialog/Alerts.h"
#include "dialog/App.h"
#include "dialog/Bridge.h"
#include "dialog/MainDialog.h"
#include "platform/Display.h"
#include "settings/Hooks.h"

bool EnsureDialogApplication() {
    // Windows need a display; without one no application can be made.
    if (!DisplayAvailable() && !QCoreApplicationExists()) return false;
    return EnsureApplication();
}

int RunMainDialog() {
    if (!DisplayAvailable() && !QCoreApplicationExists()) {
        std::fprintf(stderr, "Plugin Alert: no display to show the dialog on\n");
        return 0;
    }
    // Where no person can see a window (the offscreen platform in a host
    // without an application of its own) the dialog could never be closed.
    if (NoOneCanCloseAWindow()) {
        std::fprintf(stderr, "Plugin Alert: no display to show the dialog on\n");
        return 0;
    }
    if (!EnsureDialogApplication()) {
        std::fprintf(stderr, "Plugin Alert: the host runs no graphical application\n");
        return 0;
    }
    return ShowDialogMain();
}


namespace {

PluginInterface MakeDialogInterface() {
    PluginInterface ui;
    ui.progress = DialogProgress;
    ui.progressText = DialogProgressText;
    ui.marquee = DialogMarquee;
    ui.rasterPreview = DialogRasterPreview;
    ui.enablePreview = DialogEnablePreview;
    ui.previewOrigin = DialogPreviewOrigin;
    ui.alert = ShowAlertBox;
    ui.question = ShowQuestionBox;
    ui.runDialog = RunMainDialog;
    ui.runAbout = RunAboutDialog;
    ui.ensureApplication = EnsureDialogApplication;
    return ui;
}

}  // namespace

const PluginInterface* DialogPluginInterface() {
    static const PluginInterface ui = MakeDialogInterface();
    return &ui;
}

void InstallDialogInterface() {
    SetPluginInterface(DialogPluginInterface());
    tonquil::settings::SetUpdateFlagsChangedHook(&HideShowNewVersion);
}
