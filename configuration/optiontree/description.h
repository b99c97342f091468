#pragma once
// The option-tree description: how the attributes of a configuration element say whether
// and how the element is shown in the property tree. Widget-free: the property dialog and
// its items build on these helpers; everything here runs headless.
//
// Text forms of numbers, colours, dates and times are locale-free. Any thread; each call
// works on the document of its argument, which one thread uses at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/configinterfaces.h"
#include "platform/com/comptr.h"

namespace XmlConfig {

// What an element becomes in the tree; the first test that holds decides, in this order.
enum class EElementRole {
    Hidden,           // "hidden" is "true": no item, no navigation entry
    EditGroup,        // "custom" not empty: group item with the edit action
    GeneratedGroup,   // "dependson" present: children shown under the parent item
    Appender,         // "add" present: a template registered for the element "add" selects
    Ignored,          // an appender template named "clone": neither shown nor registered
    Action,           // "do" present: registered for the elements "in" selects
    Value,            // "type" names a known type
    NoItem,           // "type" names no known type: no item and no error
    Group,            // none of the above
};

// The role of an element. Attribute texts compare case-sensitively. Unreadable attributes
// count as absent; a null element is Hidden.
[[nodiscard]] EElementRole GetElementRole(IConfigElement* element);

// True when name is a type the tree shows ("BSTR", "bool", "IP", "RGBQUAD", "URL",
// "SYSTEMTIME" or a numeric type name), compared case-sensitively.
[[nodiscard]] bool IsKnownTypeName(std::u16string_view name);

// Numeric type of a type name in one byte: bit 0 numeric, bit 1 signed, bits 2-5 the size in
// bytes, bit 6 real. An empty or unknown name is not numeric (0).
struct SDigitDescriptor {
    std::uint8_t bits = 0;

    [[nodiscard]] static SDigitDescriptor FromTypeName(std::u16string_view name);
    [[nodiscard]] bool IsNumeric() const { return (bits & 0x01) != 0; }
    [[nodiscard]] bool IsSigned() const { return (bits & 0x02) != 0; }
    [[nodiscard]] unsigned Size() const { return (bits >> 2) & 0x0F; }
    [[nodiscard]] bool IsReal() const { return (bits & 0x40) != 0; }
    // The type's limits as the spin item holds them (64-bit limits approximately).
    [[nodiscard]] double DefaultMin() const;
    [[nodiscard]] double DefaultMax() const;
};

// Limits and step of a numeric item: "min", "max" and "step" when they hold a decimal
// number, else the type's limits and a step of 1.
struct SNumberRange {
    double min = 0;
    double max = 0;
    double step = 1;
    bool hasMin = false;   // "min" given
    bool hasMax = false;   // "max" given
};
[[nodiscard]] SNumberRange GetNumberRange(IConfigElement* element, SDigitDescriptor digits);

// A real type without both "min" and "max" is edited as checked text, not spun.
[[nodiscard]] bool IsSpinItem(SDigitDescriptor digits, const SNumberRange& range);

// The text written for a numeric value: a decimal integer when it has no fractional part,
// else fixed-point with ten decimals. Integer types clamp to the type's exact limits, so
// UINT64 writes at most 18446744073709551615 and INT64 stays within its range. Empty for a
// value that is not a number.
[[nodiscard]] std::u16string FormatNumber(SDigitDescriptor digits, double value);

// A whole text that is a decimal floating-point number ("1e5", ".5", "-3." yes; "1,5",
// "", " 1" no). Locale-free.
[[nodiscard]] bool ParseDecimal(std::u16string_view text, double& value);

// The leading decimal number of a text as the spin item reads it; 0 when there is none.
[[nodiscard]] double ReadLeadingNumber(std::u16string_view text);

// "#rrggbb": E_INVALIDARG without the leading "#"; a missing or unreadable pair reads 0.
struct SColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};
[[nodiscard]] HRESULT ParseColor(std::u16string_view text, SColor& color);
[[nodiscard]] std::u16string FormatColor(SColor color);   // lower-case "#rrggbb"

// Attributes written with the "date" ("yyyy-MM-dd") and "time" ("HH:mm:ss") children of a
// "SYSTEMTIME" element. E_INVALIDARG for any other form or a field out of range.
struct SDateFields {
    std::u16string year, month, day;
};
struct STimeFields {
    std::u16string hour, minute, second;
};
[[nodiscard]] HRESULT ParseDateText(std::u16string_view text, SDateFields& fields);
[[nodiscard]] HRESULT ParseTimeText(std::u16string_view text, STimeFields& fields);

// Writes the child's text and the attributes taken from it: "year", "month", "day" and
// "dayOfWeek" (empty) for "date"; "hour", "minute", "second" and "millisecond" ("0") for
// "time". Nothing is written when the text is refused.
[[nodiscard]] HRESULT WriteDateElement(IConfigElement* date, std::u16string_view text);
[[nodiscard]] HRESULT WriteTimeElement(IConfigElement* time, std::u16string_view text);

// Replaces "&lt;", "&gt;", "&amp;", "&apos;" and "&quot;" by their characters, one entity
// after the other in this order, one left-to-right pass each.
[[nodiscard]] std::u16string UnescapeEntities(std::u16string_view text);

// A value text ("displayname", "summary", "info"): after a leading backquote the rest is
// literal, otherwise an XPath evaluated on the element. S_FALSE and an empty text when the
// attribute is missing or empty; an expression that fails gives S_OK and an empty text.
[[nodiscard]] HRESULT GetDescriptionText(IConfigElement* element, const OLECHAR* attribute,
                                         std::u16string& text);

// The display name: "displayname" as value text, un-escaped; the element's name when it is
// absent or empty.
[[nodiscard]] HRESULT GetDisplayName(IConfigElement* element, std::u16string& name);
// An item's label: the display name un-escaped once more.
[[nodiscard]] HRESULT GetItemLabel(IConfigElement* element, std::u16string& label);

// The validity rule joined from the rule attributes, empty when none is given. The
// "unique" path is escaped for the single-quoted script string it lands in.
// "match_regexp" has every backslash doubled, which stored descriptions rely on.
struct SRuleAttributes {
    std::optional<std::u16string> restriction, unique, checkValue, matchRegexp;
};
[[nodiscard]] std::u16string ComposeRule(const SRuleAttributes& attributes);
[[nodiscard]] SRuleAttributes ReadRuleAttributes(IConfigElement* element);
// Escapes a text for a single-quoted script string literal.
[[nodiscard]] std::u16string EscapeScriptString(std::u16string_view text);

// One entry of a choice list ("BSTR" with "lookup").
struct SChoice {
    std::u16string value;
    std::u16string display;
};
// The entries that "lookup" selects from the element: every selected element of type
// "BSTR" gives one; other nodes are traced as unsupported and skipped.
[[nodiscard]] HRESULT ReadChoices(IConfigElement* element, std::vector<SChoice>& choices);
// The entry whose value equals value exactly; the first entry, with writeBack set, when
// none does. npos for an empty list.
[[nodiscard]] std::size_t SelectChoice(const std::vector<SChoice>& choices, std::u16string_view value,
                                       bool& writeBack);

// Attribute helpers: S_OK with the text, kConfigNotFound when absent.
[[nodiscard]] HRESULT ReadAttribute(IConfigElement* element, const OLECHAR* name, std::u16string& text);
[[nodiscard]] HRESULT WriteAttribute(IConfigElement* element, const OLECHAR* name, std::u16string_view text);

// Every element a path selects from `from`, in document order; other nodes are skipped.
// The selection's failure unchanged.
[[nodiscard]] HRESULT SelectElements(IConfigElement* from, std::u16string_view xpath,
                                     std::vector<ComPtr<IConfigElement>>& elements);

}   // namespace XmlConfig
