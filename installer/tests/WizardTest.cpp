// The wizard's states and pages, and the destination page, driven through
// the real widgets.
#include "InstallerTestSupport.h"

#include "installer/FindPSD.h"
#include "installer/Wizard.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <cstring>
#include <memory>

using namespace installer_test;

namespace {

// Works on viewController and FindPSDController directly, without InstallerMain. The pages share
// state through the globals gInstallerState and gDestinationPath, which tests set and read to put
// the wizard on a page or see what it chose.
class WizardTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        MakeBundle("Version=Version 1.2\nIntro=Welcome\nCopyright=\xC2\xA9 Kestrova\nCopyIntro=Copying\n"
                   "Congratulation=Installed\nSubfolder=Filters\n");
        // A small rich text with a bold word, a paragraph break and the codes 93 and 94, curly
        // quotes in the Windows Latin code page. The intro test expects it back as two lines of
        // plain text.
        WriteFile(root_ + "/Bundles/TonquilInstaller.app/Contents/Resources/Scripts/license.txt",
                  "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 {\\b Terms}\\par Use it \\'93well\\'94.}");
        // Comes after the bundle and its licence are written. A failed ASSERT in SetUp keeps the
        // test body from running.
        ASSERT_TRUE(InitBundlePaths());
    }
    // The caller owns the window, which goes away with the test. It has to be shown, since
    // isVisible is false for children of a hidden window.
    std::unique_ptr<viewController> Open() {
        auto w = std::make_unique<viewController>();
        w->show();
        return w;
    }
    static void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Gives one letter for each menu label in page order: A active, P passive, D disabled, and '?'
    // for a colour that is none of the three. "DAPPPP" means the intro is done, the licence page
    // is current and the other four are to come.
    static std::string Pattern(viewController& w) {
        std::string s;
        for (QLabel* l : {w.intro_Menu, w.license_Menu, w.destination_Menu, w.findPSD_Menu, w.installing_Menu,
                          w.finish_Menu}) {
            QColor c = l->palette().color(QPalette::WindowText);
            s += c == w.activeColor ? 'A' : c == w.passiveColor ? 'P' : c == w.disableColor ? 'D' : '?';
        }
        return s;
    }
};

TEST_F(WizardTest, StartsOnTheIntroPageWithItsTexts) {
    auto w = Open();
    EXPECT_EQ(gInstallerState, 1);
    EXPECT_EQ(w->current_controller, w->introController);
    EXPECT_TRUE(w->introController->isVisible());
    EXPECT_EQ(w->introController->intro_Text->text(), "Welcome");
    EXPECT_EQ(w->introController->version_Text->text(), "Version 1.2");
    EXPECT_EQ(w->introController->copyright_Text->text(), QString::fromUtf8("\xC2\xA9 Kestrova"));
    // -1 stands for no row chosen yet.
    EXPECT_EQ(w->chosen_row, -1);
    EXPECT_EQ(gInstallerOSVersion, 101507);
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(239, 239, 239));
    EXPECT_EQ(w->passiveColor, QColor::fromRgbF(0.45f, 0.45f, 0.45f));
    EXPECT_EQ(w->disableColor, QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(w->activeColor, QColor(0, 0, 0));
    // The agreement as rich text, read-only.
    EXPECT_TRUE(w->agreementController->textView->isReadOnly());
    EXPECT_EQ(w->agreementController->textView->toPlainText(),
              QString::fromUtf8("Terms\nUse it \xE2\x80\x9Cwell\xE2\x80\x9D."));
}

// The state is set directly and redrawn by ShowCurrentPage, so the rows need not follow the order
// of the pages. In state 4 Next is off because the fixture has no destination to preselect.
TEST_F(WizardTest, ButtonsAndLabelsOfEachState) {
    struct Row {
        int state;
        bool prev, next;
        const char* labels;
    };
    // State 6 must stay last: the checks after the loop look at the finish page it leaves behind.
    // States 3, 0 and 9 have no label of their own and show all six as disabled.
    const Row rows[] = {
        {1, false, true, "APPPPP"}, {2, true, true, "DAPPPP"}, {4, true, false, "DDDAPP"},
        {3, true, false, "DDDDDD"}, {0, true, false, "DDDDDD"}, {9, true, false, "DDDDDD"},
        {6, false, true, "DDDDDA"},
    };
    auto w = Open();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        gInstallerState = uint8_t(r.state);
        w->ShowCurrentPage();
        EXPECT_EQ(w->prevButton->isEnabled(), r.prev);
        EXPECT_EQ(w->nextButton->isEnabled(), r.next);
        EXPECT_EQ(Pattern(*w), r.labels);
    }
    // The finish page: Previous hidden, Next reads Close.
    EXPECT_EQ(w->current_controller, w->finishController);
    EXPECT_TRUE(w->prevButton->isHidden());
    EXPECT_EQ(w->nextButton->text(), "Close");
    EXPECT_EQ(w->finishController->congratulationText->text(), "Installed");
    EXPECT_TRUE(Logged("Undefined state!"));
}

TEST_F(WizardTest, AgreementNoStaysYesGoesOn) {
    auto w = Open();
    Click(w->nextButton);
    EXPECT_EQ(gInstallerState, 2);
    EXPECT_EQ(w->current_controller, w->agreementController);
    EXPECT_FALSE(w->introController->isVisible());

    // The answer is set before the click that brings up the question, so that it is ready when the
    // question asks for it.
    Answer(kAlertSecondButton);
    Click(w->nextButton);
    // The question is up: both buttons wait for it.
    EXPECT_FALSE(w->prevButton->isEnabled());
    EXPECT_FALSE(w->nextButton->isEnabled());
    // The answer arrives after Click has returned, which is why the disabled buttons can be seen
    // above. Waiting for the alert alone could end before Next is enabled again.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return Alerts().size() == 1 && w->nextButton->isEnabled(); }, 5000));
    EXPECT_EQ(gInstallerState, 2);
    EXPECT_TRUE(w->prevButton->isEnabled());
    const AlertRequest r = Alerts()[0];
    EXPECT_EQ(r.message, "To continue installation you must agree to the End User License Agreement.");
    EXPECT_EQ(r.informative, "Please click \"Yes\" to contunue or \"No\" to cancel.");
    EXPECT_EQ(r.buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(r.style, AlertStyle::Warning);
    EXPECT_TRUE(r.sheet);

    Answer(kAlertFirstButton);
    Click(w->nextButton);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return int(gInstallerState) == 4; }, 5000));
    EXPECT_EQ(w->current_controller, w->findPSDController);
    EXPECT_FALSE(w->nextButton->isEnabled());   // nothing to preselect here

    // Back to the agreement: Next asks again.
    Click(w->prevButton);
    EXPECT_EQ(gInstallerState, 2);
    Answer(kAlertFirstButton);
    Click(w->nextButton);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return int(gInstallerState) == 4; }, 5000));
    // No, Yes and Yes again: agreeing once is not remembered when the user comes back to the page.
    EXPECT_EQ(Alerts().size(), 3u);

    // The first click goes from 4 to 2 and the second from 2 to 1; state 3 is not visited on the
    // way back.
    Click(w->prevButton);
    Click(w->prevButton);
    EXPECT_EQ(gInstallerState, 1);
    Click(w->prevButton);   // disabled on the first page
    EXPECT_EQ(gInstallerState, 1);
}

// A delegate that remembers what the destination page told it.
struct RecordingDelegate : findPSDDelegate {
    void SetupNextButton(bool enable, long row) override {
        calls++;
        enabled = enable;
        lastRow = row;
    }
    int calls = 0;
    bool enabled = false;
    // Starts at a value that is neither a table row nor one of the markers -1 and -2, so a
    // delegate that was never called can be told apart.
    long lastRow = -100;
};

// One set of folders and what the page must make of it: the names to create under Applications,
// whether the second editor's plug-in folder exists, the expected rows from top to bottom, and the
// row selected without a click.
struct RowsCase {
    const char* name;
    std::vector<std::string> applications;
    bool affinity;
    std::vector<std::string> rows;
    int preselected;   // -1 none
};

TEST_F(WizardTest, DestinationRowsForFolderFixtures) {
    const char* common = "Common Plug-ins Folder (Recommended)";
    const char* affinity = "Affinity Photo 2 Plugins folder";
    // The common folder is offered, as the first row and preselected, only when at least one
    // folder name counts as recent: CC 2019 and 2021 do, plain CC and CC 2013 do not. A name that
    // matches both CC and CS6 is listed twice.
    const RowsCase cases[] = {
        {"cc 2019 and cs6", {"Adobe Photoshop CC 2019", "Adobe Photoshop CS6", "Preview"}, false,
         {common, "Adobe Photoshop CC 2019", "Adobe Photoshop CS6"}, 0},
        {"cc without year", {"Adobe Photoshop CC"}, false, {"Adobe Photoshop CC"}, -1},
        {"2021", {"Adobe Photoshop 2021"}, false, {common, "Adobe Photoshop 2021"}, 0},
        {"cc 2013 is old", {"Adobe Photoshop CC 2013", "Adobe Photoshop CS5"}, false,
         {"Adobe Photoshop CC 2013", "Adobe Photoshop CS5"}, -1},
        {"listed twice", {"Photoshop CC and Photoshop CS6"}, false,
         {"Photoshop CC and Photoshop CS6", "Photoshop CC and Photoshop CS6"}, -1},
        {"affinity only", {}, true, {affinity}, -1},
        {"nothing", {"Other"}, false, {}, -1},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case, so that folders of an earlier case cannot add rows. It is set
        // before the page is built, because the rows are read right after construction.
        QTemporaryDir dir;
        SetStandardFoldersRoot(dir.path().toStdString());
        std::string root = dir.path().toStdString();
        MakeFolders(root + "/Applications");
        for (const std::string& a : c.applications) MakeFolders(root + "/Applications/" + a);
        if (c.affinity) MakeFolders(root + "/Home/Library/Application Support/Affinity Photo 2/Plugins");

        FindPSDController page;
        RecordingDelegate delegate;
        page.delegate = &delegate;
        std::vector<std::string> rows;
        for (int i = 0; i < page.numberOfRowsInTableView(); ++i)
            rows.push_back(page.objectValueForRow(i).toStdString());
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(page.photoshopsTable->model()->rowCount(), int(c.rows.size()));

        // Tells the page that nothing was chosen before; viewWillAppear1 is then free to preselect
        // a row.
        page.lastChoose(-1);
        page.viewWillAppear1();
        if (c.preselected < 0) {
            // Without a preselection the delegate is not called at all, not even to disable Next.
            EXPECT_EQ(delegate.calls, 0);
            EXPECT_TRUE(page.photoshopsTable->selectionModel()->selectedRows().isEmpty());
        } else {
            EXPECT_EQ(delegate.lastRow, c.preselected);
            EXPECT_TRUE(delegate.enabled);
            EXPECT_EQ(std::string(gDestinationPath), root + "/Library/Application Support/Adobe/Plug-Ins/CC");
            // value(0) on an empty list gives an invalid index whose row is -1, so a missing
            // selection fails the check instead of reading past the end.
            EXPECT_EQ(page.photoshopsTable->selectionModel()->selectedRows().value(0).row(), 0);
        }
        if (c.affinity) {
            // The row of this folder comes last, hence size - 1.
            page.SelectRoad(int(c.rows.size()) - 1);
            EXPECT_EQ(std::string(gDestinationPath),
                      root + "/Home/Library/Application Support/Affinity Photo 2/Plugins");
            EXPECT_EQ(page.destinationPath->text().toStdString(), std::string(gDestinationPath));
        }
        // The path is a global and would otherwise carry over into the next case.
        gDestinationPath[0] = 0;
    }
}

TEST_F(WizardTest, ClickingARowChoosesItsPlugInsFolder) {
    MakeFolders(root_ + "/Applications/Adobe Photoshop CC 2019");
    MakeFolders(root_ + "/Applications/Adobe Photoshop CS6");
    FindPSDController page;
    RecordingDelegate delegate;
    page.delegate = &delegate;
    page.resize(500, 380);
    page.show();
    QTableView* table = page.photoshopsTable;
    // Row 0 is the common folder, row 1 CC 2019 and row 2 CS6. The page is sized and shown first
    // so that the row has a rectangle to click in.
    QRect rect = table->visualRect(table->model()->index(2, 0));
    ASSERT_TRUE(rect.isValid());
    // An item view gets its mouse events through its viewport, and visualRect is in viewport
    // coordinates too.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    EXPECT_EQ(delegate.lastRow, 2);
    EXPECT_EQ(std::string(gDestinationPath), root_ + "/Applications/Adobe Photoshop CS6/Plug-Ins");
    EXPECT_TRUE(Logged("Adobe Photoshop CS6 was choosed"));

    // Valid rows are 0 to 2, so 3 and -1 lie just outside on either side. Both are logged and
    // ignored, which leaves the delegate's count at the one real click.
    page.SelectRoad(3);
    page.SelectRoad(-1);
    EXPECT_TRUE(Logged("Wrong row 3"));
    EXPECT_TRUE(Logged("Wrong row -1"));
    EXPECT_EQ(delegate.calls, 1);
}

TEST_F(WizardTest, RecentCCFolderNames) {
    // A name counts from the year 2014 on, with or without "CC" and with or without a space before
    // the year. A name without a year does not count, and neither does a null pointer.
    const std::pair<const char*, bool> cases[] = {
        {"Adobe Photoshop CC 2019", true}, {"Adobe Photoshop CC", false}, {"Adobe Photoshop 2021", true},
        {"Adobe Photoshop CC 2013", false}, {"Adobe Photoshop CC 2014", true}, {"Adobe Photoshop CS6", false},
        {"", false}, {"Adobe Photoshop CC2015", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsRecentCCFolderName(c.first), c.second) << c.first;
    EXPECT_FALSE(IsRecentCCFolderName(nullptr));
}

TEST_F(WizardTest, CustomFolderIsKeptAcrossPages) {
    MakeFolders(root_ + "/Applications/Adobe Photoshop CC 2019");
    std::string custom = root_ + "/My Plug-ins \xC3\xA9t\xC3\xA9";
    MakeFolders(custom);
    std::string startSeen;
    SetFolderPicker([&](QWidget*, const std::string& start) {
        startSeen = start;
        return custom;
    });
    auto w = Open();
    gInstallerState = 4;
    w->ShowCurrentPage();
    EXPECT_EQ(std::string(gDestinationPath), root_ + "/Library/Application Support/Adobe/Plug-Ins/CC");
    EXPECT_EQ(w->chosen_row, 0);

    QPushButton* choose = w->findPSDController->findChild<QPushButton*>("customButton");
    ASSERT_NE(choose, nullptr);
    Click(choose);
    // The panel opens at the current destination, here the preselected common folder.
    EXPECT_EQ(startSeen, root_ + "/Library/Application Support/Adobe/Plug-Ins/CC");
    EXPECT_EQ(std::string(gDestinationPath), custom);
    // -2 marks a folder picked in the panel. It differs from -1, no choice, so that coming back to
    // the page restores the folder instead of preselecting row 0 again.
    EXPECT_EQ(w->chosen_row, -2);
    EXPECT_TRUE(w->nextButton->isEnabled());
    EXPECT_TRUE(w->findPSDController->photoshopsTable->selectionModel()->selectedRows().isEmpty());

    // Back to the agreement and forward again: the chosen folder is shown again.
    Click(w->prevButton);
    Answer(kAlertFirstButton);
    Click(w->nextButton);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return int(gInstallerState) == 4; }, 5000));
    EXPECT_EQ(w->findPSDController->destinationPath->text().toStdString(), custom);
    EXPECT_TRUE(w->nextButton->isEnabled());
    EXPECT_EQ(w->chosen_row, -2);
    EXPECT_TRUE(w->findPSDController->photoshopsTable->selectionModel()->selectedRows().isEmpty());

    // Cancel in the panel changes nothing.
    SetFolderPicker([](QWidget*, const std::string&) { return std::string(); });
    Click(choose);
    EXPECT_EQ(std::string(gDestinationPath), custom);
    SetFolderPicker(nullptr);
}

TEST_F(WizardTest, OverLongChosenFolderIsRefused) {
    std::string longPath = root_ + "/" + std::string(2100, 'a');
    SetFolderPicker([&](QWidget*, const std::string&) { return longPath; });
    FindPSDController page;
    RecordingDelegate delegate;
    page.delegate = &delegate;
    // A known value in the global shows whether the refused path was written, even in part.
    std::strcpy(gDestinationPath, "/before");
    page.customPressed();
    // The picker refers to longPath, so it is removed before that string goes out of scope.
    SetFolderPicker(nullptr);
    EXPECT_STREQ(gDestinationPath, "/before");
    EXPECT_EQ(delegate.calls, 0);
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_EQ(Alerts()[0].message, "Installer Error");
    EXPECT_EQ(Alerts()[0].style, AlertStyle::Critical);
}

}  // namespace
