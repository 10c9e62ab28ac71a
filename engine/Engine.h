// The engine pass over the run frame.
#pragma once

// The exponent the power-curve table was last filled for; -1 forces a refill.
extern float _alphaOld;

// One pass over the run frame (host/Driver.h), polling _NeedBreak.
void doEngine();
