/*
 * Draws a link in the value cell and opens it when the text is clicked or the row is activated.
 * The item holds the text, colours, options and visited mark; the window reads them when it paints
 * and itself keeps the hover state, the pointer position and the measured text rectangle. A mouse
 * move over the text starts a hover, and the timer ends it once the pointer has left. Opening goes
 * through OpenLink, which asks the handler or else checks the URL, passes it to OpenOnDesktop and
 * turns the result into a status code.
 */
#include "configuration/optiontree/grid/optiontreeitemhyperlink.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>

#include "configuration/optiontree/grid/optiontreectrl.h"
#include "configuration/optiontree/grid/optiontreeeditor.h"
#include "configuration/optiontree/grid/optiontreelist.h"

namespace {

constexpr int kLinkSysWindow = 5;
constexpr int kLinkSysGrayText = 17;
constexpr int kNoAssociation = 31;   // the desktop has no handler for the URL

COptionTreeItemHyperLink::UrlOpener& OpenerOverride()
{
    // One opener shared by all items; while it is empty, OpenOnDesktop uses QDesktopServices.
    static COptionTreeItemHyperLink::UrlOpener opener;
    return opener;
}

int OpenOnDesktop(const QUrl& url)
{
    if (OpenerOverride())
        return OpenerOverride()(url);
    // 42 means success only by being above 32, the limit OpenLink tests.
    return QDesktopServices::openUrl(url) ? 42 : kNoAssociation;
}

}   // namespace

// ---- window ----

COptionTreeLinkWnd::COptionTreeLinkWnd(COptionTreeItemHyperLink* item, QWidget* parent)
    : QWidget(parent),
      m_item(item)
{
    // Qt then skips clearing the background, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kHoverTimerId); });
}

QColor COptionTreeLinkWnd::CurrentTextColor() const
{
    // The first match wins: read-only, hover, visited, normal. With options 0x40400 a visited link
    // under the pointer takes the hover colour; with 0x400 alone it takes the visited one.
    const DWORD options = m_item->GetOptions();
    if (m_item->IsReadOnly())
        return OptionTreeColor(OptionTreeSysColor(kLinkSysGrayText));
    if (m_hover && (options & COptionTreeItemHyperLink::kOptionHoverColor))
        return OptionTreeColor(m_item->GetHoverColor());
    if (m_item->IsVisited() && (options & COptionTreeItemHyperLink::kOptionVisitedColor))
        return OptionTreeColor(m_item->GetVisitedColor());
    return OptionTreeColor(m_item->GetNormalColor());
}

bool COptionTreeLinkWnd::IsUnderlinedNow() const
{
    const DWORD options = m_item->GetOptions();
    return (options & COptionTreeItemHyperLink::kOptionUnderline) ||
           ((options & COptionTreeItemHyperLink::kOptionUnderlineHover) && m_hover);
}

void COptionTreeLinkWnd::MeasureText()
{
    // Font choice and alignment match paintEvent, so the rectangle tested for hits is the one the
    // text is drawn in.
    const QFont font = IsUnderlinedNow() ? m_item->GetUnderlineFont() : COptionTreeCtrl::GetNormalFont();
    m_textRect = QFontMetrics(font).boundingRect(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                                 m_item->GetLinkText());
}

void COptionTreeLinkWnd::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    dc.fillRect(rect(), OptionTreeColor(OptionTreeSysColor(kLinkSysWindow)));
    dc.setFont(IsUnderlinedNow() ? m_item->GetUnderlineFont() : COptionTreeCtrl::GetNormalFont());
    dc.setPen(CurrentTextColor());
    dc.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_item->GetLinkText(), &m_textRect);
}

void COptionTreeLinkWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (m_item->IsReadOnly())
        return;
    m_pointer = event->position().toPoint();
    // Each move judges the hover afresh; m_hover is false while MeasureText runs, so a hover-only
    // underline does not enter this measurement.
    m_hover = false;
    m_timer.stop();
    MeasureText();
    if (m_textRect.contains(m_pointer)) {
        m_hover = true;
        setCursor(m_item->GetLinkCursor());
        m_timer.start(kHoverIntervalMs);
    } else {
        unsetCursor();
    }
    update();
}

void COptionTreeLinkWnd::leaveEvent(QEvent* event)
{
    m_pointer = QPoint(-1, -1);   // the timer notices it within 100 ms
    QWidget::leaveEvent(event);
}

void COptionTreeLinkWnd::OnTimer(int id)
{
    if (id != kHoverTimerId)
        return;
    MeasureText();
    // While the pointer is over the text the timer keeps running; the first tick that finds it
    // outside, as after leaveEvent has set (-1, -1), ends the hover.
    if (!m_textRect.contains(m_pointer)) {
        m_timer.stop();
        m_hover = false;
        unsetCursor();
        update();
    }
}

void COptionTreeLinkWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_item->IsReadOnly() || event->button() != Qt::LeftButton)
        return;
    m_timer.stop();
    m_pointer = event->position().toPoint();
    MeasureText();
    if (m_textRect.contains(m_pointer)) {
        // Marked before opening, so the link counts as visited even when OpenLink fails; its
        // result is not used here.
        m_item->SetVisited();
        m_item->OpenLink();
        m_timer.start(kHoverIntervalMs);
    }
    update();
}

// ---- item ----

void COptionTreeItemHyperLink::SetUrlOpenerForTesting(UrlOpener opener)
{
    OpenerOverride() = std::move(opener);
}

COptionTreeItemHyperLink::~COptionTreeItemHyperLink()
{
    delete m_wnd.data();
}

BOOL COptionTreeItemHyperLink::CreateEditor(DWORD options, const QString& text, COLORREF normal, COLORREF hover,
                                            COLORREF visited)
{
    COptionTreeCtrl* grid = GetGrid();
    if (grid == nullptr || m_wnd != nullptr)
        return FALSE;
    auto* wnd = new COptionTreeLinkWnd(this, grid->GetListWindow());
    wnd->setObjectName(QString::number(GetID()));
    wnd->setFont(GetItemFont());
    m_underlineFont = COptionTreeCtrl::GetNormalFont();
    m_underlineFont.setUnderline(true);
    m_normal = normal;
    m_hoverColor = hover;
    m_visitedColor = visited;
    m_options = options;
    m_text = text;
    m_wnd = wnd;
    WatchEditorFocus(wnd, this, &m_hasFocus);
    PlaceEditor(wnd, this);
    wnd->show();   // the link draws itself in its cell
    return TRUE;
}

void COptionTreeItemHyperLink::SetLinkText(const QString& text)
{
    m_text = text;
    if (m_wnd != nullptr)
        m_wnd->update();
}

void COptionTreeItemHyperLink::SetLinkCursor(const QCursor* cursor)
{
    m_cursor = cursor != nullptr ? *cursor : QCursor(Qt::PointingHandCursor);
}

LONG COptionTreeItemHyperLink::OpenLink()
{
    // A handler replaces everything below, the URL check included.
    if (m_handler != nullptr)
        return m_handler->OnLinkClicked(this);
    // The text comes from the edited document: only web addresses go to the desktop.
    const QUrl url(m_text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return E_ACCESSDENIED;
    const int result = OpenOnDesktop(url);
    if (result > 32)
        return S_OK;
    if (result == 0)
        return E_OUTOFMEMORY;   // 0 would read as success
    if (result < 0)
        return LONG(result);
    // Codes 1 to 32 become a failure with the code in the low word: 31 gives 0x8007001F.
    return LONG(0x80070000u | (DWORD(result) & 0xFFFF));
}

void COptionTreeItemHyperLink::DrawValue(QPainter*, const QRect&)
{
    if (GetGrid() == nullptr || m_wnd == nullptr)
        return;
    // Brings the link back after OnRowHidden has hidden it.
    m_wnd->show();
    PlaceEditor(m_wnd, this);
}

void COptionTreeItemHyperLink::OnRowHidden()
{
    if (m_wnd != nullptr)
        m_wnd->hide();
}

void COptionTreeItemHyperLink::OnExpandChange(BOOL expanded)
{
    if (m_wnd != nullptr)
        m_wnd->setVisible(expanded != FALSE);
}

void COptionTreeItemHyperLink::OnActivate()
{
    if (m_wnd == nullptr)
        return;
    PlaceEditor(m_wnd, this);
    m_wnd->setFocus();
    OpenLink();
}

void COptionTreeItemHyperLink::OnRefresh()
{
    PlaceEditor(m_wnd, this);
}

void COptionTreeItemHyperLink::OnMove()
{
    PlaceEditor(m_wnd, this);
}

void COptionTreeItemHyperLink::OnDelete()
{
    delete m_wnd.data();
}
