// The filter driver: the run frame of the current pass, the direct and the
// preview-worker passes, the stop protocol and the frame reset.
#pragma once

#include <atomic>
#include <cstdint>

// The run frame.
extern uint8_t* _byte;       // output buffer of the pass
extern uint8_t* _byte1;      // input buffer of the pass
extern uint8_t* _byteW;      // the engine's planar work buffer
extern int32_t _width, _height;
extern int32_t _planes;
extern int32_t _rowbytes;    // output row bytes
extern int32_t _rowbytes1;   // input row bytes
extern int32_t _widthIn, _heightIn;
extern uint8_t _Deep;
extern uint8_t _SOURCECMYKMODE;
extern std::atomic<uint8_t> _NeedBreak;
extern std::atomic<uint8_t> _PreviewRenderedOnce;
extern std::atomic<uint8_t> _PreviewPresented;

// Preview geometry copies the driver keeps for the pass.
extern int32_t Starti, Startj;
extern float ScaleF;

void DoFilter();
void* DoFilterProc(void* arg);
void DoBreak();
void EngineDelete();
void AdvancedState();
void UpdateProgressEng(int32_t done, int32_t total);
void TEST_THREAD_CANCEL();
