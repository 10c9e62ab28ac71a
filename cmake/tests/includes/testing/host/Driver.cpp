// A host file that names the tests' header, which lies under the host's
// folder and goes by a host name.
#include "host/Testing.h"
