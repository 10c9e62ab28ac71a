// The moc of the shared test helpers comes with this file.
#include "DialogTestSupport.h"
