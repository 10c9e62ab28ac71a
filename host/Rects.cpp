/*
 * Reads and writes the rectangles and the float coordinate of the host's filter record in
 * whichever coordinate width is in use. The choice between the 32-bit fields of the big-document
 * data and the record's own 16-bit fields is made anew at each call, and the lower-case family
 * leaves it to the upper-case one. Without a record, getters give zeros and setters do nothing.
 */
#include "host/Rects.h"

#include "host/Plugin.h"

// A null record or null big-document data gives false, so once this is true callers may
// dereference bigDocumentData without a test of their own.
bool UsingBigDocument() {
    return gFilterRecord && gFilterRecord->bigDocumentData &&
           gFilterRecord->bigDocumentData->PluginUsing32BitCoordinates != 0;
}

static VRect Widen(const Rect& r) { return VRect{r.top, r.left, r.bottom, r.right}; }

// The casts keep the low 16 bits: 40000 becomes -25536, while values from -32768 to 32767 pass
// unchanged.
static Rect Narrow(const VRect& r) {
    return Rect{int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)};
}

VRect GetFilterRect() {
    if (!gFilterRecord) return VRect{0, 0, 0, 0};
    return UsingBigDocument() ? gFilterRecord->bigDocumentData->filterRect32 : Widen(gFilterRecord->filterRect);
}
VRect GetInRect() {
    if (!gFilterRecord) return VRect{0, 0, 0, 0};
    return UsingBigDocument() ? gFilterRecord->bigDocumentData->inRect32 : Widen(gFilterRecord->inRect);
}
VRect GetOutRect() {
    if (!gFilterRecord) return VRect{0, 0, 0, 0};
    return UsingBigDocument() ? gFilterRecord->bigDocumentData->outRect32 : Widen(gFilterRecord->outRect);
}
VRect GetMaskRect() {
    if (!gFilterRecord) return VRect{0, 0, 0, 0};
    return UsingBigDocument() ? gFilterRecord->bigDocumentData->maskRect32 : Widen(gFilterRecord->maskRect);
}
void SetInRect(const VRect& r) {
    if (!gFilterRecord) return;
    // Only the field in use is written; the other keeps its former value.
    if (UsingBigDocument())
        gFilterRecord->bigDocumentData->inRect32 = r;
    else
        gFilterRecord->inRect = Narrow(r);
}
void SetOutRect(const VRect& r) {
    if (!gFilterRecord) return;
    if (UsingBigDocument())
        gFilterRecord->bigDocumentData->outRect32 = r;
    else
        gFilterRecord->outRect = Narrow(r);
}
void SetMaskRect(const VRect& r) {
    if (!gFilterRecord) return;
    if (UsingBigDocument())
        gFilterRecord->bigDocumentData->maskRect32 = r;
    else
        gFilterRecord->maskRect = Narrow(r);
}
VPoint GetFloatCoord() {
    if (!gFilterRecord) return VPoint{0, 0};
    if (UsingBigDocument()) return gFilterRecord->bigDocumentData->floatCoord32;
    return VPoint{gFilterRecord->floatCoord.v, gFilterRecord->floatCoord.h};
}

// The 16-bit family: with 32-bit coordinates in use a getter gives the low
// 16 bits of each coordinate and a setter sign-extends into the 32-bit field.
Rect getFilterRect() { return gFilterRecord ? Narrow(GetFilterRect()) : Rect{0, 0, 0, 0}; }
Rect getInRect() { return gFilterRecord ? Narrow(GetInRect()) : Rect{0, 0, 0, 0}; }
Rect getOutRect() { return gFilterRecord ? Narrow(GetOutRect()) : Rect{0, 0, 0, 0}; }
Rect getMaskRect() { return gFilterRecord ? Narrow(GetMaskRect()) : Rect{0, 0, 0, 0}; }
void setInRect(const Rect& r) { SetInRect(Widen(r)); }
void setOutRect(const Rect& r) { SetOutRect(Widen(r)); }
void setMaskRect(const Rect& r) { SetMaskRect(Widen(r)); }
