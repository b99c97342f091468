/*
 * Shows posted messages in a modeless list window that wraps them and grows to fit. A text posted
 * to the feed is queued to the feed's thread, where it opens the window if there is none and is
 * appended; the window then measures its messages and resizes itself. Measuring and painting share
 * the same layout helpers and margin, and must go on doing so, or rows would be cut or leave gaps.
 * The feed holds the window through a guarded pointer, because the user can close it at any time.
 */
#include "client/msgdlg.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "client/clientresources.h"

namespace {

// The text laid out in lines of at most `width` pixels: at word boundaries, and inside a
// word (a long path) only where one does not fit.
void LayOut(QTextLayout& layout, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // QTextLayout does not stack its lines by itself, so each is placed below the ones before it.
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A list narrower than its two margins would give zero or a negative width; at least one
        // pixel is used.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

// QTextLayout handles one paragraph and does not break at a newline character; the Unicode line
// separator forces the break.
QString LayoutText(const QString& text)
{
    QString laid = text;
    laid.replace(u'\n', QChar::LineSeparator);
    return laid;
}

// Draws each message wrapped to the list's width.
class WrappedMessages final : public QStyledItemDelegate {
public:
    // The list is also the Qt parent, so it deletes the delegate and the stored pointer does not
    // outlive it.
    explicit WrappedMessages(QListWidget* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The live viewport width is used, so a row's height follows the list when it is resized.
        const int width = m_list->viewport()->width();
        return QSize(width, CMsgDlg::MessageHeight(index.data().toString(), option.font, width));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // initStyleOption has filled in the item's text; with it cleared the style draws the
        // background and selection, and the wrapped text is drawn below without a second copy
        // under it.
        background.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
        const int m = CMsgDlg::kMessageMargin;
        QTextLayout layout(LayoutText(index.data().toString()), option.font);
        LayOut(layout, option.rect.width() - 2 * m);
        // The pen is put back afterwards, since the view uses the same painter for other rows.
        painter->save();
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                   : QPalette::Text));
        layout.draw(painter, QPointF(option.rect.left() + m, option.rect.top() + m));
        painter->restore();
    }

private:
    QListWidget* m_list;
};

}   // namespace

int CMsgDlg::MessageHeight(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(LayoutText(text), font);
    LayOut(layout, width - 2 * kMessageMargin);
    // Rounded up so that a fractional last line is not cut: a text 30.4 pixels high takes 31 + 6 =
    // 37.
    return static_cast<int>(std::ceil(layout.boundingRect().height())) + 2 * kMessageMargin;
}

CMsgDlg::CMsgDlg(QWidget* owner)
    : CResDialog(ClientResources(), IDD_MSGDLG, owner), m_list(new QListWidget(this)), m_anchors(this)
{
    setModal(false);
    // The window is created on the heap for each opening and frees itself when closed, so no
    // caller may keep a plain pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    // The template's places in dialog units, for its 260 x 120 size.
    const DialogUnits& du = Units();
    Register(IDC_MSG_LIST, m_list)
        ->setGeometry(du.ToPixelsX(7), du.ToPixelsY(7), du.ToPixelsX(246), du.ToPixelsY(88));
    auto* ok = Register(IDC_OK, new QPushButton(ItemText(IDC_OK), this));
    ok->setGeometry(du.ToPixelsX(105), du.ToPixelsY(99), du.ToPixelsX(50), du.ToPixelsY(14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* grip = Register(IDC_MSG_GRIP, new QSizeGrip(this));
    grip->setGeometry(du.ToPixelsX(250), du.ToPixelsY(110), du.ToPixelsX(10), du.ToPixelsY(10));
    resize(TemplateSize());
    // The template's size is the lower limit; MakeRoom starts from the current size and only ever
    // enlarges it.
    setMinimumSize(TemplateSize());
    m_anchors.AddControl(m_list, kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom);
    m_anchors.AddControl(ok, kAnchorBottom | kAnchorCentreH);
    m_anchors.AddControl(grip, kAnchorRight | kAnchorBottom);
    // Messages wrap to the list's width and are laid out again whenever it changes.
    m_list->setItemDelegate(new WrappedMessages(m_list));
    m_list->setWordWrap(true);
    m_list->setTextElideMode(Qt::ElideNone);
    m_list->setUniformItemSizes(false);
    // Has the view lay its items out again on a resize, which asks the delegate for new heights at
    // the new width.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void CMsgDlg::AddMessage(const QString& text)
{
    m_list->addItem(text);
    // The item must already be in the list, as MakeRoom counts it; the scroll comes last because
    // growing the window changes what is visible.
    MakeRoom();
    m_list->scrollToBottom();
}

int CMsgDlg::NeededListHeight(int listWidth) const
{
    // Widget size minus viewport size is what the borders, and a scroll bar if one is shown, take
    // up. It is added to the height and taken off the width before wrapping.
    const int frame = m_list->height() - m_list->viewport()->height();
    const int width = listWidth - (m_list->width() - m_list->viewport()->width());
    int height = frame;
    for (int i = 0; i < m_list->count(); ++i)
        height += MessageHeight(m_list->item(i)->text(), m_list->font(), width);
    return height;
}

void CMsgDlg::MakeRoom()
{
    // The owner's screen is preferred, so the window is sized for the screen the main window is
    // on.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (screen == nullptr)
        return;
    const QRect free = screen->availableGeometry();
    // The window manager's frame around the window, or a guess before it has one.
    const QSize frame = frameGeometry().size() - size();
    const QSize decoration(std::max(frame.width(), 16), std::max(frame.height(), 40));
    const int maxWidth = free.width() - decoration.width();
    const int maxHeight = free.height() - decoration.height();
    // The part of the window outside the list, taken as constant while the window grows, so a size
    // can be tried by arithmetic without resizing anything.
    const int chromeWidth = width() - m_list->width();
    const int chromeHeight = height() - m_list->height();
    const auto fits = [&](int w, int h) { return chromeHeight + NeededListHeight(w - chromeWidth) <= h; };
    int w = width();
    int h = height();
    if (fits(w, h))
        return;
    // Wider first, to a comfortable reading width, then higher; wider again only when the
    // screen's height is not enough.
    w = std::max(w, std::min(kReadingWidth, maxWidth));
    // When the needed height is within the screen's, this size already fits and the loop below
    // does not run.
    h = std::min(maxHeight, std::max(h, chromeHeight + NeededListHeight(w - chromeWidth)));
    // The height is at its maximum here, so only width can help: 640, 704, 768 and so on up to
    // maxWidth. If even that is not enough, the list scrolls vertically.
    while (!fits(w, h) && w < maxWidth)
        w = std::min(maxWidth, w + 64);
    resize(w, h);
    // On the screen: a window that grew past its edge moves back inside.
    QRect placed(pos(), QSize(w, h) + decoration);
    if (!free.contains(placed)) {
        // Right and bottom are corrected first, left and top last, so a window larger than the
        // free area keeps its top left corner on the screen.
        placed.moveRight(std::min(placed.right(), free.right()));
        placed.moveBottom(std::min(placed.bottom(), free.bottom()));
        placed.moveLeft(std::max(placed.left(), free.left()));
        placed.moveTop(std::max(placed.top(), free.top()));
        move(placed.topLeft());
    }
}

void CMsgDlg::done(int result)
{
    CResDialog::done(result);
    // Deferred, because done can run inside the OK button's own click signal; Qt tolerates a
    // repeated request for the same object.
    deleteLater();
}

void CMsgDlg::resizeEvent(QResizeEvent* event)
{
    CResDialog::resizeEvent(event);
    m_anchors.Apply();
}

CMessagesFeed::CMessagesFeed(QWidget* mainWindow) : QObject(mainWindow), m_mainWindow(mainWindow) {}

CMessagesFeed::~CMessagesFeed()
{
    // The main window may already have destroyed its child, in which case the guarded pointer is
    // null. Deleting in the destructor's body lets the destroyed handler run while m_window still
    // exists.
    if (m_window)
        delete m_window.data();
}

void CMessagesFeed::Post(std::optional<std::u16string> text)
{
    // Queued even when called on the GUI thread, so a message never runs inside its poster. The
    // feed is the context object, so Qt drops the call if the feed is gone first.
    QMetaObject::invokeMethod(
        this, [this, text = std::move(text)] { OnMessage(text ? &*text : nullptr); }, Qt::QueuedConnection);
}

void CMessagesFeed::OnMessage(const std::u16string* text)
{
    if (text == nullptr) {
        if (CMsgDlg* window = m_window.data()) {
            m_window.clear();
            window->hide();
            window->deleteLater();
        }
        return;
    }
    // Null for the first text and again after the user has closed the window.
    if (!m_window) {
        auto* window = new CMsgDlg(m_mainWindow);
        m_window = window;
        // The window's end reaches the main window at once, as a sent message would: a text
        // queued meanwhile then opens a new window rather than feeding a dead one.
        connect(window, &QObject::destroyed, this, [this] { m_window.clear(); });
        window->show();
    }
    m_window->AddMessage(FromUtf16(*text));
}
