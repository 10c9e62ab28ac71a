// The preview views of the main dialog: the zoomable main preview (style 0),
// which asks the host for proxy pixels of its visible region and shows the
// output buffer, and the whole-image navigator (style 1).
#pragma once

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "host/Background.h"
#include "platform/PIFilter.h"

// Preview geometry shared by the dialog, the proxy request and the driver.
extern float scaleFactor;  // fit factor of the filter rectangle into the main preview, >= 1 once computed
extern float AddScale;     // zoom steps in from the fit level; -1 until the first request

// The navigator picture: PreviewWidth x PreviewHeight of the navigator, BGR,
// rows bottom-up. Null when there is none.
extern uint8_t* _Preview1RGB;

// The navigator picture at the navigator's current size.
void CreateWholePixtureForPreview1();
// Frees the preview's plain buffers and pixmaps when the dialog closes.
void FreePreviewBuffers();
// The fit factor of the host's filter rectangle into a view of width x height.
float PreviewFitFactor(int32_t width, int32_t height);

class MyPreviewTNQ : public QWidget {
    Q_OBJECT
public:
    explicit MyPreviewTNQ(QWidget* parent = nullptr);
    ~MyPreviewTNQ() override;

    uint8_t iStyle = 0;                         // 0 main preview, 1 navigator
    int32_t iWidth = 0, iHeight = 0;            // view size
    Rect Bounds{};                              // {0, 0, iHeight, iWidth}
    int32_t PreviewWidth = 0, PreviewHeight = 0;
    std::atomic<int32_t> Starti{0}, Startj{0};  // origin of the visible region (the worker reads it)
    float ScaleS = 1.0f;                        // navigator pixels per image pixel
    MyPreviewTNQ* Preview = nullptr;            // navigator: the main preview
    MyPreviewTNQ* Preview1 = nullptr;           // main preview: the navigator
    int32_t iPreviewOffsetX = 0, iPreviewOffsetY = 0;

    void SetStyle(uint8_t style) { iStyle = style; }
    void SetPreview(MyPreviewTNQ* p) { Preview = p; }
    void SetPreview1(MyPreviewTNQ* p) { Preview1 = p; }
    void setPreviewWidth(int32_t w) { PreviewWidth = w; }
    void setPreviewHeight(int32_t h) { PreviewHeight = h; }

    // The cover laid over the view until its first result.
    void setEnable(uint8_t on);
    uint8_t enable() const { return _enable; }
    void setDisableView(QWidget* cover) { _disableView = cover; }
    QWidget* disableView() const { return _disableView; }

    void allocCrossHairs(int n);
    void SetDrawCrossHair(uint8_t on);

    void Initialize();
    void ReInitialize();
    void SetupFilterRecordForProxy();
    void SetupFilterRecordForProxyAll();
    // Rebuilds the bitmap; main thread or the preview worker.
    void RasterBuffer();
    // Redraws at once (main thread).
    void display();

    // A copy of the current bitmap.
    QImage bitmap() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void TakeFrameSize();
    void FillMain(QImage& img, int32_t w, int32_t h);
    void FillNavigator(QImage& img, int32_t w, int32_t h);

    mutable std::mutex bitmapMutex_;
    QImage iBitmap;
    uint8_t _enable = 0;
    QWidget* _disableView = nullptr;
    uint8_t iDrawCrossHair = 0;
    int32_t NCrossHairs = 0;
};
