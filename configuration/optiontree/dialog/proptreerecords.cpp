/*
 * Copies values between configuration elements and the grid items that show them, in the direction
 * given by the flag of Update. Reading mostly goes through one helper, which fetches the text and
 * hands it to a small setter for the item; writing stores the text and, for several types, the
 * "type" attribute too. The record base links the item to its element on construction and detects
 * a change by comparing the element's XML before and after a write. Each record casts its item
 * without a check, so the builder must pair record and item types correctly.
 */
#include "configuration/optiontree/dialog/proptreerecords.h"

#include "configuration/optiontree/dialog/proptreeutil.h"
#include "configuration/optiontree/grid/optiontreeitemcheckbox.h"
#include "configuration/optiontree/grid/optiontreeitemcolor.h"
#include "configuration/optiontree/grid/optiontreeitemcombobox.h"
#include "configuration/optiontree/grid/optiontreeitemdate.h"
#include "configuration/optiontree/grid/optiontreeitemedit.h"
#include "configuration/optiontree/grid/optiontreeitemhyperlink.h"
#include "configuration/optiontree/grid/optiontreeitemipaddress.h"
#include "configuration/optiontree/grid/optiontreeitemspinner.h"
#include "trace/trace.h"
#include "platform/com/bstr.h"

namespace PropTreeDetail {

// The type is checked before the text is touched, so on a type mismatch the caller's string keeps
// its old content.
HRESULT GetStringValue(IConfigElement* element, std::u16string& text)
{
    if (Attribute(element, u"type") != u"BSTR")
        return E_INVALIDARG;
    return ElementText(element, text);
}

// Writes the type first, so that GetStringValue accepts the element afterwards. If the text write
// then fails, the element already carries the new type.
HRESULT SetStringValue(IConfigElement* element, std::u16string_view text)
{
    const HRESULT hr = XmlConfig::WriteAttribute(element, u"type", u"BSTR");
    if (FAILED(hr))
        return hr;
    return SetElementText(element, text);
}

HRESULT GetBoolValue(IConfigElement* element, bool& value)
{
    if (Attribute(element, u"type") != u"bool")
        return E_INVALIDARG;
    std::u16string text;
    const HRESULT hr = ElementText(element, text);
    if (FAILED(hr))
        return hr;
    // Only the exact text "true" counts. "TRUE", "1" or an empty text gives false and still
    // succeeds.
    value = text == u"true";
    return S_OK;
}

HRESULT GetColorValue(IConfigElement* element, COLORREF& color)
{
    // Set before any check, so every failure leaves black in color. CColorUpdate relies on this,
    // as it shows the colour even after a failed read.
    color = 0;
    if (Attribute(element, u"type") != u"RGBQUAD")
        return E_INVALIDARG;
    std::u16string text;
    HRESULT hr = ElementText(element, text);
    if (FAILED(hr))
        return hr;
    XmlConfig::SColor value;
    hr = XmlConfig::ParseColor(text, value);
    if (FAILED(hr))
        return hr;
    // RGB puts red in the lowest byte: red 255, green 128, blue 0 becomes 0x000080FF, the reverse
    // of the order in "#ff8000".
    color = RGB(value.red, value.green, value.blue);
    return S_OK;
}

HRESULT LinkText(IConfigElement* element, std::u16string& text)
{
    // Compared with S_OK rather than tested by SUCCEEDED, so another success code such as S_FALSE
    // also falls through to the element's own text, as an empty summary does.
    if (XmlConfig::GetDescriptionText(element, u"summary", text) == S_OK && !text.empty())
        return S_OK;
    return ElementText(element, text);
}

namespace {

// Reading an element into its item: the text as read gives the item's value; a failed read
// leaves the item as it is and is traced.
template <class Show>
HRESULT ShowValueText(IConfigElement* element, HRESULT (*read)(IConfigElement*, std::u16string&), Show show)
{
    std::u16string text;
    // The reader passed in decides how strict the read is: GetStringValue refuses an element of
    // another type, while ElementText takes the text whatever the type.
    const HRESULT hr = read(element, text);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    show(text);
    return S_OK;
}

}   // namespace

HRESULT CStringUpdate::Update(bool toElement)
{
    auto* edit = static_cast<COptionTreeItemEdit*>(m_item);
    if (toElement)
        return SetStringValue(m_element, U(edit->GetWindowText()));
    return ShowValueText(m_element, GetStringValue, [edit](const std::u16string& text) { edit->SetWindowText(Q(text)); });
}

HRESULT CComboUpdate::Update(bool toElement)
{
    auto* box = static_cast<COptionTreeItemComboBox*>(m_item);
    if (toElement) {
        // The selected entry's value: two entries may share a display text.
        const int index = box->GetCurSel();
        // The index is shared between the box and choices, so choices must have the same order and
        // length as the list. With no selection (-1) or an index past the end, the displayed text
        // itself is written.
        if (index >= 0 && size_t(index) < choices.size())
            return SetStringValue(m_element, choices[size_t(index)].value);
        return SetStringValue(m_element, U(box->GetWindowText()));
    }
    return ShowValueText(m_element, GetStringValue, [this, box](const std::u16string& text) {
        // The entry that holds exactly this value, as the builder chose it: a prefix search
        // by display text would pick "Pelco D" for the value of an entry shown as "Pelco".
        // It serves only a value that no entry holds.
        for (size_t i = 0; i < choices.size(); ++i) {
            if (choices[i].value == text) {
                box->SetCurSel(int(i));
                return;
            }
        }
        // An empty value that no entry holds leaves the current selection alone, since there is
        // nothing to search for.
        if (!text.empty())
            box->SelectString(Q(text));
    });
}

HRESULT CCheckUpdate::Update(bool toElement)
{
    auto* box = static_cast<COptionTreeItemCheckBox*>(m_item);
    if (toElement) {
        // The type goes first, and a failure there leaves the text unwritten. The two words
        // written below are the ones GetBoolValue tells apart.
        const HRESULT hr = XmlConfig::WriteAttribute(m_element, u"type", u"bool");
        if (FAILED(hr))
            return hr;
        return SetElementText(m_element, box->IsChecked() ? u"true" : u"false");
    }
    bool value = false;
    const HRESULT hr = GetBoolValue(m_element, value);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    box->SetChecked(value ? TRUE : FALSE);
    return S_OK;
}

HRESULT CIpUpdate::Update(bool toElement)
{
    auto* ip = static_cast<COptionTreeItemIPAddress*>(m_item);
    // Neither direction looks at the "type" attribute here: only the text is written, and reading
    // accepts any type.
    if (toElement)
        return SetElementText(m_element, U(ip->GetWindowText()));
    return ShowValueText(m_element, ElementText, [ip](const std::u16string& text) { ip->SetWindowText(Q(text)); });
}

HRESULT CColorUpdate::Update(bool toElement)
{
    auto* item = static_cast<COptionTreeItemColor*>(m_item);
    if (toElement) {
        const COLORREF c = item->GetColor();
        // Takes the COLORREF apart from its lowest byte up: 0x000080FF gives red 0xFF, green 0x80
        // and blue 0x00.
        const XmlConfig::SColor color{BYTE(c & 0xFF), BYTE((c >> 8) & 0xFF), BYTE((c >> 16) & 0xFF)};
        const HRESULT hr = SetElementText(m_element, XmlConfig::FormatColor(color));
        if (FAILED(hr))
            return hr;
        return XmlConfig::WriteAttribute(m_element, u"type", u"RGBQUAD");
    }
    COLORREF color = 0;
    const HRESULT hr = GetColorValue(m_element, color);
    // Runs even when the read failed. The item then shows black, unlike the other records, which
    // keep their old value, and the failure goes back to the caller untraced.
    item->SetColor(color);
    return hr;
}

HRESULT CDateUpdate::Update(bool toElement)
{
    auto* picker = static_cast<COptionTreeItemDate*>(m_item);
    if (toElement) {
        const std::u16string text = U(picker->GetWindowText());
        HRESULT hr = SetElementText(m_element, text);
        if (FAILED(hr))
            return hr;
        // The attributes come from the value; a text that is no date or time leaves them.
        hr = isDate ? XmlConfig::WriteDateElement(m_element, text) : XmlConfig::WriteTimeElement(m_element, text);
        // The text has already been stored at this point, so E_INVALIDARG only means that the
        // attributes were not updated and is reported as success. Other failures pass through.
        return hr == E_INVALIDARG ? S_OK : hr;
    }
    return ShowValueText(m_element, ElementText,
                         [picker](const std::u16string& text) { picker->SetWindowText(Q(text)); });
}

HRESULT CIntegerUpdate::Update(bool toElement)
{
    auto* spin = static_cast<COptionTreeItemSpinner*>(m_item);
    if (toElement) {
        double value = 0;
        // Without a number from the spinner nothing is written and the element keeps its text.
        if (!spin->GetValue(&value))
            return TRACE_FAILED_CHECK(bRes, E_UNEXPECTED);
        return SetElementText(m_element, XmlConfig::FormatNumber(m_digits, value));
    }
    std::u16string text;
    // A failed read is not reported, in contrast to the text records: it is treated as an empty
    // text, and the spinner is set from that.
    if (FAILED(ElementText(m_element, text)))
        text.clear();
    spin->SetValue(XmlConfig::ReadLeadingNumber(text));
    return S_OK;
}

HRESULT CRealUpdate::Update(bool toElement)
{
    auto* edit = static_cast<COptionTreeItemEdit*>(m_item);
    if (toElement) {
        const std::u16string text = U(edit->GetWindowText());
        double value = 0;
        const bool valid = XmlConfig::ParseDecimal(text, value);
        // An item without a mark needs no clearing (that would only repaint it).
        // A mark of the item's rule is the rule check's to clear, not this one's.
        CPropTreeDlg* dialog = GetDialogByItem(m_item);
        // Three cases: an invalid text sets the mark; a valid one clears an existing kStrBadReal
        // mark; a valid one under a kStrRuleFailed mark, or under none, leaves the item untouched.
        if (dialog != nullptr && (!valid || dialog->HasError(m_item, PropTreeIds::kStrBadReal)))
            dialog->MarkItemError(m_item, !valid, PropTreeIds::kStrBadReal);
        // An invalid text still returns S_OK but leaves the element as it was, so HasChanged sees
        // equal XML and answers false.
        return valid ? SetElementText(m_element, text) : S_OK;
    }
    return ShowValueText(m_element, ElementText, [edit](const std::u16string& text) { edit->SetWindowText(Q(text)); });
}

HRESULT CLinkUpdate::Update(bool toElement)
{
    if (toElement)
        return S_OK;
    auto* link = static_cast<COptionTreeItemHyperLink*>(m_item);
    return ShowValueText(m_element, LinkText, [link](const std::u16string& text) { link->SetLinkText(Q(text)); });
}

}   // namespace PropTreeDetail

// --- the record base -------------------------------------------------------------------

CPropTreeDlg::IUpdate::IUpdate(CPropTreeDlg* dialog, IConfigElement* element, COptionTreeItem* item)
    : m_element(element), m_item(item), m_dialog(dialog)
{
    // Gives the item its way back to the element; m_item itself is a plain pointer, so the record
    // does not keep the item alive.
    if (item != nullptr)
        item->SetDataElement(element);
}

// This is a write as well as a question: the item's value goes into the element, so a second call
// without further editing normally answers false. Because the whole XML is compared, a newly added
// "type" attribute counts as a change even when the text is the same. The result of Update is
// ignored, so a partly completed write is still detected.
bool CPropTreeDlg::IUpdate::HasChanged()
{
    if (!m_element)
        return false;
    CComBSTR before;
    HRESULT hr = m_element->GetXml(&before);
    if (FAILED(hr))
        return TRACE_FAILED_HR_AS(hr, false);
    (void)Update(true);
    CComBSTR after;
    hr = m_element->GetXml(&after);
    if (FAILED(hr))
        return TRACE_FAILED_HR_AS(hr, false);
    return before.View() != after.View();
}
