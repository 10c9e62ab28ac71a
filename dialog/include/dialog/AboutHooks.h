// What the main dialog's About, Help and cross-promotion buttons do, and the
// About button's look. The About dialog and the update check fill these in.
#pragma once

class dialogmainTNQ;

void AboutPressedHook(dialogmainTNQ* dialog);
void HelpPressedHook(dialogmainTNQ* dialog);
void QXPressedHook(dialogmainTNQ* dialog);
// Gives the About button its plain or new-version images.
void HideShowNewVersionHook(dialogmainTNQ* dialog);
