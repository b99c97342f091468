#include "guikit/combocompletion.h"

#include <QKeyEvent>
#include <QLineEdit>

CComboCompletion::CComboCompletion(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->installEventFilter(this);
    // textEdited comes from the user's edits only, as the edit-update notice does.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { OnEditUpdate(); });
}

bool CComboCompletion::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        m_complete = key != Qt::Key_Delete && key != Qt::Key_Backspace;
    }
    return QComboBox::eventFilter(watched, event);
}

void CComboCompletion::OnEditUpdate()
{
    if (!m_complete)
        return;
    QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    const int n = int(text.size());
    // The edit's selection, or the caret as an empty one.
    const int selStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int selEnd = edit->hasSelectedText() ? edit->selectionEnd() : edit->cursorPosition();
    if (text.isEmpty())
        return;
    int found = -1;
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        // Nothing starts with the text: it stays as typed, with its selection.
        return;
    }
    setCurrentIndex(found);
    edit->setText(itemText(found));
    if (selEnd < n) {
        // Editing inside the text: the caret or selection stays.
        edit->setSelection(selStart, selEnd - selStart);
        if (selStart == selEnd)
            edit->setCursorPosition(selStart);
    } else {
        // The completed rest is selected, so the next key replaces it.
        edit->setSelection(n, int(edit->text().size()) - n);
    }
}
