/*
 * Passes alerts, the question whether a dialog is active and change notices to functions that
 * other code can install. A null function brings the default back, so the stored pointers are
 * never null and are called unchecked.
 */
#include "settings/Hooks.h"

#include <atomic>
#include <cstdio>

namespace tonquil::settings {

namespace {

void StderrAlert(const char* text) { std::fprintf(stderr, "Plugin Alert: %s\n", text ? text : ""); }
bool NoDialog() { return false; }
void Nothing() {}

// Atomic, so a hook can be replaced while another thread calls it.
std::atomic<void (*)(const char*)> sAlert{&StderrAlert};
std::atomic<bool (*)()> sDialogActive{&NoDialog};
std::atomic<void (*)()> sChanged{&Nothing};

}  // namespace

void SetAlertHook(void (*alert)(const char*)) { sAlert = alert ? alert : &StderrAlert; }
void SetDialogActiveHook(bool (*dialogActive)()) { sDialogActive = dialogActive ? dialogActive : &NoDialog; }
void SetUpdateFlagsChangedHook(void (*changed)()) { sChanged = changed ? changed : &Nothing; }

void Alert(const char* text) { sAlert.load()(text); }
bool DialogIsActive() { return sDialogActive.load()(); }
void UpdateFlagsChanged() { sChanged.load()(); }

}  // namespace tonquil::settings
