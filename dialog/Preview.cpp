// The preview views. The main preview asks the host for the proxy pixels of
// its visible region and shows what the preview pass made of them; the
// navigator shows the whole filter rectangle with the main region framed.
//
// Who touches what: the request, the frame reset and the pass start run on
// the main thread with no pass alive. A pass reads the request's origin
// (Starti, Startj) and its buffers; the user's pending origin (OriginI,
// OriginJ) moves freely with the mouse and reaches the next request. The
// bitmap is built aside and swapped in whole under the view's lock, tagged
// with its request: a bitmap of an older request never replaces a newer one,
// and the main thread never reads the output buffer while a pass writes it.
#include "dialog/Preview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dialog/Bridge.h"
#include "host/Driver.h"
#include "host/Pixmap.h"
#include "host/Plugin.h"
#include "host/Proxy.h"
#include "host/Rects.h"

// Turns the host's pixels into the bitmaps of the two previews and lets the mouse choose the
// region. The main view (style 0) goes from a wished origin through SetupFilterRecordForProxy,
// which limits it and asks the host, and DoFilter to RasterBuffer, which builds a bitmap for
// paintEvent. The navigator (style 1) scales the whole picture into _Preview1RGB once and redraws
// the frame over a copy. Changing the request needs DoBreak first, since the pass reads the same
// buffers and sizes.
float scaleFactor = 0.0f;
// Zoom steps above the fitted view; -1 means that the next request should choose one to one.
float AddScale = 1.0f;
// The navigator's picture, allocated with malloc and released with free. Its rows run from bottom
// to top, 3 bytes per pixel in the order blue, green, red, without padding. FillNavigator depends
// on this layout.
uint8_t* _Preview1RGB = nullptr;

const char* const kPreviewRequestFailedText = "The host could not deliver this preview region";

namespace {

bool IsCMYKMode(int16_t mode) { return mode == plugInModeCMYKColor || mode == plugInModeCMYK64; }

// The main preview's 8-pixel board, anchored at the scaled filter rectangle.
inline float MainBoard(int32_t x, int32_t y) { return ((x / 8 + y / 8) % 2 == 0) ? 255.0f : 204.0f; }
// The navigator's 15-pixel board, anchored at the picture's corner.
inline int NavigatorBoard(int32_t x, int32_t y) { return ((x / 15 + y / 15) % 2 == 0) ? 204 : 255; }

}  // namespace

float PreviewFitFactor(int32_t width, int32_t height) {
    // Without a record or with an empty view there is nothing to fit, and 1 keeps the divisions by
    // the factor valid.
    if (!gFilterRecord || width <= 0 || height <= 0) return 1.0f;
    return CalcProxyScaleFactor32(GetFilterRect(), VRect{0, 0, height, width});
}

void FreePreviewBuffers() {
    std::free(_Preview1RGB);
    // Null tells FillNavigator and FrameMainRegion that there is no picture, so a late redraw does
    // not read freed memory.
    _Preview1RGB = nullptr;
    FreeBackground();
    FreeWholeAllPicture();
}

// ---------------------------------------------------------------- navigator picture
void CreateWholePixtureForPreview1() {
    const int32_t w = std::max(0, GetPreview1Width()), h = std::max(0, GetPreview1Height());
    const float s = GetPreview1ScaleS();
    std::vector<uint8_t> work;
    try {
        // The 4 extra bytes keep the buffer from being empty when the navigator has no size.
        work.resize(size_t(w) * size_t(h) * 4 + 4);
    } catch (const std::bad_alloc&) {
        // The failure paths drop the old picture too: it may have been made for another size, and
        // the navigator then stays black.
        std::free(_Preview1RGB);
        _Preview1RGB = nullptr;
        return;
    }
    const int16_t mode = gFilterRecord ? gFilterRecord->imageMode : 0;
    _SOURCECMYKMODE = IsCMYKMode(mode) ? 1 : 0;
    // Maps a navigator pixel to the source pixel it shows, by nearest neighbour. With s 0.25,
    // column 10 reads source column 40; the clamp keeps rounding at the far edge within the last
    // row or column.
    auto source = [&](int32_t v, int32_t last) {
        const int32_t i = s > 0 ? int32_t(float(v) / s) : 0;
        return std::clamp(i, 0, std::max(last, 0));
    };
    // The pixmap serves when it exists and the picture is not CMYK; otherwise the whole picture is
    // fetched through GetWholeAllPicture.
    if (_PreviewPixmap && !_SOURCECMYKMODE) {
        const APixmap& p = *_PreviewPixmap;
        const size_t stride = p.RowBytes();
        const int ch = p.Channels();
        const uint8_t* P[4] = {p.Plane(0), ch > 1 ? p.Plane(1) : nullptr, ch > 2 ? p.Plane(2) : nullptr,
                               ch > 3 ? p.Plane(3) : nullptr};
        if (!P[0]) {
            std::free(_Preview1RGB);
            _Preview1RGB = nullptr;
            return;
        }
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t k = size_t(source(y, p.Height() - 1)) * stride + size_t(source(x, p.Width() - 1));
                uint8_t* o = work.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
                // One or two channels are grey, copied to all three colours, and the second
                // channel is the opacity. Without an opacity channel the pixel counts as opaque.
                if (ch <= 2) {
                    o[0] = o[1] = o[2] = P[0][k];
                    o[3] = ch == 2 ? P[1][k] : 255;
                } else {
                    o[0] = P[0][k], o[1] = P[1][k], o[2] = P[2][k];
                    o[3] = ch >= 4 ? P[3][k] : 255;
                }
            }
    } else {
        if (!GetWholeAllPicture() || !_WholeAllByte) {
            std::free(_Preview1RGB);
            _Preview1RGB = nullptr;
            return;
        }
        const int planes = gFilterRecord ? gFilterRecord->planes : 3;
        // One plane is discounted for CMYK, so that its fourth ink is not taken for opacity: RGB
        // with 4 planes has alpha, CMYK with 4 does not, and CMYK with 5 does.
        const bool alpha = (planes - (_SOURCECMYKMODE ? 1 : 0)) >= 4;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t q = size_t(source(y, _WholeAllHeight - 1)) * size_t(_WholeAllRowbytes) +
                                 4 * size_t(source(x, _WholeAllWidth - 1));
                uint8_t* o = work.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
                o[0] = _WholeAllByte[q], o[1] = _WholeAllByte[q + 1], o[2] = _WholeAllByte[q + 2];
                o[3] = alpha ? _WholeAllByte[q + 3] : 255;
            }
    }
    // The old picture is released once the new pixels are complete in work, so the source failures
    // above are dealt with before this point.
    std::free(_Preview1RGB);
    _Preview1RGB = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size_t(w) * size_t(h) * 3, 1)));
    if (!_Preview1RGB) return;

    const APixmap* bg = _Background;
    const uint8_t* B[3] = {nullptr, nullptr, nullptr};
    if (bg) {
        B[0] = bg->Plane(0);
        // A background with fewer channels repeats its first plane, so the three pointers are
        // valid whenever the first one is.
        B[1] = bg->Channels() > 1 ? bg->Plane(1) : B[0];
        B[2] = bg->Channels() > 2 ? bg->Plane(2) : B[0];
        if (!B[0]) bg = nullptr;
    }
    for (int32_t y = 0; y < h; ++y) {
        // Row y goes to place h - 1 - y, which stores the picture upside down; FillNavigator turns
        // it back with the same formula.
        uint8_t* row = _Preview1RGB + size_t(h - 1 - y) * size_t(w) * 3;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* src = work.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            const float a = src[3] / 255.0f;
            int rgb[3];
            if (bg) {
                const size_t k = size_t(source(y, bg->Height() - 1)) * bg->RowBytes() + size_t(source(x, bg->Width() - 1));
                const bool grey = bg->ColorPlanes() == 1;
                for (int c = 0; c < 3; ++c) {
                    const float under = grey ? B[0][k] : B[c][k];
                    rgb[c] = int(src[c] * a + under * (1.0f - a));
                }
            } else {
                // Without a background the board shows through by the missing opacity. A
                // half-transparent pixel (128) over a square of 204 gets int(0.498 * 204) = 101
                // added to its own share.
                const int k = int((1.0f - a) * float(NavigatorBoard(x, y)));
                for (int c = 0; c < 3; ++c) rgb[c] = int(src[c] * a) + k;
            }
            // Red and blue change places here and are changed back when the bitmap is made.
            row[3 * x] = uint8_t(std::clamp(rgb[2], 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(rgb[1], 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(rgb[0], 0, 255));
        }
    }
}

// ---------------------------------------------------------------- the view
MyPreviewTNQ::MyPreviewTNQ(QWidget* parent) : QWidget(parent), mainThread_(std::this_thread::get_id()) {
    iWidth = width();
    iHeight = height();
    // The fields of Rect are 16-bit: a view larger than 32767 is cut to that, because the
    // conversion would otherwise give a wrong size.
    Bounds = Rect{0, 0, int16_t(std::min(iHeight, 32767)), int16_t(std::min(iWidth, 32767))};
    setMouseTracking(true);
    setCursor(Qt::OpenHandCursor);
}

MyPreviewTNQ::~MyPreviewTNQ() { delete[] CrossHairs_; }

void MyPreviewTNQ::setEnable(uint8_t on) {
    _enable = on;
    // The cover is shown exactly while the preview is disabled.
    if (_disableView) {
        _disableView->setVisible(!on);
        _disableView->update();
    }
}

void MyPreviewTNQ::allocCrossHairs(int n) {
    // The old markers go first, so a new count can be set again and again; a count of 0 or less
    // leaves none. The trailing () zeroes the new ones.
    delete[] CrossHairs_;
    CrossHairs_ = nullptr;
    NCrossHairs = std::max(0, n);
    if (NCrossHairs) CrossHairs_ = new TCrossHairObject[size_t(NCrossHairs)]();
}

void MyPreviewTNQ::SetDrawCrossHair(uint8_t on) {
    iDrawCrossHair = on;
    update();
}

// Takes the widget's present size into the members the request and the pass use. This also undoes
// the smaller PreviewWidth and PreviewHeight that RasterBuffer may have left.
void MyPreviewTNQ::TakeFrameSize() {
    iWidth = width();
    iHeight = height();
    Bounds = Rect{0, 0, int16_t(std::min(iHeight, 32767)), int16_t(std::min(iWidth, 32767))};
    PreviewWidth = iWidth;
    PreviewHeight = iHeight;
}

void MyPreviewTNQ::Initialize() {
    TakeFrameSize();
    Starti = 0;
    Startj = 0;
    // A fresh view starts at the top left corner. The request then shifts the origin if the scale
    // has changed.
    OriginI = OriginJ = 0;
    // The navigator just needs its scale and its picture. Its size and scale are set before the
    // picture is made, and no host request or pass is started for it.
    if (iStyle == 1) {
        SetupFilterRecordForProxyAll();
        CreateWholePixtureForPreview1();
    } else {
        SetupFilterRecordForProxy();
        AdvancedState();
        DoFilter();
    }
    RasterBuffer();
}

void MyPreviewTNQ::ReInitialize() {
    // The pass reads the view's size: it is stopped before the size changes.
    DoBreak();
    TakeFrameSize();
    // The steps must keep this order: the request delivers the input, AdvancedState prepares for
    // it, and DoFilter starts the pass that fills the output.
    SetupFilterRecordForProxy();
    AdvancedState();
    DoFilter();
    RasterBuffer();
    update();
}

void MyPreviewTNQ::SetupFilterRecordForProxy() {
    FilterRecord* fr = gFilterRecord;
    if (!fr) return;
    const VRect f = GetFilterRect();
    const int32_t fw = RectWidth(f), fh = RectHeight(f);
    // The scaled size under the old ScaleF, taken before ScaleF changes below. The difference from
    // the new size moves the origin. ScaleF must not be 0 here; showWindow sets it to 1 first.
    const int32_t W0 = int32_t(float(fw) / ScaleF), H0 = int32_t(float(fh) / ScaleF);

    float s = CalcProxyScaleFactor32(f, VRect{0, 0, Bounds.bottom - Bounds.top, Bounds.right - Bounds.left});
    if (!std::isfinite(s)) s = 1.0f;
    // The factor is rounded up so that the picture still fits: 3.75 becomes 4, while 3 would leave
    // it larger than the view. The lower limit of 1 means a small picture is not enlarged.
    if (s != std::floor(s)) s = std::ceil(s);
    if (s < 1.0f) s = 1.0f;
    scaleFactor = s;
    if (gData) gData->area = Rect{0, 0, int16_t(Bounds.bottom - Bounds.top), int16_t(Bounds.right - Bounds.left)};
    // Replaces the request for one to one with its step. With scaleFactor 4, AddScale becomes 3
    // and ScaleF 1.
    if (AddScale == -1.0f) AddScale = scaleFactor - 1.0f;
    // Keeps ScaleF between 1 and the fit factor, even if AddScale lies outside its range after the
    // view has changed size.
    ScaleF = std::min(scaleFactor, std::max(1.0f, scaleFactor - AddScale));

    VRect S = f;
    const int32_t k = std::max(1, int32_t(ScaleF));
    // The filter rectangle in scaled coordinates, as the host expects it beside a reduced
    // inputRate: an edge at 3000 with k 4 becomes 750.
    S = VRect{int32_t(int64_t(f.top) / k), int32_t(int64_t(f.left) / k), int32_t(int64_t(f.bottom) / k),
              int32_t(int64_t(f.right) / k)};
    const float W1 = float(fw) / ScaleF, H1 = float(fh) / ScaleF;
    const int32_t pw = PreviewWidth.load(), ph = PreviewHeight.load();

    // Half the growth of the scaled picture is added, so the picture's centre keeps its place in
    // the view. Going from ScaleF 4 to 2 with a filter width of 4000, W0 is 1000 and W1 is 2000,
    // so an origin of 300 becomes 800. With an unchanged scale nothing is added, and a drag keeps
    // its exact origin.
    int32_t si = OriginI + (int32_t(W1) - W0) / 2;
    int32_t sj = OriginJ + (int32_t(H1) - H0) / 2;
    if (si < 0) si = 0;
    if (sj < 0) sj = 0;
    // In the fitted view the whole picture is shown, so an origin would just cut part of it off.
    if (AddScale == 0.0f) {
        si = sj = 0;
    } else {
        if (float(si) > W1 - float(pw)) si = int32_t(W1 - float(pw));
        if (float(sj) > H1 - float(ph)) sj = int32_t(H1 - float(ph));
        // Needed a second time: a picture narrower than the view makes the limit above negative.
        if (si < 0) si = 0;
        if (sj < 0) sj = 0;
    }
    // The limited origin goes back into the wish, so the next drag starts from what is really
    // shown. Starti and Startj then stay fixed for the pass, while OriginI and OriginJ may go on
    // moving.
    OriginI = si;
    OriginJ = sj;
    Starti = si;
    Startj = sj;

    VRect region;
    region.top = S.top + sj;
    region.left = S.left + si;
    // The region is no larger than the scaled picture or the view, whichever is smaller.
    region.bottom = region.top + std::min(S.bottom - S.top, ph);
    region.right = region.left + std::min(S.right - S.left, pw);
    // Input, mask and output get the same rectangle, so a pixel of the result lies at the same
    // place as its source.
    SetInRect(region);
    SetMaskRect(region);
    SetOutRect(region);
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = int16_t(fr->planes - 1);
    // The rate is a 16.16 fixed-point number: ScaleF 2 is written as 131072.
    fr->inputRate = fr->maskRate = Fixed(ScaleF * 65536.0f);
    fr->inputPadding = fr->outputPadding = fr->maskPadding = 255;
    const OSErr r = fr->advanceState ? fr->advanceState() : OSErr(filterBadParameters);
    if (gResult) *gResult = r;
    // An empty region may come back without buffers, and that is no failure.
    const bool empty = RectWidth(region) <= 0 || RectHeight(region) <= 0;
    requestFailed_ = r != noErr || (!empty && (!fr->inData || !fr->outData));
    // A refused request may leave the buffers of an older region in the
    // record: they are not this region's, and no pass may run on them.
    if (r != noErr) fr->inData = fr->outData = nullptr;
    // The new number marks bitmaps made from here on, so Swap can refuse one that belongs to the
    // previous request.
    ++requestGen_;
}

// Works out the navigator's scale and size from the filter rectangle; it makes no request to the
// host.
void MyPreviewTNQ::SetupFilterRecordForProxyAll() {
    if (!gFilterRecord) return;
    const VRect f = GetFilterRect();
    const float fw = float(RectWidth(f)), fh = float(RectHeight(f));
    // The tighter side decides. A view of 150 by 150 and a filter rectangle of 3000 by 2000 give
    // min(0.05, 0.075) = 0.05, so the picture becomes 150 by 100. A result above 1 or an empty
    // rectangle gives 1, which avoids enlarging and a scale of 0.
    const float r = (fw > 0 && fh > 0) ? std::min(float(iWidth) / fw, float(iHeight) / fh) : 0.0f;
    ScaleS = (r > 0.0f && r <= 1.0f) ? r : 1.0f;
    PreviewWidth = int32_t(fw * ScaleS);
    PreviewHeight = int32_t(fh * ScaleS);
}

// ---------------------------------------------------------------- rasterising
bool MyPreviewTNQ::FillMain(QImage& img, int32_t w, int32_t h, const uint8_t* base, int32_t rowBytes, int32_t si,
                            int32_t sj) {
    // Returns false just when a break was asked for, and RasterBuffer then throws the image away.
    // True also covers an early end for want of a conversion, where the remaining rows keep the
    // caller's black.
    const FilterRecord* fr = gFilterRecord;
    const int32_t planes = fr->planes;
    // A depth of 0 in the low byte is read as 8 bits per channel.
    const int32_t depth = (fr->depth & 0xFF) ? (fr->depth & 0xFF) : 8;
    const bool deep = depth == 16;
    // The cropped background belongs to the frame of this request.
    const uint8_t* bg = (_byteBackground && _width >= w && _height >= h && _rowbytesBackground >= 3 * w)
                            ? _byteBackground
                            : nullptr;
    // May be called just when bg is set. It reads the background at view coordinates, since that
    // buffer was cut to this region.
    auto bgAt = [&](int32_t x, int32_t y, int c) -> float {
        return bg[size_t(y) * size_t(_rowbytesBackground) + 3 * size_t(x) + size_t(c)];
    };
    if (IsCMYKMode(fr->imageMode)) {
        HostColorSpace suite;
        if (!suite.ok() || planes < 4) return true;  // the bitmap stays as made
        // One row is copied to four values per pixel, because the conversion works in place on
        // packed pixels while the host's rows may hold more planes. The minimum of 1 keeps the
        // buffer from being empty.
        std::vector<uint16_t> buf(size_t(std::max(w, 1)) * 4);
        for (int32_t y = 0; y < h; ++y) {
            // Checked once per row, so DoBreak waits for at most one row of this loop.
            if (_NeedBreak) return false;
            const uint8_t* row = base + size_t(y) * size_t(rowBytes);
            const auto* row16 = reinterpret_cast<const uint16_t*>(row);
            bool ok;
            if (deep) {
                auto* c16 = reinterpret_cast<Color16*>(buf.data());
                for (int32_t x = 0; x < w; ++x)
                    for (int c = 0; c < 4; ++c) c16[x][c] = row16[size_t(x) * planes + c];
                ok = suite.CMYKToRGB16(c16, w);
            } else {
                auto* c8 = reinterpret_cast<Color8*>(buf.data());
                for (int32_t x = 0; x < w; ++x)
                    for (int c = 0; c < 4; ++c) c8[x][c] = row[size_t(x) * planes + c];
                ok = suite.CMYKToRGB8(c8, w);
            }
            // Rows already converted stay in the image, and this one and those below it remain
            // black.
            if (!ok) return true;
            uint8_t* dst = img.scanLine(y);
            for (int32_t x = 0; x < w; ++x) {
                // After the conversion the colours are in components 1 to 3, hence the c + 1
                // below.
                float rgb[3];
                for (int c = 0; c < 3; ++c)
                    rgb[c] = deep ? Convert16to8(reinterpret_cast<Color16*>(buf.data())[x][c + 1])
                                  : reinterpret_cast<Color8*>(buf.data())[x][c + 1];
                // A fifth plane is the opacity. Without a background the colour is darkened
                // towards black, not laid over the board.
                if (planes >= 5) {
                    const float a =
                        (deep ? Convert16to8(row16[size_t(x) * planes + 4]) : row[size_t(x) * planes + 4]) / 255.0f;
                    for (int c = 0; c < 3; ++c) rgb[c] = bg ? bgAt(x, y, c) * (1 - a) + rgb[c] * a : rgb[c] * a;
                }
                for (int c = 0; c < 3; ++c) dst[3 * x + c] = uint8_t(int(rgb[c]) & 0xFF);
            }
        }
        return true;
    }
    for (int32_t y = 0; y < h; ++y) {
        if (_NeedBreak) return false;
        uint8_t* dst = img.scanLine(y);
        if (!deep) {
            const uint8_t* row = base + size_t(y) * size_t(rowBytes);
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* s = row + size_t(x) * size_t(planes);
                int rgb[3];
                if (planes == 3) {
                    rgb[0] = s[0], rgb[1] = s[1], rgb[2] = s[2];
                } else if (planes == 1) {
                    rgb[0] = rgb[1] = rgb[2] = s[0];
                } else if (planes == 2) {
                    // Grey over the board: g 200 with opacity 128 (a about 0.502) gives 227 on a
                    // square of 255 and 201 on one of 204.
                    const float g = s[0], a = s[1] / 255.0f;
                    for (int c = 0; c < 3; ++c)
                        rgb[c] = bg ? int(bgAt(x, y, c) * (1 - a) + g * a)
                                    : int(g * a + (1 - a) * MainBoard(si + x, sj + y));
                } else {
                    // The board takes the region's origin plus the pixel's place, so its squares
                    // are fixed to the picture and scroll with it instead of standing still in the
                    // view.
                    const float a = s[3] / 255.0f;
                    for (int c = 0; c < 3; ++c)
                        rgb[c] = bg ? int(bgAt(x, y, c) * (1 - a) + s[c] * a)
                                    : int(s[c] * a + (1 - a) * MainBoard(si + x, sj + y));
                }
                for (int c = 0; c < 3; ++c) dst[3 * x + c] = uint8_t(rgb[c] & 0xFF);
            }
        } else {
            // Row steps are counted in bytes, so the offset is added before the cast; after it the
            // steps are whole 16-bit samples.
            const auto* row = reinterpret_cast<const uint16_t*>(base + size_t(y) * size_t(rowBytes));
            for (int32_t x = 0; x < w; ++x) {
                const uint16_t* s = row + size_t(x) * size_t(planes);
                int rgb[3];
                if (planes == 3) {
                    for (int c = 0; c < 3; ++c) rgb[c] = Convert16to8(s[c]);
                } else if (planes < 3) {
                    rgb[0] = rgb[1] = rgb[2] = Convert16to8(s[0]);
                    if (planes == 2) {
                        const float a = Convert16to8(s[1]) / 255.0f;
                        for (int c = 0; c < 3; ++c)
                            rgb[c] = int(rgb[c] * a + (1 - a) * MainBoard(si + x, sj + y));
                    }
                } else {
                    const float a = Convert16to8(s[3]) / 255.0f;
                    for (int c = 0; c < 3; ++c)
                        rgb[c] = int(Convert16to8(s[c]) * a + (1 - a) * MainBoard(si + x, sj + y));
                }
                for (int c = 0; c < 3; ++c) dst[3 * x + c] = uint8_t(rgb[c] & 0xFF);
            }
        }
    }
    return true;
}

bool MyPreviewTNQ::FillNavigator(QImage& img, int32_t w, int32_t h) {
    // Without a picture the image stays black, which is still a valid result for the caller.
    if (!_Preview1RGB) return true;
    for (int32_t y = 0; y < h; ++y) {
        if (_NeedBreak) return false;
        uint8_t* dst = img.scanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            // Undoes the upside-down storage: the top row of the image is the last row stored. The
            // swapped indexes below turn blue, green, red back into red, green, blue.
            const size_t i = size_t(h - 1 - y) * size_t(w) + size_t(x);
            dst[3 * x] = _Preview1RGB[3 * i + 2];
            dst[3 * x + 1] = _Preview1RGB[3 * i + 1];
            dst[3 * x + 2] = _Preview1RGB[3 * i];
        }
    }
    return true;
}

void MyPreviewTNQ::FrameMainRegion(QImage& img, int32_t w, int32_t h) {
    MyPreviewTNQ* m = Preview;
    if (!m || !_Preview1RGB || w <= 0 || h <= 0) return;
    const VRect f = GetFilterRect();
    const int32_t fw = RectWidth(f), fh = RectHeight(f);
    const int32_t mpw = m->PreviewWidth.load(), mph = m->PreviewHeight.load();
    // The limits move the origin the user asks for; the request of the
    // shown region keeps its own.
    if (m->OriginI + mpw >= fw) m->OriginI = fw - mpw - 1;
    if (m->OriginJ + mph >= fh) m->OriginJ = fh - mph - 1;
    if (m->OriginI < 0) m->OriginI = 0;
    if (m->OriginJ < 0) m->OriginJ = 0;
    // An origin is in pixels of the scaled main picture: ScaleF leads back to full size and ScaleS
    // down to the navigator. With ScaleS 0.05 and ScaleF 2, an origin of 300 and a width of 800
    // give a frame from 30 to 110.
    const float s = ScaleS * ScaleF;
    int x0 = int(float(m->OriginI) * s), y0 = int(float(m->OriginJ) * s);
    int x1 = int(float(mpw) * s + float(x0)), y1 = int(float(mph) * s + float(y0));
    // Both edges are kept inside the image, because invert writes straight into its rows without a
    // check of its own.
    x0 = std::clamp(x0, 0, w - 1), x1 = std::clamp(x1, 0, w - 1);
    y0 = std::clamp(y0, 0, h - 1), y1 = std::clamp(y1, 0, h - 1);
    if (_NeedBreak) return;
    // Inverting keeps the frame visible on dark and light parts, but a pixel inverted twice would
    // look untouched. The loops below therefore visit each corner once and skip the second line
    // when both edges coincide.
    auto invert = [&](int x, int y) {
        uint8_t* p = img.scanLine(y) + 3 * x;
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(255 - p[c]);
    };
    for (int x = x0; x <= x1; ++x) {
        invert(x, y0);
        if (y1 != y0) invert(x, y1);
    }
    for (int y = y0 + 1; y < y1; ++y) {
        invert(x0, y);
        if (x1 != x0) invert(x1, y);
    }
}

// Puts a finished image in place under the lock that paintEvent and the readers use. Stage 0 is
// the unprocessed region and 1 the result of a pass.
void MyPreviewTNQ::Swap(QImage&& img, uint64_t gen, int stage) {
    std::lock_guard<std::mutex> lock(bitmapMutex_);
    // Within one request the stage may not fall: once the result of request 5 is shown, a late
    // unprocessed image of request 5 is dropped. The navigator has no requests, so it takes each
    // new image.
    if (iStyle == 0 && (gen < shownGen_ || (gen == shownGen_ && stage < shownStage_))) return;
    iBitmap = std::move(img);
    shownGen_ = gen;
    shownStage_ = stage;
    // Counts the images accepted, so a caller can notice a change even when request and stage stay
    // the same.
    ++shownSerial_;
}

void MyPreviewTNQ::RasterBuffer() {
    if (_NeedBreak || !gFilterRecord) return;
    // The thread that created the view counts as the main one. The same method is called by the
    // worker at the end of a pass, and the source buffer is chosen accordingly.
    const bool onWorker = std::this_thread::get_id() != mainThread_;
    if (iStyle == 1) {
        const int32_t w = std::max(0, PreviewWidth.load()), h = std::max(0, PreviewHeight.load());
        QImage img(w, h, QImage::Format_RGB888);
        img.fill(Qt::black);
        if (!FillNavigator(img, w, h)) return;
        FrameMainRegion(img, w, h);
        if (_NeedBreak) return;
        // The numbers have no meaning for the navigator, as Swap does not compare them for style
        // 1.
        Swap(std::move(img), 0, 0);
        return;
    }
    const FilterRecord* fr = gFilterRecord;
    // Read before the pixels, so the image carries the number of the request it was built from.
    const uint64_t gen = requestGen_.load();
    if (requestFailed_) {
        // Nothing of this region was delivered: the last bitmap stays.
        if (!onWorker) SETPROGRESSTEXT(kPreviewRequestFailedText);
        return;
    }
    const VRect out = GetOutRect();
    // The image covers no more than the region requested and the view, so the loops stay within
    // both.
    const int32_t w = std::max(0, std::min(RectWidth(out), iWidth));
    const int32_t h = std::max(0, std::min(RectHeight(out), iHeight));
    PreviewWidth = w;
    PreviewHeight = h;
    if (_NeedBreak) return;

    const uint8_t* base;
    int32_t rowBytes;
    int stage;
    if (onWorker) {
        // A finished pass: its output is complete and no longer written.
        base = static_cast<const uint8_t*>(fr->outData);
        rowBytes = fr->outRowBytes;
        stage = 1;
    } else if (_DoFilterHandle.load() != nullptr) {
        // A pass owns the output buffer. This region's bitmap, when there is
        // one, stays until the pass shows its result; else the unprocessed
        // region (which the pass only reads) is shown.
        {
            // The lock is held just for this look. Shown images of this request are at least as
            // good as the unprocessed region, so nothing is built.
            std::lock_guard<std::mutex> lock(bitmapMutex_);
            if (shownGen_ == gen && shownStage_ >= 0) return;
        }
        base = static_cast<const uint8_t*>(fr->inData);
        rowBytes = fr->inRowBytes;
        stage = 0;
    } else {
        base = static_cast<const uint8_t*>(fr->outData);
        rowBytes = fr->outRowBytes;
        // With no pass running the output may be read; whether it counts as a result depends on a
        // pass having finished before.
        stage = _PreviewRenderedOnce.load() ? 1 : 0;
    }
    // No buffer means nothing to draw from, and the last bitmap stays in place.
    if (!base) return;
    QImage img(w, h, QImage::Format_RGB888);
    // Black is what remains wherever FillMain stops early.
    img.fill(Qt::black);
    if (!FillMain(img, w, h, base, rowBytes, Starti.load(), Startj.load())) return;
    if (_NeedBreak) return;
    Swap(std::move(img), gen, stage);
}

void MyPreviewTNQ::display() { repaint(); }

QImage MyPreviewTNQ::bitmap() const {
    std::lock_guard<std::mutex> lock(bitmapMutex_);
    // QImage shares its pixels and copies them on a write, so the caller can keep this after the
    // lock is released.
    return iBitmap;
}

uint64_t MyPreviewTNQ::shownRequest() const {
    std::lock_guard<std::mutex> lock(bitmapMutex_);
    return shownGen_;
}

uint64_t MyPreviewTNQ::shownSerial() const {
    std::lock_guard<std::mutex> lock(bitmapMutex_);
    return shownSerial_;
}

int MyPreviewTNQ::shownStage() const {
    std::lock_guard<std::mutex> lock(bitmapMutex_);
    return shownStage_;
}

// ---------------------------------------------------------------- drawing
QPoint MyPreviewTNQ::BitmapOrigin() const {
    // Centred; the vertical half is taken from the bottom edge.
    const int offX = (iWidth - iBitmap.width()) / 2;
    // For an odd rest the extra pixel goes to the top: a view of 101 and a bitmap of 90 give 5
    // below and 6 above.
    const int offYBottom = (iHeight - iBitmap.height()) / 2;
    return QPoint(offX, iHeight - offYBottom - iBitmap.height());
}

void MyPreviewTNQ::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), palette().window());
    // Held until the painting ends, because the worker may swap the bitmap at any moment.
    std::lock_guard<std::mutex> lock(bitmapMutex_);
    if (iBitmap.isNull()) return;
    QPoint o = BitmapOrigin();
    if (iStyle == 0 && IsMoving) {
        // The bitmap follows the pointer, cut to the view.
        o += QPoint(GotoX - MoveX, GotoY - MoveY);
        p.setClipRect(QRect(0, 0, iWidth, iHeight));
    }
    p.drawImage(o, iBitmap);
    if (NCrossHairs > 0 && CrossHairs_) {
        // The markers are drawn in white on a layer of their own, which is
        // then laid over the bitmap by difference blending: they stay
        // visible on light and dark alike, and every pixel is turned once.
        QImage layer(size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        QPainter q(&layer);
        q.setRenderHint(QPainter::Antialiasing, false);
        q.setPen(Qt::white);
        const int mx = IsMoving ? GotoX - MoveX : 0, my = IsMoving ? GotoY - MoveY : 0;
        for (int i = 0; i < NCrossHairs; ++i) {
            TCrossHairObject& m = CrossHairs_[i];
            if (!m.visible) continue;
            // From -100 to 100 across the picture to a place in the view. With m.x 0, _widthIn
            // 2000, ScaleF 2 and Starti 100 this is 500 - 100 = 400, plus the drag and the
            // bitmap's margin. y runs upwards, hence the reversed sign below. The result is stored
            // in the marker.
            m.screenX = ((m.x / 200 + 0.5f) * _widthIn) / ScaleF - Starti + mx + o.x();
            m.screenY = ((0.5f - m.y / 200) * _heightIn) / ScaleF - Startj + my + o.y();
            const int x = int(m.screenX), y = int(m.screenY);
            // Arms 20 points long (up is towards smaller y here).
            switch (m.kind) {
                case 0:
                    q.drawLine(x - 20, y, x + 20, y);
                    q.drawLine(x, y - 20, x, y + 20);
                    break;
                case 1:
                    q.drawLine(x - 20, y, x, y);
                    q.drawLine(x, y - 20, x, y);
                    break;
                case 2:
                    q.drawLine(x, y, x - 20, y);
                    q.drawLine(x, y, x, y + 20);
                    break;
                case 3:
                    q.drawLine(x, y, x + 20, y);
                    q.drawLine(x, y - 20, x, y);
                    break;
                default: break;
            }
            q.drawRect(x - 10, y - 10, 20, 20);
        }
        q.end();
        // Difference with white inverts the colour, while the transparent rest of the layer leaves
        // the bitmap as it was.
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.drawImage(0, 0, layer);
    }
}

void MyPreviewTNQ::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

// ---------------------------------------------------------------- mouse
void MyPreviewTNQ::CenterMainOn(double px, double py) {
    MyPreviewTNQ* m = Preview;
    // A scale of 0 or less would make the divisions below meaningless, so the main view keeps its
    // origin.
    if (!m || ScaleS <= 0) return;
    const int offX = (iWidth - PreviewWidth.load()) / 2, offY = (iHeight - PreviewHeight.load()) / 2;
    // The way back from FrameMainRegion: the margin is taken off, the two scales are divided out,
    // and half the main view is subtracted so that the point lands in its middle. With ScaleS
    // 0.05, ScaleF 2 and a view 800 wide, a click 70 pixels into the picture gives 700 - 400 =
    // 300.
    m->OriginI = int32_t(((px - offX) / ScaleS) / ScaleF - m->PreviewWidth.load() / 2);
    m->OriginJ = int32_t(((py - offY) / ScaleS) / ScaleF - m->PreviewHeight.load() / 2);
}

// With request true the host delivers a new region; with false the pixels already delivered are
// filtered again, which is enough when just a marker has moved.
void MyPreviewTNQ::Recompute(bool request) {
    // Comes first because both the request and the pass start need that no pass is alive.
    DoBreak();
    if (request) {
        SetupFilterRecordForProxy();
        AdvancedState();
    }
    DoFilter();
    RasterBuffer();
    if (Preview1) {
        Preview1->RasterBuffer();
        Preview1->update();
    }
    update();
}

void MyPreviewTNQ::PlaceMarker(TCrossHairObject& m, int px, int py) {
    // The inverse of where Draw puts a marker: -100 .. +100 across the
    // filter rectangle, y up.
    const int32_t wS = int32_t(float(_widthIn) / ScaleF), hS = int32_t(float(_heightIn) / ScaleF);
    // A picture scaled down to nothing would mean a division by zero below.
    if (wS <= 0 || hS <= 0) return;
    QPoint o;
    {
        std::lock_guard<std::mutex> lock(bitmapMutex_);
        o = BitmapOrigin();
    }
    // With wS 1000, Starti 100 and no margin, a pointer at 400 gives 400 + 100 - 500 = 0, the
    // centre, which matches the place paintEvent computes.
    m.x = float(px + Starti.load() - o.x() - wS / 2) * 200.0f / float(wS);
    m.y = float(hS / 2 + o.y() - (py + Startj.load())) * 200.0f / float(hS);
}

void MyPreviewTNQ::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void MyPreviewTNQ::mousePressEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton, right = event->button() == Qt::RightButton;
    if (!left && !right) {
        setCursor(Qt::OpenHandCursor);
        return;
    }
    const int px = int(event->position().x()), py = int(event->position().y());
    // The origin at the press is kept so that the release can tell a real drag from a click.
    pressI_ = OriginI;
    pressJ_ = OriginJ;
    isScrolled = 1;
    // Stays false for a plain drag until the release has measured it; the other gestures on the
    // main view set it to true.
    run_ = false;
    selected_ = -1;
    const bool command = (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
    if (iStyle == 0 && NCrossHairs > 0 && CrossHairs_) {
        // The first marker hit wins, and the search ends there, so markers lying on top of each
        // other are not dragged together.
        for (int i = 0; i < NCrossHairs; ++i)
            if (CrossHairs_[i].isHit(px, py)) {
                selected_ = i;
                CrossHairs_[i].dragging = 1;
                IsMoving = IsOffsetting = 0;
                run_ = true;
                break;
            }
    }
    if (selected_ < 0 && iStyle == 0 && !(left && !command) && NCrossHairs > 0 && CrossHairs_) {
        // Command or right press: marker 0 goes under the pointer.
        selected_ = 0;
        CrossHairs_[0].dragging = 1;
        IsMoving = IsOffsetting = 0;
        PlaceMarker(CrossHairs_[0], px, py);
        run_ = true;
        update();
    } else if (selected_ < 0) {
        // A plain left press drags the picture. On the navigator either button does, even with a
        // modifier.
        if ((left && !command) || iStyle == 1) {
            IsOffsetting = 0;
            IsMoving = 1;
            MoveX = GotoX = px;
            MoveY = GotoY = py;
        } else {
            iPreviewOffsetX = iPreviewOffsetY = 0;
            IsOffsetting = 1;
            IsMoving = 0;
            MoveX = px;
            MoveY = py;
            run_ = true;
        }
    }
    setCursor(Qt::ClosedHandCursor);
    if (iStyle == 1) {
        // The navigator reacts to the press itself: the frame jumps under the pointer, while the
        // main view waits for the release.
        CenterMainOn(px, py);
        RasterBuffer();
        update();
    }
}

void MyPreviewTNQ::mouseMoveEvent(QMouseEvent* event) {
    const int px = int(event->position().x()), py = int(event->position().y());
    // No button gesture is running, so the move just chooses the cursor.
    if (!isScrolled) {
        // The pointing hand over a marker, the open hand elsewhere.
        bool overMarker = false;
        for (int i = 0; i < NCrossHairs && CrossHairs_ && !overMarker; ++i) overMarker = CrossHairs_[i].isHit(px, py);
        setCursor(overMarker ? Qt::PointingHandCursor : Qt::OpenHandCursor);
        return;
    }
    setCursor(Qt::ClosedHandCursor);
    if (iStyle == 1) {
        if (IsMoving) {
            // This moves just the wished origin and the frame. A pass still running keeps its own
            // Starti and Startj, so no break is needed here.
            CenterMainOn(px, py);
            MoveX = px;
            MoveY = py;
            RasterBuffer();
            update();
        }
        return;
    }
    if (selected_ >= 0) {
        PlaceMarker(CrossHairs_[selected_], px, py);
        update();
    } else if (IsMoving) {
        // paintEvent shifts the existing bitmap by this distance; no new pixels are requested
        // until the release.
        GotoX = px;
        GotoY = py;
        update();
    } else if (IsOffsetting) {
        iPreviewOffsetX = px;
        iPreviewOffsetY = py;
        update();
    }
}

void MyPreviewTNQ::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a press handled here, for example of another button, changes nothing.
    if (!isScrolled) return;
    isScrolled = 0;
    const int px = int(event->position().x()), py = int(event->position().y());
    if (iStyle == 1) {
        if (IsMoving) {
            IsMoving = 0;
            if (MyPreviewTNQ* m = Preview) {
                // The main preview's pass is stopped before its region changes.
                DoBreak();
                // The request limits the wished origin to the picture, so the navigator is
                // rastered after it and its frame shows the region really taken.
                m->SetupFilterRecordForProxy();
                AdvancedState();
                DoFilter();
                m->RasterBuffer();
                m->update();
                RasterBuffer();
            }
        }
        update();
        setCursor(Qt::OpenHandCursor);
        return;
    }
    bool offset = false;
    if (IsMoving) {
        IsMoving = 0;
        // Dragging to the right shows what lies further left: a move from 100 to 130 lowers the
        // origin by 30.
        OriginI += MoveX - px;
        OriginJ += MoveY - py;
        // A movement of at most one pixel in both directions counts as a click and just repaints,
        // without a request or a pass.
        if (std::abs(OriginI - pressI_) > 1 || std::abs(OriginJ - pressJ_) > 1) run_ = true;
        if (run_) Recompute(true);
        else update();
    } else if (IsOffsetting) {
        IsOffsetting = 0;
        offset = (MoveX - iPreviewOffsetX) != 0 || (MoveY - iPreviewOffsetY) != 0;
        iPreviewOffsetX = iPreviewOffsetY = 0;
        if (run_) Recompute(!offset);
    } else if (selected_ >= 0) {
        CrossHairs_[selected_].dragging = 0;
        // The marker has changed but the region has not, so the pass runs again on the same
        // pixels.
        if (run_) Recompute(false);
    }
    selected_ = -1;
    setCursor(Qt::OpenHandCursor);
}
