// Message boxes through which every part of the plug-in shows a problem.
#pragma once

#include <functional>
#include <string>

// "Plugin Alert" with the given text and one "OK" button.
void DebugAlert(const char* text);
// "Plugin Alert" with "Yes" and "No"; true for "Yes".
bool YesNoAlert(const char* text);

// Tests install a sink that sees every alert (yesNo tells which kind) and
// answers a YesNoAlert; without a sink the alerts are shown.
using AlertSink = std::function<bool(const std::string& text, bool yesNo)>;
void SetAlertSink(AlertSink sink);
