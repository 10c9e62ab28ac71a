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
