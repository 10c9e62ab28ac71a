// A plain, single-threaded reference of the engine pass, written step by
// step with every copy the algorithm makes. The product engine must give the
// same bytes; nothing here is tuned.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/Enhance.h"


namespace reference {

struct Run {
    // The frame.
    const uint8_t* byte1 = nullptr;  // input
    uint8_t* byte = nullptr;         // output
    int width = 0, height = 0, planes = 0;
    int rowbytes1 = 0, rowbytes = 0;
    tonquil::engine::EngineParams params{};
    bool needBreak = false;
    bool dialogActive = false;
    bool previewPresented = false;

    // Kept between passes.
    std::vector<uint8_t> byteW;  // empty stands for a null buffer
    bool haveByteW = false;
    float PTable[1004] = {};
    float alphaOld = -1.0f;
    float ProgressStart = 0.0f;
    float ProgressMax = 100.0f;
    int tableFills = 0;
    std::vector<float> levelSigmas;  // sigma of each remap, top level first

    // What the pass reported.
    std::vector<std::pair<float, float>> progress;
    std::vector<std::string> texts;  // "<null>" for a cleared text
    int enablePreviews = 0;
    std::vector<std::string> alerts;
};

void doEngine(Run& run);
// Binds a frame of equal input and output row bytes and parameters to a run.
void Bind(Run& run, const uint8_t* in, uint8_t* out, int width, int height, int planes, int rowbytes,
          const tonquil::engine::EngineParams& params);

// The pieces, for tests that pin single steps.
void SplitByteOnLayers(Run& run, uint8_t* dst, const uint8_t* src, int rowbytes);
void MergeLayers(Run& run, const uint8_t* src, uint8_t* dst, int rowbytes, bool opaque);
float getPTable(const Run& run, float x);
void GetLuminosityCV(const uint8_t* buffer, cv::Mat& out, int width, int height, int planes, int stride);
void SetLuminosityCV(uint8_t* buffer, cv::Mat& lum, int width, int height, int planes, int stride, float saturation,
                     float offset);
void remapCV(const Run& run, cv::Mat& image, cv::Mat& G, float sigma, float sx, float sy);
int LevelCount(int rows, int cols, int cap);
std::vector<cv::Mat> GaussPyramid(const cv::Mat& src, int cap);
std::vector<cv::Mat> LaplacePyramid(int cols, int rows, int cap);
cv::Mat Collapse(std::vector<cv::Mat>& lap);
void ProcessUpdamplesCV(Run& run, uint8_t* buffer, int W, int H, int P, int cap, float sigma, float strt,
                        uint8_t growth, float offset);

}  // namespace reference
