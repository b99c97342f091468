// The group item's drop-down button and its actions: templates and scripted actions,
// removal, the edit action, group settings and cloning.
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <atomic>

#include "configuration/optiontree/clonecounter.h"
#include "configuration/optiontree/description.h"
#include "configuration/optiontree/dialog/clonedialog.h"
#include "configuration/optiontree/dialog/optiontreeitemgroup.h"
#include "configuration/optiontree/dialog/proptreeutil.h"
#include "configuration/optiontree/grid/optiontreectrl.h"
#include "configuration/optiontree/grid/optiontreelist.h"
#include "trace/trace.h"
#include "platform/com/bstr.h"
#include "platform/ui/qt/prompt.h"

namespace GroupMenuDetail {

// Set by the control's library (any thread), read on the GUI thread.
std::atomic<GroupSettingsRunner> g_groupSettings{nullptr};

// Menu commands of the fixed entries; templates are entries of their own.
constexpr int kCmdRemove = 1;
constexpr int kCmdEdit = 2;
constexpr int kCmdGroupSetting = 3;
constexpr int kCmdClone = 4;

using XmlConfig::SelectElements;

QString MenuText(IGroupItemHost* dialog, UINT id)
{
    QString text = dialog->Message(id);
    return text.isEmpty() ? GroupMenuBuiltinText(id) : text;
}

// The string children ("type" "BSTR") of element with their texts.
struct SStringChild {
    ComPtr<IConfigElement> element;
    std::u16string text;
};
HRESULT StringChildren(IConfigElement* element, std::vector<SStringChild>& children)
{
    children.clear();
    std::vector<ComPtr<IConfigElement>> found;
    const HRESULT hr = SelectElements(element, u"*[@type='BSTR']", found);
    if (FAILED(hr))
        return hr;
    for (auto& child : found) {
        CComBSTR text;
        if (FAILED(child->GetText(&text)))
            continue;   // a child without text holds no counter
        children.push_back({child, text ? text.Str() : std::u16string()});
    }
    return S_OK;
}

}   // namespace GroupMenuDetail

void SetGroupSettingsRunner(GroupSettingsRunner runner)
{
    GroupMenuDetail::g_groupSettings = runner;
}

// --- the button ------------------------------------------------------------------------

HRESULT COptionTreeItemGroup::CreateDropDown()
{
    // The button widget itself is made when the row is first drawn with a flag: a document
    // of a thousand groups holds a thousand rows but shows a few dozen.
    COptionTreeCtrl* grid = GetGrid();
    if (grid == nullptr || grid->GetListWindow() == nullptr)
        return TRACE_FAILED_CHECK(m_btnDropDown.Create, E_UNEXPECTED);
    return S_OK;
}

GroupDropDownButton* COptionTreeItemGroup::EnsureDropDown()
{
    if (m_button)
        return m_button;
    COptionTreeCtrl* grid = GetGrid();
    QWidget* pane = grid != nullptr ? grid->GetListWindow() : nullptr;
    if (pane == nullptr) {
        (void)TRACE_FAILED_CHECK(m_btnDropDown.Create, E_UNEXPECTED);
        return nullptr;
    }
    auto* button = new GroupDropDownButton(pane);
    button->setObjectName(QStringLiteral("ctl%1").arg(GroupMenuIds::kButtonId));
    button->hide();
    button->SetHandlers([this] { UpdateBtnDropDown(); }, [this] { OnDropDownClicked(); });
    m_button = button;
    return button;
}

GroupDropDownButton* COptionTreeItemGroup::DropDownButton() const
{
    return m_button.data();
}

void COptionTreeItemGroup::UpdateBtnDropDown()
{
    const DWORD flags = m_rowRect.height() > 0 ? Flags() : 0;
    if (flags == 0) {
        if (m_button)
            m_button->hide();   // no row drawn, or nothing to offer
        return;
    }
    if (EnsureDropDown() == nullptr)
        return;
    const int right = m_rowRect.left() + m_rowRect.width();
    const QRect place(right - GroupMenuIds::kButtonSize, m_rowRect.top(), GroupMenuIds::kButtonSize, m_rowRect.height());
    bool changed = false;
    if (place != m_button->geometry()) {
        m_button->setGeometry(place);
        changed = true;
    }
    if (!m_button->isVisible())
        m_button->show();   // a child widget goes on top of its siblings' stacking as it was
    UINT normal = GroupMenuIds::kBmpMenu;
    UINT pressed = GroupMenuIds::kBmpMenuPressed;
    if (flags == kFlagTemplates) {
        normal = GroupMenuIds::kBmpAdd;
        pressed = GroupMenuIds::kBmpAddPressed;
    } else if (flags == kFlagRemovable) {
        normal = GroupMenuIds::kBmpRemove;
        pressed = GroupMenuIds::kBmpRemovePressed;
    }
    if (normal != m_button->NormalBitmap())
        changed = true;
    if (!m_button->LoadBitmaps(m_dialog != nullptr ? m_dialog->ResourceModule() : nullptr, normal, pressed))
        (void)TRACE_FAILED_CHECK(m_btnDropDown.LoadBitmaps(nBtn, nBtnPressed), E_FAIL);
    if (changed)
        m_button->update();
}

void COptionTreeItemGroup::OnRowHidden()
{
    m_rowRect = QRect();
    if (m_button)
        m_button->hide();
}

void COptionTreeItemGroup::OnMove()
{
    if (m_rowRect.isEmpty())
        return;   // not drawn since it was hidden: the next paint places the button
    const QRect cell = GetValueCell();
    m_rowRect = QRect(0, cell.top(), cell.left() + cell.width(), GetRowHeight());
    UpdateBtnDropDown();
}

void COptionTreeItemGroup::OnDelete()
{
    if (m_button) {
        m_button->Detach();
        m_button->hide();
        m_button->deleteLater();   // the click that removed this row may still be running in it
        m_button = nullptr;
    }
    COptionTreeItem::OnDelete();
}

// --- the menu --------------------------------------------------------------------------

void COptionTreeItemGroup::OnDropDownClicked()
{
    using namespace GroupMenuDetail;
    IGroupItemHost* dialog = m_dialog;
    if (dialog == nullptr || !m_element)
        return;
    const DWORD flags = Flags();
    QMenu menu(dialog->Window());
    struct SEntry {
        int command = 0;
        ComPtr<IConfigElement> templ;
    };
    std::vector<SEntry> entries;
    const auto add = [&](const QString& text, SEntry entry) {
        QAction* action = menu.addAction(text);
        action->setData(int(entries.size()));
        entries.push_back(std::move(entry));
    };
    if (flags & kFlagRemovable)
        add(MenuText(dialog, GroupMenuIds::kStrRemove), {kCmdRemove, {}});
    if (flags & kFlagCustom)
        add(MenuText(dialog, GroupMenuIds::kStrEdit), {kCmdEdit, {}});
    if (flags & kFlagGroupEdit)
        add(MenuText(dialog, GroupMenuIds::kStrGroupSetting), {kCmdGroupSetting, {}});
    if (flags & kFlagClone)
        add(MenuText(dialog, GroupMenuIds::kStrClone), {kCmdClone, {}});
    ComPtr<IConfigElement> single;
    if (flags & kFlagTemplates) {
        std::vector<ComPtr<IConfigElement>> templates;
        if (const auto* appends = dialog->AppendsOf(m_path)) {
            for (const auto& candidate : *appends) {
                bool seen = false;
                for (const auto& earlier : templates)
                    seen = seen || PropTreeDetail::SameElement(earlier, candidate);
                if (!seen)
                    templates.push_back(candidate);
            }
        }
        int listed = 0;
        for (const auto& templ : templates) {
            // Templates that pick their nodes with "from" are not offered here.
            std::u16string from;
            if (XmlConfig::ReadAttribute(templ, u"from", from) == S_OK)
                continue;
            std::u16string name;
            if (FAILED(dialog->GetName(templ, name))) {
                (void)TRACE_FAILED_CHECK(InsertMenuElement, E_FAIL);
                continue;
            }
            add(PropTreeDetail::Q(name), {0, templ});
            single = templ;
            ++listed;
        }
        if (listed != 1)
            single = nullptr;
    }
    if (entries.empty())
        return;

    // The chosen action; the ones that rebuild the grid may delete this item, so nothing
    // below them touches a member.
    SEntry run;
    if (entries.size() > 1 || (m_flags & kFlagRemovable) != 0) {
        QAction* chosen = ExecPopupMenu(menu, QCursor::pos());
        if (chosen == nullptr)
            return;
        const int index = chosen->data().toInt();
        if (index < 0 || size_t(index) >= entries.size())
            return;
        run = entries[size_t(index)];
    } else if (single) {
        run.templ = single;
    } else {
        run = entries.front();   // the one entry: group setting, edit or clone
    }
    QPointer<QWidget> guard(dialog->Window());
    ComPtr<IConfigElement> element = m_element;
    const std::u16string groupEdit = m_groupEdit;
    HRESULT hr = S_OK;
    if (run.templ) {
        hr = AddElementsFrom(run.templ);
    } else {
        switch (run.command) {
        case kCmdRemove:
            hr = dialog->RemoveElement(element, this);
            break;
        case kCmdEdit:
            hr = dialog->OnCustom(element, this);
            break;
        case kCmdGroupSetting: {
            const GroupSettingsRunner runner = g_groupSettings.load();
            if (runner == nullptr) {
                hr = TRACE_FAILED_CHECK(CGroupSettingsDlg, E_NOTIMPL);
                break;
            }
            hr = runner(dialog->Dialog(), element, groupEdit, dialog->Grid().GetBackgroundBitmap());
            if (hr == S_OK && guard)
                hr = dialog->RefillElement(element);
            break;
        }
        case kCmdClone:
            hr = Clone();
            break;
        default:
            break;
        }
    }
    if (FAILED(hr))
        (void)TRACE_FAILED_HR(hr);
    if (guard)
        dialog->Grid().RefreshList();
}

// --- actions ---------------------------------------------------------------------------

HRESULT COptionTreeItemGroup::AddElementsFrom(IConfigElement* templ)
{
    using namespace GroupMenuDetail;
    if (templ == nullptr || m_dialog == nullptr || !m_element)
        return TRACE_FAILED_CHECK(pTemplate, E_POINTER);
    ComPtr<IConfigElement> keepTemplate = templ;
    std::u16string script;
    if (XmlConfig::ReadAttribute(keepTemplate, u"do", script) == S_OK)
        return DoAction(script);
    IGroupItemHost* dialog = m_dialog;
    ComPtr<IConfigElement> element = m_element;
    std::u16string from;
    if (XmlConfig::ReadAttribute(keepTemplate, u"from", from) != S_OK || from.empty())
        from = u"*";
    std::vector<ComPtr<IConfigElement>> nodes;
    HRESULT hr = SelectElements(keepTemplate, from, nodes);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    std::vector<ComPtr<IConfigElement>> copies;
    {
        PropTreeDetail::CNoRedraw batch(&dialog->Grid());   // one repaint for the batch
        for (const auto& node : nodes) {
            ComPtr<IConfigElement> copy;
            hr = element->AppendElementClone(node, &copy);
            if (FAILED(hr) || !copy) {
                (void)TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_FAIL);
                break;
            }
            copies.push_back(copy);
            const HRESULT inserted = dialog->InsertElement(copy, this);
            if (FAILED(inserted))
                (void)TRACE_FAILED_HR(inserted);
        }
        // The first copy that became an item gets the focus; a hidden copy, a template or a
        // failed builder leaves none, and then nothing does.
        for (const auto& copy : copies) {
            if (COptionTreeItem* item = dialog->FindItem(copy)) {
                item->SetExpanded(TRUE);
                dialog->Grid().SetFocusedItem(item);
                dialog->Grid().SelectItems(nullptr, FALSE);
                item->Select(TRUE);
                break;
            }
        }
    }
    (void)dialog->UpdateTree();
    dialog->Grid().UpdateLayout();
    dialog->Grid().RefreshList();
    if (FAILED(hr))
        return hr;
    return copies.empty() ? S_FALSE : S_OK;
}

HRESULT COptionTreeItemGroup::DoAction(std::u16string_view script)
{
    if (m_dialog == nullptr || !m_element)
        return TRACE_FAILED_CHECK(m_spConfigElement, E_POINTER);
    IGroupItemHost* dialog = m_dialog;
    ComPtr<IConfigElement> element = m_element;
    // The dialog's rule site: the script runs sandboxed and under its time limit.
    const HRESULT hr = dialog->EvalScript(script, element, nullptr, false);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    (void)dialog->OnChange(element, true);
    (void)dialog->UpdateTree();
    return S_OK;
}

// --- cloning ---------------------------------------------------------------------------

HRESULT COptionTreeItemGroup::HasCloneCounter(IConfigElement* element, bool& hasCounter)
{
    hasCounter = false;
    if (element == nullptr)
        return E_POINTER;
    std::vector<GroupMenuDetail::SStringChild> children;
    const HRESULT hr = GroupMenuDetail::StringChildren(element, children);
    if (FAILED(hr))
        return hr;
    for (const auto& child : children)
        hasCounter = hasCounter || OptionTree::FindCloneCounter(child.text).has_value();
    return S_OK;
}

HRESULT COptionTreeItemGroup::Clone()
{
    if (m_dialog == nullptr || !m_element)
        return TRACE_FAILED_CHECK(m_spConfigElement, E_POINTER);
    IGroupItemHost* dialog = m_dialog;
    ComPtr<IConfigElement> element = m_element;
    bool hasCounter = false;
    HRESULT hr = HasCloneCounter(element, hasCounter);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    unsigned count = 0;
    {
        CCloneDialog ask(dialog->ResourceModule(), hasCounter, dialog->Window());
        if (ask.exec() != QDialog::Accepted)
            return S_FALSE;
        count = ask.GetCount();
    }
    if (count == 0)
        return S_FALSE;
    return CloneElement(dialog, element, count);
}

HRESULT COptionTreeItemGroup::CloneElement(IGroupItemHost* dialog, IConfigElement* original, unsigned count)
{
    using namespace GroupMenuDetail;
    if (dialog == nullptr || original == nullptr)
        return TRACE_FAILED_CHECK(pConfigElement, E_POINTER);
    ComPtr<IConfigElement> element = original;
    ComPtr<IConfigElement> parent;
    HRESULT hr = element->GetParent(&parent);
    if (FAILED(hr) || !parent)
        return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_UNEXPECTED);
    // The copies get their items from the rebuild below, which replaces every item of the
    // grid anyway: inserting each copy first would lay out the whole grid once per copy and
    // make a thousand copies take seconds for nothing. Each copy's expansion comes from its
    // "expand" attribute either way.
    for (unsigned i = 1; i <= count; ++i) {
        ComPtr<IConfigElement> copy;
        hr = parent->AppendElementClone(element, &copy);
        if (FAILED(hr) || !copy) {
            hr = TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_FAIL);
            break;
        }
        std::vector<SStringChild> children;
        if (SUCCEEDED(StringChildren(copy, children))) {
            for (const auto& child : children) {
                if (const auto counter = OptionTree::FindCloneCounter(child.text)) {
                    const HRESULT set =
                        child.element->SetText(CComBSTR(OptionTree::NumberCloneCopy(child.text, *counter, i)));
                    if (FAILED(set))
                        (void)TRACE_FAILED_HR(set);
                }
            }
        }
    }
    // The original keeps its number: its marker goes once the copies are made.
    std::vector<SStringChild> children;
    if (SUCCEEDED(StringChildren(element, children))) {
        for (const auto& child : children) {
            if (const auto counter = OptionTree::FindCloneCounter(child.text)) {
                const HRESULT set = child.element->SetText(CComBSTR(OptionTree::DropCloneMarker(child.text, *counter)));
                if (FAILED(set))
                    (void)TRACE_FAILED_HR(set);
            }
        }
    }
    (void)dialog->UpdateTree();
    const HRESULT rebuilt = dialog->RebuildItems();
    if (FAILED(rebuilt))
        (void)TRACE_FAILED_HR(rebuilt);
    return hr;
}
