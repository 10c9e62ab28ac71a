// Responsiveness of the live preview on a 24-megapixel document (6000 x 4000)
// in the open dialog: for a zoom step, a pan of the main preview and a
// parameter change, how long the window is blocked by the action, how long
// until the preview shows the new region (the unprocessed pixels of it) and
// how long until it shows the finished preview pass.
//
// Counters (milliseconds, mean over the iterations, and the worst case):
//   blocked_ms / blocked_max_ms  the action's own time on the main thread
//   first_ms / first_max_ms      action to the first bitmap of the new state
//   result_ms / result_max_ms    action to the finished pass's bitmap
//   stall_max_ms                 the longest main-thread stretch while waiting
//   host_request_ms              our host's own time serving the proxy requests of an action
//   open_ms                      Start to the modal run (layers, navigator, first request)
// A case that cannot measure (the dialog does not open, an action changes
// nothing, a pass is never shown) ends with an error.
// Run: build/bin/bench_preview (on Qt's offscreen platform unless
// QT_QPA_PLATFORM names another)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Budget.h"
#include "dialog/Alerts.h"
#include "dialog/MainDialog.h"
#include "dialog/Preview.h"
#include "dialog/Slider.h"
#include "filterhost/Host.h"
#include "host/Driver.h"
#include "host/Plugin.h"
#include "platform/Bundle.h"
#include "settings/Paths.h"
#include "settings/update/Update.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

fh::Document Photo24() {
    const int w = 6000, h = 4000;
    cv::Mat img = cv::imread(std::string(TONQUIL_SAMPLES_DIR) + "/fruits.jpg", cv::IMREAD_COLOR);
    if (img.empty()) {
        img = cv::Mat(480, 640, CV_8UC3);
        cv::randu(img, 0, 255);
    }
    cv::Mat big;
    cv::resize(img, big, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    cv::cvtColor(big, big, cv::COLOR_BGR2RGB);
    fh::Document d = fh::MakeDocument(plugInModeRGBColor, w, h, false);
    for (int y = 0; y < h; ++y) std::memcpy(d.row(y), big.ptr(y), size_t(w) * 3);
    return d;
}

const fh::Document& Document24() {
    static const fh::Document doc = Photo24();
    return doc;
}

struct Stats {
    std::vector<double> blocked, first, result;
    double stall = 0;
};

// The host's own time for the proxy requests of an action.
AdvanceStateProc gHostAdvance = nullptr;
double gRequestMs = 0;
OSErr TimedAdvance() {
    const auto a = Clock::now();
    const OSErr e = gHostAdvance();
    gRequestMs += Ms(a, Clock::now());
    return e;
}

// How long the preview may take to show an action's finished pass before
// the case counts as broken.
constexpr int kResultDeadlineMs = 20000;

// Waits for the finished pass of the preview's current request, processing
// events; notes when the first bitmap after the action appeared and the
// longest stretch the main thread spent in one round of events. False when
// the deadline passed first.
bool WaitForResult(MyPreviewTNQ* p, uint64_t serialBefore, Clock::time_point t0, Stats* s) {
    bool firstSeen = false;
    auto check = [&] {
        if (!firstSeen && p->shownSerial() > serialBefore) {
            s->first.push_back(Ms(t0, Clock::now()));
            firstSeen = true;
        }
        return firstSeen && p->shownRequest() == p->currentRequest() && p->shownStage() == 1;
    };
    QElapsedTimer deadline;
    deadline.start();
    while (!check()) {
        if (deadline.elapsed() > kResultDeadlineMs) return false;
        const auto a = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        s->stall = std::max(s->stall, Ms(a, Clock::now()));
    }
    s->result.push_back(Ms(t0, Clock::now()));
    return true;
}

enum class Action { Zoom, Pan, Parameter, ZoomDuringPass };

void Report(benchmark::State& state, const Stats& s) {
    auto mean = [](const std::vector<double>& v) {
        double t = 0;
        for (double x : v) t += x;
        return v.empty() ? 0.0 : t / double(v.size());
    };
    auto worst = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    state.counters["blocked_ms"] = mean(s.blocked);
    state.counters["blocked_max_ms"] = worst(s.blocked);
    state.counters["first_ms"] = mean(s.first);
    state.counters["first_max_ms"] = worst(s.first);
    state.counters["result_ms"] = mean(s.result);
    state.counters["result_max_ms"] = worst(s.result);
    state.counters["stall_max_ms"] = s.stall;
}

// What an action changed, to see that each step did what it is timed for.
struct View {
    float scale;
    int32_t starti, startj;
    float toneRange;
};
View ViewOf(const MyPreviewTNQ* p) { return View{ScaleF, p->Starti.load(), p->Startj.load(), gParams->Sgma}; }

// Null when the step changed what its action changes, else what went wrong.
const char* StepFault(Action action, const View& before, const View& after, float toneRangeWanted) {
    switch (action) {
        case Action::Zoom:
        case Action::ZoomDuringPass:
            return after.scale != before.scale ? nullptr : "a zoom step left the scale as it was";
        case Action::Pan:
            return (after.starti != before.starti || after.startj != before.startj) ? nullptr
                                                                                     : "a drag left the region where it was";
        case Action::Parameter:
            return after.toneRange == toneRangeWanted ? nullptr : "the changed tone range did not reach the pass";
    }
    return nullptr;
}

void RunInDialog(benchmark::State& state, Action action) {
    Stats stats;
    bool ran = false;
    std::string fault;
    fh::Host host;
    Clock::time_point started;
    double openMs = 0;
    int viewW = 0, viewH = 0;
    dialogmainTNQ::onModalRunStarts = [&](dialogmainTNQ* d) {
        openMs = Ms(started, Clock::now());
        QTimer::singleShot(0, d, [&, d] {
            MyPreviewTNQ* p = d->iPreview;
            viewW = p->width();
            viewH = p->height();
            gHostAdvance = host.record().advanceState;
            host.record().advanceState = TimedAdvance;
            gRequestMs = 0;
            // The opening pass first.
            Stats ignore;
            if (!WaitForResult(p, 0, Clock::now(), &ignore)) fault = "the opening pass was never shown";
            int step = 0;
            for (auto _ : state) {
                if (!fault.empty()) {
                    state.SkipWithError(fault.c_str());
                    break;
                }
                const uint64_t serial = p->shownSerial();
                const View before = ViewOf(p);
                const float toneRange = (step % 2 == 0) ? 40.0f : 50.0f;
                const auto t0 = Clock::now();
                switch (action) {
                    case Action::ZoomDuringPass:
                    case Action::Zoom:
                        // Out one step, then back in.
                        if (step % 2 == 0) d->MinusPressed(nullptr);
                        else d->PlusPressed(nullptr);
                        break;
                    case Action::Pan: {
                        const QPoint c(p->width() / 2, p->height() / 2);
                        const QPoint delta = (step % 2 == 0) ? QPoint(-60, -40) : QPoint(60, 40);
                        QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, c);
                        QTest::mouseMove(p, c + delta / 2);
                        QTest::mouseRelease(p, Qt::LeftButton, Qt::NoModifier, c + delta);
                        break;
                    }
                    case Action::Parameter:
                        // The value the slider's completed gesture would leave.
                        d->iValue->SetValue(toneRange);
                        d->fillAlphaPressed(d->iValue);
                        break;
                }
                const auto t1 = Clock::now();
                stats.blocked.push_back(Ms(t0, t1));
                ++step;
                if (const char* f = StepFault(action, before, ViewOf(p), toneRange)) fault = f;
                if (action == Action::ZoomDuringPass) {
                    // The next step comes while this one's pass still works:
                    // its stop is part of the next action's blocked time.
                    if (p->shownSerial() > serial) stats.first.push_back(Ms(t0, Clock::now()));
                    continue;
                }
                if (fault.empty() && !WaitForResult(p, serial, t0, &stats))
                    fault = "the preview did not show the action's finished pass";
            }
            if (fault.empty() && action == Action::ZoomDuringPass && !WaitForResult(p, 0, Clock::now(), &ignore))
                fault = "the preview did not show the last step's finished pass";
            ran = true;
            host.record().advanceState = gHostAdvance;
            d->cancelPressed(nullptr);
        });
    };
    host.SetEntryPoint(PluginMain);
    host.document = Document24();
    host.playInfo = plugInDialogDisplay;
    started = Clock::now();
    host.RunFilter();
    dialogmainTNQ::onModalRunStarts = nullptr;
    if (!ran)
        state.SkipWithError("the dialog did not open");
    else if (!fault.empty() && !state.error_occurred())
        state.SkipWithError(fault.c_str());
    Report(state, stats);
    state.counters["open_ms"] = openMs;
    state.counters["view_w"] = viewW;
    state.counters["view_h"] = viewH;
    state.counters["host_request_ms"] = gRequestMs / double(std::max<size_t>(stats.blocked.size(), 1));
}

void BM_PreviewZoom(benchmark::State& state) { RunInDialog(state, Action::Zoom); }
void BM_PreviewPan(benchmark::State& state) { RunInDialog(state, Action::Pan); }
void BM_PreviewParameterChange(benchmark::State& state) { RunInDialog(state, Action::Parameter); }
void BM_PreviewZoomDuringPass(benchmark::State& state) { RunInDialog(state, Action::ZoomDuringPass); }

BENCHMARK(BM_PreviewZoom)->Unit(benchmark::kMillisecond)->Apply(budget::Iterations<10>)->UseRealTime();
BENCHMARK(BM_PreviewPan)->Unit(benchmark::kMillisecond)->Apply(budget::Iterations<10>)->UseRealTime();
BENCHMARK(BM_PreviewParameterChange)->Unit(benchmark::kMillisecond)->Apply(budget::Iterations<10>)->UseRealTime();
BENCHMARK(BM_PreviewZoomDuringPass)->Unit(benchmark::kMillisecond)->Apply(budget::Iterations<10>)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The benchmark is the host: it runs an application of its own, whose
    // windows it drives itself, and keeps it for the rest of the process.
    // Creating it puts the dialog behind the plug-in's interface seam.
    auto* app = new QApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    BundleRegisterPath(std::string(TONQUIL_BUILD_DIR) + "/plugins/KestrovaTonquil.plugin");
    widgetBundle = BundleGetWithIdentifier(kTonquilBundleIdentifier);
    pluginBundle = widgetBundle;
    SetUpdateServer("127.0.0.1:9");
    SetAlertSink([](const std::string&, bool) { return false; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
