// The host interface's way into the main dialog.
#include "dialog/Dialog.h"

#include <cstdio>

#include "dialog/App.h"
#include "dialog/MainDialog.h"
#include "platform/Display.h"

int DoUI() {
    // Windows need a display; without one the dialog is cancelled.
    if (!DisplayAvailable() && !QCoreApplicationExists()) {
        std::fprintf(stderr, "Plugin Alert: no display to show the dialog on\n");
        return 0;
    }
    if (!EnsureApplication()) {
        std::fprintf(stderr, "Plugin Alert: the host runs no graphical application\n");
        return 0;
    }
    return ShowDialogMain();
}

