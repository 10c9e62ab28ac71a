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
            QLineEdit::keyReleaseEvent(e);
    }
}

void ValueFieldTNQ::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    ApplyText();
}
