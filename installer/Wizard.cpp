// The wizard's window, its state machine and its pages.
#include "installer/Wizard.h"

#include "installer/FindPSD.h"
#include "installer/Installer.h"
#include "installer/InstallerAlerts.h"
#include "installer/InstallerLog.h"
#include "installer/ProgressFade.h"
#include "platform/RichText.h"

#include "ui_AgreementPage.h"
#include "ui_CopyingPage.h"
#include "ui_FinishPage.h"
#include "ui_InstallerWindow.h"
#include "ui_IntroPage.h"

#include <QApplication>
#include <QLayout>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// The configuration texts are ASCII by rule; other bytes are read as UTF-8,
// which shows ASCII unchanged.
QString Text(const char* s) { return QString::fromUtf8(s ? s : ""); }

QColor GreyColor(double g) { return QColor::fromRgbF(float(g), float(g), float(g), 1.0f); }

}  // namespace

// ---------------------------------------------------------------- pages

IntroController::IntroController(QWidget* parent) : PageController(parent), ui_(new Ui::IntroPage) {
    ui_->setupUi(this);
    intro_Text = ui_->intro_Text;
    version_Text = ui_->version_Text;
    copyright_Text = ui_->copyright_Text;
    // Runs viewDidLoad1 through the base class. In this constructor body the object is already an
    // IntroController, so its own override is reached, and the label pointers above must be set
    // first.
    awakeFromNib();
}
// Defined here because the header only forward-declares Ui::IntroPage, and unique_ptr needs the
// full type to delete it.
IntroController::~IntroController() = default;

void IntroController::viewDidLoad1() {
    InstallerLog("Intro controller load");
    // ShowCurrentPage does not call viewWillAppear1 for the intro page, so this is where its texts
    // get set. The configuration must have been read before the window is built.
    viewWillAppear1();
}

void IntroController::viewWillAppear1() {
    intro_Text->setText(Text(gIntroText));
    version_Text->setText(Text(gVersionText));
    copyright_Text->setText(QString::fromUtf8(gCopyrightText));
}

AgreementController::AgreementController(QWidget* parent)
    : PageController(parent), ui_(new Ui::AgreementPage) {
    ui_->setupUi(this);
    textView = ui_->textView;
    awakeFromNib();
}
AgreementController::~AgreementController() = default;

void AgreementController::viewDidLoad1() {
    InstallerLog("Load Agreement controller");
    textView->setReadOnly(true);
    textView->clear();
    std::string path = std::string(gScriptsPath) + "license.txt";
    // When the file cannot be read, the text view stays empty and the wizard carries on.
    RichTextDocument doc;
    if (!ReadRichTextFile(path, &doc)) {
        InstallerLog("Cannot read the agreement %s", path.c_str());
        return;
    }
    QTextCursor cursor(textView->document());
    for (const RichTextRun& run : doc.runs) {
        // A fresh format for each run keeps bold, italic or underline from carrying over into the
        // next one.
        QTextCharFormat format;
        format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(run.italic);
        format.setFontUnderline(run.underline);
        cursor.insertText(QString::fromUtf8(run.text.c_str()), format);
    }
    textView->moveCursor(QTextCursor::Start);
}

CopyingController::CopyingController(QWidget* parent) : PageController(parent), ui_(new Ui::CopyingPage) {
    ui_->setupUi(this);
    destinationPath = ui_->destinationPath;
    copyingText = ui_->copyingText;
    progressBar = ui_->progressBar;
    awakeFromNib();
}
CopyingController::~CopyingController() {
    // The global is cleared only while it still points to this page's bar, so another page that
    // has registered its own bar keeps it.
    if (gProgressBar == progressBar) gProgressBar = nullptr;
}

void CopyingController::viewDidLoad1() {
    InstallerLog("Copying Load");
    gProgressBar = progressBar;
}

void CopyingController::viewWillAppear1() {
    destinationPath->setText(QString::fromUtf8(gDestinationPath));
    copyingText->setText(Text(gCopyIntroText));
    InstallerLog("Start Copying...");
    InstallerLog("Source %s", gSourcePath);
    InstallerLog("Destination %s", gDestinationPath);
}

void CopyingController::viewDidAppear1() {
    // The delegate is null until viewController::viewWillAppear1 sets it; before that, showing the
    // page starts nothing.
    if (delegate) delegate->StartCopying();
}

FinishController::FinishController(QWidget* parent) : PageController(parent), ui_(new Ui::FinishPage) {
    ui_->setupUi(this);
    congratulationText = ui_->congratulationText;
    pathText = ui_->pathText;
    awakeFromNib();
}
FinishController::~FinishController() = default;

void FinishController::viewDidLoad1() { InstallerLog("Finish Load"); }

void FinishController::viewWillAppear1() {
    congratulationText->setText(Text(gCongratulationText));
    pathText->setText(QString::fromStdString(installedFolder.empty() ? std::string(gDestinationPath) : installedFolder));
}

// ---------------------------------------------------------------- window

viewController::viewController(QWidget* parent) : QWidget(parent), ui_(new Ui::InstallerWindow) {
    ui_->setupUi(this);
    intro_Menu = ui_->intro_Menu;
    license_Menu = ui_->license_Menu;
    destination_Menu = ui_->destination_Menu;
    findPSD_Menu = ui_->findPSD_Menu;
    installing_Menu = ui_->installing_Menu;
    finish_Menu = ui_->finish_Menu;
    container_view = ui_->container_view;
    prevButton = ui_->prevButton;
    nextButton = ui_->nextButton;
    // BindToViewController adds pages through container_view->layout(), so this layout must exist
    // before the first page is shown.
    auto* containerLayout = new QVBoxLayout(container_view);
    containerLayout->setContentsMargins(0, 0, 0, 0);

    // The pages, hidden until they are bound.
    introController = new IntroController(this);
    agreementController = new AgreementController(this);
    findPSDController = new FindPSDController(this);
    installingtController = new CopyingController(this);
    finishController = new FinishController(this);
    for (QWidget* page : std::initializer_list<QWidget*>{introController, agreementController, findPSDController,
                                                        installingtController, finishController})
        page->hide();
    // Needs the installing page's bar, so it follows the pages. As a member it is destroyed before
    // the QWidget base deletes the child pages.
    fade_.reset(new ProgressFade(installingtController->progressBar));

    connect(prevButton, &QPushButton::clicked, this, [this]() { prevPressed(); });
    connect(nextButton, &QPushButton::clicked, this, [this]() { nextPressed(); });
    // Comes last because it shows the first page, which uses the pages, buttons, labels and layout
    // set up above.
    awakeFromNib();
}

// Closing the window waits here for a running copy. The join also has to precede the destruction
// of copyThread_, since destroying a joinable std::thread terminates the program.
viewController::~viewController() {
    // The copy queue posts to this object; it must have ended first.
    if (copyThread_.joinable()) copyThread_.join();
}

void viewController::viewDidLoad1() {
    DetectOSVersion();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, GreyColor(239.0 / 255.0));
    setPalette(pal);
    // ColorLabels reads these three colours, so they are set before viewWillAppear1 shows the
    // first page.
    activeColor = GreyColor(0.0);
    passiveColor = GreyColor(0.45);
    disableColor = GreyColor(0.5);
    chosen_row = -1;
    viewWillAppear1();
}

void viewController::viewWillAppear1() {
    // The first page is shown before the delegates are set. A window built with gInstallerState at
    // kPageInstalling therefore shows that page without calling StartCopying.
    ShowCurrentPage();
    findPSDController->delegate = this;
    installingtController->delegate = this;
}

// The pattern holds one character per label, in menu order: 'A' active, 'P' passive, anything else
// disabled. "DAPPPP" disables the intro label, activates the license label and leaves the other
// four passive. It must have six characters, as the loop reads exactly six.
void viewController::ColorLabels(const char* pattern) {
    QLabel* labels[6] = {intro_Menu, license_Menu, destination_Menu, findPSD_Menu, installing_Menu, finish_Menu};
    for (int i = 0; i < 6; ++i) {
        const QColor& c = pattern[i] == 'A' ? activeColor : pattern[i] == 'P' ? passiveColor : disableColor;
        QPalette pal = labels[i]->palette();
        pal.setColor(QPalette::WindowText, c);
        labels[i]->setPalette(pal);
    }
}

// Draws the page for gInstallerState; callers change the state first and then call this. It is
// more than a repaint: in kPageInstalling each call reaches StartCopying through viewDidAppear1
// once the delegate is set.
void viewController::ShowCurrentPage() {
    switch (gInstallerState) {
    case kPageIntro:
        BindToViewController(introController);
        prevButton->setEnabled(false);
        nextButton->setEnabled(true);
        ColorLabels("APPPPP");
        break;
    case kPageAgreement:
        BindToViewController(agreementController);
        prevButton->setEnabled(true);
        nextButton->setEnabled(true);
        ColorLabels("DAPPPP");
        break;
    case kPageDestination:
        prevButton->setEnabled(true);
        // Next is disabled before the page is refreshed, so a SetupNextButton call made during the
        // refresh decides its final state.
        nextButton->setEnabled(false);
        findPSDController->lastChoose(chosen_row);
        findPSDController->viewWillAppear1();
        BindToViewController(findPSDController);
        ColorLabels("DDDAPP");
        break;
    case kPageInstalling:
        prevButton->setEnabled(false);
        nextButton->setEnabled(false);
        installingtController->viewWillAppear1();
        BindToViewController(installingtController);
        // Called after the page is bound and both buttons are disabled, because it starts the
        // copying.
        installingtController->viewDidAppear1();
        ColorLabels("DDDDAP");
        break;
    case kPageFinish:
        finishController->viewWillAppear1();
        BindToViewController(finishController);
        prevButton->setEnabled(false);
        prevButton->setHidden(true);
        nextButton->setText(QStringLiteral("Close"));
        nextButton->setEnabled(true);
        ColorLabels("DDDDDA");
        break;
    // A value without a page, such as 3, keeps the bound page and leaves Next as it was.
    default:
        InstallerLog("Undefined state!");
        prevButton->setEnabled(true);
        ColorLabels("DDDDDD");
        break;
    }
}

void viewController::RemoveViewController() {
    if (!current_controller) return;
    if (container_view && container_view->layout()) container_view->layout()->removeWidget(current_controller);
    current_controller->hide();
    // The window becomes the parent again, so the page stays alive and can be bound later.
    current_controller->setParent(this);
    current_controller = nullptr;
}

// Shows one page at a time, taking the previous one out first; binding the current page again is
// therefore fine. A null page just empties the container.
void viewController::BindToViewController(PageController* page) {
    if (current_controller) RemoveViewController();
    if (!page) return;
    if (container_view) {
        page->setParent(container_view);
        page->setGeometry(container_view->rect());
        container_view->layout()->addWidget(page);
    } else {
        page->setGeometry(QRect());
    }
    // Changing a widget's parent hides it, so it has to be shown explicitly.
    page->show();
    current_controller = page;
}

void viewController::nextPressed() {
    switch (gInstallerState) {
    case kPageIntro: gInstallerState = kPageAgreement; break;
    // The sheet's answer decides the next state later. Returning skips ShowCurrentPage, which
    // would enable the buttons again under the open sheet.
    case kPageAgreement: ShowLicenseSheet(); return;
    case kPageDestination: gInstallerState = kPageInstalling; break;
    case kPageFinish: QCoreApplication::quit(); break;
    default: InstallerLog("Undefined state!"); break;
    }
    ShowCurrentPage();
}

void viewController::prevPressed() {
    switch (gInstallerState) {
    case kPageIntro: InstallerLog("Wrong case"); break;
    case kPageAgreement: gInstallerState = kPageIntro; break;
    case kPageDestination: gInstallerState = kPageAgreement; break;
    // ShowCurrentPage disables Previous on this page, so a click gets here only if other code
    // enables the button.
    case kPageInstalling: gInstallerState = kPageDestination; break;
    default: InstallerLog("Undefined state!"); break;
    }
    ShowCurrentPage();
}

void viewController::ShowLicenseSheet() {
    // Both buttons stay disabled while the sheet is open, so a second click cannot open another.
    // ShowCurrentPage enables them again after the answer.
    prevButton->setEnabled(false);
    nextButton->setEnabled(false);
    AlertRequest r;
    r.message = "To continue installation you must agree to the End User License Agreement.";
    r.informative = "Please click \"Yes\" to contunue or \"No\" to cancel.";
    r.buttons = {"Yes", "No"};
    r.style = AlertStyle::Warning;
    r.sheet = true;
    // RunSheet returns before the user answers, and the callback uses this object, so the window
    // must still exist when the answer arrives.
    RunSheet(window(), r, [this](int response) {
        // The response follows the order of r.buttons: "No" is second and gives 1001. Reordering
        // the buttons would swap the meaning of the answers.
        if (response == kAlertSecondButton) {
            InstallerLog("No was pressed!");
        } else {
            InstallerLog("Yes was pressed!");
            gInstallerState = kPageDestination;
        }
        // After "No" the state is still kPageAgreement, so the same page is shown with its buttons
        // enabled.
        ShowCurrentPage();
    });
}

void viewController::sheetDidEndLicense(int returnCode) {
    if (returnCode == 1) {
        InstallerLog("Yes was pressed!");
        gInstallerState = kPageDestination;
    }
    ShowCurrentPage();
}

void viewController::SetupNextButton(bool enable, long clicked_row) {
    nextButton->setEnabled(enable);
    // Kept so the selection survives leaving the page: after Previous and a new "Yes",
    // ShowCurrentPage passes this row to lastChoose.
    chosen_row = static_cast<int32_t>(clicked_row);
}
