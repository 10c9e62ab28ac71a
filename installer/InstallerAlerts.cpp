/*
 * Shows the installer's messages as Qt message boxes, or hands them to an installed sink that
 * answers in their place. Buttons are numbered upward from kAlertFirstButton in the order of the
 * request, and that number is the answer either way. RunAlert blocks until it has the answer,
 * while RunSheet returns at once and passes the answer to a callback. The short functions at the
 * end fill a request and go through RunAlert, so a sink receives them too.
 */
#include "installer/InstallerAlerts.h"

#include "installer/Installer.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <mutex>

namespace {

std::mutex gAlertMutex;
InstallerAlertSink gAlertSink;

// Returns a copy so that callers run the sink without the lock; a sink that set another sink would
// otherwise deadlock on this mutex.
InstallerAlertSink Sink() {
    std::lock_guard<std::mutex> lock(gAlertMutex);
    return gAlertSink;
}

QMessageBox::Icon IconFor(AlertStyle style) {
    switch (style) {
    case AlertStyle::Informational: return QMessageBox::Information;
    case AlertStyle::Critical: return QMessageBox::Critical;
    case AlertStyle::Warning: break;
    }
    return QMessageBox::Warning;
}

// Builds the box; the buttons' responses are kept in their "response" property.
QMessageBox* MakeBox(QWidget* parent, const AlertRequest& request) {
    auto* box = new QMessageBox(parent);
    box->setIcon(IconFor(request.style));
    box->setWindowTitle(QString::fromUtf8(request.message.c_str()));
    box->setText(QString::fromUtf8(request.message.c_str()));
    box->setInformativeText(QString::fromUtf8(request.informative.c_str()));
    // With {"Continue", "Cancel"}, Continue gets kAlertFirstButton, the accept role and the
    // default-button state, and Cancel gets kAlertFirstButton + 1 and the reject role.
    int response = kAlertFirstButton;
    for (const std::string& title : request.buttons) {
        QPushButton* b = box->addButton(QString::fromUtf8(title.c_str()),
                                        response == kAlertFirstButton ? QMessageBox::AcceptRole
                                                                      : QMessageBox::RejectRole);
        b->setProperty("response", response);
        if (response == kAlertFirstButton) box->setDefaultButton(b);
        ++response;
    }
    return box;
}

int ResponseOf(QMessageBox* box) {
    QAbstractButton* clicked = box->clickedButton();
    if (!clicked) return kAlertSecondButton;   // closed with Escape
    return clicked->property("response").toInt();
}

}  // namespace

void SetInstallerAlertSink(InstallerAlertSink sink) {
    std::lock_guard<std::mutex> lock(gAlertMutex);
    gAlertSink = std::move(sink);
}

int RunAlert(const AlertRequest& request) {
    if (InstallerAlertSink sink = Sink()) return sink(request);
    EnsureApplication(0, nullptr);
    QMessageBox* box = MakeBox(nullptr, request);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    int response = ResponseOf(box);
    delete box;
    return response;
}

void RunSheet(QWidget* window, const AlertRequest& request, std::function<void(int)> done) {
    if (InstallerAlertSink sink = Sink()) {
        // Answered from the event loop, as a sheet ends after the call that opened it.
        AlertRequest copy = request;
        // The request may be gone when the timer fires, so the lambda holds copies. With window as
        // context, the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, window, [sink, copy, done]() { done(sink(copy)); });
        return;
    }
    QMessageBox* box = MakeBox(window, request);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // open() returns at once and nothing here keeps the pointer, so the box deletes itself once
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, done](int) { done(ResponseOf(box)); });
    box->open();
}

void InstallerAlert(const char* text) {
    AlertRequest r;
    r.message = "Installer Alert";
    r.informative = text ? text : "";
    r.buttons = {"OK"};
    r.style = AlertStyle::Warning;
    RunAlert(r);
}

bool ContinueCancelAlert(const char* text) {
    // The main loop does not run yet when this is first asked.
    EnsureApplication(0, nullptr);
    AlertRequest r;
    r.message = "Plugin Alert";
    r.informative = text ? text : "";
    r.buttons = {"Continue", "Cancel"};
    r.style = AlertStyle::Informational;
    return RunAlert(r) == kAlertFirstButton;
}

void ShowErrorAlert(const std::string& text, const std::string& title, AlertStyle style) {
    AlertRequest r;
    r.message = title;
    r.informative = text;
    r.buttons = {"OK"};
    r.style = style;
    RunAlert(r);
}
