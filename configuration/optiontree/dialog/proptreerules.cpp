// The property dialog's rules: the script site, the items' rule checks and their marks.
#include "configuration/optiontree/dialog/proptreedlg.h"

#include "configuration/optiontree/description.h"
#include "configuration/optiontree/dialog/proptreeutil.h"
#include "configuration/optiontree/jsglobalfunctionset.h"
#include "configuration/optiontree/scriptsite.h"
#include "trace/trace.h"
#include "platform/com/bstr.h"

using namespace PropTreeDetail;

// Must succeed before EvalScript can work. The site is built in a local and moved to m_site only
// on success, so a failed attempt can be repeated; a call after a successful one changes nothing
// and returns S_FALSE.
HRESULT CPropTreeDlg::InitializeScripts()
{
    if (m_site)
        return S_FALSE;
    auto site = std::make_unique<ScriptSite::CScriptSite>();
    const HRESULT hr = OptionTree::InitializeRuleScripts(*site, m_functions);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    m_site = std::move(site);
    return S_OK;
}

HRESULT CPropTreeDlg::EvalScript(std::u16string_view script, IConfigElement* element, VARIANT* result, bool onApply)
{
    if (!m_site || !m_functions)
        return TRACE_FAILED_CHECK(m_spScriptSite, E_UNEXPECTED);
    return OptionTree::EvalScript(*m_site, *m_functions, script, element, result, onApply);
}

HRESULT CPropTreeDlg::EvalCondition(std::u16string_view script, IConfigElement* element, bool onApply, bool& holds)
{
    // Cleared first, so a caller that ignores the returned code sees a failed script as a
    // condition that does not hold.
    holds = false;
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = EvalScript(script, element, &result, onApply);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // The type and the value are taken before VariantClear, which resets vt to VT_EMPTY. The value
    // must equal VARIANT_TRUE, which is -1, so a boolVal of 1 would count as false.
    const bool isBool = result.vt == VT_BOOL;
    holds = isBool && result.boolVal == VARIANT_TRUE;
    VariantClear(&result);
    if (!isBool)
        return TRACE_FAILED_CHECK(VT_BOOL == varResult.vt, E_UNEXPECTED);
    return S_OK;
}

// An item without a rule passes. An item without a record or element fails, and so does one whose
// script cannot be evaluated or gives no boolean, so a broken rule blocks applying.
bool CPropTreeDlg::SatisfiesRestrictions(COptionTreeItem* item, bool onApply)
{
    IUpdate* record = RecordOf(item);
    if (record == nullptr || record->Element() == nullptr)
        return TRACE_FAILED_CHECK(spConfigElement, false);
    // Holds its own reference, so the element stays valid while the rule's script runs, whatever
    // happens to the record meanwhile.
    ComPtr<IConfigElement> element = record->Element();
    const std::u16string rule = XmlConfig::ComposeRule(XmlConfig::ReadRuleAttributes(element));
    if (rule.empty())
        return true;
    bool holds = false;
    return SUCCEEDED(EvalCondition(rule, element, onApply, holds)) && holds;
}

// Writes the items to the document first, so that the rules judge the values now on screen. All
// items are checked without stopping at the first failure, so every failing one gets its mark.
bool CPropTreeDlg::CanApply()
{
    (void)UpdateConfigElement(true);
    bool ok = true;
    // The items are collected beforehand so that the loop running scripts and setting marks does
    // not iterate over m_records itself.
    std::vector<COptionTreeItem*> items;
    for (const auto& record : m_records)
        items.push_back(record->Item());
    for (COptionTreeItem* item : items) {
        if (!SatisfiesRestrictions(item, true)) {
            MarkItemError(item, true, PropTreeIds::kStrRuleFailed);
            ok = false;
        }
    }
    // A real item whose text is no number keeps its mark: its value never reached the
    // document.
    for (const auto& [id, message] : m_errors)
        if (message == PropTreeIds::kStrBadReal)
            ok = false;
    return ok;
}

// Sets or clears the one mark an item can have: colours, info text and the entry in m_errors. A
// second error on the same item replaces the first message id, so a rule failure can take the
// place of a bad-number mark.
void CPropTreeDlg::MarkItemError(COptionTreeItem* item, bool error, UINT messageId)
{
    if (item == nullptr)
        return;
    // Item ids are meaningful only within one grid generation. After a rebuild the old entries are
    // dropped, or a new item with a reused id would inherit a foreign mark.
    if (m_errorGeneration != m_grid->GetItemGeneration()) {
        m_errors.clear();
        m_errorGeneration = m_grid->GetItemGeneration();
    }
    item->SetBackgroundColor(error ? kErrorColor : kWhite);
    item->SetLabelBackgroundColor(error ? kErrorColor : kWhite);
    IConfigElement* element = nullptr;
    if (IUpdate* record = RecordOf(item))
        element = record->Element();
    if (error) {
        QString message;
        // The attribute is tried first as a path to a text node and, failing that, shown
        // literally: a path that selects such a node shows the node's text, while a plain sentence
        // that selects nothing appears as written. It serves rule failures only; other messages
        // come from the string table.
        const std::u16string onerror = element != nullptr ? Attribute(element, u"onerror") : std::u16string();
        if (!onerror.empty() && messageId == PropTreeIds::kStrRuleFailed) {
            std::u16string text;
            ComPtr<IUnknown> node;
            ComPtr<IConfigText> textNode;
            CComBSTR value;
            if (SUCCEEDED(element->SelectSingle(CComBSTR(onerror), &node)) && node &&
                SUCCEEDED(node->QueryInterface(&textNode)) && textNode && SUCCEEDED(textNode->GetText(&value)))
                message = Q(value.View());
            else
                message = Q(onerror);
        } else {
            message = Message(messageId);
        }
        item->SetInfoText(message);
        // Opens the item itself, if it has children, and each closed ancestor below the root, so
        // the marked row is not hidden in a collapsed group.
        for (COptionTreeItem* up = item; up != nullptr && up != m_grid->GetRootItem(); up = up->GetParent())
            if (up->GetChild() != nullptr && !up->IsExpanded())
                up->SetExpanded(TRUE);
        m_errors[item->GetID()] = messageId;
    } else {
        std::u16string info;
        if (element != nullptr)
            (void)XmlConfig::GetDescriptionText(element, u"info", info);
        item->SetInfoText(Q(XmlConfig::UnescapeEntities(info)));
        // Comes after the white backgrounds set above, so that whatever the element's styles set
        // is not overwritten by them.
        if (element != nullptr)
            (void)ApplyStyles(item, element);
        m_errors.erase(item->GetID());
    }
    Refresh();
}

bool CPropTreeDlg::HasError(COptionTreeItem* item) const
{
    // Checks the generation as well as the id, because m_errors is emptied only by the next
    // MarkItemError and may still hold ids from before a rebuild.
    return item != nullptr && m_errorGeneration == m_grid->GetItemGeneration() && m_errors.count(item->GetID()) != 0;
}

bool CPropTreeDlg::HasError(COptionTreeItem* item, UINT messageId) const
{
    if (!HasError(item))
        return false;
    const auto found = m_errors.find(item->GetID());
    return found != m_errors.end() && found->second == messageId;
}
