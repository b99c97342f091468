// The property dialog's builders: one grid item and its update record per element, by the
// element's role and type, and the templates and actions registered for group rows.
#include "configuration/optiontree/dialog/proptreedlg.h"

#include <utility>

#include "configuration/optiontree/description.h"
#include "configuration/optiontree/dialog/optiontreeitemgroup.h"
#include "configuration/optiontree/dialog/proptreerecords.h"
#include "configuration/optiontree/dialog/proptreeutil.h"
#include "configuration/optiontree/generate.h"
#include "configuration/optiontree/grid/optiontreeitemcheckbox.h"
#include "configuration/optiontree/grid/optiontreeitemcolor.h"
#include "configuration/optiontree/grid/optiontreeitemcombobox.h"
#include "configuration/optiontree/grid/optiontreeitemdate.h"
#include "configuration/optiontree/grid/optiontreeitemedit.h"
#include "configuration/optiontree/grid/optiontreeitemipaddress.h"
#include "configuration/optiontree/grid/optiontreeitemspinner.h"
#include "trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/com/bstr.h"

using namespace PropTreeDetail;

// --- the records' list -----------------------------------------------------------------

COptionTreeItem* CPropTreeDlg::Insert(COptionTreeItem* item, COptionTreeItem* parent)
{
    // The grid owns the item once InsertItem succeeds; on failure it is deleted here. Either way
    // the caller gives up ownership, and after a null result it must not touch the pointer it
    // passed in.
    COptionTreeItem* inserted = m_grid->InsertItem(item, parent);
    if (inserted == nullptr) {
        delete item;
        (void)TRACE_FAILED_CHECK(pOptionTreeItem, E_UNEXPECTED);
        return nullptr;
    }
    return inserted;
}

HRESULT CPropTreeDlg::AddRecord(std::unique_ptr<IUpdate> record)
{
    m_records.push_back(std::move(record));
    return S_OK;
}

// Takes the item out with its whole subtree, children first. The loop ends because each recursive
// call deletes the child it was given, so GetChild then returns the next one or null.
void CPropTreeDlg::DropItem(COptionTreeItem* item)
{
    while (COptionTreeItem* child = item->GetChild())
        DropItem(child);
    // Records and error marks go while the item still exists: a record refers to its item, and the
    // mark is found by the item's ID.
    RemoveRecordsOf(item);
    m_errors.erase(item->GetID());
    m_grid->DeleteItem(item);
}

void CPropTreeDlg::RemoveRecordsOf(COptionTreeItem* item)
{
    std::erase_if(m_records, [item](const std::unique_ptr<IUpdate>& r) { return r->Item() == item; });
}

// Searches by item pointer. The list keeps ownership, so the result is good only until the record
// is removed; a caller whose next step may rebuild items copies the element out first, as
// NotifyChange does.
CPropTreeDlg::IUpdate* CPropTreeDlg::RecordOf(COptionTreeItem* item) const
{
    for (const auto& record : m_records)
        if (record->Item() == item)
            return record.get();
    return nullptr;
}

HRESULT CPropTreeDlg::Popullate(IConfigElement* element, COptionTreeItem* parent)
{
    // The children are collected before the first one is built, so elements added while the loop
    // runs are not visited by it.
    std::vector<ComPtr<IConfigElement>> children;
    HRESULT hr = XmlConfig::SelectElements(element, u"*", children);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    for (const auto& child : children) {
        hr = InsertElement(child, parent);
        if (FAILED(hr))
            return hr;   // the later siblings of a failing element are not shown
    }
    return S_OK;
}

// --- the builders ----------------------------------------------------------------------

namespace {

// A read that never fails: an unreadable text counts as empty.
HRESULT TextOrEmpty(IConfigElement* element, std::u16string& text)
{
    if (FAILED(ElementText(element, text)))
        text.clear();
    return S_OK;
}

}   // namespace

// The builders, one per role and type, as a friend of the dialog.
class PropTreeBuild {
public:
    // The element and the parent are borrowed, so both must outlive the builder. m_item remembers
    // a single inserted item, which is why one builder serves one element.
    PropTreeBuild(CPropTreeDlg& dialog, IConfigElement* element, COptionTreeItem* parent)
        : d(dialog), e(element), p(parent)
    {
    }

private:
    // Inserts item, sets the common properties; on failure the item leaves the grid again.
    HRESULT Begin(COptionTreeItem* item)
    {
        m_item = d.Insert(item, p);
        if (m_item == nullptr)
            return E_UNEXPECTED;
        const HRESULT hr = d.SetCommonProperties(m_item, e);
        if (FAILED(hr))
            return Fail(hr);
        return S_OK;
    }
    // A builder that fails after inserting its item takes it out again: an item without
    // record would drop every edit.
    HRESULT Fail(HRESULT hr)
    {
        if (m_item != nullptr) {
            d.DropItem(m_item);
            m_item = nullptr;
        }
        return TRACE_FAILED_HR(hr);
    }
    HRESULT Finish(std::unique_ptr<CPropTreeDlg::IUpdate> record) { return d.AddRecord(std::move(record)); }

    // What every value builder does: a new Item enters the grid with the common properties,
    // read takes the element's value, make gives the item its editor and that value, and the
    // record from bind holds the two together. A failure after the insert takes the item out.
    template <class Item, class Value, class Make, class BindRecord>
    HRESULT ValueItem(HRESULT (*read)(IConfigElement*, Value&), Make make, BindRecord bind)
    {
        auto* item = new Item;
        HRESULT hr = Begin(item);
        if (FAILED(hr))
            return hr;
        Value value{};
        hr = read(e, value);
        if (FAILED(hr))
            return Fail(hr);
        hr = make(*item, std::as_const(value));
        if (FAILED(hr))
            return Fail(hr);
        return Finish(bind(item));
    }

    // The record of a plain value item: Record over the element and the item, with extra
    // arguments after them.
    template <class Record, class... Extra>
    auto Bind(Extra... extra)
    {
        // Returns a factory because the item does not exist yet when a builder calls Bind. The
        // extras are copied into it, but d and e are reached through this, so it must run while
        // the builder lives; ValueItem runs it before returning.
        return [this, extra...](COptionTreeItem* item) -> std::unique_ptr<CPropTreeDlg::IUpdate> {
            return std::make_unique<Record>(&d, e, item, extra...);
        };
    }

public:
    HRESULT String()
    {
        // The two option sets differ only in bit 0x400, which is added when the attribute is
        // exactly "true".
        const DWORD options = Attribute(e, u"password") == u"true" ? 0x44B : 0x4B;
        return ValueItem<COptionTreeItemEdit>(
            GetStringValue,
            [options](COptionTreeItemEdit& item, const std::u16string& text) -> HRESULT {
                if (!item.CreateEditor(options))
                    return E_UNEXPECTED;
                item.SetWindowText(Q(text));
                return S_OK;
            },
            Bind<CStringUpdate>());
    }

    HRESULT Real()
    {
        return ValueItem<COptionTreeItemEdit>(
            ElementText,
            [](COptionTreeItemEdit& item, const std::u16string& text) -> HRESULT {
                if (!item.CreateEditor(0) || !item.SetValidationPattern(PropTreeIds::kRealNumberPattern))
                    return E_UNEXPECTED;
                item.SetWindowText(Q(text));
                return S_OK;
            },
            Bind<CRealUpdate>());
    }

    HRESULT Integer(XmlConfig::SDigitDescriptor digits, const XmlConfig::SNumberRange& range)
    {
        // TextOrEmpty lets an unreadable element still get a spinner. The range is captured by
        // reference, which holds because ValueItem calls the lambda before it returns; digits is
        // copied into the record, which lives on.
        return ValueItem<COptionTreeItemSpinner>(
            TextOrEmpty,
            [&range](COptionTreeItemSpinner& item, const std::u16string& text) -> HRESULT {
                if (!item.CreateEditor(0x400, XmlConfig::ReadLeadingNumber(text), range.min, range.max))
                    return TRACE_FAILED_CHECK(bRes, E_UNEXPECTED);
                item.SetStep(range.step);
                return S_OK;
            },
            Bind<CIntegerUpdate>(digits));
    }

    HRESULT CheckBox()
    {
        return ValueItem<COptionTreeItemCheckBox>(
            GetBoolValue,
            [](COptionTreeItemCheckBox& item, const bool& value) -> HRESULT {
                return item.CreateEditor(value ? TRUE : FALSE, 0x400) ? S_OK : E_UNEXPECTED;
            },
            Bind<CCheckUpdate>());
    }

    HRESULT Ip()
    {
        return ValueItem<COptionTreeItemIPAddress>(
            ElementText,
            [](COptionTreeItemIPAddress& item, const std::u16string& text) -> HRESULT {
                if (!item.CreateEditor(2027))
                    return E_UNEXPECTED;
                item.SetWindowText(Q(text));
                return S_OK;
            },
            Bind<CIpUpdate>());
    }

    HRESULT DateOrTime(bool date)
    {
        return ValueItem<COptionTreeItemDate>(
            ElementText,
            [date](COptionTreeItemDate& item, const std::u16string& text) -> HRESULT {
                if (!item.CreateEditor(date ? "yyyy-MM-dd" : nullptr, date ? 0 : COptionTreeItemDate::kStyleTime))
                    return TRACE_FAILED_CHECK(bRes, E_FAIL);
                item.SetWindowText(Q(text));
                return S_OK;
            },
            Bind<CDateUpdate>(date));
    }

    HRESULT Color()
    {
        return ValueItem<COptionTreeItemColor>(
            GetColorValue,
            [](COptionTreeItemColor& item, const COLORREF& color) -> HRESULT {
                // The popup's "Automatic" is black, whatever the item shows.
                if (!item.CreateEditor(2027, color, 0))
                    return TRACE_FAILED_CHECK(bRes, E_FAIL);
                return S_OK;
            },
            Bind<CColorUpdate>());
    }

    HRESULT Hyperlink()
    {
        return ValueItem<COptionTreeItemHyperLink>(
            LinkText,
            [this](COptionTreeItemHyperLink& item, const std::u16string& text) -> HRESULT {
                if (!item.CreateEditor(0x40200, Q(text), 0, 0xFF0000, 0))
                    return E_UNEXPECTED;
                // The dialog is the handler, not this builder, which is gone as soon as
                // InsertElement returns. Clicks arrive in OnLinkClicked.
                item.SetLinkHandler(&d);
                return S_OK;
            },
            Bind<CLinkUpdate>());
    }

    HRESULT ComboBox()
    {
        // These locals join the two lambdas: the first fills choices, chosen and writeBack, the
        // second copies the choices into the record and notes its address for the step after
        // ValueItem.
        std::vector<XmlConfig::SChoice> choices;
        size_t chosen = size_t(-1);
        bool writeBack = false;
        CComboUpdate* record = nullptr;
        const HRESULT hr = ValueItem<COptionTreeItemComboBox>(
            GetStringValue,
            [&](COptionTreeItemComboBox& item, const std::u16string& text) -> HRESULT {
                if (!item.CreateEditor(0))
                    return E_UNEXPECTED;
                const HRESULT read = XmlConfig::ReadChoices(e, choices);
                if (FAILED(read))
                    return read;
                // The strings go in by the order of choices, because chosen is an index into
                // choices and serves as the combo index too: chosen 2 selects the third string
                // added.
                for (const auto& choice : choices)
                    item.AddString(Q(choice.display));
                chosen = XmlConfig::SelectChoice(choices, text, writeBack);
                if (chosen != size_t(-1))
                    item.SetCurSel(int(chosen));
                return S_OK;
            },
            [&](COptionTreeItem* item) {
                auto made = std::make_unique<CComboUpdate>(&d, e, item);
                made->choices = choices;
                record = made.get();
                return made;
            });
        // Writes the selected choice to the element when SelectChoice asked for it. This waits for
        // ValueItem, after which the selection is set and the list owns the record; moving the
        // unique_ptr there left the record's address unchanged. The pointer is null if an earlier
        // step failed.
        if (record != nullptr && writeBack && chosen != size_t(-1))
            (void)record->Update(true);
        return hr;
    }

    HRESULT Group(DWORD flags)
    {
        auto* item = new COptionTreeItemGroup(&d);
        HRESULT hr = Begin(item);
        if (FAILED(hr))
            return hr;
        hr = item->Init(e, flags);   // its own extra handler replaces the dialog's
        if (FAILED(hr))
            return Fail(hr);
        // A failing child stops the group's building there; the group and the children
        // built before it stay, with their records, and the failure goes up.
        const HRESULT built = d.Popullate(e, item);
        // The record lets RecordOf lead from the group item to its element, which the removal menu
        // needs. It stands after the children's records in the list.
        hr = Finish(std::make_unique<CNoUpdate>(&d, e, item));
        item->RefreshSummary();
        item->SetExpanded(Attribute(e, u"expand") == u"true" ? TRUE : FALSE);
        // A child's failure wins over the record's result. It makes the calling Popullate stop as
        // well, so the siblings after this group are not built either, and so on upwards until a
        // generated group swallows it.
        return FAILED(built) ? built : hr;
    }

    HRESULT SystemTime()
    {
        auto* item = new COptionTreeItem;
        HRESULT hr = Begin(item);
        if (FAILED(hr))
            return hr;
        for (const auto& [name, date] : {std::pair{u"date", true}, std::pair{u"time", false}}) {
            ComPtr<IConfigElement> child;
            if (SUCCEEDED(SelectElement(e, name, child)) && child) {
                // Each part needs its own builder, since m_item can hold just one item. A part
                // whose element is not found is skipped.
                PropTreeBuild sub(d, child, item);
                hr = sub.DateOrTime(date);
                // The part's builder has already dropped its own item; Fail then drops the parent.
                // If the date was built and the time fails, the date item and its record go too.
                if (FAILED(hr))
                    return Fail(hr);
            }
        }
        return Finish(std::make_unique<CNoUpdate>(&d, e, item));
    }

    // Makes no item for the group itself: the generated elements are inserted under the group's
    // parent, which is therefore what gets refilled after a regeneration. Failing copies leave the
    // result at S_OK, so Popullate still builds the later siblings.
    HRESULT Generic(const std::u16string& dependsOn)
    {
        std::vector<ComPtr<IConfigElement>> items;
        const HRESULT hr = XmlConfig::GenerateGroupItems(e, items);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        (void)dependsOn;
        for (const auto& child : items) {
            const HRESULT child_hr = d.InsertElement(child, p);
            if (FAILED(child_hr))
                (void)TRACE_FAILED_HR(child_hr);   // generation goes on with the next copy
        }
        return S_OK;
    }

    HRESULT Appender(const std::u16string& add)
    {
        ComPtr<IConfigElement> target;
        const HRESULT hr = SelectElement(e, add, target);
        if (FAILED(hr))
            return hr;
        return d.RegisterAppend(PathOf(target), e);
    }

    HRESULT Action()
    {
        std::vector<ComPtr<IUnknown>> nodes;
        const HRESULT hr = SelectAll(e, Attribute(e, u"in"), nodes);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        // Every target gets the same action element. A duplicate on one target does not stop the
        // loop, but a node that is not an element ends it; targets registered before that stay,
        // and S_FALSE is no failure to InsertElement.
        for (const auto& node : nodes) {
            ComPtr<IConfigElement> target;
            if (FAILED(node->QueryInterface(&target)) || !target)
                return TRACE_FAILED_CHECK(spConfigElement, S_FALSE);
            (void)d.RegisterAppend(PathOf(target), e);
        }
        return S_OK;
    }

private:
    CPropTreeDlg& d;
    IConfigElement* e;
    COptionTreeItem* p;
    COptionTreeItem* m_item = nullptr;
};

// Files the element under a target's path, creating the list at first use. An element already
// there, by pointer or by SameElement, is not added again and gives S_FALSE, a success code, so
// repeated building neither doubles entries nor stops.
HRESULT CPropTreeDlg::RegisterAppend(const std::u16string& path, IConfigElement* element)
{
    auto& list = m_appends[path];
    for (const auto& known : list) {
        if (known.Get() == element || SameElement(known, element))
            return TRACE_FAILED_CHECK(m_vAppends[szPath].insert(CComPtr<IConfigElement>(pConfigElement)).second,
                                      S_FALSE);
    }
    list.emplace_back(element);
    return S_OK;
}

// The centre of the recursion: Group calls Popullate, which comes back here for each child, and
// Generic comes back for each generated element.
HRESULT CPropTreeDlg::InsertElement(IConfigElement* element, COptionTreeItem* parent)
{
    using XmlConfig::EElementRole;
    PropTreeBuild build(*this, element, parent);
    HRESULT hr = S_OK;
    switch (XmlConfig::GetElementRole(element)) {
    // These roles leave at once, so no formula is applied to them either.
    case EElementRole::Hidden:
    case EElementRole::Ignored:
    case EElementRole::NoItem:
        return S_OK;
    case EElementRole::EditGroup:
        hr = build.Group(COptionTreeItemGroup::kFlagCustom);
        break;
    case EElementRole::GeneratedGroup:
        hr = build.Generic(Attribute(element, u"dependson"));
        break;
    case EElementRole::Appender:
        hr = build.Appender(Attribute(element, u"add"));
        break;
    case EElementRole::Action:
        hr = build.Action();
        break;
    case EElementRole::Group:
        hr = build.Group(0);
        break;
    // Types are compared exactly. One that no branch knows leaves hr at S_OK, so the element is
    // passed over without item or record and its siblings go on.
    case EElementRole::Value: {
        const std::u16string type = Attribute(element, u"type");
        const auto digits = XmlConfig::SDigitDescriptor::FromTypeName(type);
        if (digits.IsNumeric()) {
            const auto range = XmlConfig::GetNumberRange(element, digits);
            hr = XmlConfig::IsSpinItem(digits, range) ? build.Integer(digits, range) : build.Real();
        } else if (type == u"BSTR") {
            hr = HasAttribute(element, u"lookup") ? build.ComboBox() : build.String();
        } else if (type == u"bool") {
            hr = build.CheckBox();
        } else if (type == u"IP") {
            hr = build.Ip();
        } else if (type == u"SYSTEMTIME") {
            hr = build.SystemTime();
        } else if (type == u"RGBQUAD") {
            hr = build.Color();
        } else if (type == u"URL") {
            hr = build.Hyperlink();
        }
        break;
    }
    }
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // Formulas run only while a change is being handled: OnChange holds a CChangeScope, so the
    // depth is at least 1 when it refills a view. Outside a change the depth is 0 and the element
    // keeps its stored value. The item must already be built, because ApplyFormula looks it up to
    // show the result.
    if (m_changeDepth != 0 && HasAttribute(element, u"formula"))
        return ApplyFormula(element);
    return hr;
}

HRESULT CPropTreeDlg::SetCommonProperties(COptionTreeItem* item, IConfigElement* element)
{
    std::u16string label;
    HRESULT hr = XmlConfig::GetItemLabel(element, label);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    item->SetLabel(Q(label));
    const std::u16string readOnly = Attribute(element, u"readonly");
    // Without the attribute the item's state is left as it is. The words "true" and "false" are
    // taken literally; other text is evaluated as a condition on the element, with false as the
    // starting value.
    if (!readOnly.empty()) {
        bool flag = readOnly == u"true";
        if (readOnly != u"true" && readOnly != u"false") {
            hr = EvalCondition(readOnly, element, false, flag);
            if (FAILED(hr))
                return hr;
        }
        item->SetReadOnly(flag ? TRUE : FALSE);
    }
    if (Attribute(element, u"removable") == u"true")
        item->SetExtraHandler(this);
    hr = ApplyStyles(item, element);
    if (FAILED(hr))
        return hr;
    std::u16string info;
    (void)XmlConfig::GetDescriptionText(element, u"info", info);
    item->SetInfoText(Q(XmlConfig::UnescapeEntities(info)));
    return S_OK;
}

// Reads the formula in two ways: first as a path to an element that is merged into this one and,
// if it selects none, as an expression whose value becomes the text. A formula selecting a sibling
// takes the first way, one that yields only a number the second.
HRESULT CPropTreeDlg::ApplyFormula(IConfigElement* element)
{
    const std::u16string formula = Attribute(element, u"formula");
    ComPtr<IConfigElement> source;
    if (SUCCEEDED(SelectElement(element, formula, source)) && source) {
        // The merge takes its right side apart: a copy keeps the source element whole.
        ComPtr<IConfigElement> copy;
        HRESULT hr = source->Clone(&copy);
        if (FAILED(hr) || !copy)
            return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_FAIL);
        hr = XmlConfig::CXmlConfig::Merge(element, copy, 1);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
    } else {
        CComBSTR value;
        if (SUCCEEDED(element->ValueOf(CComBSTR(formula), &value))) {
            // A null result is written as empty text and so clears the old value; the temporary
            // string lives until SetText returns. If ValueOf fails, the element keeps its text and
            // the method still succeeds.
            const HRESULT hr = element->SetText(value ? BSTR(value) : CComBSTR(u"").operator BSTR());
            if (FAILED(hr))
                return TRACE_FAILED_HR(hr);
        }
    }
    // Update(false) copies from the element to the item. An element without an item or a record
    // has nothing to show and is skipped.
    if (COptionTreeItem* item = FindItem(element))
        if (IUpdate* record = RecordOf(item))
            (void)record->Update(false);
    return S_OK;
}
