// The preview views of the main dialog: the zoomable main preview (style 0),
// which asks the host for proxy pixels of its visible region and shows the
// preview pass's result, and the whole-image navigator (style 1), which shows
// the whole filter rectangle with a frame around the main region.
#pragma once

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "host/Background.h"
#include "platform/PIFilter.h"

class TBmpColor;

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

// The progress text shown when the host did not deliver a preview region.
extern const char* const kPreviewRequestFailedText;

// A preview marker (the dialog of this product creates none).
struct TCrossHairObject {
    uint8_t kind = 0;
    uint8_t visible = 0;
    uint8_t dragging = 0;
    float x = 0, y = 0;  // -100 .. +100 across the filter rectangle; y up
    float screenX = 0, screenY = 0;
    bool isHit(int px, int py) const {
        return visible && px >= screenX - 10 && px <= screenX + 10 && py >= screenY - 10 && py <= screenY + 10;
    }
};

class MyPreviewTNQ : public QWidget {
    Q_OBJECT
public:
    explicit MyPreviewTNQ(QWidget* parent = nullptr);
    ~MyPreviewTNQ() override;

    uint8_t iStyle = 0;                         // 0 main preview, 1 navigator
    int32_t iWidth = 0, iHeight = 0;            // view size
    Rect Bounds{};                              // {0, 0, iHeight, iWidth}
    // Size in preview pixels of what the view shows (see the request).
    std::atomic<int32_t> PreviewWidth{0}, PreviewHeight{0};
    // Main preview: the origin of the region last requested, counted from the
    // scaled filter rectangle's top-left corner. Written only by the request,
    // which runs with no pass alive, so every pass and its bitmap see one
    // origin (the driver takes it through GetPreviewStarti/j).
    std::atomic<int32_t> Starti{0}, Startj{0};
    // Main preview: the origin the user asks for (pan, navigator); the next
    // request starts from it and limits it.
    int32_t OriginI = 0, OriginJ = 0;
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
    TCrossHairObject* CrossHairs() { return CrossHairs_; }
    void SetDrawCrossHair(uint8_t on);

    void Initialize();
    void ReInitialize();
    void SetupFilterRecordForProxy();
    void SetupFilterRecordForProxyAll();
    // Rebuilds the bitmap; main thread or the preview worker. A bitmap is
    // shown only when complete, and never over the result of a newer request.
    void RasterBuffer();
    // Redraws at once (main thread).
    void display();
    // A copy of the current output, centred in a holder of width x height
    // and laid over the board or the background below.
    void CutRastered(TBmpColor* holder, int32_t width, int32_t height);

    // A copy of the current bitmap.
    QImage bitmap() const;
    // The request the shown bitmap belongs to, and whether it is a pass's
    // result (1) or the unprocessed region (0).
    uint64_t shownRequest() const;
    int shownStage() const;
    // How many bitmaps the view has shown so far.
    uint64_t shownSerial() const;
    uint64_t currentRequest() const { return requestGen_.load(); }
    // Whether the last proxy request was refused (the bitmap is then kept).
    bool requestFailed() const { return requestFailed_.load(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void TakeFrameSize();
    // Fills from a host buffer of the current request (main preview).
    bool FillMain(QImage& img, int32_t w, int32_t h, const uint8_t* base, int32_t rowBytes, int32_t si,
                  int32_t sj);
    bool FillNavigator(QImage& img, int32_t w, int32_t h);
    void FrameMainRegion(QImage& img, int32_t w, int32_t h);
    void Swap(QImage&& img, uint64_t gen, int stage);
    void CenterMainOn(double px, double py);
    void Recompute(bool request);
    QPoint BitmapOrigin() const;
    // Marker 0 (or the selected one) under the view point (px, py).
    void PlaceMarker(TCrossHairObject& m, int px, int py);

    mutable std::mutex bitmapMutex_;
    QImage iBitmap;
    uint64_t shownGen_ = 0;
    int shownStage_ = -1;
    uint64_t shownSerial_ = 0;
    std::atomic<uint64_t> requestGen_{0};
    std::atomic<bool> requestFailed_{false};
    std::thread::id mainThread_;

    uint8_t _enable = 0;
    QWidget* _disableView = nullptr;
    uint8_t iDrawCrossHair = 0;
    int32_t NCrossHairs = 0;
    TCrossHairObject* CrossHairs_ = nullptr;

    // Mouse-drag state.
    uint8_t IsMoving = 0, IsOffsetting = 0, isScrolled = 0;
    int32_t MoveX = 0, MoveY = 0, GotoX = 0, GotoY = 0;
    int32_t pressI_ = 0, pressJ_ = 0;
    bool run_ = false;
    int selected_ = -1;
};
