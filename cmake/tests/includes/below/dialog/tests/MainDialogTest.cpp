// A dialog test: its own helpers, the dialog and the host below it.
#include "dialog/tests/DialogTestSupport.h"
#include "host/include/host/Plugin.h"
#include <dialog/MainDialog.h>
