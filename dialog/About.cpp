// The About dialog, help and web links.
#include "dialog/About.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QString>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <string>

#include "dialog/AboutDialog.h"
#include "dialog/App.h"
#include "dialog/ImgButton.h"
#include "dialog/MainDialog.h"
#include "host/Plugin.h"
#include "platform/Bundle.h"
#include "platform/Display.h"
#include "platform/Files.h"
#include "settings/Paths.h"
#include "settings/update/Update.h"
#include "ui_About.h"

AboutControllerTNQ* aboutController = nullptr;
void (*AboutControllerTNQ::onModalRunStarts)(AboutControllerTNQ*) = nullptr;

namespace {

// The version label's text.
QString VersionText() { return QString::asprintf("%s (64Bit)", kUpdateVersionText); }

void PrintAbout() { std::fprintf(stderr, "Tonquil %s\n", VersionText().toUtf8().constData()); }

}  // namespace

AboutControllerTNQ::AboutControllerTNQ() : ui_(std::make_unique<Ui::AboutWindow>()) {
    aboutController = this;
    // Opened from the host's menu before any filter run, the controller
    // finds the plug-in's bundle itself.
    if (!pluginBundle) {
        pluginBundle = BundleGetWithIdentifier(kTonquilBundleIdentifier);
        if (!pluginBundle) SystemLogLine(std::string("Tonquil: bundle ") + kTonquilBundleIdentifier + " not found");
    }
    aboutWindow = new QDialog();
    ui_->setupUi(aboutWindow);
    iVerion = ui_->iVerion;
    iUpdatesBtn = ui_->iUpdatesBtn;
    iCloseBtn = ui_->iCloseBtn;
    iLinkBtn = ui_->iLinkBtn;
    iUpdatesBtn->setTarget(this);
    iUpdatesBtn->setAction("UpdatesPress");
    iCloseBtn->setTarget(this);
    iCloseBtn->setAction("CancelPress");
    connect(iLinkBtn, &QAbstractButton::clicked, this, [this] { LinkKestrovaPress(iLinkBtn); });
    awakeFromNib();
}

AboutControllerTNQ::~AboutControllerTNQ() {
    if (aboutController == this) aboutController = nullptr;
    delete aboutWindow;
}

void AboutControllerTNQ::awakeFromNib() {
    ShowUpdateFlags();
    iCloseBtn->setMyCaption(QStringLiteral("Close"));
}

void AboutControllerTNQ::ShowUpdateFlags() {
    const bool found = gUpdateFlags.NewVersion != 0 || gUpdateFlags.NewPresets != 0;
    iUpdatesBtn->setMyCaption(found ? QStringLiteral("Get Updates") : QStringLiteral("Check Updates"));
    iUpdatesBtn->update();
}

int AboutControllerTNQ::showWindow() {
    if (!aboutWindow) return 0;
    aboutWindow->show();
    aboutWindow->raise();
    aboutWindow->activateWindow();
    GetPaths();
    LoadUpdateFlags();
    // The caption follows the flags just read (the window may have been
    // built before any were known, as from the host's About entry).
    ShowUpdateFlags();
    SetControllers();
    running_ = true;
    if (onModalRunStarts) onModalRunStarts(this);
    const int code = aboutWindow->exec();
    running_ = false;
    aboutWindow->hide();
    return code;
}

void AboutControllerTNQ::SetControllers() {
    iUpdatesBtn->setVisible(true);
    // Without an update server there is nothing to ask: the button is shown
    // greyed and takes no click.
    iUpdatesBtn->setEnabled(HasUpdateServer());
    iUpdatesBtn->update();
    iVerion->setText(VersionText());
}

void AboutControllerTNQ::UpdatesPress(QObject*) {
    ShowGetUpdateURL();
    CHECKUPDATES();
}

void AboutControllerTNQ::CancelPress(QObject*) {
    if (aboutWindow) aboutWindow->done(0);
}

void AboutControllerTNQ::LinkPress(QObject*) { ShowURL(kKestrovaHomeURL); }

void AboutControllerTNQ::LinkKestrovaPress(QObject* sender) { LinkPress(sender); }

void LoadAboutController() {
    AboutControllerTNQ* previous = aboutController;
    if (previous && previous->running()) return;
    new AboutControllerTNQ();
    delete previous;
}

int RunAboutDialog() {
    if (!QCoreApplication::instance() && !DisplayAvailable()) {
        PrintAbout();
        return 0;
    }
    if (!EnsureApplication()) {
        PrintAbout();
        return 0;
    }
    // A window nobody can see could never be closed.
    if (!AboutControllerTNQ::onModalRunStarts && !WindowsReachTheUser()) {
        PrintAbout();
        return 0;
    }
    if (!aboutController) new AboutControllerTNQ();
    return aboutController->showWindow();
}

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
    if (!HasUpdateServer()) return;  // no maker's page to open
    std::string url = UpdateScriptAddress();
    url += "?vers=";
    char* vers = URLEncode1(kUpdateVersionText);
    url += vers;
    delete[] vers;
    url += "&sys=" kUpdateSysText;
    ShowURL(url.c_str());
}

void HideShowNewVersion() {
    if (dialogmainTNQ* d = dialogMainControl.load()) d->HideShowNewVersion();
    // An About window open now, or opened later from this controller, shows
    // what the reply found.
    if (aboutController) aboutController->ShowUpdateFlags();
}
