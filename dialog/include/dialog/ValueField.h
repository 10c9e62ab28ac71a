// The keys of a value field: Return or Enter applies the typed text and
// Escape puts the shown value back, both on key-up and going no further (the
// dialog's default and cancel buttons never see them); either ends the edit,
// the window taking the focus, so that the next Return or Escape is the
// window's. Leaving the field applies the text. A held key acts once, when it
// comes up.
#pragma once

#include <QLineEdit>

class ValueFieldTNQ : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    virtual void ApplyText() = 0;
    virtual void RestoreText() = 0;
    // The typed text as one number. Text that is no number is refused: the
    // field shows its value again, the system beeps, and the answer is false.
    bool TakeNumber(float* value);

    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    // The window takes the focus; what was applied or restored is not
    // applied again on the way out.
    void EndEdit();
    bool endingEdit_ = false;
};
