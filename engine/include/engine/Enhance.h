// The engine pass over one frame, free of any host or interface: split the
// interleaved input into planes, keep the power-curve table in step with the
// detail exponent, enhance the luminance, merge into the output.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/Parameters.h"

namespace tonquil::engine {

// The pixels of one pass. Samples are bytes, or 16-bit samples of full scale
// 32768 when deep is set; row bytes count bytes.
struct EngineFrame {
    const void* in = nullptr;
    void* out = nullptr;
    int32_t width = 0, height = 0;
    int32_t planes = 0;         // interleaved samples per pixel in both buffers
    int32_t inRowBytes = 0;
    int32_t outRowBytes = 0;
    bool deep = false;
};

// The parameter record's values as the pass takes them.
struct EngineParams {
    int32_t NLys = int32_t(kParameters[kLevels].def);  // level cap
    float Sgma = float(kParameters[kToneRange].def);   // tone range, sigma = Sgma / 10 / 5
    float Alph = float(kParameters[kDetail].def);      // detail, exponent = (200 - Alph) / 100
    float Percent = 100.0f;                            // neutral test
    float Strt = float(kParameters[kSaturation].def);  // saturation field
    float Brtn = float(kParameters[kBrightness].def);  // brightness, offset = Brtn / 500
    uint8_t Tst1 = uint8_t(kParameters[kToneGrowth].def);  // sigma grows towards the finest level
    uint8_t MakeOpaque = 0;                            // the merge forces the last plane to full scale
};

// State that outlives a pass. The work buffer is allocated through
// EngineHooks::allocate (malloc by default) when *work is null and is freed
// by its owner with free(); it must be released whenever the frame's size,
// plane count or depth changes.
struct EngineState {
    uint8_t** work = nullptr;
    float* table = nullptr;      // kPTableSize floats
    float* alphaOld = nullptr;   // exponent the table holds; -1 forces a refill
    float* progressStart = nullptr;
    float* progressMax = nullptr;
};

// How the pass reports. Every callback runs on the calling thread; progress
// and text may throw to end the pass, which lets the exception through after
// releasing what it holds.
struct EngineHooks {
    void* user = nullptr;
    void (*progress)(void* user, float done, float total) = nullptr;
    void (*text)(void* user, const char* text) = nullptr;    // null clears
    void (*finished)(void* user) = nullptr;                  // a result is complete
    void (*alert)(void* user, const char* text) = nullptr;   // a problem the user must see
    const std::atomic<uint8_t>* stop = nullptr;
    void* (*allocate)(size_t bytes) = nullptr;                // work buffer; malloc when null
};

// One pass. A stop seen at any check ends it at once without writing more;
// a work buffer or matrix that cannot be allocated shows
// "Cannot allocate enough memory!" and the output receives the input.
void RunEnginePass(const EngineFrame& frame, const EngineParams& params, const EngineState& state,
                   const EngineHooks& hooks);

// Pieces every core of the pass shares: the neutral copy (one block when both
// buffers have the same rows, else the pixels row by row), and the start of
// the enhancement.
void CopyEngineInput(const EngineFrame& frame);
// A work block through the hooks' allocator (malloc without one); at least one byte.
void* AllocateWork(const EngineHooks& hooks, size_t bytes);
// The steps between the split and the level loop: progress 10, the text
// "Make Laplacian Pyramids", progress 15 with the level loop's range, and the
// power-curve table brought in step with the detail exponent. False when a
// stop was seen on the way.
bool StartEnhancement(const EngineParams& params, const EngineState& state, const EngineHooks& hooks);
// The level loop's context (engine/Pyramids.h): the table and progress range
// of the state, the reports and the stop flag of the hooks.
struct EnhanceContext;
EnhanceContext EnhanceContextOf(const EngineState& state, const EngineHooks& hooks);

// Interleaved to planar (plane p at p * width * height) and back. The merge
// with opaque set leaves out the last plane and then fills it with full scale.
void SplitPlanes(uint8_t* planar, const uint8_t* interleaved, int32_t rowBytes, int32_t width, int32_t height,
                 int32_t planes);
void SplitPlanes(uint16_t* planar, const uint8_t* interleaved, int32_t rowBytes, int32_t width, int32_t height,
                 int32_t planes);
void MergePlanes(const uint8_t* planar, uint8_t* interleaved, int32_t rowBytes, int32_t width, int32_t height,
                 int32_t planes, bool opaque);
void MergePlanes(const uint16_t* planar, uint8_t* interleaved, int32_t rowBytes, int32_t width, int32_t height,
                 int32_t planes, bool opaque);

}  // namespace tonquil::engine
