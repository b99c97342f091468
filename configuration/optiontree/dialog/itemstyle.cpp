/*
 * Turns a style element into setter calls on one grid row. For each colour and for the bold flag a
 * reader tries the typed child element first, then the attribute of the style element, and returns
 * nullopt when neither gives a value. ApplyStyleElement calls a setter only for a value it got, so
 * a partial style leaves the row's other settings alone.
 */
#include "configuration/optiontree/dialog/itemstyle.h"

#include <optional>
#include <string>

#include "configuration/optiontree/description.h"
#include "configuration/optiontree/grid/optiontreeitem.h"
#include "platform/com/bstr.h"

namespace {

// The child of that name when it is an element of the given type, with its text.
std::optional<std::u16string> TypedChildText(IConfigElement* style, const char16_t* name, std::u16string_view type)
{
    ComPtr<IUnknown> found;
    ComPtr<IConfigElement> child;
    if (FAILED(style->SelectSingle(CComBSTR(name), &found)) || !found || FAILED(found->QueryInterface(&child)) ||
        !child)
        return std::nullopt;
    std::u16string childType;
    // A child of another type counts as missing: a TextColor of type "BSTR" is skipped and the
    // "color" attribute is read instead.
    if (XmlConfig::ReadAttribute(child, u"type", childType) != S_OK || childType != type)
        return std::nullopt;
    CComBSTR text;
    if (FAILED(child->GetText(&text)))
        return std::nullopt;
    // A null text becomes an empty string, not nullopt, so the child still counts as present.
    return text ? text.Str() : std::u16string();
}

std::optional<COLORREF> ReadColor(IConfigElement* style, const char16_t* child, const char16_t* attribute)
{
    XmlConfig::SColor color;
    // A child whose text doesn't parse falls through to the attribute. "#ff8000" gives RGB(255,
    // 128, 0).
    if (auto text = TypedChildText(style, child, u"RGBQUAD"); text && SUCCEEDED(XmlConfig::ParseColor(*text, color)))
        return RGB(color.red, color.green, color.blue);
    std::u16string text;
    if (XmlConfig::ReadAttribute(style, attribute, text) == S_OK && SUCCEEDED(XmlConfig::ParseColor(text, color)))
        return RGB(color.red, color.green, color.blue);
    return std::nullopt;
}

std::optional<bool> ReadBold(IConfigElement* style)
{
    // A present child decides alone: an empty LabelBold, or "True" or "1", means false even if the
    // "bold" attribute says "true".
    if (auto text = TypedChildText(style, u"LabelBold", u"bool"))
        return *text == u"true";
    std::u16string text;
    if (XmlConfig::ReadAttribute(style, u"bold", text) == S_OK)
        return text == u"true";
    return std::nullopt;
}

}   // namespace

void ApplyStyleElement(COptionTreeItem* item, IConfigElement* style)
{
    if (item == nullptr || style == nullptr)
        return;
    struct SStyle {
        const char16_t* child;
        const char16_t* attribute;
        void (COptionTreeItem::*set)(COLORREF);
    };
    // Each entry ties a child name to its fallback attribute and its setter.
    static const SStyle kStyles[] = {
        {u"TextColor", u"color", &COptionTreeItem::SetTextColor},
        {u"LabelBackgroundColor", u"labelbgcolor", &COptionTreeItem::SetLabelBackgroundColor},
        {u"RootBackgroundColor", u"rootbgcolor", &COptionTreeItem::SetRootBackgroundColor},
        {u"LabelTextColor", u"labelcolor", &COptionTreeItem::SetLabelColor},
        {u"BackgroundColor", u"bgcolor", &COptionTreeItem::SetBackgroundColor},
    };
    for (const SStyle& s : kStyles)
        if (const std::optional<COLORREF> color = ReadColor(style, s.child, s.attribute))
            (item->*s.set)(*color);
    if (const std::optional<bool> bold = ReadBold(style))
        item->SetLabelBold(*bold ? TRUE : FALSE);
}
