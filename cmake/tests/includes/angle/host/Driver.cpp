// A host file that names a dialog header in angle brackets.
#include <dialog/MainDialog.h>
