// The running processes of the machine.
#pragma once

// Whether a live process has the given program name, compared without
// regard to letter case (an application is known by its bundle name,
// which is the name of its executable).
bool IsProcessRunning(const char* name);
