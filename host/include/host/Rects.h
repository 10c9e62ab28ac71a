// Rectangle accessors of the filter record: the VRect family uses the 32-bit
// rectangles once the plug-in has declared 32-bit coordinates, the lower-case
// family works in 16-bit coordinates.
#pragma once

#include "platform/PIFilter.h"

bool UsingBigDocument();  // the host offers big-document data and we use 32-bit coordinates

VRect GetFilterRect();
VRect GetInRect();
VRect GetOutRect();
VRect GetMaskRect();
void SetInRect(const VRect& r);
void SetOutRect(const VRect& r);
void SetMaskRect(const VRect& r);
VPoint GetFloatCoord();

Rect getFilterRect();
Rect getInRect();
Rect getOutRect();
Rect getMaskRect();
void setInRect(const Rect& r);
void setOutRect(const Rect& r);
void setMaskRect(const Rect& r);

inline int32_t RectWidth(const VRect& r) { return r.right - r.left; }
inline int32_t RectHeight(const VRect& r) { return r.bottom - r.top; }
