// Message boxes: "Plugin Alert" with the given text, run application-modally
// on the main thread.
#include "dialog/Alerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <mutex>

#include "dialog/App.h"

namespace {

bool ToSink(const std::string& text, bool yesNo, bool* answer) { return AlertToSink(text, yesNo, answer); }

bool RunBox(const QString& text, bool yesNo) {
    // A host without a graphical application (a command-line host), or one
    // whose boxes nobody could see, gets the text on standard error; "No" is
    // its answer to a question.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || NoOneCanCloseAWindow()) {
        std::fprintf(stderr, "Plugin Alert: %s\n", text.toLocal8Bit().constData());
        return false;
    }
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Plugin Alert"));
    box.setText(QStringLiteral("Plugin Alert"));
    box.setInformativeText(text);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* first = nullptr;
    if (yesNo) {
        box.setIcon(QMessageBox::Information);
        first = box.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
        box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    } else {
        box.setIcon(QMessageBox::Warning);
        first = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    }
    box.setDefaultButton(first);
    box.exec();
    return box.clickedButton() == first;
}

void ShowDebugAlert(const std::string& text) {
    bool answer = false;
    if (ToSink(text, false, &answer)) return;
    RunBox(QString::fromUtf8(text.c_str()), false);
}

}  // namespace

void ShowAlertBox(const char* text) {
    std::string copy = text ? text : "";
    if (OnMainThread()) {
        ShowDebugAlert(copy);
        return;
    }
    // Another thread (the preview worker): the copy goes to the main thread,
    // the caller goes on at once.
    if (QCoreApplication::instance()) {
        PostToMain([copy] { ShowDebugAlert(copy); });
        return;
    }
    bool answer = false;
    if (!ToSink(copy, false, &answer)) std::fprintf(stderr, "Plugin Alert: %s\n", copy.c_str());
}

bool ShowQuestionBox(const char* text) {
    const std::string s = text ? text : "";
    bool answer = false;
    if (ToSink(s, true, &answer)) return answer;
    // A question needs the main thread; waiting there from another thread
    // could wait on a thread that waits for us, so the answer is "No".
    if (!OnMainThread()) {
        std::fprintf(stderr, "Plugin Alert (not asked off the main thread): %s\n", s.c_str());
        return false;
    }
    return RunBox(QString::fromLocal8Bit(s.c_str()), true);
}
