// The plug-in's dialogs as the host interface reaches them.
#pragma once

// Runs the modal main dialog; 1 for OK, 0 for Cancel.
int DoUI();
// Shows the About dialog and returns when it is closed.
void ShowAboutDlg();
