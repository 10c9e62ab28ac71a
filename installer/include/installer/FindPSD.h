// The destination page: the plug-ins folders of the host applications found
// on the machine, and any folder chosen with a folder panel.
#pragma once

#include "installer/Wizard.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <string>

class QLineEdit;
class QTableView;
class QModelIndex;
class QAbstractTableModel;
namespace Ui { class FindPSDPage; }

// Whether a folder name denotes a Photoshop of 2014 or later.
bool IsRecentCCFolderName(const char* name);
// The plug-ins folder shared by the recent versions.
std::string CommonPlugInsFolderPath();

// The folder panel: answers the chosen folder, "" for Cancel. Tests put their
// own in place; an empty function restores the real panel.
using FolderPicker = std::function<std::string(QWidget* parent, const std::string& startFolder)>;
void SetFolderPicker(FolderPicker picker);

class FindPSDController : public PageController {
    Q_OBJECT
public:
    explicit FindPSDController(QWidget* parent = nullptr);
    ~FindPSDController() override;

    void viewDidLoad1() override;
    void viewWillAppear1() override;
    void lastChoose(int row) { previous_choose = row; }
    void SelectRoad(int row);
    int numberOfRowsInTableView() const { return photoshopsArray.size(); }
    QString objectValueForRow(int row) const;
    void tableViewSelectionDidChange();
    void customPressed();

    QStringList photoshopsArray;
    bool hasCC = false;
    int32_t previous_choose = -1;
    bool hasAffinity = false;
    std::string affinityPath;
    QTableView* photoshopsTable = nullptr;
    QLineEdit* destinationPath = nullptr;
    findPSDDelegate* delegate = nullptr;

private:
    // Makes `path` the chosen destination; false (with the error alert) when
    // it does not fit the destination buffer.
    bool StoreDestination(const std::string& path);
    void SelectOnly(int row);

    std::unique_ptr<Ui::FindPSDPage> ui_;
    QAbstractTableModel* model_ = nullptr;
    bool selecting_ = false;
};
