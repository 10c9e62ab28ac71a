// The preset save dialog, built in code.
#include "dialog/SavePreset.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

#include "dialog/Alerts.h"
#include "dialog/App.h"
#include "dialog/ImgButton.h"
#include "platform/Files.h"
#include "settings/Presets.h"

SavePresetControlTNQ* savePresetControl = nullptr;

namespace {

constexpr char kDefaultName[] = "PresetName";

QString HintFor(SaveNameProblem p) {
    switch (p) {
        case SaveNameProblem::NotPlain: return QStringLiteral("Use plain letters, digits and punctuation only.");
        case SaveNameProblem::Separator: return QStringLiteral("A name cannot contain \"/\" or \":\".");
        case SaveNameProblem::TooLong: return QStringLiteral("The name is too long.");
        default: return QString();
    }
}

}  // namespace

SaveNameProblem CheckSaveName(const QString& text, size_t size, std::string* name) {
    if (text.isEmpty()) return SaveNameProblem::Empty;
    std::string ascii;
    ascii.reserve(size_t(text.size()));
    bool separator = false;
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        // Only a text with a plain ASCII form can be a name.
        if (u < 32 || u > 126) return SaveNameProblem::NotPlain;
        const char c = char(u);
        if (!IsPresetNameChar(c)) separator = true;
        ascii += c;
    }
    if (separator) return SaveNameProblem::Separator;
    CutPresetExtension(ascii.data());
    ascii.resize(std::strlen(ascii.c_str()));
    if (ascii.size() >= size) return SaveNameProblem::TooLong;
    if (name) *name = ascii;
    return SaveNameProblem::None;
}

// ---------------------------------------------------------------- field

SavePresetTextFieldTNQ::SavePresetTextFieldTNQ(SavePresetControlTNQ* owner, QWidget* parent)
    : QLineEdit(parent), owner_(owner) {
    // Pasting or the context menu change the text without a key.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (owner_) owner_->UpdateSave();
    });
}

void SavePresetTextFieldTNQ::keyReleaseEvent(QKeyEvent* e) {
    QLineEdit::keyReleaseEvent(e);
    if (owner_) owner_->UpdateSave();
}

// ---------------------------------------------------------------- window

SavePresetWindowTNQ::SavePresetWindowTNQ(SavePresetControlTNQ* owner) : owner_(owner) {}

void SavePresetWindowTNQ::reject() {
    if (owner_) owner_->CancelPress(nullptr);
}

void SavePresetWindowTNQ::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        if (owner_ && owner_->iOK->isEnabled()) owner_->OKPress(owner_->iOK);
        return;
    }
    QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------- controller

SavePresetControlTNQ::SavePresetControlTNQ() {
    savePresetControl = this;
    saveParamWindow = new SavePresetWindowTNQ(this);
    saveParamWindow->setWindowTitle(QStringLiteral("Save Preset"));
    saveParamWindow->setWindowModality(Qt::ApplicationModal);

    auto* prompt = new QLabel(QStringLiteral("Save the preset as:"), saveParamWindow);
    iFileName = new SavePresetTextFieldTNQ(this, saveParamWindow);
    iFileName->setMinimumWidth(260);
    iHint = new QLabel(saveParamWindow);
    iHint->setFont(SmallControlFont(iHint->font()));
    iHint->setStyleSheet(QStringLiteral("color: #b00000;"));
    iCancel = new MyCheckBoxTNQ(saveParamWindow);
    iOK = new MyCheckBoxTNQ(saveParamWindow);
    for (MyCheckBoxTNQ* b : {iCancel, iOK}) b->setFixedSize(90, 24);
    iOK->setTarget(this);
    iOK->setAction("OKPress");
    iCancel->setTarget(this);
    iCancel->setAction("CancelPress");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(iCancel);
    buttons->addWidget(iOK);
    auto* layout = new QVBoxLayout(saveParamWindow);
    layout->addWidget(prompt);
    layout->addWidget(iFileName);
    layout->addWidget(iHint);
    layout->addLayout(buttons);
    saveParamWindow->setFixedSize(saveParamWindow->sizeHint());
    awakeFromNib();
}

SavePresetControlTNQ::~SavePresetControlTNQ() {
    if (savePresetControl == this) savePresetControl = nullptr;
    delete saveParamWindow;
}

void SavePresetControlTNQ::awakeFromNib() {
    iOK->setMyCaption(QStringLiteral("Save"));
    iCancel->setMyCaption(QStringLiteral("Cancel"));
}

void SavePresetControlTNQ::UpdateSave() {
    const SaveNameProblem p = CheckSaveName(iFileName->text(), nameSize_);
    iOK->setEnabled(p == SaveNameProblem::None);
    iHint->setText(HintFor(p));
}

int SavePresetControlTNQ::showWindow() {
    UpdateSave();
    saveParamWindow->show();
    saveParamWindow->raise();
    saveParamWindow->activateWindow();
    // Ready to type over the proposed name.
    iFileName->setFocus();
    iFileName->selectAll();
    const int r = saveParamWindow->exec();
    saveParamWindow->hide();
    return r;
}

void SavePresetControlTNQ::OKPress(QObject*) {
    // Save is disabled for such a name; a press that comes all the same is refused.
    if (CheckSaveName(iFileName->text(), nameSize_) != SaveNameProblem::None) {
        UpdateSave();
        TNQBeep();
        return;
    }
    isOk = true;
    saveParamWindow->done(1);
}

void SavePresetControlTNQ::CancelPress(QObject*) {
    isOk = false;
    saveParamWindow->done(0);
}

int GetSaveName(char* name, size_t size, uint8_t list) {
    if (!name || size == 0) return 0;
    if (!EnsureApplication()) {
        SystemLogLine("GetSaveName: no window can be shown; not saved");
        return 0;
    }
    if (!savePresetControl) new SavePresetControlTNQ();
    SavePresetControlTNQ* c = savePresetControl;
    c->setNameSize(size);

    // The proposed name, when the buffer holds a text; an empty one (or one
    // without its NUL) becomes the default, written back when it fits.
    const size_t length = ::strnlen(name, size);
    QString field;
    if (length == 0 || length == size) {
        if (sizeof kDefaultName <= size) std::memcpy(name, kDefaultName, sizeof kDefaultName);
        field = QString::fromLatin1(kDefaultName);
    } else {
        field = QString::fromLocal8Bit(name, qsizetype(length));
    }

    for (;;) {
        if (!field.isEmpty()) c->iFileName->setText(field);
        if (c->showWindow() == 0) return 0;
        // An empty text, or one without a plain ASCII form, saves nothing; the
        // other problems keep Save disabled.
        std::string chosen;
        if (CheckSaveName(c->iFileName->text(), size, &chosen) != SaveNameProblem::None) return 0;
        std::memcpy(name, chosen.c_str(), chosen.size() + 1);
        if (!FileIsPresent(name, list)) return 1;
        const std::string question =
            "The file " + chosen + "." kPresetExtension " already exist!\n Do you want replace it?";
        if (YesNoAlert(question.c_str())) return 2;
        field = QString::fromLatin1(chosen.c_str());
    }
}
