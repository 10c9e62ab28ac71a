// The copy engine's test fixtures: a bundle with both payload trees, an
// installation run through the wizard's pages, and what a folder holds.
#pragma once

#include "InstallerTestSupport.h"

#include "installer/Wizard.h"
#include "platform/Folder.h"

#include <QDir>
#include <QDirIterator>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace installer_test {

// Builds a bundle with a common payload tree and one tree for each kind of system, drives the
// wizard from the destination page through the copy, and reads back what a folder then holds. A
// test calls InitBundlePaths before Install, which leaves the loaded configuration alone. Install
// waits for state 6, the finish page, while FailingInstall waits for a new alert and expects state
// 5. The copy hook and the free-space figure are shared by the whole process, so the fault fixture
// resets them in its teardown.
class CopyTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        bundle_ = MakeBundle("Subfolder=Filters\nCopyIntro=Copying\n",
                             {{"CC/Filters/Plugin.plugin/old-system.txt", "cc"},
                              {"M1/Filters/Plugin.plugin/Contents/binary", "m1 binary"},
                              {"Filters/Data/Help/manual.html", "manual"},
                              {"Filters/Plugin.plugin/Contents/Resources/common.txt", "common"},
                              {"Filters/Data/readme.txt", "readme v1"},
                              {"Scripts/license.txt", "{\\rtf1 x}"}});
        res_ = bundle_ + "/Contents/Resources/";
        ::chmod((res_ + "Filters/Data/readme.txt").c_str(), 0664);
        ::chmod((res_ + "M1/Filters/Plugin.plugin/Contents/binary").c_str(), 0775);
        // The space and the accented letters take every copy into this folder through a path that
        // is not plain ASCII. Its mode becomes 0700, so that a test can see whether the installer
        // changes a folder it did not make.
        dest_ = root_ + "/Plug-Ins \xC3\xA9t\xC3\xA9";
        MakeFolders(dest_);
        ::chmod(dest_.c_str(), 0700);
    }

    // Opens the wizard on the destination page with `path` chosen and
    // presses Next; answers once the copy has ended.
    std::unique_ptr<viewController> Install(const std::string& path, bool expectFinish = true) {
        ResetInstallerGlobalsKeepingConfig();
        auto w = std::make_unique<viewController>();
        w->show();
        gInstallerState = 4;
        w->ShowCurrentPage();
        std::strcpy(gDestinationPath, path.c_str());
        w->SetupNextButton(true, -2);
        maxSeen_ = 0;
        // The highest value is recorded as it happens, because the bar is back at 0 by the time
        // the finish page shows. The connection holds this fixture, so the wizard must not outlive
        // it.
        QObject::connect(w->installingtController->progressBar, &QProgressBar::valueChanged,
                         [this](int v) { maxSeen_ = std::max(maxSeen_, v); });
        QTest::mouseClick(w->nextButton, Qt::LeftButton);
        // Without expectFinish nothing is waited for and the copy may still be running on return,
        // so the caller has to wait for the alert. A timeout is only recorded as a failure, since
        // an ASSERT cannot be used in a function that returns a value.
        if (expectFinish) {
            EXPECT_TRUE(QTest::qWaitFor([]() { return gInstallerState == 6; }, 20000));
        }
        return w;
    }
    // Configuration globals stay, so one InitBundlePaths call serves several installations.
    // Zeroing the system version keeps the result of an earlier run from showing through when the
    // version text cannot be parsed.
    void ResetInstallerGlobalsKeepingConfig() {
        gInstallerState = 1;
        gInstallerOSVersion = 0;
        gDestinationPath[0] = 0;
    }
    std::string bundle_, res_, dest_;
    int maxSeen_ = 0;
};

// Every folder below `path` and its entries, with no hidden (staging) entry.
inline void ExpectNoHiddenEntries(const std::string& path) {
    // QDir::Hidden is essential: without it the iterator passes over dot names and the check would
    // succeed whatever is there.
    QDirIterator it(QString::fromStdString(path), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        EXPECT_FALSE(it.fileName().startsWith('.')) << it.filePath().toStdString();
    }
}

// Reads every file below `path` into "relative path=contents" lines.
inline std::string TreeText(const std::string& path) {
    std::vector<std::string> lines;
    const QString base = QString::fromStdString(path);
    QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Cutting off the base keeps the leading slash, as in "/Data/readme.txt=readme v1". Empty
        // folders and modes leave no trace in the text.
        lines.push_back(it.filePath().mid(base.size()).toStdString() + "=" +
                        ReadFile(it.filePath().toStdString()));
    }
    // The iterator promises no order, so two snapshots can be compared only after sorting.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

class CopyFaultTest : public CopyTest {
protected:
    void TearDown() override {
        // The hook may refer to local variables of the test, so it has to go even when an ASSERT
        // has ended the test early.
        viewController::copyStepHook = nullptr;
        SetFreeBytesForTesting(-1);
        CopyTest::TearDown();
    }
    // Runs an installation expected to fail and returns the alert's text.
    std::string FailingInstall(const std::string& path) {
        size_t before = Alerts().size();
        // The wizard is held in a variable so that it stays alive while the wait below runs the
        // copy's events.
        auto w = Install(path, false);
        EXPECT_TRUE(QTest::qWaitFor([&]() { return Alerts().size() > before; }, 20000));
        EXPECT_EQ(gInstallerState, 5);
        // After a timeout the list may be empty, and back() must not be called on an empty vector.
        if (Alerts().size() <= before) return std::string();
        EXPECT_EQ(Alerts().back().message, "Installer Error");
        return Alerts().back().informative;
    }
};

}  // namespace installer_test
