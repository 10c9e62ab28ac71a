// How the settings code reaches what lies above it: problems the user must
// see, whether the main dialog is open, and the notice that the update flags
// changed. The host installs the first two, the dialog the third; until
// they do, alerts go to standard error, the dialog counts as closed and the
// notice goes nowhere.
#pragma once

namespace tonquil::settings {

// Shows a problem to the user ("Plugin Alert").
void SetAlertHook(void (*alert)(const char* text));
// Tells whether the main dialog is open.
void SetDialogActiveHook(bool (*dialogActive)());
// Called after the update flags took a reply.
void SetUpdateFlagsChangedHook(void (*changed)());

void Alert(const char* text);
bool DialogIsActive();
void UpdateFlagsChanged();

}  // namespace tonquil::settings
