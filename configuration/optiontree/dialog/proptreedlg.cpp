/*
 * Brings the property grid up, takes it down and routes the user's input. The constructor makes
 * the navigation tree and the grid object; OnInitDialog creates the grid window, fills both and
 * only then sets m_initialized, which gates navigation, item changes and the final write-back.
 * OnDestroy writes the records to their elements once, and the destructor calls it before clearing
 * them. A glyph click runs from OnClick through OnRemovableMenu to RemoveElement, while a link
 * click opens the link's text in a browser.
 */
#include "configuration/optiontree/dialog/proptreedlg.h"

#include <QKeyEvent>
#include <QMenu>
#include <QTreeWidget>

#include "configuration/html/htmlrenderer.h"
#include "configuration/optiontree/dialog/proptreeutil.h"
#include "configuration/optiontree/jsglobalfunctionset.h"
#include "configuration/optiontree/scriptsite.h"
#include "trace/trace.h"
#include "platform/ui/qt/prompt.h"

// The dialog's life, its messages and the removable items' menu and links. The other jobs
// have files of their own: proptreeviews.cpp (documents, views, lookups), proptreebuild.cpp
// (items and records by role and type), proptreerecords.cpp (value copies between items and
// elements), proptreechange.cpp (value changes and write-back), proptreerules.cpp (rule
// scripts and their marks), proptreestyles.cpp (looks) and proptreeprefs.cpp (preferences).

using namespace PropTreeDetail;

// Goes from the item to its grid and on to the dialog. The cast is needed because only
// COptionTreeCtrlEx knows a dialog; an item outside such a grid gives null, so callers must check.
CPropTreeDlg* GetDialogByItem(COptionTreeItem* item)
{
    COptionTreeCtrl* grid = item != nullptr ? item->GetGrid() : nullptr;
    if (grid == nullptr) {
        (void)TRACE_FAILED_CHECK(pOptionTreeCtrl, E_POINTER);
        return nullptr;
    }
    auto* ex = dynamic_cast<CPropTreeDlg::COptionTreeCtrlEx*>(grid);
    if (ex == nullptr) {
        (void)TRACE_FAILED_CHECK(pOptionTreeCtrlEx, E_POINTER);
        return nullptr;
    }
    if (ex->Dialog() == nullptr) {
        (void)TRACE_FAILED_CHECK(pPropTreeDlg, E_POINTER);
        return nullptr;
    }
    return ex->Dialog();
}

// --- life ------------------------------------------------------------------------------

CPropTreeDlg::CPropTreeDlg(HMODULE module, QWidget* parent)
    : CResDialog(module, PropTreeIds::kDialog, parent), m_grid(std::make_unique<COptionTreeCtrlEx>(this))
{
    m_tree = Register(PropTreeIds::kNavigation, new QTreeWidget(this));
    m_tree->setHeaderHidden(true);
    m_tree->hide();
    QObject::connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        // Selections made while OnInitDialog fills the tree are ignored, as m_initialized is still
        // false then.
        if (current != nullptr && m_initialized) {
            const QString path = current->data(0, Qt::UserRole).toString();
            (void)LookAt(reinterpret_cast<const OLECHAR*>(path.utf16()));
        }
    });
    if (QSize size = TemplateSize(); size.isValid())
        resize(size);
    else
        resize(400, 300);
}

CPropTreeDlg::~CPropTreeDlg()
{
    // Does nothing if OnDestroy has already run. Otherwise its write-back needs the records and
    // the grid items, so it must come before both are released.
    OnDestroy();
    // The grid goes first: its items hold the elements the records also hold.
    m_records.clear();
    m_grid.reset();
    m_appends.clear();
    if (m_site)
        (void)m_site->Close();
}

BOOL CPropTreeDlg::OnInitDialog()
{
    CResDialog::OnInitDialog();
    // A failure here is only traced; the dialog still comes up and shows its items.
    if (FAILED(InitializeScripts()))
        (void)TRACE_FAILED_CHECK(InitializeScripts, E_FAIL);
    m_grid->Create(OptionTree::kStyleChild | OptionTree::kStyleVisible, rect(), this, PropTreeIds::kGridOptions,
                   PropTreeIds::kGridId);
    m_tree->setVisible(m_navigation);
    Layout();
    ReadPreferences();
    {
        CNoRedraw off(this);
        if (m_root) {
            (void)RefillTree();
            (void)RebuildItems();
        }
    }
    m_initialized = true;
    return TRUE;
}

void CPropTreeDlg::Layout()
{
    const QRect area = rect();
    if (m_navigation) {
        // The tree gets 96 dialog units but at most half the width: if those are 168 pixels in a
        // dialog 300 wide, tree and grid get 150 each.
        const int width = std::min(Units().ToPixelsX(96), area.width() / 2);
        m_tree->setGeometry(0, 0, width, area.height());
        m_grid->setGeometry(width, 0, area.width() - width, area.height());
    } else {
        m_grid->setGeometry(area);
    }
    FollowSplitter();
}

void CPropTreeDlg::resizeEvent(QResizeEvent* event)
{
    CResDialog::resizeEvent(event);
    Layout();
}

void CPropTreeDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape neither accept nor close the embedded dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        // Accepting the event keeps the key from going on to the parent widget.
        event->accept();
        return;
    }
    CResDialog::keyPressEvent(event);
}

void CPropTreeDlg::OnDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Before initialization ends, the grid may not yet hold the elements' values, so nothing is
    // written back.
    if (m_initialized)
        (void)UpdateConfigElement(true);
    if (m_tree != nullptr)
        m_tree->clear();
    if (m_site)
        (void)m_site->Close();
}

QString CPropTreeDlg::Message(UINT id) const
{
    // The module's string comes first; the English texts below stand in when there is no module or
    // its string is empty. An unknown id gives an empty text.
    QString text = Module() != nullptr ? ModuleString(id) : QString();
    if (!text.isEmpty())
        return text;
    switch (id) {
    case PropTreeIds::kStrRemove:
        return QStringLiteral("Remove current element");
    case PropTreeIds::kStrRuleFailed:
        return QStringLiteral("The field value does not correspond to the set criteria");
    case PropTreeIds::kStrBadReal:
        return QStringLiteral("Incorrect format of the fractional number");
    default:
        return {};
    }
}

// --- removable items and links ---------------------------------------------------------

void CPropTreeDlg::OnClick(COptionTreeItem* item, BOOL, int hitCode)
{
    if (hitCode == OptionTree::kHitGlyph)
        OnRemovableMenu(item);
}

void CPropTreeDlg::OnRemovableMenu(COptionTreeItem* item)
{
    IUpdate* record = RecordOf(item);
    if (record == nullptr || Attribute(record->Element(), u"removable") != u"true")
        return;
    // The menu runs its own event loop, in which items may be rebuilt. The element is therefore
    // held by reference and the item looked up again by ID afterwards; if it is gone, nothing is
    // removed.
    ComPtr<IConfigElement> element = record->Element();
    const UINT id = item->GetID();
    QMenu menu(this);
    QAction* remove = menu.addAction(Message(PropTreeIds::kStrRemove));
    if (ExecPopupMenu(menu, QCursor::pos()) != remove)
        return;
    COptionTreeItem* still = m_grid->FindItemById(id);
    if (still != nullptr)
        (void)RemoveElement(element, still);
}

LONG CPropTreeDlg::OnLinkClicked(COptionTreeItemHyperLink* item)
{
    if (item == nullptr)
        return E_POINTER;
    return StartBrowserDialogThread(U(item->GetLinkText()), nullptr, nullptr);
}
