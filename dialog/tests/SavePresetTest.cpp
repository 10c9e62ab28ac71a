// The preset save dialog as the user drives it: typing, Save and Cancel,
// the replace question, and names that cannot be saved.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "dialog/Alerts.h"
#include "dialog/ImgButton.h"
#include "dialog/SavePreset.h"
#include "settings/Presets.h"

using dialogtest::WaitFor;

namespace {

bool DialogShown() {
    return savePresetControl && savePresetControl->saveParamWindow->isVisible();
}

// Runs `script` inside the save dialog's modal run once it shows.
void WhenSaveDialogShows(std::function<void(SavePresetControlTNQ*)> script) {
    QTimer::singleShot(0, [script] {
        ASSERT_TRUE(WaitFor(DialogShown));
        SavePresetControlTNQ* c = savePresetControl;
        script(c);
        // A script that left the dialog open: it is closed as cancelled.
        if (c->saveParamWindow->isVisible()) c->saveParamWindow->done(0);
    });
}

// Replaces the field's text the way a user does: select all, type.
void TypeName(SavePresetControlTNQ* c, const QString& text) {
    c->iFileName->setFocus();
    c->iFileName->selectAll();
    if (text.isEmpty()) QTest::keyClick(c->iFileName, Qt::Key_Backspace);
    for (QChar ch : text) {
        if (ch.unicode() < 128)
            QTest::keyClicks(c->iFileName, QString(ch));
        else  // a key of the keyboard's own layout
            QTest::sendKeyEvent(QTest::Click, c->iFileName, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void Save(SavePresetControlTNQ* c) { QTest::mouseClick(c->iOK, Qt::LeftButton); }

char* Dup(const char* s) { return ::strdup(s); }

// The user list holds Landscape and Night Sky, the basic list Natural, the
// paper list Matte; the replace questions are answered from `answers`.
class SaveDialog : public ::testing::Test {
protected:
    void SetUp() override {
        PresetsListUser = static_cast<char**>(std::malloc(2 * sizeof(char*)));
        PresetsListUser[0] = Dup("Landscape");
        PresetsListUser[1] = Dup("Night Sky");
        PresetsListUserCount = 2;
        PresetsListBasic = static_cast<char**>(std::malloc(sizeof(char*)));
        PresetsListBasic[0] = Dup("Natural");
        PresetsListBasicCount = 1;
        PresetsListPaper = static_cast<char**>(std::malloc(sizeof(char*)));
        PresetsListPaper[0] = Dup("Matte");
        PresetsListPaperCount = 1;
        SetAlertSink([this](const std::string& text, bool yesNo) {
            questions.push_back(text);
            EXPECT_TRUE(yesNo);
            const bool yes = !answers.empty() && answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            if (onQuestion) onQuestion();
            return yes;
        });
    }
    void TearDown() override {
        SetAlertSink(nullptr);
        FreeFilesLists();
        EXPECT_FALSE(DialogShown());
    }

    // Runs GetSaveName on a copy of `proposed` in a buffer of `size` bytes.
    int Run(const char* proposed, uint8_t list, size_t size = 64) {
        buffer.assign(size, 0);
        std::strncpy(buffer.data(), proposed, size - 1);
        return GetSaveName(buffer.data(), size, list);
    }
    std::string Name() const { return std::string(buffer.data()); }

    std::vector<char> buffer;
    std::vector<std::string> questions;
    std::vector<bool> answers;
    std::function<void()> onQuestion;
};

TEST_F(SaveDialog, TypedNamesComeBackWithoutTheExtension) {
    struct Case {
        const char* typed;
        const char* name;
    } cases[] = {
        {"Portrait.TNQPSET", "Portrait"},
        {"Portrait.tnqpset", "Portrait"},
        {"a.TnqPset", "a"},
        {"tnqpset", "tnqpset"},
        {".tnqpset", ".tnqpset"},
        // Without the dot the letters are part of the name.
        {"Portraittnqpset", "Portraittnqpset"},
        {"Night.tnqpset.tnqpset", "Night.tnqpset"},
        {"Sunset 2", "Sunset 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QString shown;
        WhenSaveDialogShows([&](SavePresetControlTNQ* ctl) {
            shown = ctl->iFileName->text();
            EXPECT_EQ(ctl->iOK->MyCaption(), "Save");
            EXPECT_EQ(ctl->iCancel->MyCaption(), "Cancel");
            TypeName(ctl, c.typed);
            EXPECT_TRUE(ctl->iOK->isEnabled());
            Save(ctl);
        });
        EXPECT_EQ(Run("Old Name", kPresetsListUser), 1);
        EXPECT_EQ(shown, "Old Name");
        EXPECT_EQ(Name(), c.name);
        EXPECT_TRUE(savePresetControl->isOk);
    }
    EXPECT_TRUE(questions.empty());
}

TEST_F(SaveDialog, AnExistingNameAsksBeforeItIsReplaced) {
    // Yes: the name is taken as it was typed, without the extension.
    WhenSaveDialogShows([](SavePresetControlTNQ* c) {
        TypeName(c, "landscape.tnqpset");
        Save(c);
    });
    answers = {true};
    EXPECT_EQ(Run("", kPresetsListUser), 2);
    EXPECT_EQ(Name(), "landscape");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "The file landscape.tnqpset already exist!\n Do you want replace it?");

    // No: the dialog comes back with the shortened name; another name is free.
    questions.clear();
    QString again;
    WhenSaveDialogShows([](SavePresetControlTNQ* c) {
        TypeName(c, "Night Sky.TNQPSET");
        Save(c);
    });
    onQuestion = [&] {
        WhenSaveDialogShows([&](SavePresetControlTNQ* c) {
            again = c->iFileName->text();
            TypeName(c, "Night Sky 2");
            Save(c);
        });
    };
    answers = {false};
    EXPECT_EQ(Run("", kPresetsListUser), 1);
    EXPECT_EQ(again, "Night Sky");
    EXPECT_EQ(Name(), "Night Sky 2");
    EXPECT_EQ(questions, std::vector<std::string>{
                             "The file Night Sky.tnqpset already exist!\n Do you want replace it?"});

    // No, then Cancel: nothing is saved.
    questions.clear();
    WhenSaveDialogShows([](SavePresetControlTNQ* c) { Save(c); });
    onQuestion = [] {
        WhenSaveDialogShows([](SavePresetControlTNQ* c) { QTest::mouseClick(c->iCancel, Qt::LeftButton); });
    };
    answers = {false};
    EXPECT_EQ(Run("NATURAL", kPresetsListBasic), 0);
    EXPECT_EQ(questions.size(), 1u);
    onQuestion = nullptr;

    // The paper list is never searched; another list does not hold the name.
    questions.clear();
    for (uint8_t list : {kPresetsListPaper, kPresetsListBasic}) {
        WhenSaveDialogShows([](SavePresetControlTNQ* c) {
            TypeName(c, "Matte");
            Save(c);
        });
        EXPECT_EQ(Run("", list), 1);
    }
    EXPECT_TRUE(questions.empty());
}

TEST_F(SaveDialog, CancelEscapeAndTheCloseBoxSaveNothing) {
    struct Case {
        const char* what;
        std::function<void(SavePresetControlTNQ*)> close;
        int result;
    } cases[] = {
        {"Cancel", [](SavePresetControlTNQ* c) { QTest::mouseClick(c->iCancel, Qt::LeftButton); }, 0},
        {"Escape", [](SavePresetControlTNQ* c) { QTest::keyClick(c->iFileName, Qt::Key_Escape); }, 0},
        {"the close box", [](SavePresetControlTNQ* c) { c->saveParamWindow->close(); }, 0},
        {"Return saves", [](SavePresetControlTNQ* c) { QTest::keyClick(c->iFileName, Qt::Key_Return); }, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QString shown;
        WhenSaveDialogShows([&](SavePresetControlTNQ* c) {
            shown = c->iFileName->text();
            k.close(c);
            EXPECT_FALSE(c->saveParamWindow->isVisible());
        });
        // An empty proposal becomes the default name.
        EXPECT_EQ(Run("", kPresetsListUser), k.result);
        EXPECT_EQ(shown, "PresetName");
        EXPECT_EQ(Name(), "PresetName");
        EXPECT_EQ(savePresetControl->isOk, k.result == 1);
    }
}

TEST_F(SaveDialog, SaveIsEnabledOnlyForANameThatCanBeSaved) {
    struct Case {
        QString typed;
        bool enabled;
        bool hint;
    } cases[] = {
        {"", false, false},
        {"P", true, false},
        {"Por/trait", false, true},
        {"/", false, true},
        {"a:b", false, true},
        {"Caf\u00e9", false, true},
        {"Portrait", true, false},            // 8 characters and the NUL fill the 9 bytes
        {"Portraits", false, true},           // one too many
        {"Portrait.tnqpset", true, false},    // what is left after the extension fits
        {"Portraits.tnqpset", false, true},
    };
    WhenSaveDialogShows([&](SavePresetControlTNQ* c) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.typed.toStdString());
            TypeName(c, k.typed);
            EXPECT_EQ(c->iFileName->text(), k.typed);
            EXPECT_EQ(c->iOK->isEnabled(), k.enabled);
            EXPECT_EQ(!c->iHint->text().isEmpty(), k.hint) << c->iHint->text().toStdString();
            // A click on a disabled Save, or a press that reaches it all the same, keeps the dialog.
            if (!k.enabled) {
                Save(c);
                c->OKPress(c->iOK);
                QTest::keyClick(c->iFileName, Qt::Key_Return);
                EXPECT_TRUE(c->saveParamWindow->isVisible());
            }
        }
        // Clearing the field key by key disables Save; a character enables it.
        TypeName(c, "ab");
        QTest::keyClick(c->iFileName, Qt::Key_End);
        QTest::keyClick(c->iFileName, Qt::Key_Backspace);
        EXPECT_TRUE(c->iOK->isEnabled());
        QTest::keyClick(c->iFileName, Qt::Key_Backspace);
        EXPECT_FALSE(c->iOK->isEnabled());
        QTest::keyClicks(c->iFileName, "x");
        EXPECT_TRUE(c->iOK->isEnabled());
        // A pasted slash disables Save without a key.
        c->iFileName->insert("/");
        EXPECT_FALSE(c->iOK->isEnabled());
        TypeName(c, "Portrait.tnqpset");
        Save(c);
    });
    // The 9-byte buffer lies in a larger block whose rest must stay untouched.
    std::vector<char> block(9 + 16, '#');
    std::strcpy(block.data(), "Old");
    EXPECT_EQ(GetSaveName(block.data(), 9, kPresetsListUser), 1);
    EXPECT_STREQ(block.data(), "Portrait");
    EXPECT_EQ(std::string(block.begin() + 9, block.end()), std::string(16, '#'));

    // A proposal longer than the buffer cannot come from its caller; one
    // without its NUL is replaced by the default only when that fits.
    std::vector<char> tiny(4, 'z');
    WhenSaveDialogShows([](SavePresetControlTNQ* c) {
        EXPECT_EQ(c->iFileName->text(), "PresetName");
        EXPECT_FALSE(c->iOK->isEnabled());
        TypeName(c, "abc");
        Save(c);
    });
    EXPECT_EQ(GetSaveName(tiny.data(), tiny.size(), kPresetsListUser), 1);
    EXPECT_STREQ(tiny.data(), "abc");
    EXPECT_EQ(GetSaveName(nullptr, 10, kPresetsListUser), 0);
    char none[1] = {'q'};
    EXPECT_EQ(GetSaveName(none, 0, kPresetsListUser), 0);
}

}  // namespace
