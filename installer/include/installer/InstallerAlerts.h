// The installer's alerts. Tests answer them through a sink; without one
// they are shown as message boxes.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

enum class AlertStyle { Warning, Informational, Critical };

struct AlertRequest {
    std::string message;                 // the headline
    std::string informative;             // the text below it (UTF-8)
    std::vector<std::string> buttons;    // in order; the first is the default
    AlertStyle style = AlertStyle::Warning;
    bool sheet = false;                  // shown on a window rather than application-modal
};

// Responses: the first button gives 1000, the second 1001, and so on.
constexpr int kAlertFirstButton = 1000;
constexpr int kAlertSecondButton = 1001;

// The sink answers with the response of the button it chooses.
using InstallerAlertSink = std::function<int(const AlertRequest&)>;
void SetInstallerAlertSink(InstallerAlertSink sink);

// An application-modal alert; returns the response.
int RunAlert(const AlertRequest& request);
// An alert attached to `window`; `done` gets the response once the user has
// answered (always later, from the event loop).
void RunSheet(QWidget* window, const AlertRequest& request, std::function<void(int)> done);

// "Installer Alert": the text, one "OK" button, warning style.
void InstallerAlert(const char* text);
// "Plugin Alert": the text, "Continue" and "Cancel", informational style.
// True for Continue.
bool ContinueCancelAlert(const char* text);
// An application-modal alert with the title as headline and one "OK" button.
void ShowErrorAlert(const std::string& text, const std::string& title, AlertStyle style);
