// The engine pass over the run frame (host/Driver.h) with the parameters of
// gParams, and the process-wide state it keeps between passes.
#pragma once

#include "engine/Enhance.h"
#include "engine/Pyramids.h"

struct ParamsRecord;

// The power-curve table: entries 0..1000 hold powf(i / 1000, exponent).
extern float _PTable[kPTableSize];
// The exponent the power-curve table was last filled for; -1 forces a refill.
extern float _alphaOld;
// Progress at which the level loop begins, and 5 above where it ends.
extern float _ProgressStart;
extern float _ProgressMax;

// One pass over the run frame, polling _NeedBreak.
void doEngine();
// The parameter record's values as the pass takes them.
EngineParams EngineParamsOf(const ParamsRecord& record);
// The engine's one-time set-up in this process, done before the first pass
// (once done, a call costs nothing).
void PrepareEngine();

// The planar split and merge over the run frame's size and planes.
void SplitByteOnLayers(unsigned char* planar, unsigned char* interleaved, int rowBytes);
void MergeLayers(unsigned char* planar, unsigned char* interleaved, int rowBytes, bool opaque);
// _PTable[(int)(x * 1000)].
float getPTable(float x);
// Fills _PTable for the exponent without touching _alphaOld.
void fillPTable(float exponent);
