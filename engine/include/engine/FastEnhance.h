// The engine pass of Enhance.h, fast and lean: the same bytes, reports and
// stops as RunEnginePass, computed in bands of rows over the library's worker
// threads (cv::setNumThreads sets how many) with fused kernels and one pooled
// working buffer.
//
// What it does differently inside:
// - the luminance is read straight from the interleaved input and the result
//   is written straight into the output (no planar copy);
// - the remap of each level feeds the first pyrDown of its pyramid row by row,
//   so that no full-resolution remapped image is ever stored;
// - the finest level needs no remap (its Gaussian level is the luminance
//   itself) and its Laplacian level is formed in the final merge;
// - every buffer lives in the pass's work buffer (*EngineState::work), sized
//   by FastWorkBytes for the frame and kept across the passes of a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Enhance.h"

namespace tonquil::engine {

// One pass, with the contract of RunEnginePass. The work buffer, when null,
// is allocated through the hooks with FastWorkBytes for the frame.
void RunFastEnginePass(const EngineFrame& frame, const EngineParams& params, const EngineState& state,
                       const EngineHooks& hooks);

// Bytes of the work buffer for a frame, enough for any level cap; 0 when the
// size cannot be represented.
uint64_t FastWorkBytes(int32_t width, int32_t height, int32_t planes, bool deep);

// Whether the fast kernels give the library's pyramid values on this build
// (checked once per process and instruction set, see fast::SetIsa). When they do not, RunFastEnginePass runs the
// plain RunEnginePass instead, and the first such pass of the process says
// so on standard error.
bool FastKernelsMatchLibrary();
// Tests set the check's outcome for the active instruction set (0 checks
// again, 1 the kernels match, 2 they differ) and make the next fall-back
// announce itself again.
void SetKernelCheckForTesting(int outcome);

// Which engine the last pass of this process ran, in words for a person:
// "fast engine, avx2 kernels", or "plain engine: ..." with the reason (the
// kernel check failed on this build, or the frame was beyond the fast core),
// or "neutral copy". Empty before any pass.
std::string LastPassEngine();

// Maps every page of a work block now, on the worker threads (one write a
// page), so that the pass that takes it does not stop at each first touch.
// The block's contents are not kept.
void PrefaultWork(void* block, size_t bytes);

// The fast pass's one-time set-up in this process: the check above and the
// start of the library's worker threads, so that the first pass does not wait
// for them.
void PrepareFastEngine();

}  // namespace tonquil::engine
