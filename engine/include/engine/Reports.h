// How code of the engine layer that works on the run frame reports: the
// progress of the pass, its progress text and problems the user must see.
// The layer above installs where they go; until it does, progress and text
// go nowhere and alerts to standard error.
#pragma once

namespace tonquil::engine {

struct ReportSink {
    void (*progress)(float done, float total) = nullptr;  // may throw to end the pass
    void (*text)(const char* text) = nullptr;             // null clears
    void (*alert)(const char* text) = nullptr;
};

// Installs the sink. A member left null sends its reports to the default:
// nowhere for progress and text, standard error for alerts.
void SetReportSink(const ReportSink& sink);

void ReportProgress(float done, float total);
void ReportText(const char* text);
void ReportAlert(const char* text);

}  // namespace tonquil::engine
