/*
 * Starts the remembered exponent at -1, outside the 0..2 passes produce.
 */
#include "engine/Engine.h"

float _alphaOld = -1.0f;

void doEngine() {}
