/*
 * Holds process-wide frame state and forwards calls to the engine. The plane functions take width,
 * height and plane count from the globals, so those must describe the buffers before a call. The
 * table functions share one power table, and reports go to the sink set last.
 */
#include "engine/RunFrame.h"

#include <atomic>
#include <cstdio>

#include "engine/Reports.h"

uint8_t* _byte = nullptr;
uint8_t* _byte1 = nullptr;
uint8_t* _byteW = nullptr;
int32_t _width = 0, _height = 0;
int32_t _planes = 0;
int32_t _rowbytes = 0;
int32_t _rowbytes1 = 0;
int32_t _widthIn = 0, _heightIn = 0;
uint8_t _Deep = 0;
uint8_t _SOURCECMYKMODE = 0;
int32_t _ImageMode = 0;
tonquil::engine::EngineParams _PassParams;
std::atomic<uint8_t> _NeedBreak{0};
std::atomic<uint8_t> _PreviewRenderedOnce{0};
std::atomic<uint8_t> _PreviewPresented{0};
int32_t Starti = 0, Startj = 0;
float ScaleF = 1.0f;

float _PTable[tonquil::engine::kPTableSize] = {};
// Exponents are (200 - Alph) / 100, which is 0..2 over the parameter's range, so -1 matches none
// of them.
float _alphaOld = -1.0f;
float _ProgressStart = 0.0f;
float _ProgressMax = 100.0f;

void SplitByteOnLayers(unsigned char* planar, unsigned char* interleaved, int rowBytes) {
    tonquil::engine::SplitPlanes(planar, interleaved, rowBytes, _width, _height, _planes);
}

void MergeLayers(unsigned char* planar, unsigned char* interleaved, int rowBytes, bool opaque) {
    tonquil::engine::MergePlanes(planar, interleaved, rowBytes, _width, _height, _planes, opaque);
}

float getPTable(float x) { return tonquil::engine::PTableAt(_PTable, x); }

void fillPTable(float exponent) { tonquil::engine::FillPowerTable(_PTable, exponent); }

namespace tonquil::engine {

namespace {

void StderrAlert(const char* text) { std::fprintf(stderr, "Plugin Alert: %s\n", text ? text : ""); }

// Read from any thread, written while no pass runs.
std::atomic<void (*)(float, float)> sProgress{nullptr};
std::atomic<void (*)(const char*)> sText{nullptr};
std::atomic<void (*)(const char*)> sAlert{&StderrAlert};

}  // namespace

void SetReportSink(const ReportSink& sink) {
    sProgress = sink.progress;
    sText = sink.text;
    // A missing alert falls back to standard error, so ReportAlert can call the pointer without a
    // null test.
    sAlert = sink.alert ? sink.alert : &StderrAlert;
}

void ReportProgress(float done, float total) {
    // One load serves both the test and the call, so a sink cleared in between cannot cause a null
    // call.
    if (auto f = sProgress.load()) f(done, total);
}

void ReportText(const char* text) {
    if (auto f = sText.load()) f(text);
}

void ReportAlert(const char* text) { sAlert.load()(text); }

}  // namespace tonquil::engine
