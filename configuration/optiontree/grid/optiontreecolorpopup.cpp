/*
 * Shows a grid of colour cells with up to two buttons and reports previews and the outcome to the
 * owner. Cells are indexed from 0 and the buttons by negative constants, so layout, hit testing,
 * drawing and keys share one index. Pointer moves and arrow keys go through ChangeHighlight, which
 * updates the current colour and sends the preview. A release, Enter or Space leads to
 * EndSelection; Escape, an outside press or losing the application leads to Cancel. m_ended marks
 * the popup as finished, so that closing it afterwards does not send another cancel.
 */
#include "configuration/optiontree/grid/optiontreecolorpopup.h"

#include <QApplication>
#include <QColorDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

#include "configuration/optiontree/grid/optiontreeitem.h"

namespace {

constexpr int kPopupSysButtonFace = 15;
constexpr int kPopupSysButtonShadow = 16;
constexpr int kPopupSysButtonHighlight = 20;
constexpr int kPopupSysLight = 22;
// These three values select the owner's handler in Notify and match the numbers noted at
// ColorPopupOwner. The row hit codes in OptionTree reuse the same numbers for something else.
constexpr int kMsgHighlight = 2025;
constexpr int kMsgChosen = 2028;
constexpr int kMsgCancelled = 2029;

// Cells are filled row by row, so the position sets the place: entry 9, Orange, is row 1, column
// 1. Names are read as Latin-1 for the tooltip.
const NamedColor kColors[kOptionTreePopupColorCount] = {
    {"Black", RGB(0, 0, 0)},
    {"Brown", RGB(165, 42, 0)},
    {"Dark Olive Green", RGB(0, 64, 64)},
    {"Dark Green", RGB(0, 85, 0)},
    {"Dark Teal", RGB(0, 0, 94)},
    {"Dark Blue", RGB(0, 0, 139)},
    {"Indigo", RGB(75, 0, 130)},
    {"Gray-80%", RGB(40, 40, 40)},
    {"Dark Red", RGB(139, 0, 0)},
    {"Orange", RGB(255, 104, 32)},
    {"Dark Yellow", RGB(139, 139, 0)},
    {"Green", RGB(0, 147, 0)},
    {"Teal", RGB(56, 142, 142)},
    {"Blue", RGB(0, 0, 255)},
    {"Blue-Gray", RGB(123, 123, 192)},
    {"Gray-50%", RGB(102, 102, 102)},
    {"Red", RGB(255, 0, 0)},
    {"Light Orange", RGB(255, 173, 91)},
    {"Lime", RGB(50, 205, 50)},
    {"Sea Green", RGB(60, 179, 113)},
    {"Aqua", RGB(127, 255, 212)},
    {"Light Blue", RGB(125, 158, 192)},
    {"Violet", RGB(128, 0, 128)},
    {"Gray-40%", RGB(127, 127, 127)},
    {"Pink", RGB(255, 192, 203)},
    {"Gold", RGB(255, 215, 0)},
    {"Yellow", RGB(255, 255, 0)},
    {"Bright Green", RGB(0, 255, 0)},
    {"Turquoise", RGB(64, 224, 208)},
    {"Skyblue", RGB(192, 255, 255)},
    {"Plum", RGB(72, 0, 72)},
    {"Gray-25%", RGB(192, 192, 192)},
    {"Rose", RGB(255, 228, 225)},
    {"Tan", RGB(210, 180, 140)},
    {"Light Yellow", RGB(255, 255, 224)},
    {"Pale Green ", RGB(152, 251, 152)},
    {"Pale Turquoise", RGB(175, 238, 238)},
    {"Pale Blue", RGB(104, 131, 139)},
    {"Lavender", RGB(230, 230, 250)},
    {"White", RGB(255, 255, 255)},
};

// One function object for all popups, built on first use. While it is empty, the real dialog runs.
COptionTreeColorPopUp::ColorDialog& DialogOverride()
{
    static COptionTreeColorPopUp::ColorDialog dialog;
    return dialog;
}

std::optional<COLORREF> RunColorDialog(QWidget* parent, COLORREF initial)
{
    if (DialogOverride())
        return DialogOverride()(parent, initial);
    QColorDialog dialog(OptionTreeColor(initial), parent);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    // exec runs a nested event loop, so the popup can still receive events, a deactivation
    // included, before this call returns.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return QColorToColorRef(dialog.currentColor());
}

QColor SysQColor(int index)
{
    return OptionTreeColor(OptionTreeSysColor(index));
}

// Win32-style 3-D edges, one pixel each.
void DrawEdge(QPainter& dc, const QRect& r, bool raised)
{
    const QColor light = SysQColor(kPopupSysButtonHighlight);
    const QColor dark = SysQColor(kPopupSysButtonShadow);
    dc.setPen(raised ? light : dark);
    dc.drawLine(r.left(), r.top(), r.right(), r.top());
    dc.drawLine(r.left(), r.top(), r.left(), r.bottom());
    // Drawn second, so the bottom and right lines own the two corner pixels they share with the
    // top and left lines.
    dc.setPen(raised ? dark : light);
    dc.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    dc.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

}   // namespace

const NamedColor* OptionTreePopupColors()
{
    return kColors;
}

void COptionTreeColorPopUp::SetColorDialogForTesting(ColorDialog dialog)
{
    DialogOverride() = std::move(dialog);
}

// Create it with new, since closing deletes it. Layout and FindCurrentChoice read the captions,
// font, colours and owner, so these must be initialised before the body runs.
COptionTreeColorPopUp::COptionTreeColorPopUp(int x, int y, COLORREF color, COLORREF automaticColor,
                                             ColorPopupOwner* owner, const QString& automaticText,
                                             const QString& customText)
    : QWidget(nullptr, Qt::Popup),
      m_autoText(automaticText),
      m_customText(customText),
      m_font(QApplication::font()),
      m_initial(color),
      m_current(color),
      m_automatic(automaticColor),
      m_owner(owner)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt no longer clears the background, so paintEvent has to fill the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is held, and the highlight would not
    // follow a hovering pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    Layout(x, y);
    FindCurrentChoice();
    // Passing this as context ends the connection when the popup is destroyed.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            OnApplicationDeactivated();
    });
    show();
}

COptionTreeColorPopUp::~COptionTreeColorPopUp() = default;

// Computes the button rectangles and the window size, then places the window. Without captions the
// size is 8 * 18 + 4 = 148 by 5 * 18 + 4 = 94. Each caption adds a button's height plus three
// margins.
void COptionTreeColorPopUp::Layout(int x, int y)
{
    int buttonHeight = 0, textWidth = 0;
    if (!m_autoText.isEmpty() || !m_customText.isEmpty()) {
        const QFontMetrics metrics(m_font);
        const QSize a = metrics.size(Qt::TextSingleLine, m_autoText);
        const QSize c = metrics.size(Qt::TextSingleLine, m_customText);
        buttonHeight = std::max(a.height(), c.height()) + 4 * kMargin + 2;
        // Takes the wider of both captions, so the two buttons come out equally wide whichever of
        // them is laid out first.
        textWidth = std::max(a.width(), c.width()) + 2 * kMargin;
    }
    m_columns = kColumns;
    // Rounds up so that a partly filled last row counts: (40 + 7) / 8 = 5.
    m_rows = (m_count + kColumns - 1) / kColumns;
    int w = 2 * kMargin + kColumns * kBoxSize;
    int h = m_rows * kBoxSize + 2 * kMargin;
    if (!m_autoText.isEmpty()) {
        w = std::max(w, textWidth);
        m_autoButton = RectFromEdges(kMargin, kMargin, w - kMargin, 2 * kMargin + buttonHeight);
        h += 3 * kMargin + buttonHeight;
    }
    if (!m_customText.isEmpty()) {
        w = std::max(w, textWidth);
        // h is the height used so far, so the button starts below the cells and, if present, the
        // automatic button.
        m_customButton = RectFromEdges(kMargin, h, w - kMargin, h + kMargin + buttonHeight);
        h += 3 * kMargin + buttonHeight;
    }
    // Keep the popup on the screen that holds its point.
    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    // screenAt gives null for a point off every screen. If there is no primary screen either, the
    // window stays at the given point.
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    QRect window(x, y, w, h);
    if (screen != nullptr) {
        const QRect area = screen->geometry();
        // QRect::right is the last pixel inside, hence the + 1: on a screen 1920 wide, a popup 148
        // wide moves to x 1772 and ends at 1919.
        if (window.right() > area.right())
            window.moveLeft(area.right() + 1 - w);
        // Tested after the right edge, so a popup wider than the screen starts at its left edge.
        if (window.left() < area.left())
            window.moveLeft(area.left());
        if (window.bottom() > area.bottom()) {
            const int ownerHeight = m_owner != nullptr ? m_owner->height() : 0;
            // Flips the popup above the owner, taking y as the owner's lower edge. With y 1000, h
            // 94 and an owner 21 high the top becomes 885; the popup ends at 978 and the owner's
            // rows 979 to 999 stay visible.
            window.moveTop(window.top() - h - ownerHeight);
        }
    }
    setGeometry(window);
}

// Accepts cell indexes and both button constants; other values give a null rectangle, which
// contains no point. A button without a caption is null too.
QRect COptionTreeColorPopUp::CellRect(int index) const
{
    if (index == kCustom)
        return m_customButton;
    if (index == kAutomatic)
        return m_autoButton;
    if (index < 0 || index >= m_count)
        return {};
    // Index 19 is column 3, row 2: x = 3 * 18 + 2 = 56 and y = 2 * 18 + 2 = 38, before any shift
    // for the automatic button.
    const int c = index % kColumns, r = index / kColumns;
    int top = r * kBoxSize + kMargin;
    if (!m_autoText.isEmpty())
        top += m_autoButton.height() + kMargin;
    return QRect(c * kBoxSize + kMargin, top, kBoxSize, kBoxSize);
}

int COptionTreeColorPopUp::IndexAt(int row, int column) const
{
    if ((row == kCustom || column == kCustom) && !m_customText.isEmpty())
        return kCustom;
    if ((row == kAutomatic || column == kAutomatic) && !m_autoText.isEmpty())
        return kAutomatic;
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return kHighlightNone;
    const int index = row * m_columns + column;
    // Guards a last row that is not full; 40 colours fill five rows exactly, but another count
    // might not.
    return index < m_count ? index : kHighlightNone;
}

int COptionTreeColorPopUp::IndexAtPoint(QPoint pt) const
{
    if (!m_customText.isEmpty() && m_customButton.contains(pt))
        return kCustom;
    if (!m_autoText.isEmpty() && m_autoButton.contains(pt))
        return kAutomatic;
    // The cells as they are drawn.
    const QRect first = CellRect(0);
    // Needed before the division, which truncates toward zero: an offset of -5 would give -5 / 18
    // = 0 and hit the first row or column.
    if (pt.x() < first.left() || pt.y() < first.top())
        return kHighlightNone;
    return IndexAt((pt.y() - first.top()) / kBoxSize, (pt.x() - first.left()) / kBoxSize);
}

// Marks the entry for the starting colour. The automatic button wins over a cell of the same
// colour, then the first matching cell, then the custom button if there is one. The highlight is
// left alone, so nothing is highlighted until the pointer or a key sets it.
void COptionTreeColorPopUp::FindCurrentChoice()
{
    if (m_current == m_automatic && !m_autoText.isEmpty()) {
        m_choice = kAutomatic;
        return;
    }
    for (int i = 0; i < m_count; ++i) {
        if (kColors[i].color == m_current) {
            m_choice = i;
            return;
        }
    }
    m_choice = m_customText.isEmpty() ? kHighlightNone : kCustom;
}

COLORREF COptionTreeColorPopUp::ColorOf(int index) const
{
    if (index == kAutomatic)
        return m_automatic;
    if (index >= 0 && index < m_count)
        return kColors[index].color;
    return m_initial;
}

QString COptionTreeColorPopUp::ToolTipAt(QPoint pt) const
{
    const int index = IndexAtPoint(pt);
    // Both buttons and kHighlightNone are negative, so only colour cells have a tip.
    if (index < 0 || !CellRect(index).contains(pt))
        return {};
    return QString::fromLatin1(kColors[index].name);
}

void COptionTreeColorPopUp::Notify(int message, COLORREF color)
{
    // The QPointer turns null when the owner is destroyed, so the check must come before each use.
    ColorPopupOwner* owner = m_owner.data();
    if (owner == nullptr)
        return;   // the colour item is gone
    switch (message) {
    case kMsgHighlight: owner->OnHighlightColor(color); break;
    case kMsgChosen: owner->OnColorChosen(color); break;
    case kMsgCancelled: owner->OnColorCancelled(color); break;
    default: break;
    }
}

void COptionTreeColorPopUp::ChangeHighlight(int index)
{
    // kHighlightNone is refused as well, so once something is highlighted the highlight can move
    // but not disappear.
    if (index != kCustom && index != kAutomatic && (index < 0 || index >= m_count))
        return;
    m_highlight = index;
    update();
    // The custom button has no colour yet, so the owner previews the initial one. m_current keeps
    // its old value, which EndSelection replaces after the dialog.
    if (index == kCustom) {
        Notify(kMsgHighlight, m_initial);
        return;
    }
    m_current = ColorOf(index);
    Notify(kMsgHighlight, m_current);
}

void COptionTreeColorPopUp::CloseSoon()
{
    // Must be set before close, or closeEvent would take this for an outside close and send a
    // cancel after the outcome.
    m_ended = true;
    close();   // deletes the popup (WA_DeleteOnClose) once control returns to the event loop
}

void COptionTreeColorPopUp::EndSelection(int message)
{
    if (m_ended)
        return;
    // Gives up any mouse grab before the dialog opens, so that the dialog can receive the mouse.
    releaseMouse();
    if (message == kMsgCancelled)
        m_current = m_initial;
    if (message == kMsgChosen && m_highlight == kCustom) {
        // While this is set, Cancel tells the owner but does not close the popup.
        m_inDialog = true;
        const std::optional<COLORREF> chosen = RunColorDialog(this, m_initial);
        m_inDialog = false;
        if (chosen) {
            m_current = *chosen;
        } else {
            // A cancelled dialog cancels the whole popup: the owner gets the initial colour back
            // and the grid does not reopen for another pick.
            message = kMsgCancelled;
            m_current = m_initial;
        }
    }
    // If nothing was highlighted, m_current is still the initial colour, so Enter right after
    // opening reports that colour as chosen.
    Notify(message, m_current);
    CloseSoon();
}

void COptionTreeColorPopUp::Cancel()
{
    if (m_ended)
        return;
    releaseMouse();
    m_current = m_initial;
    Notify(kMsgCancelled, m_current);
    // During the dialog EndSelection is still running and the popup is the dialog's parent, so
    // closing is left to EndSelection.
    if (!m_inDialog)
        CloseSoon();
}

void COptionTreeColorPopUp::closeEvent(QCloseEvent* event)
{
    // Closed from outside (Qt closes a popup on a press elsewhere): that is a cancel.
    if (!m_ended) {
        // Set before the owner is told, so a Cancel or EndSelection reached from its handler
        // returns at once.
        m_ended = true;
        releaseMouse();
        m_current = m_initial;
        Notify(kMsgCancelled, m_current);
    }
    QWidget::closeEvent(event);
}

void COptionTreeColorPopUp::OnApplicationDeactivated()
{
    Cancel();
}

bool COptionTreeColorPopUp::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The cell's rectangle is handed to showText too, so Qt drops the tip when the pointer
        // leaves that cell.
        const QString tip = ToolTipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this, CellRect(IndexAtPoint(help->pos())));
        return true;
    }
    return QWidget::event(event);
}

void COptionTreeColorPopUp::DrawCell(QPainter& dc, int index)
{
    const QRect r = CellRect(index);
    const bool highlighted = index == m_highlight;
    // The highlight takes precedence: an entry that is both is drawn raised, without the halftone
    // of the current choice.
    const bool chosen = index == m_choice && !highlighted;
    const QColor face = SysQColor(kPopupSysButtonFace);
    const QColor shadow = SysQColor(kPopupSysButtonShadow);
    const QBrush halftone(SysQColor(kPopupSysButtonHighlight), Qt::Dense4Pattern);

    if (index >= 0) {
        dc.fillRect(r, face);
        if (chosen)
            dc.fillRect(r, halftone);
        if (highlighted || chosen)
            DrawEdge(dc, r.adjusted(0, 0, -1, -1), highlighted);
        // Insets of 3 pixels on each side leave a 12 by 12 swatch in the 18 by 18 cell.
        const QRect swatch = r.adjusted(kMargin + 1, kMargin + 1, -(kMargin + 1), -(kMargin + 1));
        dc.fillRect(swatch, OptionTreeColor(kColors[index].color));
        dc.setPen(shadow);
        // A one-pixel pen makes drawRect cover one pixel more each way than the rectangle, so it
        // is shrunk by one to keep the outline on the swatch.
        dc.drawRect(swatch.adjusted(0, 0, -1, -1));
        return;
    }
    dc.fillRect(r, face);
    dc.setFont(m_font);
    if (index == kAutomatic) {
        const QRect inner = r.adjusted(1, 1, -1, -1);
        if (chosen)
            dc.fillRect(inner, halftone);
        dc.setPen(shadow);
        // The + 1 turns the inclusive right and bottom of a QRect into edges just past the last
        // pixel; the 3 is the inset.
        dc.drawRect(RectFromEdges(inner.left() + 3, inner.top() + 2, inner.right() + 1 - 3, inner.bottom() + 1 - 3)
                        .adjusted(0, 0, -1, -1));
        if (highlighted || chosen)
            DrawEdge(dc, r.adjusted(0, 0, -1, -1), highlighted);
        dc.setPen(SysQColor(18));
        dc.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, m_autoText);
        // The sample sits in a cell-sized box at the button's left, with the same insets as a grid
        // cell, so both swatches have the same size.
        const QRect box(inner.left() + 3, inner.top() + 2, kBoxSize, kBoxSize);
        const QRect swatch = box.adjusted(kMargin + 1, kMargin + 1, -(kMargin + 1), -(kMargin + 1));
        dc.fillRect(swatch, OptionTreeColor(m_automatic));
        dc.setPen(shadow);
        dc.drawRect(swatch.adjusted(0, 0, -1, -1));
        return;
    }
    // The custom button: a separator line pair across its top, then the button.
    const int lineLeft = r.left() + 2 * kMargin;
    const int lineRight = r.right() - 2 * kMargin;
    dc.setPen(shadow);
    dc.drawLine(lineLeft, r.top(), lineRight, r.top());
    dc.setPen(SysQColor(kPopupSysButtonHighlight));
    dc.drawLine(lineLeft, r.top() + 1, lineRight, r.top() + 1);
    // The button face starts 4 pixels below the top of the rectangle, leaving room for the
    // separator. Hit testing uses the full rectangle, so the separator strip belongs to the
    // button.
    const QRect area = RectFromEdges(r.left(), r.top() + 2 * kMargin, r.right() + 1, r.bottom() + 1);
    dc.fillRect(area.adjusted(1, 1, -1, -1), chosen ? SysQColor(kPopupSysLight) : face);
    if (highlighted)
        DrawEdge(dc, area.adjusted(0, 0, -1, -1), true);
    dc.setPen(SysQColor(18));
    dc.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, m_customText);
}

void COptionTreeColorPopUp::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    dc.fillRect(rect(), SysQColor(kPopupSysButtonFace));
    if (!m_autoText.isEmpty())
        DrawCell(dc, kAutomatic);
    for (int i = 0; i < m_count; ++i)
        DrawCell(dc, i);
    if (!m_customText.isEmpty())
        DrawCell(dc, kCustom);
    // Drawn last so that no cell or button paints over the frame.
    DrawEdge(dc, rect().adjusted(0, 0, -1, -1), true);
}

void COptionTreeColorPopUp::mouseMoveEvent(QMouseEvent* event)
{
    const int index = IndexAtPoint(event->position().toPoint());
    // Over the margins and gaps the last highlight stays, and with it the previewed colour.
    if (index == kHighlightNone)
        return;
    m_armed = true;   // the pointer reached a cell or button: a release now picks
    // Moves within one cell would otherwise send the owner the same preview again and again.
    if (index != m_highlight)
        ChangeHighlight(index);
}

void COptionTreeColorPopUp::mousePressEvent(QMouseEvent* event)
{
    // An open popup also receives presses made outside it, with positions beyond its rectangle.
    if (rect().contains(event->position().toPoint()))
        m_armed = true;
    else
        Cancel();   // a press outside a popup ends it
}

void COptionTreeColorPopUp::mouseReleaseEvent(QMouseEvent* event)
{
    // The release of the press that opened the popup must not end it at once.
    if (!m_armed)
        return;
    // Only the window bounds count here, not the cell: a release over a margin picks the last
    // highlighted entry.
    if (geometry().contains(event->globalPosition().toPoint()))
        EndSelection(kMsgChosen);
    else
        Cancel();
}

// Arrow keys walk a ring: automatic button, cells, custom button, then the automatic button again.
// Absent buttons are skipped. With nothing highlighted, Right and Down start at the custom button,
// Left and Up at the automatic one, each falling back to the other button and then to a cell.
void COptionTreeColorPopUp::keyPressEvent(QKeyEvent* event)
{
    const bool hasAuto = !m_autoText.isEmpty(), hasCustom = !m_customText.isEmpty();
    const int last = m_count - 1;
    const int h = m_highlight;
    const bool cell = h >= 0 && h < m_count;
    int next = kHighlightNone;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        EndSelection(kMsgChosen);
        return;
    case Qt::Key_Escape:
        Cancel();
        return;
    case Qt::Key_Right:
        if (h == kAutomatic)
            next = 0;
        else if (h == kCustom)
            next = hasAuto ? kAutomatic : 0;
        else if (cell && h < last)
            next = h + 1;
        else
            next = hasCustom ? kCustom : hasAuto ? kAutomatic : 0;
        break;
    case Qt::Key_Left:
        if (h == kAutomatic)
            next = hasCustom ? kCustom : last;
        else if (h == kCustom)
            next = last;
        else if (cell && h > 0)
            next = h - 1;
        else
            next = hasAuto ? kAutomatic : hasCustom ? kCustom : last;
        break;
    // From cell 31 this reaches 39, the last one; from 32 the sum 40 is past the end, so the
    // custom button comes next.
    case Qt::Key_Down:
        if (h == kAutomatic)
            next = 0;
        else if (h == kCustom)
            next = hasAuto ? kAutomatic : 0;
        else if (cell && h + kColumns <= last)
            next = h + kColumns;
        else
            next = hasCustom ? kCustom : hasAuto ? kAutomatic : 0;
        break;
    // Cells 0 to 7 have no row above, so they lead to the automatic button. From the custom button
    // it goes to cell 39, whatever column was used before.
    case Qt::Key_Up:
        if (h == kAutomatic)
            next = hasCustom ? kCustom : last;
        else if (h == kCustom)
            next = last;
        else if (cell && h >= kColumns)
            next = h - kColumns;
        else
            next = hasAuto ? kAutomatic : hasCustom ? kCustom : last;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (next != m_highlight)
        ChangeHighlight(next);
}
