/*
 * Edits an IPv4 address in four number fields with painted dots between them, and shows it as
 * plain text while the row is not being edited. Typed, pasted and dropped text reaches the
 * control, which has AddressEntry judge it against m_accepted, the contents it last took. A result
 * to take goes through Take, which rewrites the fields and moves the focus; otherwise the fields
 * hold their accepted text, and a refusal beeps and shows a tooltip. Until an edit is taken,
 * GetWindowText returns the given text unchanged, even one that is no address.
 */
#include "configuration/optiontree/grid/optiontreeitemipaddress.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QValidator>
#include <memory>

#include "configuration/optiontree/grid/addressentry.h"
#include "configuration/optiontree/grid/optiontreectrl.h"
#include "configuration/optiontree/grid/optiontreeeditor.h"
#include "configuration/optiontree/grid/optiontreelist.h"

namespace {

constexpr int kAddrSysWindow = 5;
constexpr int kAddrSysWindowText = 8;
constexpr int kAddrSysGrayText = 17;
constexpr int kFieldChars = 3;

// Lets digits, dots and blanks reach the field, so that a pasted or dropped address arrives
// whole; what they make of the field is decided by AddressEntry. Other characters are not
// taken.
class FieldCharacters : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        for (QChar c : input)
            if (!(c >= u'0' && c <= u'9') && c != u'.' && !c.isSpace())
                return Invalid;
        return Acceptable;
    }
};

// "a.b.c.d" with each part 0..255 written as decimal digits; nothing otherwise.
std::optional<std::array<BYTE, 4>> ParseDottedQuad(const QString& text)
{
    // split keeps empty parts, so "1..2.3" passes this count and fails below at its empty part,
    // while "1.2.3" fails here.
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<BYTE, 4> bytes{};
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > kFieldChars)
            return std::nullopt;
        int value = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            // For "192" the value runs 1, 19, 192. Leading zeros pass, so "007" gives 7; with
            // three digits at most, the value cannot exceed 999 before the range test.
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        bytes[size_t(i)] = BYTE(value);
    }
    return bytes;
}

}   // namespace

// ---- field ----

COptionTreeIPAddressEdit::COptionTreeIPAddressEdit(COptionTreeIPAddressCtrl* owner, QWidget* parent)
    : QLineEdit(parent),
      m_owner(owner)
{
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setValidator(new FieldCharacters(this));
    // textEdited fires for user edits only, so texts the control sets itself do not come back as
    // edits.
    QObject::connect(this, &QLineEdit::textEdited, this, [this] { m_owner->FieldEdited(this); });
}

void COptionTreeIPAddressEdit::keyPressEvent(QKeyEvent* event)
{
    if (m_owner == nullptr) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // A dot is handled before the field sees it, so the selection of a field just entered
    // stays as it is.
    if (event->text() == QStringLiteral(".")) {
        m_owner->DotTyped(this);
        event->accept();
        return;
    }
    // Another key ends the allowance for a dot after an automatic move; only a dot that follows
    // the move directly is swallowed.
    m_owner->m_autoMoved = false;
    // A paste is judged whole before the field's character filter sees it, which would
    // drop a host name without a word.
    if (event->matches(QKeySequence::Paste)) {
        m_owner->Pasted(this, QGuiApplication::clipboard()->text());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete)
        m_owner->MoveRight(this);
    QLineEdit::keyPressEvent(event);
}

void COptionTreeIPAddressEdit::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    // The standard menu names its paste item only by its (translated) text.
    const QString pasteText = QLineEdit::tr("&Paste");
    // Only the part before the tab is compared, since a shortcut may follow it, as in "&Paste" and
    // then "Ctrl+V".
    if (m_owner != nullptr)
        for (QAction* action : menu->actions())
            if (action->text().section(u'\t', 0, 0) == pasteText) {
                action->setObjectName(QStringLiteral("edit-paste"));
                // Cuts off the line edit's own paste; otherwise the field would insert the text
                // and the control would judge it as well.
                QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
                QObject::connect(action, &QAction::triggered, this,
                                 [this] { m_owner->Pasted(this, QGuiApplication::clipboard()->text()); });
            }
    menu->exec(event->globalPos());
}

void COptionTreeIPAddressEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // The middle button pastes the X selection, the usual paste on Linux: judged whole like
    // the others, never inserted at the caret by the field itself.
    if (m_owner != nullptr && event->button() == Qt::MiddleButton &&
        QGuiApplication::clipboard()->supportsSelection()) {
        if (!isReadOnly())
            m_owner->Pasted(this, QGuiApplication::clipboard()->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void COptionTreeIPAddressEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // An input method may commit a whole text at once (a clipboard manager, a compose
    // sequence): more than one character is a paste.
    if (m_owner != nullptr && event->commitString().size() > 1 && event->preeditString().isEmpty()) {
        m_owner->Pasted(this, event->commitString());
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void COptionTreeIPAddressEdit::dropEvent(QDropEvent* event)
{
    // A move within the field itself stays the field's own business.
    if (m_owner == nullptr || !event->mimeData()->hasText() || event->source() == this) {
        QLineEdit::dropEvent(event);
        return;
    }
    // A drop is a paste at the place it lands.
    setCursorPosition(cursorPositionAt(event->position().toPoint()));
    m_owner->Pasted(this, event->mimeData()->text());
    event->acceptProposedAction();
}

// ---- control ----

COptionTreeIPAddressCtrl::COptionTreeIPAddressCtrl(QWidget* parent)
    : QWidget(parent),
      m_dotColor(OptionTreeColor(OptionTreeSysColor(kAddrSysWindowText)))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (auto& field : m_fields)
        field = new COptionTreeIPAddressEdit(this, this);
    // setFocus on the control lands in the first field, which OnActivate relies on.
    setFocusProxy(m_fields[0]);
}

void COptionTreeIPAddressCtrl::LayoutFields()
{
    // The 25 is five gaps of 5 pixels: before, between and after the fields. At width 225 each
    // field is 50 wide, and they start at 5, 60, 115 and 170. A control too narrow for its gaps
    // gets fields of width 0.
    const int w = (width() - 25) / 4;
    for (int i = 0; i < 4; ++i)
        m_fields[size_t(i)]->setGeometry(5 + i * (w + 5), 0, std::max(0, w), height());
}

int COptionTreeIPAddressCtrl::DotX(int k) const
{
    // The left end of the gap before field k, counted from 0: at width 225 the dots stand at 55,
    // 110 and 165, where fields 0, 1 and 2 end.
    return k * ((width() - 25) / 4 + 5);
}

void COptionTreeIPAddressCtrl::resizeEvent(QResizeEvent* event)
{
    LayoutFields();
    QWidget::resizeEvent(event);
}

void COptionTreeIPAddressCtrl::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    dc.fillRect(rect(), OptionTreeColor(OptionTreeSysColor(kAddrSysWindow)));
    dc.setFont(COptionTreeCtrl::GetNormalFont());
    dc.setPen(m_dotColor);
    const QFontMetrics metrics(COptionTreeCtrl::GetNormalFont());
    for (int k = 1; k <= 3; ++k) {
        const QRect measured = metrics.boundingRect(QStringLiteral("."));
        dc.drawText(QRect(DotX(k), 0, measured.width() + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QStringLiteral("."));
    }
}

int COptionTreeIPAddressCtrl::GetAddress(std::array<BYTE, 4>& bytes) const
{
    int filled = 0;
    for (size_t i = 0; i < 4; ++i) {
        const QString text = m_fields[i]->text();
        bytes[i] = BYTE(std::min(255, text.toInt()));
        if (!text.isEmpty())
            ++filled;
    }
    return filled;
}

void COptionTreeIPAddressCtrl::SetAddress(const std::array<BYTE, 4>& bytes)
{
    for (size_t i = 0; i < 4; ++i)
        SetField(int(i), QString::number(bytes[i]));
    m_given = GetWindowText();
    m_edited = false;
}

QString COptionTreeIPAddressCtrl::GetWindowText() const
{
    if (!m_edited)
        return m_given;
    std::array<BYTE, 4> bytes{};
    GetAddress(bytes);
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

void COptionTreeIPAddressCtrl::SetWindowText(const QString& text)
{
    const std::optional<std::array<BYTE, 4>> bytes = ParseDottedQuad(text);
    for (size_t i = 0; i < 4; ++i)
        SetField(int(i), bytes ? QString::number((*bytes)[i]) : QString());
    m_given = text;
    m_edited = false;
}

void COptionTreeIPAddressCtrl::SetField(int i, const QString& text)
{
    // m_accepted and the shown text have to change together: later edits and pastes are judged
    // against m_accepted, and an edit not taken is undone from it.
    m_accepted[size_t(i)] = text;
    SetLineText(m_fields[size_t(i)], text);
}

int COptionTreeIPAddressCtrl::IndexOf(const COptionTreeIPAddressEdit* field) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i] == field)
            return int(i);
    return -1;
}

void COptionTreeIPAddressCtrl::FieldEdited(COptionTreeIPAddressEdit* field)
{
    const int index = IndexOf(field);
    if (index < 0)
        return;
    // The field already shows the new text while m_accepted still holds the state before the edit;
    // AddressEntry gets both.
    const AddressEntry::SResult result = AddressEntry::Edit(m_accepted, index, field->text());
    using EKind = AddressEntry::SResult::EKind;
    if (result.kind != EKind::Take) {
        // The field goes back to what it held, the caret where the edit left it.
        const int cursor = field->cursorPosition() - int(field->text().size() - m_accepted[size_t(index)].size());
        // setText moves the caret to the end, so cursor is worked out before it. If "19" became "1
        // 9" with the caret at 2 and is not taken, the caret goes to 2 - (3 - 2) = 1.
        field->setText(m_accepted[size_t(index)]);
        field->setCursorPosition(std::clamp(cursor, 0, int(field->text().size())));
        if (result.kind == EKind::Refuse)
            Refuse(field, result.message);
        return;
    }
    Take(field, index, result);
}

void COptionTreeIPAddressCtrl::Pasted(COptionTreeIPAddressEdit* field, const QString& text)
{
    const int index = IndexOf(field);
    // Read-only has to be tested here: a drop or a key can lead to this method, and Take sets the
    // fields from code, which read-only does not stop.
    if (index < 0 || field->isReadOnly())
        return;
    const AddressEntry::SResult result = AddressEntry::Paste(m_accepted, index, text);
    using EKind = AddressEntry::SResult::EKind;
    // A paste that is not taken never reached the field: it keeps its text and caret.
    if (result.kind == EKind::Refuse)
        Refuse(field, result.message);
    if (result.kind == EKind::Take)
        Take(field, index, result);
}

void COptionTreeIPAddressCtrl::Take(COptionTreeIPAddressEdit* field, int index, const AddressEntry::SResult& result)
{
    m_edited = true;
    // The edited field is written even when its accepted text stays the same, because it may still
    // show the raw text the user typed. Other unchanged fields are left alone.
    for (int i = 0; i < 4; ++i)
        if (result.fields[size_t(i)] != m_accepted[size_t(i)] || i == index)
            SetField(i, result.fields[size_t(i)]);
    // A negative focus leaves the focus and the caret where they are.
    if (result.focus >= 0 && result.focus != index) {
        COptionTreeIPAddressEdit* next = m_fields[size_t(result.focus)];
        next->setFocus();
        if (result.selectFocus)
            next->selectAll();
        // A dot typed right after a full field moved on belongs to that move.
        m_autoMoved = result.selectFocus && result.focus == index + 1 && field->text().size() == kFieldChars;
    } else if (result.focus == index) {
        field->end(false);
    }
}

void COptionTreeIPAddressCtrl::DotTyped(COptionTreeIPAddressEdit* field)
{
    // When "192" has filled a field and the focus has moved on, a dot typed out of habit arrives
    // in the next field. It is dropped once, or it would skip that field if it already held a
    // number.
    if (m_autoMoved) {
        m_autoMoved = false;
        return;
    }
    const int index = IndexOf(field);
    if (index < 0 || index == 3 || field->text().isEmpty())
        return;   // as the standard control: a dot in an empty or the last field does nothing
    MoveRight(field);
}

void COptionTreeIPAddressCtrl::Refuse(COptionTreeIPAddressEdit* field, const QString& message)
{
    m_refusal = message;
    QApplication::beep();
    QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), message, field);
}

void COptionTreeIPAddressCtrl::MoveRight(COptionTreeIPAddressEdit* from)
{
    // The last field has no right neighbour, so the loop stops one short and the call does nothing
    // for it. Selecting the whole next field lets the first digit typed replace its number.
    for (size_t i = 0; i + 1 < m_fields.size(); ++i) {
        if (m_fields[i] == from) {
            m_fields[i + 1]->setFocus();
            m_fields[i + 1]->selectAll();
            return;
        }
    }
}

// ---- item ----

COptionTreeItemIPAddress::~COptionTreeItemIPAddress()
{
    delete m_ctrl.data();
}

BOOL COptionTreeItemIPAddress::CreateEditor(DWORD)
{
    COptionTreeCtrl* grid = GetGrid();
    if (grid == nullptr || m_ctrl != nullptr)
        return FALSE;
    auto* ctrl = new COptionTreeIPAddressCtrl(grid->GetListWindow());
    ctrl->setObjectName(QString::number(GetID()));
    ctrl->setFont(GetItemFont());
    for (int i = 0; i < 4; ++i)
        ctrl->Field(i)->setFont(GetItemFont());
    ctrl->SetTextColor(OptionTreeColor(GetTextColor()));
    m_ctrl = ctrl;
    WatchEditorFocus(ctrl, this, &m_hasFocus);
    PlaceEditor(ctrl, this);
    // Qt holds back the resize event of a hidden widget until it is shown, so the fields are laid
    // out by hand after PlaceEditor, here and in the methods below.
    ctrl->LayoutFields();
    ctrl->hide();
    return TRUE;
}

QString COptionTreeItemIPAddress::GetWindowText() const
{
    // The item keeps no text of its own: without the control the value is empty and SetWindowText
    // is ignored, so CreateEditor has to come first.
    return m_ctrl != nullptr ? m_ctrl->GetWindowText() : QString();
}

void COptionTreeItemIPAddress::SetWindowText(const QString& text)
{
    if (m_ctrl != nullptr)
        m_ctrl->SetWindowText(text);
}

void COptionTreeItemIPAddress::DrawValue(QPainter* dc, const QRect& cell)
{
    if (m_hasFocus || GetGrid() == nullptr || m_ctrl == nullptr)
        return;
    PlaceEditor(m_ctrl, this);
    m_ctrl->hide();
    m_ctrl->LayoutFields();
    const bool grey = IsReadOnly() || !GetGrid()->isEnabled();
    DrawCellText(dc, cell, GetWindowText(), OptionTreeColor(OptionTreeSysColor(grey ? kAddrSysGrayText : kAddrSysWindowText)));
}

void COptionTreeItemIPAddress::OnActivate()
{
    if (m_ctrl == nullptr)
        return;
    PlaceEditor(m_ctrl, this);
    // Shown before setFocus, since a hidden widget does not get the focus at once.
    m_ctrl->show();
    m_ctrl->LayoutFields();
    m_ctrl->setFocus();
    // Typing replaces the address from its first number on.
    m_ctrl->Field(0)->selectAll();
}

void COptionTreeItemIPAddress::OnRefresh()
{
    if (m_ctrl == nullptr)
        return;
    PlaceEditor(m_ctrl, this);
    m_ctrl->LayoutFields();
    if (!m_hasFocus)
        m_ctrl->hide();
}

void COptionTreeItemIPAddress::OnMove()
{
    if (m_ctrl == nullptr)
        return;
    PlaceEditor(m_ctrl, this);
    m_ctrl->LayoutFields();
}

void COptionTreeItemIPAddress::OnCommit()
{
    if (m_ctrl != nullptr) {
        // The focus sits in one of the fields rather than in the control, hence the test for
        // anything inside it. The list pane takes the focus before the control is hidden, or Qt
        // would pass it on to another widget.
        if (IsInsideWidget(QApplication::focusWidget(), m_ctrl) && GetGrid() != nullptr)
            GetGrid()->GetListWindow()->setFocus();
        m_ctrl->hide();
    }
    COptionTreeItem::OnCommit();
}

void COptionTreeItemIPAddress::OnDelete()
{
    // The QPointer is null afterwards, so the destructor's delete does nothing and CreateEditor
    // can build a new control.
    delete m_ctrl.data();
}

void COptionTreeItemIPAddress::OnDeselect()
{
    // Only hides: an edit already taken stays the value, as GetWindowText reads the hidden fields.
    if (m_ctrl != nullptr)
        m_ctrl->hide();
}
