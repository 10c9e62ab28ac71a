// filterhost as the tests run it: the program itself with hooks a test sets
// through the environment. Only the tests build and start this program; the
// shipped filterhost has none of it.
//
//   FILTERHOST_TEST_STARTED=FILE      the file is made as soon as the program runs
//   FILTERHOST_TEST_RAISE_AT=STAGE:N  signal N is raised at a stage of the run
//                                     ("read", "plugin", "filter", "write")
//   FILTERHOST_TEST_HOST_APPLICATION=1
//                                     the host makes its own application before
//                                     the plug-in is called, as an image editor
//                                     has one: the plug-in's dialog then opens
//                                     on the offscreen platform too
//   FILTERHOST_TEST_DIALOG=shown:FILE a line is added to the file whenever a
//                                     modal window is shown
//   FILTERHOST_TEST_DIALOG=ok         each modal window shown gets Return
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filterhost/Cli.h"

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Watches the modal windows the run shows.
class ModalWatch : public QObject {
public:
    ModalWatch(std::string shownFile, bool ok) : shownFile_(std::move(shownFile)), ok_(ok) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (e->type() != QEvent::Show || !w || !w->isWindow() || !w->isModal()) return false;
        if (!shownFile_.empty()) {
            const std::string line = std::string("shown ") + w->metaObject()->className() + "\n";
            const int fd = ::open(shownFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd >= 0) {
                if (::write(fd, line.data(), line.size()) < 0) {
                }
                ::close(fd);
            }
        }
        if (ok_) {
            QPointer<QWidget> window(w);
            QMetaObject::invokeMethod(
                w,
                [window] {
                    if (!window) return;
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QCoreApplication::sendEvent(window, &press);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::string shownFile_;
    bool ok_;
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
    if (ok || !shown.empty()) app->installEventFilter(new ModalWatch(shown, ok));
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
