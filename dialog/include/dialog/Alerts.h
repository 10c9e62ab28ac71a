// The message boxes behind DebugAlert and YesNoAlert (host/Interface.h),
// through which every part of the plug-in shows a problem.
#pragma once

#include "host/Interface.h"

// "Plugin Alert" with the given text and one "OK" button, shown on the main
// thread (from another thread the text is copied and posted there).
void ShowAlertBox(const char* text);
// "Plugin Alert" with "Yes" and "No"; true for "Yes". Off the main thread
// the answer is "No".
bool ShowQuestionBox(const char* text);
