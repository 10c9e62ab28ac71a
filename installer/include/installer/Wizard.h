// The installer's main window: a side menu of six labels, a container that
// shows the current page, and the Previous and Next buttons. viewController
// runs the page state machine (gInstallerState) and does the copying of the
// installing page itself.
#pragma once

#include <QColor>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

class QLabel;
class QPushButton;
class QProgressBar;
class QTextEdit;
class ProgressFade;
class IntroController;
class AgreementController;
class FindPSDController;
class CopyingController;
class FinishController;
class Folder;
struct StagedInstall;

namespace Ui {
class InstallerWindow;
class IntroPage;
class AgreementPage;
class CopyingPage;
class FinishPage;
}

// What went wrong in an installation, as the user is told.
struct InstallerError {
    int code = 0;              // the system's error number, 0 when none applies
    std::string description;   // UTF-8
};

class findPSDDelegate {
public:
    virtual ~findPSDDelegate() = default;
    virtual void SetupNextButton(bool enable, long clicked_row) = 0;
};

class installingDelegate {
public:
    virtual ~installingDelegate() = default;
    virtual void StartCopying() = 0;
    virtual void EndCopying(bool success, const InstallerError* error) = 0;
};

// A page of the wizard. Its view is the widget itself.
class PageController : public QWidget {
    Q_OBJECT
public:
    explicit PageController(QWidget* parent = nullptr) : QWidget(parent) {}
    virtual void awakeFromNib() { viewDidLoad1(); }
    virtual void viewDidLoad1() {}
    virtual void viewWillAppear1() {}
    virtual void viewDidAppear1() {}
};

class IntroController : public PageController {
    Q_OBJECT
public:
    explicit IntroController(QWidget* parent = nullptr);
    ~IntroController() override;
    void viewDidLoad1() override;
    void viewWillAppear1() override;
    QLabel* intro_Text = nullptr;
    QLabel* version_Text = nullptr;
    QLabel* copyright_Text = nullptr;
private:
    std::unique_ptr<Ui::IntroPage> ui_;
};

class AgreementController : public PageController {
    Q_OBJECT
public:
    explicit AgreementController(QWidget* parent = nullptr);
    ~AgreementController() override;
    void viewDidLoad1() override;
    QTextEdit* textView = nullptr;
private:
    std::unique_ptr<Ui::AgreementPage> ui_;
};

class CopyingController : public PageController {
    Q_OBJECT
public:
    explicit CopyingController(QWidget* parent = nullptr);
    ~CopyingController() override;
    void viewDidLoad1() override;
    void viewWillAppear1() override;
    void viewDidAppear1() override;
    QLabel* destinationPath = nullptr;
    QLabel* copyingText = nullptr;
    QProgressBar* progressBar = nullptr;
    installingDelegate* delegate = nullptr;
private:
    std::unique_ptr<Ui::CopyingPage> ui_;
};

class FinishController : public PageController {
    Q_OBJECT
public:
    explicit FinishController(QWidget* parent = nullptr);
    ~FinishController() override;
    void viewDidLoad1() override;
    void viewWillAppear1() override;
    QLabel* congratulationText = nullptr;
    QLabel* pathText = nullptr;
    // The folder the files went into, shown below the congratulation; the
    // chosen destination while it is empty.
    std::string installedFolder;
private:
    std::unique_ptr<Ui::FinishPage> ui_;
};

class viewController : public QWidget, public findPSDDelegate, public installingDelegate {
    Q_OBJECT
public:
    // Builds the window and its pages and shows the page of gInstallerState.
    explicit viewController(QWidget* parent = nullptr);
    ~viewController() override;

    void awakeFromNib() { viewDidLoad1(); }
    void viewDidLoad1();
    void viewWillAppear1();

    void ShowCurrentPage();
    void RemoveViewController();
    void BindToViewController(PageController* page);
    void nextPressed();
    void prevPressed();
    void ShowLicenseSheet();
    void sheetDidEndLicense(int returnCode);

    // findPSDDelegate
    void SetupNextButton(bool enable, long clicked_row) override;
    // installingDelegate: the copy engine
    void StartCopying() override;
    void EndCopying(bool success, const InstallerError* error) override;

    // Opens the folder `name` in `holder`, first creating it when nothing is
    // there (one level, never through a link), and gives it `mode`.
    bool CreateIfNotExist(const Folder& holder, const std::string& name, Folder* out, InstallerError* error,
                          unsigned mode, bool* created);
    // Copies the entries of `source` into the open folder `destination`.
    bool folderCopyRecurent(const std::string& source, const Folder& destination, std::atomic<uint64_t>* copied,
                            InstallerError* error, int showProgress);
    uint64_t folderSizeRecurent(const std::string& path);
    uint64_t folderSize(const std::string& path);
    bool fileManagerShouldCopyItem(const std::string& source, const std::string& destination) { return true; }

    // Outlets.
    PageController* current_controller = nullptr;
    QLabel* intro_Menu = nullptr;
    QLabel* license_Menu = nullptr;
    QLabel* destination_Menu = nullptr;
    QLabel* findPSD_Menu = nullptr;
    QLabel* installing_Menu = nullptr;
    QLabel* finish_Menu = nullptr;
    QColor activeColor, passiveColor, disableColor;
    std::string destinationPath;
    int32_t chosen_row = -1;
    IntroController* introController = nullptr;
    AgreementController* agreementController = nullptr;
    FindPSDController* findPSDController = nullptr;
    CopyingController* installingtController = nullptr;
    FinishController* finishController = nullptr;
    QWidget* container_view = nullptr;
    QPushButton* prevButton = nullptr;
    QPushButton* nextButton = nullptr;

    // The byte counter of the running copy.
    std::atomic<uint64_t>& copiedBytes() { return copied_; }

    // Tests see each step of the copy that a rival could race, or where a
    // run may be killed, with the path concerned: "folder made" (a new
    // folder exists and is about to be opened), "file written" (a copied
    // file is complete), "link made" (a copied link exists), "swap" (the
    // entry at the path is about to be replaced), "moved aside" (on a file
    // system that cannot swap two entries in one step, the old entry has
    // just been renamed to the path), "swapped" (every entry is in place;
    // the journal is about to go), "remove old" (the entry's old version is
    // about to be removed).
    static std::function<void(const char* step, const std::string& path)> copyStepHook;

private:
    void ColorLabels(const char* pattern);
    void PostProgressUpdate();
    void SetProgressLimit(uint64_t limit);
    void SetProgressValue(uint64_t value);
    bool CopyFileItem(const std::string& source, const Folder& into, const std::string& name, unsigned mode,
                      InstallerError* error);
    bool CopyLinkItem(const std::string& source, const Folder& into, const std::string& name, InstallerError* error);
    bool CopyItem(const std::string& from, const struct stat& st, const Folder& into, const std::string& name,
                  std::atomic<uint64_t>* copied, InstallerError* err, int showProgress);
    // Builds each entry of a payload tree in its staging entry.
    bool StageTree(StagedInstall& install, const std::string& source, std::atomic<uint64_t>* copied,
                   InstallerError* error, int showProgress);
    // Puts every staging entry in the place of its destination, or none.
    bool SwapIn(StagedInstall& install, InstallerError* error);
    bool PrepareProductFolder(StagedInstall& install, bool make, const std::vector<std::string>& payloadNames,
                              InstallerError* error);
    // What `fd` refers to (at `path`) to the invoking user, in that user's home.
    bool HandToUser(int fd, const std::string& path, InstallerError* error);

    std::unique_ptr<Ui::InstallerWindow> ui_;
    std::unique_ptr<ProgressFade> fade_;
    std::atomic<uint64_t> copied_{0};
    uint64_t progressScale_ = 1;
    uint64_t progressLimit_ = 0;
    std::thread copyThread_;
    std::string installedFolder_;
};
