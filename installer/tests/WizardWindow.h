// Drives the wizard that InstallerMain shows: once its main loop runs, the
// window is handed to `drive`; without a window the loop ends at once.
#pragma once

#include "installer/Wizard.h"

#include <QApplication>
#include <QTimer>

#include <functional>

inline void WhenWizardShows(std::function<void(viewController&)> drive) {
    QTimer::singleShot(0, [drive]() {
        viewController* w = nullptr;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* v = dynamic_cast<viewController*>(t)) w = v;
        if (!w) {
            QCoreApplication::quit();
            return;
        }
        drive(*w);
    });
}
