// The local-Laplacian detail filter on OpenCV pyramids: Gaussian and
// Laplacian pyramids of single-channel float matrices, the power-curve
// remap and the enhancement of a planar buffer in place.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace tonquil::engine {

// Entries 0..1000 of a power-curve table hold powf(i / 1000, exponent).
constexpr int kPTableSize = 1004;

// Table lookup for x in 0..1: table[(int)(x * 1000)], the index kept in 0..1000.
inline float PTableAt(const float* table, float x) {
    const float p = x * 1000.0f;
    int i = (p > 0.0f) ? ((p < 1000.0f) ? int(p) : 1000) : 0;
    return table[i];
}

// Fills entries 0..1000 for the exponent.
void FillPowerTable(float* table, float exponent);

// Levels of a pyramid built for rows x columns with a level cap: the natural
// count (int)(ceil(log2(min)) + 1), at most the cap; -1 means no cap, and a
// cap of 0 or below -1 counts as 1. 0 for an empty size.
int PyramidLevels(int rows, int columns, int cap);

class PyramidCV {
public:
    int getN() const { return n_; }
    // A header sharing level i's data.
    cv::Mat getLayer(int i) const { return levels_[i]; }

protected:
    PyramidCV(int rows, int columns, int cap);
    int n_ = 0;
    std::unique_ptr<cv::Mat[]> levels_;
};

class GaussPyramidCV : public PyramidCV {
public:
    // Level 0 is a deep copy of the source; each further level is pyrDown of
    // the one before to the halved size (reflect-101 border).
    GaussPyramidCV(const cv::Mat* source, int cap);
};

class LaplacePyramidCV : public PyramidCV {
public:
    // The level sizes of a Gaussian pyramid, allocated and unfilled.
    LaplacePyramidCV(int columns, int rows, int cap);
    LaplacePyramidCV(const LaplacePyramidCV& other);
    LaplacePyramidCV& operator=(const LaplacePyramidCV&) = delete;
    // Collapses the pyramid in place; the result shares level 0.
    cv::Mat collapse();
};

// Remaps the image against the nearest sample of the Gaussian level: a
// difference d within sigma becomes sign(d) * sigma * table(|d| / sigma).
void remapCV(cv::Mat& image, cv::Mat& level, float sigma, float columnScale, float rowScale, const float* table);

// What the enhancement needs from the pass around it.
struct EnhanceContext {
    const float* table = nullptr;        // the power-curve table
    float progressStart = 15.0f;         // the level loop reports from here ...
    float progressMax = 95.0f;           // ... to 5 below this
    void (*progress)(void* user, float done, float total) = nullptr;  // may throw to end the pass
    void* user = nullptr;
    const std::atomic<uint8_t>* stop = nullptr;  // polled between the stages

    bool Stopped() const { return stop && stop->load(std::memory_order_relaxed) != 0; }
};

// Enhances the colour planes of a planar buffer (planes width * height
// samples apart) in place; saturation is the record's field (100 = 1.0).
// Nothing is written when a stop was seen or the luminance is empty.
void ProcessUpdamplesCV(unsigned char* buffer, int width, int height, int planes, int levelCap, float sigma,
                        float saturationField, unsigned char growth, float offset, const EnhanceContext& context);
void ProcessUpdamplesCV(uint16_t* buffer, int width, int height, int planes, int levelCap, float sigma,
                        float saturationField, unsigned char growth, float offset, const EnhanceContext& context);

// A grey picture of a float matrix into planes 0..2 of a planar buffer.
void RasterFloatMatCV(unsigned char* buffer, cv::Mat& matrix, int width, int height, int planes, int stride,
                      float scale);
// "32FC1" and the like.
std::string type2str(int type);

}  // namespace tonquil::engine

// The names the rest of the plug-in knows them by.
using tonquil::engine::PyramidCV;
using tonquil::engine::GaussPyramidCV;
using tonquil::engine::LaplacePyramidCV;
using tonquil::engine::remapCV;
using tonquil::engine::ProcessUpdamplesCV;
using tonquil::engine::RasterFloatMatCV;
using tonquil::engine::type2str;
