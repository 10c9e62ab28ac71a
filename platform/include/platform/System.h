// System queries the plug-in and the installer make of the platform.
#pragma once

#include <cstdint>

// The system version in the packed form of the classic 'sysv' query
// (0x1060 is 10.6). Systems past 10.9 answer with the highest value the
// packed form holds, 0x1099, which is what we report.
int32_t GestaltSystemVersion();
