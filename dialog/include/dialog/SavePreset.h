// The modal dialog that asks for the name under which a preset is saved,
// and GetSaveName, which runs it and asks before an existing name is
// replaced.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

class QLabel;
class MyCheckBoxTNQ;
class SavePresetControlTNQ;

// The name field: every key release (and every other change) enables Save
// exactly while the field holds a name that can be saved.
class SavePresetTextFieldTNQ : public QLineEdit {
    Q_OBJECT
public:
    explicit SavePresetTextFieldTNQ(SavePresetControlTNQ* owner, QWidget* parent = nullptr);

protected:
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    SavePresetControlTNQ* owner_;
};

// The dialog's window: Return saves while Save is enabled, Escape and the
// close box cancel.
class SavePresetWindowTNQ : public QDialog {
    Q_OBJECT
public:
    explicit SavePresetWindowTNQ(SavePresetControlTNQ* owner);
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    SavePresetControlTNQ* owner_;
};

// Why a text cannot be saved as a preset name.
enum class SaveNameProblem { None, Empty, NotPlain, Separator, TooLong };

// Checks the text typed as a preset name for a buffer of `size` bytes (with
// its NUL). A ".tnqpset" ending is cut off first; the name that is left
// goes to *name when there is no problem.
SaveNameProblem CheckSaveName(const QString& text, size_t size, std::string* name = nullptr);

class SavePresetControlTNQ : public QObject {
    Q_OBJECT
public:
    // Builds the window and registers the controller in savePresetControl.
    SavePresetControlTNQ();
    ~SavePresetControlTNQ() override;

    bool isOk = false;  // true after Save
    SavePresetWindowTNQ* saveParamWindow = nullptr;
    MyCheckBoxTNQ* iOK = nullptr;
    MyCheckBoxTNQ* iCancel = nullptr;
    SavePresetTextFieldTNQ* iFileName = nullptr;
    QLabel* iHint = nullptr;  // why Save is disabled, empty while it is not

    // The captions of the buttons.
    void awakeFromNib();
    // Shows the window in front, runs it application-modally, hides it and
    // returns the modal code (1 Save, 0 Cancel).
    int showWindow();
    // The room the caller has for the name, with its NUL.
    void setNameSize(size_t size) { nameSize_ = size; }
    size_t nameSize() const { return nameSize_; }
    // Enables Save exactly while the field holds a name that can be saved.
    void UpdateSave();

public slots:
    void OKPress(QObject* sender = nullptr);
    void CancelPress(QObject* sender = nullptr);

private:
    size_t nameSize_ = 256;
};

// The controller in use: the last one made.
extern SavePresetControlTNQ* savePresetControl;

// Asks for the name under which to save a preset. `name` (a buffer of
// `size` bytes) holds the proposed name and receives the chosen one, without
// a ".tnqpset" ending; an empty proposal becomes "PresetName". Returns 0 when
// cancelled, 1 for a name that list `list` does not hold, 2 for one it holds
// and that the user agreed to replace (No shows the dialog again).
int GetSaveName(char* name, size_t size, uint8_t list);
