// filterhost as the tests run it: the program itself with hooks a test sets
// through the environment. Only the tests build and start this program; the
// shipped filterhost has none of it.
//
//   FILTERHOST_TEST_STARTED=FILE      the file is made as soon as the program runs
//   FILTERHOST_TEST_RAISE_AT=STAGE:N  signal N is raised at a stage of the run
//                                     ("read", "plugin", "filter", "write"), or
//                                     ("show") as the host's application shows a
//                                     window, before its modal run starts
//   FILTERHOST_TEST_HOST_APPLICATION=1
//                                     the host makes its own application before
//                                     the plug-in is called, as an image editor
//                                     has one: the plug-in's dialog then opens
//                                     on the offscreen platform too
//   FILTERHOST_TEST_DIALOG=shown:FILE a line is added to the file whenever a
//                                     window shown runs modal
//   FILTERHOST_TEST_DIALOG=ok         each window shown gets Return once it
//                                     runs modal
//   FILTERHOST_TEST_RIGHT_CLICK=NAME  the first window that runs modal with a
//                                     widget of that object name gets a right
//                                     click on it
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "filterhost/Cli.h"

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Watches the windows the run shows: once a window runs modal, its line is
// added to the file or it gets Return; a signal may be raised the moment a
// window is shown, before its modal run begins.
class ModalWatch : public QObject {
public:
    ModalWatch(std::string shownFile, bool ok, int raiseAtShow, std::string rightClick)
        : shownFile_(std::move(shownFile)), ok_(ok), raiseAtShow_(raiseAtShow), rightClick_(std::move(rightClick)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (e->type() != QEvent::Show || !w || !w->isWindow()) return false;
        if (raiseAtShow_ > 0) ::raise(std::exchange(raiseAtShow_, 0));
        WhenModal(w);
        return false;
    }

private:
    // A dialog may be shown before its modal run starts: the check comes
    // back through the event loop until the window runs modal.
    void WhenModal(QWidget* w) {
        QPointer<QWidget> window(w);
        QMetaObject::invokeMethod(
            this,
            [this, window] {
                if (!window || !window->isVisible()) return;
                if (!window->isModal()) return WhenModal(window);
                Announce(window);
                if (ok_) {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QCoreApplication::sendEvent(window, &press);
                }
                if (QWidget* target = rightClick_.empty() ? nullptr
                                                          : window->findChild<QWidget*>(QString::fromStdString(rightClick_))) {
                    rightClick_.clear();
                    // Posted: what the click opens runs after this returns.
                    const QPointF at(target->width() / 2.0, target->height() / 2.0);
                    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, at, target->mapToGlobal(at),
                                                                        Qt::RightButton, Qt::RightButton, Qt::NoModifier));
                    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, at, target->mapToGlobal(at),
                                                                        Qt::RightButton, Qt::NoButton, Qt::NoModifier));
                }
            },
            Qt::QueuedConnection);
    }

    void Announce(QWidget* w) const {
        if (shownFile_.empty()) return;
        const std::string line = std::string("shown ") + w->metaObject()->className() + "\n";
        const int fd = ::open(shownFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return;
        if (::write(fd, line.data(), line.size()) < 0) {
        }
        ::close(fd);
    }

    std::string shownFile_;
    bool ok_;
    int raiseAtShow_;
    std::string rightClick_;
};

void MakeHostApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "filterhost";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const std::string dialog = Env("FILTERHOST_TEST_DIALOG");
    const bool ok = dialog == "ok";
    const std::string shown = dialog.rfind("shown:", 0) == 0 ? dialog.substr(6) : std::string();
    const std::string raise = Env("FILTERHOST_TEST_RAISE_AT");
    const int raiseAtShow = raise.rfind("show:", 0) == 0 ? std::atoi(raise.c_str() + 5) : 0;
    app->installEventFilter(new ModalWatch(shown, ok, raiseAtShow, Env("FILTERHOST_TEST_RIGHT_CLICK")));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string started = Env("FILTERHOST_TEST_STARTED");
    if (!started.empty()) {
        const int fd = ::open(started.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    fh::RunHooks hooks;
    const std::string raise = Env("FILTERHOST_TEST_RAISE_AT");
    const bool hostApplication = Env("FILTERHOST_TEST_HOST_APPLICATION") == "1";
    hooks.atStage = [raise, hostApplication](const char* stage) {
        const auto colon = raise.find(':');
        if (colon != std::string::npos && raise.compare(0, colon, stage) == 0)
            ::raise(std::atoi(raise.c_str() + colon + 1));
        if (hostApplication && std::strcmp(stage, "plugin") == 0) MakeHostApplication();
    };
    std::vector<std::string> args(argv + 1, argv + argc);
    return fh::RunCommandLine(args, hooks);
}
