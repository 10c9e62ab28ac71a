// First form of the preview views: the main preview requests the proxy
// pixels of its visible region and shows the host's output buffer; the
// navigator shows its picture (when there is one) with the main region framed.
#include "dialog/Preview.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/Driver.h"
#include "host/Plugin.h"
#include "host/Rects.h"

float scaleFactor = 0.0f;
float AddScale = 1.0f;
uint8_t* _Preview1RGB = nullptr;

void CreateWholePixtureForPreview1() {}

void FreePreviewBuffers() {
    std::free(_Preview1RGB);
    _Preview1RGB = nullptr;
}

float PreviewFitFactor(int32_t width, int32_t height) {
    if (!gFilterRecord || width <= 0 || height <= 0) return 1.0f;
    const VRect f = GetFilterRect();
    const float a = float(RectHeight(f)) / float(height);
    const float b = float(RectWidth(f)) / float(width);
    return std::max(a, b);
}

MyPreviewTNQ::MyPreviewTNQ(QWidget* parent) : QWidget(parent) {
    iWidth = width();
    iHeight = height();
    Bounds = Rect{0, 0, int16_t(iHeight), int16_t(iWidth)};
    setMouseTracking(true);
}

MyPreviewTNQ::~MyPreviewTNQ() = default;

void MyPreviewTNQ::setEnable(uint8_t on) {
    _enable = on;
    if (_disableView) {
        _disableView->setVisible(!on);
        _disableView->update();
    }
}

void MyPreviewTNQ::allocCrossHairs(int n) { NCrossHairs = std::max(0, n); }

void MyPreviewTNQ::SetDrawCrossHair(uint8_t on) {
    iDrawCrossHair = on;
    update();
}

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
    TakeFrameSize();
    DoBreak();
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
    const int32_t W0 = int32_t(float(fw) / ScaleF), H0 = int32_t(float(fh) / ScaleF);

    float s = PreviewFitFactor(iWidth, iHeight);
    s = std::ceil(s);
    if (s < 1.0f) s = 1.0f;
    scaleFactor = s;
    if (gData) gData->area = Rect{0, 0, int16_t(Bounds.bottom - Bounds.top), int16_t(Bounds.right - Bounds.left)};
    if (AddScale == -1.0f) AddScale = scaleFactor - 1.0f;
    ScaleF = std::min(scaleFactor, std::max(1.0f, scaleFactor - AddScale));

    const int32_t k = int32_t(ScaleF);
    const VRect S{f.top / k, f.left / k, f.bottom / k, f.right / k};
    const float W1 = float(fw) / ScaleF, H1 = float(fh) / ScaleF;

    int32_t si = Starti + (int32_t(W1) - W0) / 2;
    int32_t sj = Startj + (int32_t(H1) - H0) / 2;
    if (si < 0) si = 0;
    if (sj < 0) sj = 0;
    if (AddScale == 0.0f) {
        si = sj = 0;
    } else {
        if (float(si) > W1 - float(PreviewWidth)) si = int32_t(W1 - float(PreviewWidth));
        if (float(sj) > H1 - float(PreviewHeight)) sj = int32_t(H1 - float(PreviewHeight));
        if (si < 0) si = 0;
        if (sj < 0) sj = 0;
    }
    Starti = si;
    Startj = sj;

    VRect region;
    region.top = S.top + sj;
    region.left = S.left + si;
    region.bottom = region.top + std::min(S.bottom - S.top, PreviewHeight);
    region.right = region.left + std::min(S.right - S.left, PreviewWidth);
    SetInRect(region);
    SetMaskRect(region);
    SetOutRect(region);
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = int16_t(fr->planes - 1);
    fr->inputRate = fr->maskRate = Fixed(ScaleF * 65536.0f);
    fr->inputPadding = fr->outputPadding = fr->maskPadding = 255;
    const int16_t r = fr->advanceState ? fr->advanceState() : int16_t(filterBadParameters);
    if (gResult) *gResult = r;
}

void MyPreviewTNQ::SetupFilterRecordForProxyAll() {
    if (!gFilterRecord) return;
    const Rect f = gFilterRecord->filterRect;
    const float fw = float(f.right - f.left), fh = float(f.bottom - f.top);
    const float r = (fw > 0 && fh > 0) ? std::min(float(iWidth) / fw, float(iHeight) / fh) : 0.0f;
    ScaleS = (r > 0.0f && r <= 1.0f) ? r : 1.0f;
    PreviewWidth = int32_t(fw * ScaleS);
    PreviewHeight = int32_t(fh * ScaleS);
}

void MyPreviewTNQ::FillMain(QImage& img, int32_t w, int32_t h) {
    const FilterRecord* fr = gFilterRecord;
    const auto* base = static_cast<const uint8_t*>(fr->outData);
    if (!base) return;
    const int32_t planes = fr->planes;
    const int32_t depth = fr->depth ? fr->depth : 8;
    const bool cmyk = fr->imageMode == plugInModeCMYKColor;
    const int32_t si = Starti, sj = Startj;
    for (int32_t y = 0; y < h; ++y) {
        if (_NeedBreak) return;
        uint8_t* dst = img.scanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            int s[5] = {0, 0, 0, 0, 255};
            for (int32_t c = 0; c < std::min(planes, 5); ++c) {
                if (depth == 16) {
                    const auto* row = reinterpret_cast<const uint16_t*>(base + size_t(y) * fr->outRowBytes);
                    s[c] = std::min(int(row[size_t(x) * planes + c] >> 7), 255);
                } else {
                    s[c] = base[size_t(y) * fr->outRowBytes + size_t(x) * planes + c];
                }
            }
            int r, g, b, a = 255;
            if (cmyk) {
                // Without the host's colour conversion: a plain ink model (255 is no ink).
                r = s[0] * s[3] / 255;
                g = s[1] * s[3] / 255;
                b = s[2] * s[3] / 255;
                if (planes >= 5) a = s[4];
            } else if (planes <= 2) {
                r = g = b = s[0];
                if (planes == 2) a = s[1];
            } else {
                r = s[0], g = s[1], b = s[2];
                if (planes >= 4) a = s[3];
            }
            if (a != 255) {
                const float fa = float(a) / 255.0f;
                const int board = (((si + x) / 8 + (sj + y) / 8) % 2 == 0) ? 255 : 204;
                r = int(float(r) * fa + (1.0f - fa) * float(board));
                g = int(float(g) * fa + (1.0f - fa) * float(board));
                b = int(float(b) * fa + (1.0f - fa) * float(board));
            }
            dst[3 * x] = uint8_t(r);
            dst[3 * x + 1] = uint8_t(g);
            dst[3 * x + 2] = uint8_t(b);
        }
    }
}

void MyPreviewTNQ::FillNavigator(QImage& img, int32_t w, int32_t h) {
    if (!_Preview1RGB) return;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* dst = img.scanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(h - 1 - y) * size_t(w) + size_t(x);
            dst[3 * x] = _Preview1RGB[3 * i + 2];
            dst[3 * x + 1] = _Preview1RGB[3 * i + 1];
            dst[3 * x + 2] = _Preview1RGB[3 * i];
        }
    }
}

void MyPreviewTNQ::RasterBuffer() {
    if (_NeedBreak || !gFilterRecord) return;
    std::lock_guard<std::mutex> lock(bitmapMutex_);
    int32_t w, h;
    if (iStyle == 1) {
        w = PreviewWidth;
        h = PreviewHeight;
    } else {
        const VRect out = GetOutRect();
        w = std::max(0, std::min(RectWidth(out), iWidth));
        h = std::max(0, std::min(RectHeight(out), iHeight));
        PreviewWidth = w;
        PreviewHeight = h;
    }
    QImage img(std::max(w, 0), std::max(h, 0), QImage::Format_RGB888);
    img.fill(Qt::white);
    if (!img.isNull()) {
        if (iStyle == 1)
            FillNavigator(img, w, h);
        else
            FillMain(img, w, h);
    }
    if (iStyle == 1 && Preview && !img.isNull()) {
        const float f = ScaleS * ScaleF;
        int x0 = int(float(Preview->Starti) * f), y0 = int(float(Preview->Startj) * f);
        int x1 = int(float(Preview->PreviewWidth) * f + float(x0));
        int y1 = int(float(Preview->PreviewHeight) * f + float(y0));
        x0 = std::clamp(x0, 0, w - 1), x1 = std::clamp(x1, 0, w - 1);
        y0 = std::clamp(y0, 0, h - 1), y1 = std::clamp(y1, 0, h - 1);
        QPainter p(&img);
        p.setPen(QColor(255, 64, 64));
        p.drawRect(QRect(QPoint(x0, y0), QPoint(x1, y1)).adjusted(0, 0, -1, -1));
    }
    iBitmap = img;
}

void MyPreviewTNQ::display() { repaint(); }

QImage MyPreviewTNQ::bitmap() const {
    std::lock_guard<std::mutex> lock(bitmapMutex_);
    return iBitmap;
}

void MyPreviewTNQ::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), palette().window());
    std::lock_guard<std::mutex> lock(bitmapMutex_);
    if (iBitmap.isNull()) return;
    const int offX = (width() - iBitmap.width()) / 2;
    const int offY = (height() - iBitmap.height()) / 2;
    p.drawImage(offX, offY, iBitmap);
}
