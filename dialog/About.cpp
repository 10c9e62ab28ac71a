// The About dialog, help and web links.
#include "dialog/About.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QString>
#include <QUrl>

#include <cstring>
#include <string>

#include "settings/Paths.h"
#include "settings/update/Update.h"

void ShowURL(const char* url) {
    if (!url) return;
    // Opening needs the GUI services; without a GUI application there is
    // nothing to open the page with.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    const QUrl u = QUrl::fromEncoded(QByteArray(url), QUrl::StrictMode);
    if (!u.isValid() || u.scheme().isEmpty()) return;
    QDesktopServices::openUrl(u);
}

void ShowHelp(int topic) {
    (void)topic;  // every topic opens the same page
    // The manual's URL is made from the file-system path itself, so that any
    // character of the install location survives and no length limit applies.
    const size_t n = strnlen(PluginPath, sizeof PluginPath);
    if (n == 0 || n == sizeof PluginPath) return;
    const QString path = QString::fromUtf8(PluginPath, int(n)) + QStringLiteral("Help/" kManualFileName);
    if (!QDir::isAbsolutePath(path)) return;
    const QByteArray url = QUrl::fromLocalFile(path).toEncoded();
    ShowURL(url.constData());
}

void ShowGetUpdateURL() {
    std::string url = UpdateScriptAddress();
    url += "?vers=";
    char* vers = URLEncode1(kUpdateVersionText);
    url += vers;
    delete[] vers;
    url += "&sys=" kUpdateSysText;
    ShowURL(url.c_str());
}

void HideShowNewVersion() {}
