// Whether windows can be shown: the windowing toolkit would find a platform
// to show them on. A display server counts only when it really answers, so
// that a stale DISPLAY is no display rather than the toolkit's fatal error.
#pragma once

bool DisplayAvailable();
