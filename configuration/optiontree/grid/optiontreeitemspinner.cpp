/*
 * Implements an integer spinner as a grid row: a text field with two arrows that steps, clamps and
 * draws a number. The text in the field is the only store of the value, so reads parse it and
 * writes format it again. Arrow keys, mouse presses and timer ticks meet in StepBy, which applies
 * the limits. The row item creates the widget once through CreateEditor, shows it on activation,
 * and otherwise hides it and paints the text itself. Typed text is checked against the range only
 * when ClampValue runs.
 */
#include "configuration/optiontree/grid/optiontreeitemspinner.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "configuration/optiontree/grid/optiontreectrl.h"
#include "configuration/optiontree/grid/optiontreeeditor.h"
#include "configuration/optiontree/grid/optiontreelist.h"
#include "platform/ui/qt/prompt.h"

namespace {

constexpr int kSpinSysButtonFace = 15;

// Built on the first call and kept for the life of the process, so the handle is not freed after
// use.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

}   // namespace

// Parses the leading number and ignores what follows: "12abc" gives 12, and "1.5" gives 1.5 even
// where the process locale uses a decimal comma.
double ReadSpinnerNumber(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const double value = strtod_l(utf8.constData(), nullptr, CLocale());
    // "nan", "inf" and overflowing exponents read as numbers no clamp can catch.
    return std::isfinite(value) ? value : 0.0;
}

QString FormatSpinnerNumber(double value)
{
    if (!std::isfinite(value))
        value = 0.0;
    // The largest finite double has 309 digits before the point, so with a sign it fits in 400
    // characters and the conversion cannot run out of room.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// ---- text field ----

COptionTreeSpinnerEdit::COptionTreeSpinnerEdit(COptionTreeSpinnerButton* spinner)
    : QLineEdit(spinner),
      m_spinner(spinner)
{
    setObjectName(QStringLiteral("1000"));
    setMaxLength(1024);
}

// Up and Down step even when the field is read-only, since they go through the spinner rather than
// through text editing. The handled keys are accepted here and do not reach QLineEdit.
void COptionTreeSpinnerEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        m_spinner->StepBy(1.0);
        event->accept();
        return;
    case Qt::Key_Down:
        m_spinner->StepBy(-1.0);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Clamp first, so that the number is within the limits before the focus change lets go of
        // the field.
        m_spinner->ClampValue();
        if (QWidget* list = m_spinner->parentWidget())
            list->setFocus();   // leaving the field commits the item
        event->accept();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

// Each entry carries its command id as the action's data, which contextMenuEvent reads back and
// passes to OnCommand. The caller owns the menu, and the menu owns its actions.
std::unique_ptr<QMenu> COptionTreeSpinnerEdit::BuildContextMenu()
{
    const bool typeable = (m_spinner->GetOptions() & COptionTreeSpinnerButton::kOptionTypeable) != 0;
    const bool selection = hasSelectedText();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    const bool clipText = mime != nullptr && mime->hasText();
    auto menu = std::make_unique<QMenu>();
    auto add = [&](const QString& text, int command, bool enabled) {
        QAction* action = menu->addAction(text);
        action->setData(command);
        action->setEnabled(enabled);
    };
    add(QStringLiteral("&Undo"), kCmdUndo, typeable && isUndoAvailable() && !isReadOnly());
    menu->addSeparator();
    add(QStringLiteral("Cu&t"), kCmdCut, typeable && selection);
    add(QStringLiteral("&Copy"), kCmdCopy, selection);
    add(QStringLiteral("&Paste"), kCmdPaste, typeable && clipText);
    add(QStringLiteral("&Delete"), kCmdClear, typeable && selection);
    menu->addSeparator();
    add(QStringLiteral("Select &All"), kCmdSelectAll, typeable && clipText);
    return menu;
}

void COptionTreeSpinnerEdit::OnCommand(int command)
{
    if ((m_spinner->GetOptions() & COptionTreeSpinnerButton::kOptionTypeable) == 0)
        return;
    switch (command) {
    case kCmdUndo: undo(); break;
    case kCmdCut: cut(); break;
    case kCmdCopy: copy(); break;
    case kCmdPaste: paste(); break;
    case kCmdClear: del(); break;
    case kCmdSelectAll: selectAll(); break;
    default: break;
    }
}

void COptionTreeSpinnerEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu must outlive the use of the chosen action, because the action is destroyed with it.
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    if (QAction* chosen = ExecPopupMenu(*menu, event->globalPos()))
        OnCommand(chosen->data().toInt());
    event->accept();
}

// ---- spinner widget ----

COptionTreeSpinnerButton::COptionTreeSpinnerButton(QWidget* parent)
    : QWidget(parent),
      m_edit(new COptionTreeSpinnerEdit(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Focus given to the spinner lands in the text field, so callers can focus either one.
    setFocusProxy(m_edit);
    // Matches the initial options of 0; SetOptions lifts it when typing is allowed.
    m_edit->setReadOnly(true);
    QObject::connect(&m_repeat, &QTimer::timeout, this, [this] { OnTimer(kRepeatTimerId); });
    // The enabled look of the arrows depends on the value, so a text change has to repaint the
    // spinner as well as the field.
    QObject::connect(m_edit, &QLineEdit::textChanged, this, [this] { update(); });
}

void COptionTreeSpinnerButton::SetOptions(DWORD options)
{
    m_options = options;
    // Read-only stops typing but not text set by the program, so stepping still works.
    m_edit->setReadOnly((options & kOptionTypeable) == 0);
    update();
}

void COptionTreeSpinnerButton::SetRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    update();
}

double COptionTreeSpinnerButton::ReadValue() const
{
    return ReadSpinnerNumber(m_edit->text());
}

void COptionTreeSpinnerButton::WriteValue(double value)
{
    SetLineText(m_edit, FormatSpinnerNumber(value));
}

// Rewrites the text only when its number is out of range; an in-range text stays exactly as typed.
void COptionTreeSpinnerButton::ClampValue()
{
    const double value = ReadValue();
    if (value < m_minimum)
        WriteValue(m_minimum);
    else if (value > m_maximum)
        WriteValue(m_maximum);
}

// A step that would pass a limit is dropped whole, not shortened: with 0..100, 95 plus 10 stays
// 95. With wrapping it goes to the opposite limit instead, here 0. Landing exactly on a limit is
// allowed.
void COptionTreeSpinnerButton::StepBy(double delta)
{
    const double value = ReadValue();
    const bool wrap = (m_options & kOptionWrap) != 0;
    if (delta > 0) {
        if (value + delta <= m_maximum)
            WriteValue(value + delta);
        else if (wrap)
            WriteValue(m_minimum);
    } else {
        if (value + delta >= m_minimum)
            WriteValue(value + delta);
        else if (wrap)
            WriteValue(m_maximum);
    }
    update();
}

// The halves split at height / 2, so for an odd height the lower button gets the extra pixel. At
// width 100 the side edges are 83 and 98.
QRect COptionTreeSpinnerButton::UpButton() const
{
    const int right = width();
    return RectFromEdges(right - kArrowColumn, 0, right - 2, height() / 2);
}

QRect COptionTreeSpinnerButton::DownButton() const
{
    const int right = width();
    return RectFromEdges(right - kArrowColumn, height() / 2, right - 2, height());
}

void COptionTreeSpinnerButton::resizeEvent(QResizeEvent* event)
{
    // The field takes what the arrow column leaves; the floor of 0 covers a spinner narrower than
    // 17 pixels.
    m_edit->setGeometry(0, 0, std::max(0, width() - kArrowColumn), height());
    m_edit->show();
    QWidget::resizeEvent(event);
}

void COptionTreeSpinnerButton::paintEvent(QPaintEvent*)
{
    if (m_grid == nullptr)
        return;
    QPainter dc(this);
    dc.fillRect(rect(), OptionTreeColor(OptionTreeSysColor(kSpinSysButtonFace)));
    const double value = ReadValue();
    const bool wrap = (m_options & kOptionWrap) != 0;
    auto drawArrow = [&](const QRect& box, bool up, bool pressed, bool active) {
        QStyleOption option;
        option.initFrom(this);
        option.rect = box;
        // initFrom copies the widget's own rectangle and state, so both are replaced afterwards;
        // otherwise the focus or hover of the spinner would show on each arrow.
        option.state = QStyle::State_None;
        if (active)
            option.state |= QStyle::State_Enabled;
        option.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &dc, this);
        style()->drawPrimitive(up ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &option, &dc, this);
    };
    // An arrow looks enabled while there is room in its direction or wrapping is on: at 100 of
    // 0..100 without wrapping, the up arrow is drawn disabled.
    drawArrow(UpButton(), true, m_upPressed, wrap || m_maximum > value);
    drawArrow(DownButton(), false, m_downPressed, wrap || m_minimum < value);
}

void COptionTreeSpinnerButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_upPressed = m_downPressed = false;
    // Kept for the timer, which tests this point again on each tick; moving the mouse while
    // holding does not change the button being repeated.
    m_pressPoint = event->position().toPoint();
    if (UpButton().contains(m_pressPoint)) {
        m_upPressed = true;
        StepBy(m_step);
    } else if (DownButton().contains(m_pressPoint)) {
        m_downPressed = true;
        StepBy(-m_step);
    }
    update();
    m_firstRepeat = true;
    m_repeat.start(kRepeatDelayMs);
}

void COptionTreeSpinnerButton::OnTimer(int id)
{
    if (id != kRepeatTimerId)
        return;
    // The first tick comes after the long delay and switches the timer to the short interval, so
    // repeats fall at 500, 700, 900 ms and so on.
    if (m_firstRepeat) {
        m_repeat.start(kRepeatIntervalMs);
        m_firstRepeat = false;
    }
    m_upPressed = m_downPressed = false;
    if (UpButton().contains(m_pressPoint)) {
        m_upPressed = true;
        StepBy(1.0);
    } else if (DownButton().contains(m_pressPoint)) {
        m_downPressed = true;
        StepBy(-1.0);
    }
    update();
}

void COptionTreeSpinnerButton::mouseReleaseEvent(QMouseEvent* event)
{
    m_repeat.stop();
    m_upPressed = m_downPressed = false;
    update();
    QWidget::mouseReleaseEvent(event);
}

// ---- spinner item ----

COptionTreeItemSpinner::~COptionTreeItemSpinner()
{
    // The list pane is the widget's parent and may have destroyed it already; the QPointer is then
    // null and the delete does nothing.
    delete m_spinner.data();
}

// Succeeds once per live editor: it returns FALSE without a grid or when an editor exists. The
// starting value is written as given, without clamping to the range.
BOOL COptionTreeItemSpinner::CreateEditor(DWORD options, double value, double minimum, double maximum)
{
    COptionTreeCtrl* grid = GetGrid();
    if (grid == nullptr || m_spinner != nullptr)
        return FALSE;
    auto* spinner = new COptionTreeSpinnerButton(grid->GetListWindow());
    spinner->setObjectName(QString::number(GetID()));
    spinner->SetOptions(options);
    spinner->SetRange(minimum, maximum);
    spinner->WriteValue(value);
    spinner->SetGrid(grid);
    spinner->setFont(GetItemFont());
    // Set before the focus watch is installed, because its callback reaches the widget through
    // this member.
    m_spinner = spinner;
    WatchEditorFocus(spinner, this, &m_hasFocus, [this] { ClampValue(); });
    PlaceEditor(spinner, this);
    spinner->hide();
    return TRUE;
}

void COptionTreeItemSpinner::SetStep(double step)
{
    if (m_spinner != nullptr)
        m_spinner->SetStep(step);
}

void COptionTreeItemSpinner::SetRange(double minimum, double maximum)
{
    if (m_spinner != nullptr)
        m_spinner->SetRange(minimum, maximum);
}

// A non-null target is set to 0 even when there is no editor and the result is FALSE.
BOOL COptionTreeItemSpinner::GetValue(double* value) const
{
    if (value == nullptr)
        return FALSE;
    *value = 0.0;
    if (m_spinner == nullptr)
        return FALSE;
    *value = m_spinner->ReadValue();
    return TRUE;
}

void COptionTreeItemSpinner::SetValue(double value)
{
    if (m_spinner != nullptr)
        m_spinner->WriteValue(value);
}

QString COptionTreeItemSpinner::GetText() const
{
    return m_spinner != nullptr ? m_spinner->Edit()->text() : QString();
}

void COptionTreeItemSpinner::ClampValue()
{
    if (m_spinner != nullptr)
        m_spinner->ClampValue();
}

void COptionTreeItemSpinner::DrawValue(QPainter* dc, const QRect& cell)
{
    // While the row has the focus the live widget shows the value, so nothing is painted under it.
    if (m_hasFocus || GetGrid() == nullptr || m_spinner == nullptr)
        return;
    PlaceEditor(m_spinner, this);
    m_spinner->hide();
    DrawCellText(dc, cell, GetText(), ValueTextColor(this));
}

void COptionTreeItemSpinner::OnActivate()
{
    if (m_spinner == nullptr)
        return;
    PlaceEditor(m_spinner, this);
    m_spinner->show();
    m_spinner->Edit()->setFocus();
}

void COptionTreeItemSpinner::OnRefresh()
{
    if (m_spinner == nullptr)
        return;
    PlaceEditor(m_spinner, this);
    // A refresh during editing must leave the focused editor visible.
    if (!m_hasFocus)
        m_spinner->hide();
}

void COptionTreeItemSpinner::OnMove()
{
    PlaceEditor(m_spinner, this);
}

void COptionTreeItemSpinner::OnCommit()
{
    if (m_spinner != nullptr) {
        // Move the focus out before hiding: Qt passes the focus of a hidden widget to another one
        // of its own choosing, not necessarily the list pane.
        if (IsInsideWidget(QApplication::focusWidget(), m_spinner) && GetGrid() != nullptr)
            GetGrid()->GetListWindow()->setFocus();
        m_spinner->hide();
    }
    COptionTreeItem::OnCommit();
}

void COptionTreeItemSpinner::OnDelete()
{
    // Deleting clears the QPointer, so the destructor's later delete is harmless and CreateEditor
    // can build a new editor.
    delete m_spinner.data();
}

void COptionTreeItemSpinner::OnDeselect()
{
    if (m_spinner != nullptr)
        m_spinner->hide();
}
