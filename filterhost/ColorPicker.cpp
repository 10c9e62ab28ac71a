// The host's colour picker: Qt's colour dialog, shown where a user can reach it.
#include <QApplication>
#include <QColorDialog>
#include <QTimer>

#include "HostSuites.h"
#include "platform/Display.h"

namespace fh {

namespace {

// The application object the picker needs when the program has none yet. It
// lives until the process ends, as the plug-in's own does (both are the one
// application object of the process).
QApplication* EnsurePickerApplication() {
    if (QCoreApplication* core = QCoreApplication::instance()) return qobject_cast<QApplication*>(core);
    if (!DisplayAvailable()) return nullptr;
    static int argc = 1;
    static char name[] = "filterhost";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

// Platforms that draw nowhere have nobody to close a modal window.
bool WindowsReachTheUser() {
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

}  // namespace

bool PickColorInWindow(Host& host, const char* prompt, uint8_t rgb[3]) {
    const bool scripted = bool(host.onColorPickerShown);
    if (!scripted && !DisplayAvailable() && !QCoreApplication::instance()) return false;
    if (!EnsurePickerApplication()) return false;
    if (!scripted && !WindowsReachTheUser()) return false;

    QColorDialog picker(QColor(rgb[0], rgb[1], rgb[2]));
    picker.setOption(QColorDialog::DontUseNativeDialog, true);
    picker.setWindowTitle(QString::fromUtf8(prompt && *prompt ? prompt : "Select a Color"));
    if (scripted) {
        auto shown = host.onColorPickerShown;
        QTimer::singleShot(0, &picker, [shown, &picker] { shown(&picker); });
    }
    if (picker.exec() != QDialog::Accepted) return false;
    const QColor c = picker.selectedColor().toRgb();
    if (!c.isValid()) return false;
    rgb[0] = uint8_t(c.red());
    rgb[1] = uint8_t(c.green());
    rgb[2] = uint8_t(c.blue());
    return true;
}

}  // namespace fh
