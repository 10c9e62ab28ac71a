// An engine file that reaches the host interface through "../".
#include "../platform/include/platform/PIFilter.h"
