// Interim dialogs until the Qt dialogs stand.
#include "dialog/Dialog.h"

#include <cstdio>

int DoUI() {
    std::fprintf(stderr, "The dialog is not available in this build.\n");
    return 0;
}

void ShowAboutDlg() { std::fprintf(stderr, "Tonquil detail-enhancement filter\n"); }
