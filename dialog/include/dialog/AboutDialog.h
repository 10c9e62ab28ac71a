// The About dialog's controller: version label, the update button whose
// caption tells whether an update was found, the close button and the link
// to the maker's home page.
#pragma once

#include <QObject>

#include <memory>

class QAbstractButton;
class QDialog;
class QLabel;
class MyCheckBoxTNQ;
namespace Ui {
class AboutWindow;
}

class AboutControllerTNQ : public QObject {
    Q_OBJECT
public:
    // Registers itself as aboutController and builds its window.
    AboutControllerTNQ();
    ~AboutControllerTNQ() override;

    // Outlets, in the order the controller keeps them.
    QDialog* aboutWindow = nullptr;
    QLabel* iVerion = nullptr;
    MyCheckBoxTNQ* iUpdatesBtn = nullptr;
    MyCheckBoxTNQ* iCloseBtn = nullptr;
    // The control for the maker's home page.
    QAbstractButton* iLinkBtn = nullptr;

    // Captions of the buttons when the window is built.
    void awakeFromNib();
    // The update button's caption for the update flags of this moment
    // ("Get Updates" when either is set); called again whenever an update
    // reply has been taken.
    void ShowUpdateFlags();
    // Fills the paths, reads the persisted update flags and runs the window
    // modally; returns the modal code.
    int showWindow();
    // The update button shown, the version label filled.
    void SetControllers();
    bool running() const { return running_; }

    // Called just before the modal run starts (tests drive the open dialog
    // from here).
    static void (*onModalRunStarts)(AboutControllerTNQ*);

public slots:
    void UpdatesPress(QObject* sender);
    void CancelPress(QObject* sender);
    void LinkPress(QObject* sender);
    void LinkKestrovaPress(QObject* sender);

private:
    std::unique_ptr<Ui::AboutWindow> ui_;
    bool running_ = false;
};

// The About controller that registered itself last.
extern AboutControllerTNQ* aboutController;

// A fresh About controller for a newly loaded main dialog, whose captions
// follow the update flags of this moment; the previous one goes unless its
// window is running.
void LoadAboutController();
