// The bridge from the driver and the preview worker to the dialog. Each
// function passes the worker's cancellation point and hands its view work to
// the main thread; without a dialog window, progress of a direct pass goes to
// the host and everything meant for the dialog is only recorded.
#include "dialog/Bridge.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdio>
#include <mutex>

#include "dialog/App.h"
#include "dialog/MainDialog.h"
#include "dialog/Preview.h"
#include "host/Driver.h"
#include "host/Plugin.h"

namespace {

std::mutex gBridgeMutex;
BridgeRecord gRecord;
std::atomic<int32_t> gStarti{0}, gStartj{0};

bool StopRaised() { return _NeedBreak.load() != 0; }

}  // namespace

void SETPROGRESSOR(float done, float total) {
    if (DialogActive) {
        TEST_THREAD_CANCEL();
        if (StopRaised()) return;
        {
            std::lock_guard<std::mutex> lock(gBridgeMutex);
            ++gRecord.progressPosts;
            gRecord.lastDone = done;
            gRecord.lastTotal = total;
        }
        if (dialogMainControl.load())
            PostToMain([done, total] {
                if (dialogmainTNQ* d = dialogMainControl.load()) d->SetProgress(done, total);
            });
        return;
    }
    if (StopRaised()) return;
    const int32_t d = std::max<int32_t>(0, int32_t(done));
    UpdateProgressEng(d, int32_t(total));
}

void SETPROGRESSTEXT(const char* text) {
    if (StopRaised() || !DialogActive) return;
    TEST_THREAD_CANCEL();
    {
        std::lock_guard<std::mutex> lock(gBridgeMutex);
        ++gRecord.textPosts;
        gRecord.lastText = text;
    }
    if (!_hProgressL) return;
    PostToMain([text] {
        dialogmainTNQ* d = dialogMainControl.load();
        if (d && d->iProgressL) d->iProgressL->setText(text ? QString::fromLocal8Bit(text) : QString());
    });
}

void SETMARQUEE(bool on) {
    TEST_THREAD_CANCEL();
    if (StopRaised() || !DialogActive) return;
    {
        std::lock_guard<std::mutex> lock(gBridgeMutex);
        ++gRecord.marqueePosts;
    }
    if (!_hProgress) return;
    PostToMain([on] {
        dialogmainTNQ* d = dialogMainControl.load();
        if (!d || !d->iProgress) return;
        d->iProgress->setRange(0, 10000);
        if (QWidget* busy = d->circularProgressor) {
            if (on) {
                std::fprintf(stderr, "Start Animation>>>>>\n");
                busy->show();
            } else {
                std::fprintf(stderr, "Stop Animation....\n");
                busy->hide();
            }
        }
        EnableGlobal(!on);
    });
}

void RASTERPREVIEW() {
    TEST_THREAD_CANCEL();
    {
        std::lock_guard<std::mutex> lock(gBridgeMutex);
        ++gRecord.rasterCalls;
    }
    dialogmainTNQ* d = dialogMainControl.load();
    if (!d || !d->iPreview) return;
    d->iPreview->RasterBuffer();
    PostToMain([] {
        dialogmainTNQ* dd = dialogMainControl.load();
        if (dd && dd->iPreview) dd->iPreview->display();
    });
}

void EnablePreview() {
    {
        std::lock_guard<std::mutex> lock(gBridgeMutex);
        ++gRecord.enableCalls;
    }
    if (!dialogMainControl.load()) return;
    TEST_THREAD_CANCEL();
    PostToMain([] {
        dialogmainTNQ* d = dialogMainControl.load();
        if (!d) return;
        if (d->iPreview) d->iPreview->setEnable(1);
        if (d->iPreview1) d->iPreview1->setEnable(1);
    });
}

void EnableGlobal(bool on) {
    dialogmainTNQ* d = dialogMainControl.load();
    if (!d) return;
    if (MyMainWindowTNQ* w = d->dialogMainWindow) {
        // A window that cannot change its size shows neither a zoom box nor a
        // resize grip on this platform.
        if (on) {
            w->setMinimumSize(900, 790);
            w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        } else {
            w->setFixedSize(w->size());
        }
    }
    const bool leave = on && _PreviewPresented.load() == 0;
    if (!leave) {
        if (d->iPreview) d->iPreview->setEnable(on);
        if (d->iPreview1) d->iPreview1->setEnable(on);
    }
    if (d->iPlusBtn) d->iPlusBtn->setEnabled(on);
    if (d->iMinusBtn) d->iMinusBtn->setEnabled(on);
    d->EnableSlidersBasic(on);
}

int32_t GetPreviewStarti() {
    dialogmainTNQ* d = dialogMainControl.load();
    if (d && d->iPreview) return int32_t(d->iPreview->Starti);
    return gStarti.load();
}

int32_t GetPreviewStartj() {
    dialogmainTNQ* d = dialogMainControl.load();
    if (d && d->iPreview) return int32_t(d->iPreview->Startj);
    return gStartj.load();
}

int32_t GetPreview1Width() {
    dialogmainTNQ* d = dialogMainControl.load();
    return d && d->iPreview1 ? int32_t(d->iPreview1->PreviewWidth) : 0;
}

int32_t GetPreview1Height() {
    dialogmainTNQ* d = dialogMainControl.load();
    return d && d->iPreview1 ? int32_t(d->iPreview1->PreviewHeight) : 0;
}

float GetPreview1ScaleS() {
    dialogmainTNQ* d = dialogMainControl.load();
    return d && d->iPreview1 ? d->iPreview1->ScaleS : 0.0f;
}

void UPDATE() {
    DoFilter();
    dialogmainTNQ* d = dialogMainControl.load();
    if (!d || !d->iPreview) return;
    if (!StopRaised()) d->iPreview->RasterBuffer();
    if (!StopRaised()) d->iPreview->display();
}

BridgeRecord GetBridgeRecord() {
    std::lock_guard<std::mutex> lock(gBridgeMutex);
    return gRecord;
}

void ResetBridgeRecord() {
    std::lock_guard<std::mutex> lock(gBridgeMutex);
    gRecord = BridgeRecord{};
}

void SetHeadlessPreviewStart(int32_t i, int32_t j) {
    gStarti = i;
    gStartj = j;
}
