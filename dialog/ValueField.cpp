/*
 * Return and Escape end an edit on key release, applying or restoring the text; focus lost any
 * other way applies it.
 */
#include "dialog/ValueField.h"

#include <QKeyEvent>

#include "dialog/App.h"

void ValueFieldTNQ::keyPressEvent(QKeyEvent* e) {
    // Accepting the press keeps Return and Escape from reaching a parent dialog, which would press
    // its default button or close.
    if (IsFieldKey(e))
        e->accept();
    else
        QLineEdit::keyPressEvent(e);
}

void ValueFieldTNQ::keyReleaseEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            e->accept();
            if (e->isAutoRepeat()) return;
            ApplyText();
            EndEdit();
            return;
        case Qt::Key_Escape:
            e->accept();
            if (e->isAutoRepeat()) return;
            RestoreText();
            EndEdit();
            return;
        default:
            // The line edit keeps every release to itself; the others (F1)
            // go on to the window.
            QLineEdit::keyReleaseEvent(e);
            e->ignore();
    }
}

void ValueFieldTNQ::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // EndEdit moves the focus after the text was applied or restored; without this flag Return
    // would apply twice.
    if (!endingEdit_) ApplyText();
}

void ValueFieldTNQ::EndEdit() {
    if (!hasFocus()) return;
    endingEdit_ = true;
    QWidget* w = window();
    if (w && w != this)
        w->setFocus(Qt::OtherFocusReason);
    else
        clearFocus();
    endingEdit_ = false;
}

// For "7x" this calls RestoreText, beeps and returns false.
bool ValueFieldTNQ::TakeNumber(float* value) {
    if (ParseNumberText(text(), value)) return true;
    RestoreText();
    TNQBeep();
    return false;
}
