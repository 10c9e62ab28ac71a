/*
 * Reports one fixed version number, whatever system it runs on.
 */
#include "platform/System.h"

int32_t GestaltSystemVersion() { return 0x1099; }
