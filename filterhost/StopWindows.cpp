// A stop signal while a modal window is open: the window is closed as its
// Cancel through the application's event loop, which a signal handler can
// only wake (a byte into a pipe that a socket notifier reads).
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include "filterhost/Staging.h"

namespace fh {

namespace {

int gWakeRead = -1;

// A dialog is rejected (the plug-in's takes that as its Cancel button); a
// window still open after that is closed.
void CloseAsCancel(QWidget* w) {
    if (!w || !w->isVisible()) return;
    if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
    if (w->isVisible()) w->close();
}

// Modal windows, and dialogs shown before their modal run starts.
bool ClosedOnStop(QWidget* w) { return w && w->isWindow() && (w->isModal() || qobject_cast<QDialog*>(w)); }

void CloseModalWindows() {
    // The window whose modal run is the innermost first, then the others.
    CloseAsCancel(QApplication::activeModalWidget());
    for (QWidget* w : QApplication::topLevelWidgets())
        if (ClosedOnStop(w)) CloseAsCancel(w);
}

// After a stop, every such window is closed once it is shown; a dialog
// shown again for its modal run included.
class ModalWindowsCloseAfterAStop : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Show) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!ClosedOnStop(w)) return false;
        QPointer<QWidget> window(w);
        QMetaObject::invokeMethod(w, [window] { CloseAsCancel(window); }, Qt::QueuedConnection);
        return false;
    }
};

// Runs as each application object is made (at once for one that exists).
void WatchTheWakeFd() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || gWakeRead < 0) return;  // no widgets: no window to close
    auto* notifier = new QSocketNotifier(gWakeRead, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [app] {
        char bytes[64];
        while (::read(gWakeRead, bytes, sizeof bytes) > 0) {
        }
        if (!StopRequested()) return;
        static bool watching = false;
        if (!watching) {
            watching = true;
            app->installEventFilter(new ModalWindowsCloseAfterAStop(app));
        }
        CloseModalWindows();
    });
}

}  // namespace

void CloseWindowsOnStop() {
    static bool installed = false;
    if (installed) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    installed = true;
    gWakeRead = fds[0];
    SetStopWakeFd(fds[1]);
    qAddPreRoutine(WatchTheWakeFd);
}

}  // namespace fh
