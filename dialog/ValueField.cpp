#include "dialog/ValueField.h"

#include <QKeyEvent>

#include "dialog/App.h"

void ValueFieldTNQ::keyPressEvent(QKeyEvent* e) {
    if (IsFieldKey(e))
        e->accept();
    else
        QLineEdit::keyPressEvent(e);
}

void ValueFieldTNQ::keyReleaseEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ApplyText();
            e->accept();
            return;
        case Qt::Key_Escape:
            RestoreText();
            e->accept();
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
    ApplyText();
}

bool ValueFieldTNQ::TakeNumber(float* value) {
    if (ParseNumberText(text(), value)) return true;
    RestoreText();
    TNQBeep();
    return false;
}
