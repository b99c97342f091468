// The property dialog's value changes: write-back of the records, a committed item's change
// with its rule check, the element's "onchange" script, the caller's handler and the views
// that look at or depend on the element, and the custom edit of a group.
#include "configuration/optiontree/dialog/proptreedlg.h"

#include <QGuiApplication>
#include <QPointer>
#include <atomic>
#include <optional>

#include "configuration/optiontree/description.h"
#include "configuration/optiontree/dialog/optiontreeitemgroup.h"
#include "configuration/optiontree/dialog/proptreeutil.h"
#include "configuration/optiontree/generate.h"
#include "trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/com/bstr.h"

using namespace PropTreeDetail;

// The change depth as a scope: every way out of a change decrements it.
class CPropTreeDlg::CChangeScope {
public:
    explicit CChangeScope(CPropTreeDlg& dialog) : m_dialog(dialog)
    {
        ++m_dialog.m_changeDepth;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~CChangeScope()
    {
        QGuiApplication::restoreOverrideCursor();
        --m_dialog.m_changeDepth;
    }
    CChangeScope(const CChangeScope&) = delete;
    CChangeScope& operator=(const CChangeScope&) = delete;

private:
    CPropTreeDlg& m_dialog;
};

// --- grid ------------------------------------------------------------------------------

void CPropTreeDlg::COptionTreeCtrlEx::OnItemNotify(int code, COptionTreeItem* item)
{
    if (code != OptionTree::kNotifyCommitted || item == nullptr || item->GetID() == 0 || m_dialog == nullptr)
        return;
    const UINT id = item->GetID();
    const unsigned generation = GetItemGeneration();
    QPointer<CPropTreeDlg> dialog(m_dialog);
    QMetaObject::invokeMethod(
        m_dialog,
        [dialog, id, generation] {
            if (dialog)
                dialog->OnTreeItemChanged(id, generation);
        },
        Qt::QueuedConnection);
}

namespace PropTreeModalEdit {
// Set by the control's library whenever it makes a control (any thread), read on the GUI thread.
std::atomic<ModalEditRunner> g_runner{nullptr};
}   // namespace PropTreeModalEdit

void SetModalEditRunner(ModalEditRunner runner)
{
    PropTreeModalEdit::g_runner = runner;
}

// --- values and changes ----------------------------------------------------------------

HRESULT CPropTreeDlg::UpdateConfigElement(bool toElement)
{
    HRESULT first = S_OK;
    // Every record is updated; the first failure is the answer.
    for (size_t i = 0; i < m_records.size(); ++i) {
        const HRESULT hr = m_records[i]->Update(toElement);
        if (FAILED(hr) && SUCCEEDED(first))
            first = TRACE_FAILED_HR(hr);
    }
    if (!toElement)
        Refresh();
    return first;
}

bool CPropTreeDlg::HasItemChanged(COptionTreeItem* item)
{
    IUpdate* record = RecordOf(item);
    return record != nullptr && record->HasChanged();
}

void CPropTreeDlg::OnTreeItemChanged(UINT itemId, unsigned generation)
{
    if (!m_initialized || generation != m_grid->GetItemGeneration())
        return;
    COptionTreeItem* item = m_grid->FindItemById(itemId);
    if (item == nullptr || !HasItemChanged(item))
        return;
    item->Commit();
    HRESULT hr = UpdateConfigElement(true);
    if (FAILED(hr)) {
        (void)TRACE_FAILED_HR(hr);
        return;
    }
    // The rule check or the change may rebuild items: work by id from here on.
    if (SatisfiesRestrictions(item, false)) {
        MarkItemError(item, false, PropTreeIds::kStrRuleFailed);
        NotifyChange(item);
    } else {
        MarkItemError(item, true, PropTreeIds::kStrRuleFailed);
    }
    // A decimal-format mark stays while its text is no number: the write above has just
    // renewed or cleared it, and the other item's rule does not decide it.
    std::vector<UINT> others;
    for (const auto& [id, message] : m_errors)
        if (id != itemId && message != PropTreeIds::kStrBadReal)
            others.push_back(id);
    for (UINT id : others) {
        if (generation != m_grid->GetItemGeneration()) {
            m_errors.clear();
            break;
        }
        COptionTreeItem* other = m_grid->FindItemById(id);
        if (other == nullptr) {
            m_errors.erase(id);
            continue;
        }
        if (m_errors.count(id) != 0 && SatisfiesRestrictions(other, false))
            MarkItemError(other, false, PropTreeIds::kStrRuleFailed);
    }
}

void CPropTreeDlg::NotifyChange(COptionTreeItem* item)
{
    IUpdate* record = RecordOf(item);
    if (record == nullptr)
        return;
    ComPtr<IConfigElement> element = record->Element();   // the change may delete the record
    (void)OnChange(element, false);
}

namespace {

using RedrawOff = std::optional<CNoRedraw>;

// Refills the parent of every element under shown whose "looksat" selects the changed one.
// Redrawing goes off before the first view rebuilt and stays off for the others.
HRESULT RefillViewersOf(CPropTreeDlg& dialog, IConfigElement* shown, IConfigElement* changed, RedrawOff& off)
{
    std::vector<ComPtr<IConfigElement>> viewers;
    HRESULT hr = XmlConfig::SelectElements(shown, u"//*[@looksat]", viewers);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    for (const auto& viewer : viewers) {
        std::vector<ComPtr<IConfigElement>> targets;
        hr = XmlConfig::SelectElements(viewer, Attribute(viewer, u"looksat"), targets);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        for (const auto& target : targets) {
            if (SameElement(target, changed)) {
                if (!off)
                    off.emplace(&dialog);
                (void)dialog.RefillParent(viewer);
                break;
            }
        }
    }
    return S_OK;
}

// Generates anew every group under shown whose "dependson" selects the changed element,
// keeping the values its earlier items held, and refills its parent.
HRESULT RegenerateDependentsOf(CPropTreeDlg& dialog, IConfigElement* shown, IConfigElement* changed, RedrawOff& off)
{
    std::vector<ComPtr<IConfigElement>> dependents;
    HRESULT hr = XmlConfig::SelectElements(shown, u"//*[@dependson]", dependents);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    for (const auto& generated : dependents) {
        ComPtr<IConfigElement> source;
        if (FAILED(SelectElement(generated, Attribute(generated, u"dependson"), source)) ||
            !SameElement(source, changed))
            continue;
        if (!off)
            off.emplace(&dialog);
        ComPtr<IConfigElement> former;
        hr = generated->Clone(&former);
        if (FAILED(hr) || !former)
            return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_FAIL);
        // Regenerate: with no children but its style sheet the group is filled anew.
        hr = generated->RemoveSelection(CComBSTR(u"*[name()!='xsl:stylesheet']"));
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        std::vector<ComPtr<IConfigElement>> items;
        hr = XmlConfig::GenerateGroupItems(generated, items);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        hr = XmlConfig::CXmlConfig::Merge(generated, former, 2);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        (void)dialog.RefillParent(generated);
    }
    return S_OK;
}

}   // namespace

HRESULT CPropTreeDlg::OnChange(IConfigElement* changed, bool byScript)
{
    CChangeScope scope(*this);
    ComPtr<IConfigElement> element = changed;
    const std::u16string onchange = Attribute(element, u"onchange");
    if (!onchange.empty()) {
        const HRESULT hr = EvalScript(onchange, element, nullptr, false);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        byScript = true;
    }
    bool refresh = byScript;
    if (m_handler)
        refresh = m_handler->OnChange(element) == S_OK;
    if (refresh)
        (void)UpdateConfigElement(false);
    if (!m_shown)
        return S_OK;
    ComPtr<IConfigElement> shown = m_shown;
    // Redrawing goes off before the first view rebuilt below and stays off for the others:
    // switching it walks all of the grid's editor widgets, so once per change at most.
    RedrawOff off;
    HRESULT hr = RefillViewersOf(*this, shown, element, off);
    if (FAILED(hr))
        return hr;
    hr = RegenerateDependentsOf(*this, shown, element, off);
    if (FAILED(hr))
        return hr;
    Refresh();
    return S_OK;
}

HRESULT CPropTreeDlg::OnCustom(IConfigElement* element, COptionTreeItem* groupItem)
{
    ComPtr<IConfigElement> keep = element;
    HRESULT hr = S_OK;
    if (Attribute(keep, u"custom") == u"modal-edit") {
        // The nested modal tree belongs to the control's hosting dialogs.
        const ModalEditRunner runner = PropTreeModalEdit::g_runner.load();
        if (runner == nullptr)
            return TRACE_FAILED_CHECK(CXmlPropDlgEx, E_NOTIMPL);
        hr = runner(this, keep);
    } else if (!m_handler) {
        return TRACE_FAILED_CHECK(m_spCustomPropertyHandler, E_UNEXPECTED);
    } else {
        hr = m_handler->EditProperty(keep);
    }
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (hr == S_OK) {
        const UINT id = groupItem != nullptr ? groupItem->GetID() : 0;
        if (groupItem != nullptr)
            m_grid->OnItemNotify(OptionTree::kNotifyCommitted, groupItem);
        if (auto* group = dynamic_cast<COptionTreeItemGroup*>(m_grid->FindItemById(id)))
            group->RefreshSummary();
        (void)RefillElement(keep);
    }
    Refresh();
    return hr;
}
