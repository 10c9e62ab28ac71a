// What the preview tests share: a preview view sized as the dialog's layout
// sizes it.
#pragma once

#include "dialog/Preview.h"

namespace dialogtest {

// A preview view of w x h pixels with its bounds and preview size set.
inline void SizeView(MyPreviewTNQ& p, int w, int h) {
    p.resize(w, h);
    p.Bounds = Rect{0, 0, int16_t(h), int16_t(w)};
    p.iWidth = w;
    p.iHeight = h;
    p.setPreviewWidth(w);
    p.setPreviewHeight(h);
}

}  // namespace dialogtest
