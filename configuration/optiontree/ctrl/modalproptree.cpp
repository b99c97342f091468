/*
 * Runs a borrowed property tree inside a modal dialog. The constructor only makes the buttons; the
 * tree moves in during OnInitDialog, which lays the children out at template size, attaches the
 * aligners and only then applies the rectangle that ParsePair and Placement derive from the root
 * element's attributes. From then on the aligners carry the children along when the dialog is
 * resized, and accept() lets the tree veto OK. The destructor undoes the reparenting, so the tree
 * can outlive the dialog.
 */
#include "configuration/optiontree/ctrl/modalproptree.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <string>

#include "configuration/optiontree/dialog/proptreedlg.h"
#include "trace/trace.h"
#include "configuration/optiontree/description.h"

CModalPropTree::CModalPropTree(HMODULE module, CPropTreeDlg* tree, QWidget* owner)
    : CNivoDialog(module, OptionTreeCtrlIds::kModalDialog, owner), m_tree(tree)
{
    (void)SetSkinResources(OptionTreeCtrlIds::kSkinBackground, OptionTreeCtrlIds::kSkinButtonStrip,
                           OptionTreeCtrlIds::kSkinButtonStrip, OptionTreeCtrlIds::kSkinButtonEdge, 0);
    setSizeGripEnabled(true);
    // The same lower bound as in Placement, so dragging the grip cannot shrink the window below it
    // either.
    setMinimumSize(OptionTreeCtrlIds::kMinWidth, OptionTreeCtrlIds::kMinHeight);
    m_ok = Register(IDOK, new QPushButton(tr("OK"), this));
    m_cancel = Register(IDCANCEL, new QPushButton(tr("Cancel"), this));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &CModalPropTree::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CModalPropTree::reject);
}

CModalPropTree::~CModalPropTree()
{
    m_aligners.Clear();
    // The tree belongs to the control: it leaves with its items written back by its owner,
    // never destroyed with this dialog.
    if (m_tree && m_tree->parentWidget() == this) {
        // Qt deletes the widgets still parented to a dialog when it is destroyed, so the tree must
        // be unparented here to survive.
        m_tree->hide();
        m_tree->setParent(nullptr);
    }
}

std::optional<QPoint> CModalPropTree::ParsePair(const std::u16string& text)
{
    const QString s = QString::fromUtf16(text.data(), qsizetype(text.size()));
    // Splits at the first comma only: "1,2,3" leaves "2,3" for y, which toInt rejects, as it does
    // an empty half or a number too large for int.
    const qsizetype comma = s.indexOf(u',');
    if (comma < 0)
        return std::nullopt;
    bool okX = false;
    bool okY = false;
    const int x = s.left(comma).trimmed().toInt(&okX, 10);
    const int y = s.mid(comma + 1).trimmed().toInt(&okY, 10);
    if (!okX || !okY)
        return std::nullopt;
    return QPoint(x, y);
}

QRect CModalPropTree::Placement(const QRect& owner, const QRect& screen, QSize size, QPoint offset)
{
    // std::clamp needs an upper bound not below the lower one, so a screen smaller than the
    // minimum yields the minimum itself.
    const int maxW = std::max(OptionTreeCtrlIds::kMinWidth, screen.width());
    const int maxH = std::max(OptionTreeCtrlIds::kMinHeight, screen.height());
    size = QSize(std::clamp(size.width(), OptionTreeCtrlIds::kMinWidth, maxW),
                 std::clamp(size.height(), OptionTreeCtrlIds::kMinHeight, maxH));
    // Offsets far beyond any screen cannot overflow the arithmetic below.
    offset = QPoint(std::clamp(offset.x(), -100000, 100000), std::clamp(offset.y(), -100000, 100000));
    QRect r(QPoint(0, 0), size);
    r.moveCenter(owner.center());
    r.translate(offset);
    if (screen.isValid()) {
        // QRect::right() is left + width - 1, hence the + 1: on a screen 1920 wide starting at 0,
        // a 600 wide window may start at 1320 at most. For a window larger than the screen the
        // inner max pins it to the left edge, and in the next line to the top edge.
        r.moveLeft(std::clamp(r.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - r.width())));
        r.moveTop(std::clamp(r.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - r.height())));
    }
    return r;
}

BOOL CModalPropTree::OnInitDialog()
{
    CNivoDialog::OnInitDialog();
    const DialogUnits& du = Units();
    QSize own = TemplateSize();
    if (!own.isValid())
        own = du.ToPixels(335, 250);
    // The template size must be in force before the children are placed and the aligners attached,
    // because the aligners keep the edge distances they measure at that moment. The final resize
    // below then carries the children along.
    resize(own);
    m_ok->setGeometry(du.ToPixelsX(227), du.ToPixelsY(229), du.ToPixelsX(50), du.ToPixelsY(14));
    m_cancel->setGeometry(du.ToPixelsX(278), du.ToPixelsY(229), du.ToPixelsX(50), du.ToPixelsY(14));
    const QRect placeholder(du.ToPixelsX(7), du.ToPixelsY(7), du.ToPixelsX(321), du.ToPixelsY(222));

    std::u16string title;
    std::u16string sizeText;
    std::u16string offsetText;
    if (m_tree) {
        m_tree->setParent(this, Qt::Widget);
        m_tree->setGeometry(placeholder);
        m_tree->show();
        if (IConfigElement* root = m_tree->RootElement()) {
            (void)m_tree->GetName(root, title);
            (void)XmlConfig::ReadAttribute(root, u"size", sizeText);
            (void)XmlConfig::ReadAttribute(root, u"offset", offsetText);
        }
    }
    m_aligners.Clear();
    if (m_tree && m_tree->parentWidget() == this)
        (void)m_aligners.Attach(m_tree, Align::kLeft | Align::kRight | Align::kTop | Align::kBottom);
    (void)m_aligners.Attach(m_ok, Align::kRight | Align::kBottom);
    (void)m_aligners.Attach(m_cancel, Align::kRight | Align::kBottom);
    setWindowTitle(QString::fromUtf16(title.data(), qsizetype(title.size())));

    QRect ownerRect;
    if (QWidget* owner = parentWidget())
        ownerRect = QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    // Without an owner, or with one that has no area, the dialog is centred on the available
    // screen, and failing that on a rectangle of its own size at the origin.
    if (!ownerRect.isValid())
        ownerRect = area.isValid() ? area : QRect(QPoint(0, 0), own);
    const std::optional<QPoint> sizePair = ParsePair(sizeText);
    const QSize wanted = sizePair ? QSize(sizePair->x(), sizePair->y()) : own;
    const QPoint offset = ParsePair(offsetText).value_or(QPoint(10, 10));
    const QRect placed = Placement(ownerRect, area, wanted, offset);
    resize(placed.size());
    move(placed.topLeft());
    return TRUE;
}

// With no tree, or once the guarded pointer has become null, there is nothing to check and OK goes
// straight to the base class.
void CModalPropTree::accept()
{
    // The failing items are marked by the check; the dialog stays for the user to mend them.
    if (m_tree && !m_tree->CanApply())
        return;
    CNivoDialog::accept();
}

void CModalPropTree::resizeEvent(QResizeEvent* event)
{
    // The aligners have placed the children already; the skinned background repaints whole.
    CNivoDialog::resizeEvent(event);
    update();
}
