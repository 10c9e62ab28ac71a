// The filter driver: it fills the run frame (engine/RunFrame.h) of the
// current pass and runs the direct and the preview-worker passes, the stop
// protocol and the frame reset.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/RunFrame.h"
#include "host/Thread.h"

// The preview worker, null when there is none.
extern std::atomic<HANDLE> _DoFilterHandle;

// How long a stop waits for the worker to end by itself before ending it.
constexpr uint32_t kStopWaitMs = 3000;

// Stops a running worker, clears the stop flag, fills the frame from the host
// record and runs one pass: on a new worker while the dialog is open, else
// directly.
void DoFilter();
// The pass body (on the worker, or on the caller without the dialog).
void* DoFilterProc(void* arg);
// Stops the preview worker if one exists: a finished worker is joined at
// once; a running one gets the stop flag, up to kStopWaitMs to end by itself,
// then is ended at its next cancellation point and joined.
void DoBreak();
// Unbinds the buffers and frees the work buffer.
void EngineDelete();
// The frame reset before each new preview region.
void AdvancedState();
// Host progress and abort poll of a direct pass.
void UpdateProgressEng(int32_t done, int32_t total);
// A cancellation point of the worker while the dialog is open.
void TEST_THREAD_CANCEL();

// Copies the input buffer to the output over the frame's rows (_height rows
// of _width pixels of _planes samples, 16-bit ones with _Deep), each with its
// buffer's row bytes.
void CopyInputToOutput();
// The engine pass over the bound frame (doEngine).
void RunEnginePass();
// The frame's sizes from the host record: _Deep, _width and _height (the
// output rectangle), _planes, both row bytes and _ImageMode.
void BindFrameToRecord();
// The pass's preview geometry: with the dialog the main preview's origin,
// without it the origin 0 at scale 1.
void TakePassOrigin();
// The end of a pass: unless it was stopped, the final progress (with the
// host's last abort poll without the dialog); the result slot 0, or -128 for
// a stopped pass. True when the pass stands.
bool EndPass();
