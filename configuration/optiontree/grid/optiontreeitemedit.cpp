/*
 * Keeps a free-text value and lets the user edit it in a line edit or, with the multi-line option,
 * a plain text edit laid over the value cell. SetWindowText stores the text in m_given and fills
 * the editor; a user edit sets m_edited, and GetWindowText then reads the editor instead. A change
 * of the text runs UpdateTextColor, which shows a text the validator does not match in red but
 * leaves it as typed. Enter reaches HandleEnter through the event filter and commits the item,
 * while OnCommit hides the editor.
 */
#include "configuration/optiontree/grid/optiontreeitemedit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <climits>

#include "configuration/optiontree/grid/optiontreectrl.h"
#include "configuration/optiontree/grid/optiontreeeditor.h"
#include "configuration/optiontree/grid/optiontreelist.h"

// Catches Enter before the editor sees it: it commits unless a multi-line edit wants it.
class EditKeyFilter : public QObject {
public:
    EditKeyFilter(COptionTreeItemEdit* item, QObject* parent)
        : QObject(parent),
          m_item(item)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true keeps the key from the editor; when HandleEnter declines, the event goes
        // on and the editor breaks the line itself.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_item->HandleEnter())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    COptionTreeItemEdit* m_item;
};

COptionTreeItemEdit::~COptionTreeItemEdit()
{
    delete m_editor.data();
}

BOOL COptionTreeItemEdit::CreateEditor(DWORD options, DWORD extraStyle)
{
    COptionTreeCtrl* grid = GetGrid();
    if (grid == nullptr || m_editor != nullptr)
        return FALSE;
    QWidget* list = grid->GetListWindow();
    QWidget* editor = nullptr;
    if (options & kOptionMultiLine) {
        auto* text = new QPlainTextEdit(list);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        text->setTabChangesFocus(true);
        // A plain text edit has no signal for user edits alone: textChanged also fires for
        // setPlainText, so m_setting tells the two apart.
        QObject::connect(text, &QPlainTextEdit::textChanged, text, [this] {
            if (!m_setting)
                m_edited = true;
            UpdateTextColor();
        });
        editor = text;
    } else {
        auto* line = new QLineEdit(list);
        line->setMaxLength(INT_MAX);   // the value is never cut to the widget's default limit
        if (options & kOptionPassword)
            line->setEchoMode(QLineEdit::Password);
        if (options & kOptionDigits)
            line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), line));
        // textEdited fires for the user's edits but not for setText, so no m_setting check is
        // needed here. The colour has to follow both kinds of change and therefore hangs on
        // textChanged.
        QObject::connect(line, &QLineEdit::textEdited, line, [this] { m_edited = true; });
        QObject::connect(line, &QLineEdit::textChanged, line, [this] { UpdateTextColor(); });
        editor = line;
    }
    editor->setObjectName(QString::number(GetID()));
    editor->setFont(GetItemFont());
    // Must be set before SetWindowText below, which fills the editor through it with a text given
    // earlier.
    m_editor = editor;
    m_options = options;
    m_style = extraStyle;
    if (options & kOptionMultiLine)
        SetRowHeight(kMultiLineHeight);
    // The filter is a child of the editor and dies with it; the item's destructor deletes the
    // editor, so the filter does not outlast the item it points to.
    editor->installEventFilter(new EditKeyFilter(this, editor));
    SetWindowText(m_given);
    WatchEditorFocus(editor, this, &m_hasFocus);
    PlaceEditor(editor, this);
    editor->hide();
    return TRUE;
}

BOOL COptionTreeItemEdit::SetValidationPattern(const char* pattern)
{
    return SetValidationPattern(pattern != nullptr ? QString::fromUtf8(pattern) : QString());
}

BOOL COptionTreeItemEdit::SetValidationPattern(const QString& pattern)
{
    // The old validator goes first: a pattern that does not compile leaves none, IsTextValid then
    // accepts every text, and the red goes away.
    m_validator.reset();
    AtlPattern compiled;
    const bool ok = compiled.Compile(pattern);
    if (ok)
        m_validator = std::move(compiled);
    UpdateTextColor();
    return ok ? TRUE : FALSE;
}

BOOL COptionTreeItemEdit::IsTextValid() const
{
    if (!m_validator)
        return TRUE;
    return m_validator->Search(GetWindowText()) ? TRUE : FALSE;
}

QString COptionTreeItemEdit::GetWindowText() const
{
    // Until the user types, the value is the text given, even where the widget would show it
    // differently (line ends in a multi-line edit).
    if (!m_edited)
        return m_given;
    if (auto* line = qobject_cast<QLineEdit*>(m_editor.data()))
        return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(m_editor.data()))
        return text->toPlainText();
    return m_given;
}

void COptionTreeItemEdit::SetWindowText(const QString& value)
{
    // m_given and m_edited change before the editor does, because its change signal runs
    // UpdateTextColor at once and that has to judge the new text, not the old one.
    m_given = value;
    m_edited = false;
    m_setting = true;
    if (auto* line = qobject_cast<QLineEdit*>(m_editor.data())) {
        SetLineText(line, value);
        line->setCursorPosition(0);
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(m_editor.data())) {
        text->setPlainText(value);
    }
    m_setting = false;
    UpdateTextColor();
}

void COptionTreeItemEdit::UpdateTextColor()
{
    if (m_editor == nullptr)
        return;
    // The normal colour comes from the application's palette, as the editor's own may still hold
    // the red from an earlier call.
    const QColor wanted = IsTextValid() ? QApplication::palette(m_editor).color(QPalette::Text) : QColor(255, 0, 0);
    QPalette palette = m_editor->palette();
    // A palette of the editor's own that has the colour in every group already stays: setting
    // it again would only send palette events to the editor and its children.
    if (m_editor->testAttribute(Qt::WA_SetPalette) && palette.color(QPalette::Active, QPalette::Text) == wanted &&
        palette.color(QPalette::Inactive, QPalette::Text) == wanted &&
        palette.color(QPalette::Disabled, QPalette::Text) == wanted)
        return;
    palette.setColor(QPalette::Text, wanted);
    m_editor->setPalette(palette);
}

bool COptionTreeItemEdit::HandleEnter()
{
    // Both bits are needed to leave the key to the editor: a multi-line edit without 0x1000
    // commits, and so does a line edit with it.
    if ((m_options & kOptionMultiLine) && (m_style & kStyleWantReturn))
        return false;   // the edit breaks the line
    // Cleared before the commit so that an OnRefresh or DrawValue it leads to treats the row as no
    // longer edited, hiding the editor or painting the text.
    m_hasFocus = FALSE;
    Commit();
    return true;
}

QString COptionTreeItemEdit::DisplayText() const
{
    const QString text = GetWindowText();
    // "abc" is drawn as "***", while GetWindowText still returns the real text.
    return (m_options & kOptionPassword) ? QString(text.size(), u'*') : text;
}

void COptionTreeItemEdit::DrawValue(QPainter* dc, const QRect& cell)
{
    if (m_hasFocus || GetGrid() == nullptr || m_editor == nullptr)
        return;
    PlaceEditor(m_editor, this);
    const QString text = DisplayText();
    const int flags = (m_options & kOptionMultiLine) ? int(Qt::AlignLeft | Qt::AlignTop)
                                                      : int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine);
    DrawCellText(dc, cell, text, ValueTextColor(this), flags);
}

void COptionTreeItemEdit::OnActivate()
{
    if (m_editor == nullptr)
        return;
    PlaceEditor(m_editor, this);
    m_editor->show();
    if (auto* line = qobject_cast<QLineEdit*>(m_editor.data()))
        line->setCursorPosition(0);
    else if (auto* text = qobject_cast<QPlainTextEdit*>(m_editor.data()))
        text->moveCursor(QTextCursor::Start);
    m_editor->setFocus();
}

void COptionTreeItemEdit::OnRefresh()
{
    if (m_editor == nullptr)
        return;
    PlaceEditor(m_editor, this);
    // A focused editor stays open, so a refresh does not interrupt typing.
    if (!m_hasFocus)
        m_editor->hide();
}

void COptionTreeItemEdit::OnMove()
{
    PlaceEditor(m_editor, this);
}

void COptionTreeItemEdit::OnCommit()
{
    if (m_editor != nullptr) {
        // Hand the focus to the list pane first, so hiding the editor does not send it to
        // whatever widget comes next in the window.
        if (IsInsideWidget(QApplication::focusWidget(), m_editor) && GetGrid() != nullptr)
            GetGrid()->GetListWindow()->setFocus();
        m_editor->hide();
    }
    COptionTreeItem::OnCommit();
}

void COptionTreeItemEdit::OnDelete()
{
    delete m_editor.data();
}

void COptionTreeItemEdit::OnDeselect()
{
    // Hides without committing: a typed text stays in the editor, and GetWindowText goes on
    // returning it.
    if (m_editor != nullptr)
        m_editor->hide();
}
