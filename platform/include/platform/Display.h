// Whether windows can be shown: a display server, or a platform plug-in chosen
// for the process (the offscreen one in tests).
#pragma once

bool DisplayAvailable();
