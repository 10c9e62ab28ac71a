// The run frame: the process-wide variables of the current pass, which the
// filter driver fills and the engine and its image library read; the
// engine's own process-wide state; and the routines of the engine that work
// on the run frame rather than on a frame they are handed.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/Enhance.h"
#include "engine/Pyramids.h"

// Buffers and sizes of the pass.
extern uint8_t* _byte;       // output buffer of the pass
extern uint8_t* _byte1;      // input buffer of the pass
extern uint8_t* _byteW;      // the engine's planar work buffer
extern int32_t _width, _height;
extern int32_t _planes;
extern int32_t _rowbytes;    // output row bytes
extern int32_t _rowbytes1;   // input row bytes
extern int32_t _widthIn, _heightIn;  // the filter rectangle's size
extern uint8_t _Deep;                // 16-bit samples
extern uint8_t _SOURCECMYKMODE;      // the document is CMYK
// The host's image mode of the pass (plugInMode... values).
extern int32_t _ImageMode;
// The parameters of the pass, as the driver took them from the parameter record.
extern tonquil::engine::EngineParams _PassParams;

// The stop flag of the current pass, and the preview frame's state.
extern std::atomic<uint8_t> _NeedBreak;
extern std::atomic<uint8_t> _PreviewRenderedOnce;  // a pass has ended since the last frame reset
extern std::atomic<uint8_t> _PreviewPresented;     // the frame's first result was delivered

// The preview geometry the driver copies for the pass: the origin of the
// visible region in preview pixels and the image pixels per preview pixel.
extern int32_t Starti, Startj;
extern float ScaleF;

// The power-curve table: entries 0..1000 hold powf(i / 1000, exponent).
extern float _PTable[tonquil::engine::kPTableSize];
// The exponent the power-curve table was last filled for; -1 forces a refill.
extern float _alphaOld;
// Progress at which the level loop begins, and 5 above where it ends.
extern float _ProgressStart;
extern float _ProgressMax;

// The planar split and merge over the run frame's size and planes.
void SplitByteOnLayers(unsigned char* planar, unsigned char* interleaved, int rowBytes);
void MergeLayers(unsigned char* planar, unsigned char* interleaved, int rowBytes, bool opaque);
// _PTable[(int)(x * 1000)].
float getPTable(float x);
// Fills _PTable for the exponent without touching _alphaOld.
void fillPTable(float exponent);
