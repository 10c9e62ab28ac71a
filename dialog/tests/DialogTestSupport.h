// What the dialog tests share: the application, the plug-in bundle of the
// build tree, waiting on a condition with a deadline, and an action counter.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "dialog/App.h"

namespace dialogtest {

// Processes events until the condition holds or the deadline passes.
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs) return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The receiver of the controls' actions: counts them and remembers the
// values the sender had.
class ActionCounter : public QObject {
    Q_OBJECT
public:
    int count = 0;
    QObject* lastSender = nullptr;
    std::function<void(QObject*)> onAction;
public slots:
    void act(QObject* sender) {
        ++count;
        lastSender = sender;
        if (onAction) onAction(sender);
    }
};

}  // namespace dialogtest
