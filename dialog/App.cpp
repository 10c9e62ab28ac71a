// The plug-in's application object and main-thread posting.
#include "dialog/App.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialog/Dialog.h"
#include "platform/Display.h"

namespace {

// The dialog library's start-up: whenever the application the dialogs run in
// is created (by the host, by a program that links the library, or by
// EnsureApplication below), and at once when the library is loaded into a
// process that already runs one, the dialogs go behind the host's
// user-interface seam.
void StartDialogLibrary() { InstallDialogInterface(); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDialogLibrary)

namespace {

// The application the plug-in created itself. It is kept for the rest of
// the process: the framework's own globals go before any destructor of ours
// could run, so deleting it at exit would reach freed state. One the host
// made is never touched.
struct OwnApplication {
    int argc = 1;
    char name[16] = "Tonquil";
    char* argv[2] = {name, nullptr};
    QApplication* app = nullptr;
};
OwnApplication gOwn;

}  // namespace

bool EnsureApplication() {
    QCoreApplication* core = QCoreApplication::instance();
    if (core) return qobject_cast<QApplication*>(core) != nullptr;
    // The toolkit ends the process when it finds no display to open: the
    // host's, with the user's work. Without one no application is made.
    if (!DisplayAvailable()) return false;
    gOwn.app = new QApplication(gOwn.argc, gOwn.argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return true;
}

namespace {

// The platforms that draw nowhere.
bool DrawsNowhere(const QString& platform) {
    return platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal"));
}

}  // namespace

bool WindowsReachTheUser() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return !DrawsNowhere(QGuiApplication::platformName());
}

bool NoOneCanCloseAWindow() {
    QCoreApplication* core = QCoreApplication::instance();
    // The host's own application: the host drives the windows it shows.
    if (core && core != gOwn.app) return false;
    if (gOwn.app) return DrawsNowhere(QGuiApplication::platformName());
    return DrawsNowhere(QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM")));
}

void PostToMain(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool OnMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

QString FormatInt(float v) {
    double t = std::trunc(double(v));
    if (!(t == t)) t = 0;  // NaN
    if (t > 2147483647.0) t = 2147483647.0;
    if (t < -2147483648.0) t = -2147483648.0;
    return QString::number(static_cast<long long>(t));
}

QString FormatFloat2(float v) { return QString::number(double(v), 'f', 2); }

bool ParseNumberText(const QString& text, float* out) {
    // One number and nothing else: an optional sign, digits with an optional
    // decimal point, an optional exponent, spaces around it.
    const QString t = text.trimmed();
    int i = 0, digits = 0;
    const int n = int(t.size());
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) ++i;
    while (i < n && t[i].isDigit() && t[i].unicode() < 128) ++i, ++digits;
    if (i < n && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && t[i].isDigit() && t[i].unicode() < 128) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) ++i;
        int exponent = 0;
        while (i < n && t[i].isDigit() && t[i].unicode() < 128) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    if (i != n) return false;
    bool ok = false;
    double v = t.toDouble(&ok);  // the C locale, whatever the user's is
    if (!ok || !std::isfinite(v)) return false;
    if (v > 3.4e38) v = 3.4e38;
    if (v < -3.4e38) v = -3.4e38;
    *out = float(v);
    return true;
}

QFont SmallControlFont(const QFont& base) {
    QFont f = base;
    f.setPointSizeF(std::max(8.0, base.pointSizeF() - 1.0));
    return f;
}

bool TNQSendAction(const char* selector, QObject* target, QObject* sender) {
    if (!selector || !*selector || !target) return false;
    return QMetaObject::invokeMethod(target, selector, Qt::DirectConnection, Q_ARG(QObject*, sender));
}

namespace {
std::atomic<int> gBeeps{0};
}

void TNQBeep() {
    ++gBeeps;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

int TNQBeepCount() { return gBeeps.load(); }

bool QCoreApplicationExists() { return QCoreApplication::instance() != nullptr; }

bool IsFieldKey(const QKeyEvent* e) {
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape;
}

bool IsSecondaryClick(const QMouseEvent* e) {
    return e->button() == Qt::RightButton ||
           (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier) != 0);
}

QWidget* FieldBeingEditedIn(QWidget* window) {
    QWidget* fw = window ? window->focusWidget() : nullptr;
    return qobject_cast<QLineEdit*>(fw) ? fw : nullptr;
}

void AbandonEdit(QWidget* field) {
    if (!field) return;
    QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &esc);
    field->clearFocus();
}
