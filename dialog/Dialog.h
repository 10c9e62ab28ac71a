// The plug-in's dialogs as the host interface reaches them.
#pragma once

#include <cstdint>

#include "dialog/About.h"

// Runs the modal main dialog; 1 for OK, 0 for Cancel.
int DoUI();
// Creates the main dialog controller and runs it; the low byte of its result.
uint8_t ShowDialogMain();
