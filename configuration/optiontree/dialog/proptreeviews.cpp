// The property dialog's views: the shown element and its grid, the splitter, the navigation
// tree, refilling and removing parts of them, and finding an element's item.
#include "configuration/optiontree/dialog/proptreedlg.h"

#include <QTreeWidget>

#include "configuration/optiontree/description.h"
#include "configuration/optiontree/dialog/proptreeutil.h"
#include "trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"

using namespace PropTreeDetail;

// --- documents and views ---------------------------------------------------------------

HRESULT CPropTreeDlg::SetConfigRoot(IConfigRoot* root, const OLECHAR* path)
{
    // The shown element belongs to the earlier root, so it is dropped first. If a later step
    // fails, nothing of the old document stays selected for showing.
    m_shown = nullptr;
    if (root == nullptr)
        return S_OK;
    m_root = nullptr;
    const HRESULT hr = root->GetRootElement(&m_root);
    // Success without a root element is turned into E_FAIL, so the caller never gets S_OK for it.
    if (FAILED(hr) || !m_root)
        return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_FAIL);
    if (m_initialized)
        (void)RefillTree();
    // Without a path the root element itself is shown, as "." selects the node it starts from.
    return LookAt(path != nullptr ? path : u".");
}

HRESULT CPropTreeDlg::LookAt(const OLECHAR* xpath)
{
    if (!m_root)
        return TRACE_FAILED_CHECK(m_spRootElement, E_UNEXPECTED);
    ComPtr<IConfigElement> element;
    const HRESULT hr = SelectElement(m_root, xpath != nullptr ? xpath : u".", element);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // Replaced only once the path is resolved, so a bad path leaves the current view in place.
    // Before the dialog is initialized or the grid exists, the element is just remembered.
    m_shown = element;
    if (m_initialized || m_grid->IsCreated())
        return RebuildItems();
    return S_OK;
}

HRESULT CPropTreeDlg::RebuildItems()
{
    // Rebuilds all rows from m_shown. The children are deleted one by one first because
    // DeleteChildItems writes their expanded state into the document, which needs the rows and
    // their elements alive. The records, errors and appends describe the old rows and go with
    // them. Layout and redraw follow even when filling fails, and the result of the filling is
    // returned.
    CNoRedraw off(this);
    DeleteChildItems(nullptr);
    m_records.clear();
    m_grid->DeleteAllItems();
    m_errors.clear();
    m_appends.clear();
    HRESULT hr = S_OK;
    if (m_shown) {
        hr = Popullate(m_shown, nullptr);
        (void)AdjustSplitter();
    }
    m_grid->UpdateLayout();
    m_grid->RefreshList();
    update();
    return hr;
}

HRESULT CPropTreeDlg::AdjustSplitter()
{
    if (!m_shown)
        return TRACE_FAILED_CHECK(m_spConfigElement, E_POINTER);
    // -1 means that the splitter follows no percentage, and FollowSplitter then does nothing.
    m_splitterPercent = -1;
    std::u16string text = Attribute(m_shown, u"splitter");
    if (text.empty())
        return S_FALSE;
    // Only a percent sign at the very end makes the number a percentage, though every percent sign
    // is dropped from the digits.
    const bool percent = text.back() == u'%';
    std::u16string digits;
    for (char16_t c : text)
        if (c != u'%')
            digits.push_back(c);
    // A decimal integer read as the C library reads one: leading digits, none reads 0.
    long long n = 0;
    size_t i = 0;
    bool negative = false;
    while (i < digits.size() && (digits[i] == u' ' || digits[i] == u'\t'))
        ++i;
    if (i < digits.size() && (digits[i] == u'-' || digits[i] == u'+'))
        negative = digits[i++] == u'-';
    // The limit stops the reading before the number can overflow an int: the largest result is
    // 9999999. "12345678" is cut to 1234567.
    for (; i < digits.size() && digits[i] >= u'0' && digits[i] <= u'9' && n < 1000000; ++i)
        n = n * 10 + (digits[i] - u'0');
    const int value = int(negative ? -n : n);
    // "40%" sets 40 percent, but "150%" is above 100 and is taken as the plain position 150.
    const bool asPercent = percent && value <= 100;
    m_grid->SetSplitterPosition(value, asPercent ? TRUE : FALSE);
    m_splitterPercent = asPercent ? value : -1;
    // The position is read back from the grid, not computed, because FollowSplitter compares it
    // with the grid's later answer to see whether somebody moved the splitter.
    m_splitterAt = m_grid->GetSplitterPosition();
    return S_OK;
}

void CPropTreeDlg::FollowSplitter()
{
    // Applies the percentage again to the current width: 40 percent is 240 in a grid 600 wide and
    // 360 in one 900 wide.
    if (m_splitterPercent < 0 || !m_grid->IsCreated())
        return;
    // A splitter elsewhere than the percentage put it was moved by the user: it stays.
    if (m_grid->GetSplitterPosition() != m_splitterAt) {
        // Forgetting the percentage makes the user's position last until AdjustSplitter reads the
        // attribute again.
        m_splitterPercent = -1;
        return;
    }
    m_grid->SetSplitterPosition(m_splitterPercent, TRUE);
    m_splitterAt = m_grid->GetSplitterPosition();
}

HRESULT CPropTreeDlg::RefillTree()
{
    CNoRedraw off(m_tree);
    // Clearing and filling the tree changes its current entry; with signals blocked this is not
    // reported as a selection.
    const QSignalBlocker block(m_tree);
    m_tree->clear();
    // A hidden navigation tree is not kept: nobody can see or select its entries.
    if (!m_root || !m_navigation)
        return S_OK;
    const HRESULT hr = FillTreeRec(m_tree->invisibleRootItem(), m_root);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // The tree can be empty here, since FillTreeRec skips a root element that is hidden or has one
    // of the excluded attributes.
    if (m_tree->topLevelItemCount() > 0)
        m_tree->topLevelItem(0)->setExpanded(true);
    return S_OK;
}

HRESULT CPropTreeDlg::FillTreeRec(QTreeWidgetItem* parent, IConfigElement* element)
{
    // An element with any of these attributes gets no entry, and neither does anything below it.
    // S_FALSE is no failure, so the caller's loop goes on with the next sibling.
    if (Attribute(element, u"hidden") == u"true" || !Attribute(element, u"type").empty() ||
        !Attribute(element, u"do").empty() || !Attribute(element, u"add").empty() ||
        !Attribute(element, u"dependson").empty())
        return S_FALSE;
    std::u16string name;
    HRESULT hr = GetName(element, name);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    auto* entry = new QTreeWidgetItem(parent);
    entry->setText(0, Q(name));
    // The path is what UpdateTree uses to find the entry again after a refill.
    entry->setData(0, Qt::UserRole, Q(PathOf(element)));
    std::vector<ComPtr<IConfigElement>> children;
    hr = XmlConfig::SelectElements(element, u"*", children);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    for (const auto& child : children) {
        hr = FillTreeRec(entry, child);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
    }
    return S_OK;
}

HRESULT CPropTreeDlg::UpdateTree()
{
    // Refills the tree and selects the same element again. The path must be copied before
    // RefillTree, which deletes every entry; afterwards the old pointer is only compared with
    // null.
    QTreeWidgetItem* selected = m_tree->currentItem();
    const QString path = selected != nullptr ? selected->data(0, Qt::UserRole).toString() : QString();
    HRESULT hr = RefillTree();
    if (selected == nullptr)
        return hr;
    // RefillTree's own blocker has ended by now, and selecting the old entry again is no choice of
    // the user.
    const QSignalBlocker block(m_tree);
    QTreeWidgetItemIterator it(m_tree);
    for (; *it != nullptr; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() == path) {
            m_tree->setCurrentItem(*it);
            return hr;
        }
    }
    // The selected element has no entry any more, so nothing stays selected.
    m_tree->setCurrentItem(nullptr);
    return hr;
}

HRESULT CPropTreeDlg::GetName(IConfigElement* element, std::u16string& name)
{
    return XmlConfig::GetDisplayName(element, name);
}

const std::vector<ComPtr<IConfigElement>>* CPropTreeDlg::AppendsOf(const std::u16string& path) const
{
    // The pointer leads into m_appends and must not be kept across RebuildItems, which clears the
    // map.
    const auto found = m_appends.find(path);
    return found != m_appends.end() ? &found->second : nullptr;
}

void CPropTreeDlg::Refresh()
{
    if (m_grid && m_grid->IsCreated()) {
        m_grid->UpdateLayout();
        m_grid->RefreshList();
    }
}

HRESULT CPropTreeDlg::RefillElement(IConfigElement* element)
{
    (void)UpdateTree();
    // An element with a row has only its child rows replaced, so the rest of the grid stays. One
    // without a row cannot be refilled in place, and everything is rebuilt.
    COptionTreeItem* item = FindItem(element);
    if (item == nullptr) {
        (void)RebuildItems();
        return S_OK;
    }
    CNoRedraw off(this);
    DeleteChildItems(item);
    const HRESULT hr = Popullate(element, item);
    Refresh();
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}

HRESULT CPropTreeDlg::RefillParent(IConfigElement* element)
{
    ComPtr<IConfigElement> parent;
    const HRESULT hr = SelectElement(element, u"..", parent);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return RefillElement(parent);
}

void CPropTreeDlg::DeleteChildItems(COptionTreeItem* item)
{
    // Deletes everything below the item but not the item itself; null stands for the grid's root.
    // The loop takes the first child again each time, so it ends only because DeleteItem takes
    // that child out of its parent.
    COptionTreeItem* parent = item != nullptr ? item : m_grid->GetRootItem();
    while (COptionTreeItem* child = parent->GetChild()) {
        // The expanded state is saved in the element's "expand" attribute while the row still
        // exists. Rows without a configuration element have nowhere to keep it.
        if (auto* element = static_cast<IUnknown*>(child->GetDataElement())) {
            ComPtr<IConfigElement> configElement;
            if (SUCCEEDED(element->QueryInterface(&configElement)) && configElement)
                (void)XmlConfig::WriteAttribute(configElement, u"expand", child->IsExpanded() ? u"true" : u"false");
        }
        // Grandchildren go first, then the records and the error mark, and the row last, because
        // both clean-ups still need the row and its ID.
        DeleteChildItems(child);
        RemoveRecordsOf(child);
        m_errors.erase(child->GetID());
        m_grid->DeleteItem(child);
    }
}

HRESULT CPropTreeDlg::RemoveElement(IConfigElement* element, COptionTreeItem* item)
{
    // The caller's pointer may be held by nothing but a record that is dropped below, so this
    // reference keeps the element alive until the end.
    ComPtr<IConfigElement> keep = element;
    ComPtr<IConfigElement> parent;
    (void)keep->GetParent(&parent);
    if (item != nullptr) {
        DeleteChildItems(item);
        RemoveRecordsOf(item);
        m_errors.erase(item->GetID());
    }
    // The rows below and the records are gone by this point, so none of them refers to the element
    // once it has left the document.
    const HRESULT hr = keep->Remove();
    if (item != nullptr)
        m_grid->DeleteItem(item);
    Refresh();
    (void)UpdateTree();
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}

// --- lookups ---------------------------------------------------------------------------

COptionTreeItem* CPropTreeDlg::FindItem(IConfigElement* element)
{
    // Two passes: the first only compares pointers, the second asks the document and also finds a
    // node reached through another reference.
    for (const auto& record : m_records)
        if (record->Element() == element)
            return record->Item();
    for (const auto& record : m_records)
        if (SameElement(record->Element(), element))
            return record->Item();
    return nullptr;
}

HRESULT CPropTreeDlg::SetFocusOnItem(IConfigElement* element)
{
    COptionTreeItem* item = FindItem(element);
    if (item == nullptr)
        return kConfigNotFound;
    m_grid->SetFocusedItem(item);
    m_grid->SelectItems(nullptr, FALSE);
    item->Select(TRUE);
    m_grid->EnsureItemVisible(item, TRUE);
    return S_OK;
}

HRESULT CPropTreeDlg::GetFocusedElement(IConfigElement** element)
{
    if (element == nullptr)
        return E_POINTER;
    *element = nullptr;
    // S_FALSE with a null element means that no row with an element has the focus. Otherwise the
    // caller gets its own reference and must release it.
    IUpdate* record = RecordOf(m_grid->GetFocusedItem());
    if (record == nullptr || record->Element() == nullptr)
        return S_FALSE;
    *element = record->Element();
    (*element)->AddRef();
    return S_OK;
}

HRESULT CPropTreeDlg::AttachBackground(const QPixmap& bitmap)
{
    return m_grid->SetBackgroundBitmap(bitmap) ? S_OK : E_FAIL;
}

HRESULT CPropTreeDlg::SetBkColor(COLORREF color)
{
    return m_grid->SetBackgroundColor(color) ? S_OK : E_FAIL;
}
