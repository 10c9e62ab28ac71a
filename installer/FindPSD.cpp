// The destination page.
#include "installer/FindPSD.h"

#include "installer/Installer.h"
#include "installer/InstallerAlerts.h"
#include "installer/InstallerLog.h"
#include "platform/StandardFolders.h"
#include "settings/SettingsText.h"

#include "ui_FindPSDPage.h"

#include <QAbstractTableModel>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <vector>
#include <dirent.h>

namespace {

// Offers candidate plug-in folders as table rows and turns the selected row, or a folder picked by
// hand, into the destination in gDestinationPath, which the copy engine reads. viewDidLoad1 has to
// fill the rows and their flags before a row can be resolved, because SelectRoad recognises the
// two special rows by position: the common folder first, the Affinity folder last. Row choices and
// picked folders both pass through StoreDestination, and the delegate hears of a choice only once
// its path was accepted. It receives the row number, or -2 for a picked folder, and
// viewWillAppear1 interprets previous_choose by the same numbers.
const char* const kCommonRow = "Common Plug-ins Folder (Recommended)";
const char* const kAffinityRow = "Affinity Photo 2 Plugins folder";

// Guards gPicker, which SetFolderPicker replaces and customPressed copies.
std::mutex gPickerMutex;
FolderPicker gPicker;

// Falls back to a fixed path, so the result is never empty; missingLog is written only in that
// case.
std::string ApplicationsFolder(const char* missingLog) {
    std::string folder = LocalApplicationsFolder();
    if (folder.empty()) {
        InstallerLog("%s", missingLog);
        folder = "/Applications";
    }
    return folder;
}

// The entry names of a folder, in name order; none when it cannot be listed.
std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    // readdir promises no order, and the table rows follow this one.
    std::sort(names.begin(), names.end());
    return names;
}

// Holds no rows of its own: each query reads the owner's current list, so Reload must follow every
// replacement of that list.
class RowsModel : public QAbstractTableModel {
public:
    explicit RowsModel(FindPSDController* owner) : QAbstractTableModel(owner), owner_(owner) {}
    int rowCount(const QModelIndex& parent) const override {
        // A flat table: only the invisible root has rows, so a valid parent reports none.
        return parent.isValid() ? 0 : owner_->numberOfRowsInTableView();
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
        return owner_->objectValueForRow(index.row());
    }
    void Reload() {
        beginResetModel();
        endResetModel();
    }

private:
    FindPSDController* owner_;
};

}  // namespace

void SetFolderPicker(FolderPicker picker) {
    std::lock_guard<std::mutex> lock(gPickerMutex);
    gPicker = std::move(picker);
}

// The test is case-sensitive and uses the first "CC" in the name. The number read after it must
// exceed 2013, so 2014 passes and 2013 does not. Without "CC", a name such as "Adobe Photoshop
// 2021" passes through "Photoshop 20".
bool IsRecentCCFolderName(const char* name) {
    if (!name || !*name) return false;
    const char* cc = std::strstr(name, "CC");
    if (!cc) return std::strstr(name, "Photoshop 20") != nullptr;
    // A writable copy, since the parsing below works through a char* and the caller's name is
    // const.
    std::string rest(cc + 2);
    char* p = &rest[0];
    SeekOnStartStr(p);
    int year = 0;
    StrGetInt(p, &year);
    return year > 2013;
}

// Only builds the path; whether the folder exists is not checked here.
std::string CommonPlugInsFolderPath() {
    std::string support = LocalApplicationSupportFolder();
    if (support.empty()) {
        InstallerLog("cannot locate library");
        support = "/Library/Application Support";
    }
    return support + "/Adobe/Plug-Ins/CC";
}

FindPSDController::FindPSDController(QWidget* parent) : PageController(parent), ui_(new Ui::FindPSDPage) {
    ui_->setupUi(this);
    photoshopsTable = ui_->photoshopsTable;
    destinationPath = ui_->destinationPath;
    auto* model = new RowsModel(this);
    model_ = model;
    photoshopsTable->setModel(model);
    // Connected after setModel, which gives the view a new selection model; a connection made
    // earlier would miss its changes.
    connect(photoshopsTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this]() {
                if (!selecting_) tableViewSelectionDidChange();
            });
    connect(ui_->customButton, &QPushButton::clicked, this, [this]() { customPressed(); });
    awakeFromNib();
}

FindPSDController::~FindPSDController() = default;

QString FindPSDController::objectValueForRow(int row) const {
    if (row < 0 || row >= photoshopsArray.size()) return QString();
    return photoshopsArray.at(row);
}

void FindPSDController::viewDidLoad1() {
    InstallerLog("FindPDS Load");
    std::string applications = ApplicationsFolder("cannot automaticcally localize Applications!");
    QStringList rows;
    hasCC = false;
    for (const std::string& name : ListFolder(applications)) {
        const char* n = name.c_str();
        if (std::strstr(n, "Photoshop CC") || std::strstr(n, "Photoshop 20")) {
            // Older CC folders are still listed; only a recent one sets hasCC and so brings in the
            // common row.
            if (!hasCC && IsRecentCCFolderName(n)) hasCC = true;
            rows << QString::fromUtf8(n);
        }
        if (std::strstr(n, "Photoshop CS5")) rows << QString::fromUtf8(n);
        if (std::strstr(n, "Photoshop CS6")) rows << QString::fromUtf8(n);
    }
    // Prepended after the scan so that it is row 0, where SelectRoad expects it.
    if (hasCC) rows.prepend(QString::fromUtf8(kCommonRow));

    hasAffinity = false;
    affinityPath.clear();
    std::string library = UserLibraryFolder();
    if (!library.empty()) {
        std::string path = library + "/" + "Application Support/Affinity Photo 2/Plugins";
        struct stat st;
        // lstat does not follow links, so a link at this path counts as present even if its target
        // is gone.
        if (lstat(path.c_str(), &st) == 0) {
            rows << QString::fromUtf8(kAffinityRow);
            hasAffinity = true;
            affinityPath = path;
        }
    }
    // The new list must be in place before the reset, because the view then asks the model for its
    // rows again.
    photoshopsArray = rows;
    static_cast<RowsModel*>(model_)->Reload();
}

// The extra byte is the terminating zero. A path that does not fit is refused, not cut short, and
// then both the text field and gDestinationPath keep their earlier values.
bool FindPSDController::StoreDestination(const std::string& path) {
    if (path.size() + 1 > sizeof gDestinationPath) {
        InstallerLog("Path too long: %zu bytes", path.size());
        ShowErrorAlert("Cannot install files. There are the follow error:\nThe path of the chosen folder is too long (" +
                           std::to_string(path.size()) + " bytes, at most " +
                           std::to_string(sizeof gDestinationPath - 1) + ").",
                       "Installer Error", AlertStyle::Critical);
        return false;
    }
    destinationPath->setText(QString::fromUtf8(path.c_str()));
    std::memcpy(gDestinationPath, path.c_str(), path.size() + 1);
    InstallerLog("_Path is %s", gDestinationPath);
    return true;
}

// With the rows common, "Adobe Photoshop CC 2019" and Affinity, row 0 gives the common folder, row
// 2 gives affinityPath, and row 1 gives that application's own "Plug-Ins" folder.
void FindPSDController::SelectRoad(int row) {
    if (row < 0 || row >= photoshopsArray.size()) {
        InstallerLog("Wrong row %d", row);
        return;
    }
    std::string path;
    if (hasAffinity && row == photoshopsArray.size() - 1) {
        path = affinityPath;
    } else if (hasCC && row == 0) {
        path = CommonPlugInsFolderPath();
    } else {
        path = ApplicationsFolder("cannot locate applications") + "/" +
               photoshopsArray.at(row).toUtf8().toStdString() + "/Plug-Ins";
    }
    if (!StoreDestination(path)) return;
    if (delegate) delegate->SetupNextButton(true, row);
}

void FindPSDController::tableViewSelectionDidChange() {
    QModelIndexList selected = photoshopsTable->selectionModel()->selectedRows();
    long row = selected.isEmpty() ? -1 : selected.first().row();
    // No selection counts as a row beyond the list.
    if (row >= 0 && row < photoshopsArray.size()) {
        InstallerLog("%s was choosed", photoshopsArray.at(int(row)).toUtf8().constData());
        SelectRoad(int(row));
    } else {
        InstallerLog("clicked row [%ld] > array count [%lu]", row, (unsigned long)photoshopsArray.size());
    }
}

// The selection signal arrives during these calls, so selecting_ keeps it from running SelectRoad;
// callers store the destination themselves. A negative row clears the selection.
void FindPSDController::SelectOnly(int row) {
    selecting_ = true;
    if (row < 0) {
        photoshopsTable->clearSelection();
    } else {
        photoshopsTable->selectionModel()->select(
            model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    selecting_ = false;
}

void FindPSDController::customPressed() {
    std::string start = destinationPath->text().toUtf8().toStdString();
    if (start.empty()) start = ApplicationsFolder("cannot automaticcally localize Applications!");
    FolderPicker picker;
    {
        // Copied under the lock and called after it is released, so an open dialog does not block
        // SetFolderPicker.
        std::lock_guard<std::mutex> lock(gPickerMutex);
        picker = gPicker;
    }
    std::string chosen;
    if (picker) {
        chosen = picker(window(), start);
    } else {
        chosen = QFileDialog::getExistingDirectory(window(), QString(), QString::fromUtf8(start.c_str()),
                                                   QFileDialog::ShowDirsOnly)
                     .toUtf8()
                     .toStdString();
    }
    if (chosen.empty()) return;   // Cancel
    if (!StoreDestination(chosen)) return;
    if (delegate) delegate->SetupNextButton(true, -2);
    // No row stands for a picked folder, so the highlight goes while the stored path stays.
    SelectOnly(-1);
}

void FindPSDController::viewWillAppear1() {
    if (previous_choose == -2) {
        destinationPath->setText(QString::fromUtf8(gDestinationPath));
        InstallerLog("_Path is %s", gDestinationPath);
        if (delegate) delegate->SetupNextButton(true, -2);
        SelectOnly(-1);
    } else if (previous_choose == -1) {
        // With -1, the common folder is preselected if it is listed; otherwise the destination is
        // left alone.
        if (hasCC) {
            SelectOnly(0);
            SelectRoad(0);
        }
    } else {
        SelectOnly(previous_choose);
        // SelectOnly silenced the signal, so the path is stored here. If the list has become
        // shorter than this row, SelectRoad logs it and changes nothing.
        SelectRoad(previous_choose);
    }
}
