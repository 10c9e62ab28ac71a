// The dialog of the plug-in bundle itself, loaded as a host loads it: it runs
// in the host's own application object and leaves it alive.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <string>

#include "DialogTestSupport.h"
#include "filterhost/Host.h"

using dialogtest::WaitFor;

namespace {

// The plug-in's open main dialog, found among the application's windows.
QDialog* OpenMainDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == "dialogMainWindow") return d;
    return nullptr;
}

TEST(BundleDialog, OkAndCancelReachTheHost) {
    QCoreApplication* app = QCoreApplication::instance();
    ASSERT_NE(app, nullptr);
    for (const char* button : {"iOKBtn", "iCancelBtn"}) {
        fh::Host host;
        std::string error;
        ASSERT_TRUE(host.LoadBundle(std::string(TONQUIL_BUILD_DIR) + "/plugins/KestrovaTonquil.plugin", &error))
            << error;
        host.document = fh::MakeDocument(plugInModeRGBColor, 64, 48, false);
        host.playInfo = plugInDialogDisplay;
        bool pressed = false;
        QTimer::singleShot(0, [&] {
            QDialog* d = nullptr;
            ASSERT_TRUE(WaitFor([&] { return (d = OpenMainDialog()) != nullptr; }, 20000));
            auto* b = d->findChild<QPushButton*>(button);
            ASSERT_NE(b, nullptr);
            QTest::mouseClick(b, Qt::LeftButton);
            pressed = true;
        });
        const fh::Host::Outcome out = host.RunFilter();
        EXPECT_TRUE(pressed) << button;
        EXPECT_EQ(out.result, std::string(button) == "iOKBtn" ? 0 : -128) << button;
        EXPECT_EQ(OpenMainDialog(), nullptr);
        // The host's application is the one the dialog ran in, and it lives on.
        EXPECT_EQ(QCoreApplication::instance(), app);
    }
}

}  // namespace
