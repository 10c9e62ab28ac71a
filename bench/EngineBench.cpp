// The engine pass timed: the final pass over a 6000 x 4000 photograph in 8 and
// 16 bits (all worker threads and one), the preview pass over 1200 x 800 and
// the plain reference at 24 MP. Each case reports its time and the peak
// resident memory of the process, and the engine's working memory in bytes
// per pixel beyond the host's two buffers (valid when the case runs alone:
// --benchmark_filter=NAME; bench/run_all.sh runs them so).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Budget.h"
#include "EngineSupport.h"
#include "ReferenceEngine.h"
#include "engine/Enhance.h"
#include "engine/FastEnhance.h"
#include "engine/FastPyramids.h"
#include "engine/Pyramids.h"
#include "platform/Memory.h"

using namespace tonquil::engine;

namespace {

double PeakRssBytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) * 1024.0;
}

// The sample photograph (a synthetic picture when it is missing), small and
// interleaved RGB; frames are interpolated from it row by row so that no
// full-size temporary raises the peak memory before the pass.
cv::Mat Photo() {
    cv::Mat img = cv::imread(std::string(TONQUIL_SAMPLES_DIR) + "/fruits.jpg", cv::IMREAD_COLOR);
    if (img.empty()) {
        img = cv::Mat(480, 640, CV_8UC3);
        cv::randu(img, 0, 255);
        cv::GaussianBlur(img, img, cv::Size(9, 9), 3);
    }
    return img;
}

// Host buffers of a frame: input and output, touched before the pass.
struct Frame {
    std::vector<uint8_t> in, out;
    EngineFrame f;
};

Frame MakeFrame(int width, int height, bool deep) {
    const cv::Mat photo = Photo();
    Frame fr;
    const int bps = deep ? 2 : 1;
    const size_t rowBytes = size_t(width) * 3 * bps;
    fr.in.resize(rowBytes * height);
    fr.out.assign(rowBytes * height, 0);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        const float fy = float(y) * float(photo.rows - 1) / float(std::max(1, height - 1));
        const int y0 = int(fy), y1 = std::min(y0 + 1, photo.rows - 1);
        const float wy = fy - float(y0);
        uint8_t* row = fr.in.data() + rowBytes * y;
        for (int x = 0; x < width; ++x) {
            const float fx = float(x) * float(photo.cols - 1) / float(std::max(1, width - 1));
            const int x0 = int(fx), x1 = std::min(x0 + 1, photo.cols - 1);
            const float wx = fx - float(x0);
            for (int c = 0; c < 3; ++c) {
                const float a = photo.at<cv::Vec3b>(y0, x0)[c] * (1 - wx) + photo.at<cv::Vec3b>(y0, x1)[c] * wx;
                const float b = photo.at<cv::Vec3b>(y1, x0)[c] * (1 - wx) + photo.at<cv::Vec3b>(y1, x1)[c] * wx;
                noise = noise * 1664525u + 1013904223u;
                const float v = std::clamp(a * (1 - wy) + b * wy + float(int(noise >> 29) - 4), 0.0f, 255.0f);
                if (deep)
                    reinterpret_cast<uint16_t*>(row)[x * 3 + c] = uint16_t(v * 32768.0f / 255.0f);
                else
                    row[x * 3 + c] = uint8_t(v);
            }
        }
    }
    fr.f.in = fr.in.data();
    fr.f.out = fr.out.data();
    fr.f.width = width;
    fr.f.height = height;
    fr.f.planes = 3;
    fr.f.inRowBytes = fr.f.outRowBytes = int32_t(rowBytes);
    fr.f.deep = deep;
    return fr;
}

// One frame per size and depth for the whole run, and the peak memory right
// after it was made (before any pass): the baseline of the working memory.
struct Shared {
    Frame frame;
    double baseline = 0;
};

Shared& SharedFrame(int width, int height, bool deep) {
    static std::vector<std::unique_ptr<Shared>> frames;
    for (auto& s : frames)
        if (s->frame.f.width == width && s->frame.f.height == height && s->frame.f.deep == deep) return *s;
    frames.push_back(std::make_unique<Shared>());
    frames.back()->frame = MakeFrame(width, height, deep);
    FastKernelsMatchLibrary();
    frames.back()->baseline = PeakRssBytes();
    return *frames.back();
}

// A pass as the plug-in runs it: the fast core, the work buffer on large
// pages, the engine state kept between passes (the tests' ProductRun).
void Pass(enginetest::ProductRun& run, const Frame& fr) {
    run.pass = RunFastEnginePass;
    run.allocate = AllocateLarge;
    run.Pass(fr.f.in, fr.f.inRowBytes, fr.f.out, fr.f.outRowBytes, fr.f.width, fr.f.height, fr.f.planes,
             enginetest::Params(5, 50, 150, 1), fr.f.deep);  // the defaults: 5 levels, sigma 1, exponent 0.5
}

void Report(benchmark::State& st, double baseline, int64_t pixels) {
    const double peak = PeakRssBytes();
    st.counters["peak_rss_MB"] = peak / 1e6;
    st.counters["work_B_per_px"] = std::max(0.0, peak - baseline) / double(pixels);
    st.counters["Mpx_per_s"] = benchmark::Counter(double(pixels) * double(st.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// The engine that ran the case's last pass (the fast one and its kernels'
// instruction set, or the plain one and why), in the case's label.
void LabelKernels(benchmark::State& st) { st.SetLabel(LastPassEngine()); }

// Threads: 0 for all of the library's workers, else that many.
void SetThreads(int n) { cv::setNumThreads(n > 0 ? n : -1); }

// A final pass frees its work buffer before and after, as the driver does.
void FinalPass(benchmark::State& st, bool deep) {
    SetThreads(int(st.range(0)));
    Shared& shared = SharedFrame(6000, 4000, deep);
    Frame& fr = shared.frame;
    const double baseline = shared.baseline;
    enginetest::ProductRun run;
    for (auto _ : st) {
        Pass(run, fr);
        run.FreeWork();
    }
    benchmark::DoNotOptimize(fr.out.data());
    Report(st, baseline, int64_t(6000) * 4000);
    LabelKernels(st);
    SetThreads(0);
}

void BM_FinalPass8(benchmark::State& st) { FinalPass(st, false); }
void BM_FinalPass16(benchmark::State& st) { FinalPass(st, true); }

// Passes that keep the work buffer from the pass before, as the passes of one
// frame share it: the kernels without any first touch of memory.
void KeptPass(benchmark::State& st, int width, int height, bool deep) {
    SetThreads(int(st.range(0)));
    Shared& shared = SharedFrame(width, height, deep);
    Frame& fr = shared.frame;
    const double baseline = shared.baseline;
    enginetest::ProductRun run;
    Pass(run, fr);
    for (auto _ : st) Pass(run, fr);
    benchmark::DoNotOptimize(fr.out.data());
    Report(st, baseline, int64_t(width) * height);
    LabelKernels(st);
    SetThreads(0);
}
// The warm 24 MP pass, and the preview pass (1200 x 800).
void BM_WarmPass8(benchmark::State& st) { KeptPass(st, 6000, 4000, false); }
void BM_WarmPass16(benchmark::State& st) { KeptPass(st, 6000, 4000, true); }
void BM_PreviewPass(benchmark::State& st) { KeptPass(st, 1200, 800, false); }

// The plain reference on one thread of its own (the library's pyramids may
// still use its workers).
void BM_PlainReference(benchmark::State& st) {
    SetThreads(int(st.range(0)));
    Shared& shared = SharedFrame(6000, 4000, false);
    Frame& fr = shared.frame;
    const double baseline = shared.baseline;
    for (auto _ : st) {
        reference::Run run;
        run.byte1 = fr.in.data();
        run.byte = fr.out.data();
        run.width = 6000;
        run.height = 4000;
        run.planes = 3;
        run.rowbytes1 = run.rowbytes = fr.f.inRowBytes;
        run.params.NLys = 5;
        run.params.Sgma = 50.0f;
        run.params.Alph = 150.0f;
        run.params.Percent = 100.0f;
        run.params.Strt = 100.0f;
        run.params.Tst1 = 1;
        reference::doEngine(run);
    }
    Report(st, baseline, int64_t(6000) * 4000);
    SetThreads(0);
}

// How long a stop takes to end a pass: the pass runs on a thread of its own,
// the stop is raised the given number of milliseconds after the first level
// report, and the time until the pass has returned is what is measured.
void BM_StopLatency(benchmark::State& st) {
    SetThreads(int(st.range(1)));
    Shared& shared = SharedFrame(6000, 4000, false);
    Frame& fr = shared.frame;
    double worst = 0;
    int finished = 0;
    for (auto _ : st) {
        enginetest::ProductRun run;
        std::atomic<bool> levels{false};
        run.onProgress = [&](float done) {
            if (done >= 15.0f && done < 95.0f) levels = true;
        };
        std::thread pass([&] { Pass(run, fr); });
        while (!levels.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(int64_t(st.range(0)) * 1000));
        const auto raised = std::chrono::steady_clock::now();
        run.stop = 1;
        pass.join();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - raised).count();
        worst = std::max(worst, ms);
        finished += run.finished;
        st.SetIterationTime(ms / 1000.0);
    }
    st.counters["worst_ms"] = worst;
    st.counters["passes_not_stopped"] = finished;  // passes that ended before the stop: not measured
}

// The fastest of the repetitions: the figure least disturbed by other work
// on the machine.
double Fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

}  // namespace

// Arguments: worker threads (0 for all); for the stop, the delay in ms and the
// threads.
BENCHMARK(BM_PreviewPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(budget::MinTime<1000>)->UseRealTime()
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_FinalPass8)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Apply(budget::MinTime<2000>)
    ->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_FinalPass16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(budget::MinTime<2000>)->UseRealTime()
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_WarmPass8)->Arg(0)->Unit(benchmark::kMillisecond)->Apply(budget::MinTime<2000>)->UseRealTime()
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_WarmPass16)->Arg(0)->Unit(benchmark::kMillisecond)->Apply(budget::MinTime<2000>)->UseRealTime()
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_StopLatency)->Args({1, 0})->Args({20, 0})->Args({45, 0})->Args({100, 1})->Args({400, 1})
    ->Unit(benchmark::kMillisecond)->Apply(budget::Iterations<10>)->UseManualTime();
BENCHMARK(BM_PlainReference)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(budget::Iterations<1>)->UseRealTime();

// TONQUIL_KERNELS=base|avx2|avx512 times the kernels of a narrower instruction
// set than the processor's own.
int main(int argc, char** argv) {
    if (const char* k = std::getenv("TONQUIL_KERNELS")) {
        const std::string want = k;
        fast::Isa isa = fast::HostIsa();
        if (want == "base") isa = fast::Isa::Base;
        else if (want == "avx2") isa = fast::Isa::Avx2;
        else if (want != "avx512") {
            std::fprintf(stderr, "TONQUIL_KERNELS: use base, avx2 or avx512\n");
            return 2;
        }
        fast::SetIsa(isa);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
