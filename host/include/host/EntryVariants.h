// Variants of the entry point and the record routines, and the host query
// for the application's version.
#pragma once

#include <cstdint>

#include "platform/PIFilter.h"

// The entry point's variant, exported beside PluginMain: the same selectors,
// except that About makes sure the user interface's application exists
// first, Start makes it exist when the dialog will be shown and runs through
// doStartCocoa, and Finish is DoFinish.
extern "C" void PluginMainCocoa(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result);
// Whether the filter should run: with the dialog, the mode check of Start and
// the dialog's answer (OK); without, true. Finds the plug-in's bundle.
bool doStartCocoa(bool showDialog);
// Records the parameters into the action descriptor and the registry; the
// registry's result (the lock's when the handles cannot be locked).
int16_t DoFinish();
// Create the record's missing 64-byte parameters handle and 20-byte data
// handle; -108 in the result slot when the host gives none.
void CreateParametersHandle();
void CreateDataHandle();
// ShowDialog = 1.
void InitData();
// ShowDialog = 1, then ResetParametersInner.
void ResetParameters();
// Stops a running worker, sets the fields from NLys to Brtn to their
// defaults (the window slots stay) and has the engine refill its table.
void ResetParametersInner();
// Nothing to reset or save in this plug-in.
void ResetAllInnerFlags();
void SaveLocalDataToFile(PIActionDescriptor descriptor, const PSActionDescriptorProcs* procs);
// The dialog-mode codes moD0 to moD3 of 0 to 3 (anything else: moD1), and back.
int32_t DialogToScript(int16_t value);
int16_t ScriptToDialog(int32_t code);
// The host application's major version: -1 for a limited edition, 0 when the
// host cannot say.
int32_t GetPSVersionInfo();
