// A host test may include it.
#include "host/Testing.h"
