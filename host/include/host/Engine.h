// The engine pass as the driver runs it: the run frame and gParams in, the
// user interface's progress, text and alerts out.
#pragma once

#include "engine/Enhance.h"
#include "engine/RunFrame.h"

struct ParamsRecord;

// One pass over the run frame, polling _NeedBreak.
void doEngine();
// The parameter record's values as the pass takes them.
tonquil::engine::EngineParams EngineParamsOf(const ParamsRecord& record);
// The engine's one-time set-up in this process, done before the first pass
// (once done, a call costs nothing).
void PrepareEngine();

// The work block of the coming direct pass, allocated at Prepare (when the
// frame is known: the filter rectangle, planes and depth) and mapped on the
// engine's worker threads in the background while the host fills its
// buffers, so that the pass does not wait for the system to clear its pages.
// Small frames are left to the pass.
void PrepareWork();
// Waits until the prepared block is mapped (every pass does so first).
void FinishPreparingWork();
// The same, and the block is no longer the prepared one: every release of
// the work buffer does so first (a buffer allocated later, a preview's, is
// never taken for the prepared frame's).
void ForgetPreparedWork();
// Whether the work buffer is the block prepared for this frame; the first
// pass that asks takes it (later passes allocate their own).
bool TakePreparedWork(int32_t width, int32_t height, int32_t planes, bool deep);
// The block serves only the Start that follows its Prepare: whatever ends
// without taking it (a Start without a pass, any other selector) joins the
// mapping thread and frees the block. A block a pass took stays the pass's.
void ReleasePreparedWork() noexcept;
// Whether a block is prepared or its mapping thread still to be joined.
bool WorkPrepared();
