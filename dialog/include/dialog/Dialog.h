// The plug-in's dialogs as the host interface reaches them (DoUI and
// ShowAboutDlg, host/Interface.h, lead here once the dialog's interface is
// installed).
#pragma once

#include <cstdint>

#include "dialog/About.h"
#include "host/Interface.h"

// The main dialog behind DoUI: 1 for OK, 0 for Cancel (also when no window
// can be shown).
int RunMainDialog();
// Makes sure a QApplication exists where windows can be shown (a display,
// or an application the host already runs); false where none can.
bool EnsureDialogApplication();
// Creates the main dialog controller and runs it; the low byte of its result.
uint8_t ShowDialogMain();

// The dialog library's implementation of the host's user-interface seam.
const PluginInterface* DialogPluginInterface();
// Installs it, and the update check's notice to the About button.
void InstallDialogInterface();
