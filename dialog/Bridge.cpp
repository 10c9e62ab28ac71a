// The dialog's side of the bridge from the driver and the preview worker:
// the view work, handed to the main thread. The protocol around it (the
// cancellation points, the stop flag, the records) is the host's
// (host/Interface.h).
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
#include "platform/Files.h"

namespace {

// Carries progress, preview and enabling requests from the driver and the preview worker to the
// dialog. Widget changes are posted to the main thread, where the closure loads dialogMainControl
// again, since the dialog may be gone by the time it runs. The getters read in the caller's thread
// and return false or zero without a dialog. EnableGlobal touches widgets directly, so
// DialogMarquee calls it from inside its posted work.
bool StopRaised() { return _NeedBreak.load() != 0; }

}  // namespace

void DialogProgress(float done, float total) {
    if (dialogMainControl.load())
        PostToMain([done, total] {
            if (dialogmainTNQ* d = dialogMainControl.load()) d->SetProgress(done, total);
        });
}

void DialogProgressText(const char* text) {
    if (!_hProgressL) return;
    // The closure holds the pointer, not a copy, so the text must stay valid until the main thread
    // has run it, as a literal does.
    PostToMain([text] {
        dialogmainTNQ* d = dialogMainControl.load();
        if (d && d->iProgressL) d->iProgressL->setText(text ? QString::fromLocal8Bit(text) : QString());
    });
}

void DialogMarquee(bool on) {
    if (!_hProgress) return;
    PostToMain([on] {
        dialogmainTNQ* d = dialogMainControl.load();
        if (!d || !d->iProgress) return;
        // A real range keeps the bar showing progress; Qt would turn 0..0 into a busy bar, and
        // here circularProgressor does that job.
        d->iProgress->setRange(0, 10000);
        if (QWidget* busy = d->circularProgressor) {
            if (on) {
                SystemLogLine("Start Animation>>>>>");
                busy->show();
            } else {
                SystemLogLine("Stop Animation....");
                busy->hide();
            }
        }
        EnableGlobal(!on);
    });
}

void DialogRasterPreview() {
    dialogmainTNQ* d = dialogMainControl.load();
    if (!d || !d->iPreview) return;
    // The buffer is filled in the calling thread and only the display is posted, so the main
    // thread is spared the work.
    d->iPreview->RasterBuffer();
    PostToMain([] {
        dialogmainTNQ* dd = dialogMainControl.load();
        if (dd && dd->iPreview) dd->iPreview->display();
    });
}

void DialogEnablePreview() {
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
            // Fixes both minimum and maximum, which is why enabling has to reset the two.
            w->setFixedSize(w->size());
        }
    }
    // When enabling before a preview has been presented, the previews stay as they are; disabling
    // always reaches them.
    const bool leave = on && _PreviewPresented.load() == 0;
    if (!leave) {
        if (d->iPreview) d->iPreview->setEnable(on);
        if (d->iPreview1) d->iPreview1->setEnable(on);
    }
    if (d->iPlusBtn) d->iPlusBtn->setEnabled(on);
    if (d->iMinusBtn) d->iMinusBtn->setEnabled(on);
    d->EnableSlidersBasic(on);
}

// On false the outputs are left untouched.
bool DialogPreviewOrigin(int32_t* starti, int32_t* startj) {
    dialogmainTNQ* d = dialogMainControl.load();
    if (!d || !d->iPreview) return false;
    *starti = int32_t(d->iPreview->Starti);
    *startj = int32_t(d->iPreview->Startj);
    return true;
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
    // The stop flag is tested again after rastering because it may have been raised meanwhile.
    if (!StopRaised()) d->iPreview->RasterBuffer();
    if (!StopRaised()) d->iPreview->display();
}
