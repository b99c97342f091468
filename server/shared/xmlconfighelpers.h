#pragma once
// The element and attribute helpers of the XmlConfig tree binding, shared by the server and
// the client: element comparison, key texts, child lookup and creation, attribute writing,
// and the exchange of one text or flag attribute between an element and a program field.
//
// Elements are the configuration store's wrappers (IConfigElement). Results are HRESULTs
// unless stated; nothing here throws. Threads: none of their own; an element is used by one
// thread at a time.

#include <string>
#include <vector>
#include <string_view>

#include "configuration/configinterfaces.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/variant.h"

namespace XmlConfig {

// The context a record's exchange function receives: the direction and the record's
// "item" element (not counted; valid for the call).
struct CXmlExchange {
    int write = 0;                       // 0: element -> record; otherwise record -> element
    IConfigElement* element = nullptr;
};

// 0 when a and b are equal, 1 when they differ, a failure HRESULT when a call fails.
// Equal: the same XML text; or the same name, the same own text, every attribute of a
// present on b with the same text (attributes only b has are not looked at), and with deep
// the element children equal pairwise in document order.
[[nodiscard]] HRESULT CompareElements(IConfigElement* a, IConfigElement* b, bool deep);

// The key text of an element: a key beginning with '`' is the rest of it, literally;
// any other key is an XPath evaluated on the element (IConfigElement::ValueOf).
[[nodiscard]] HRESULT GetValueText(IConfigElement* element, std::u16string_view xpath, CComBSTR& value);

// The first child selected by name; when there is none and create is set, a new one
// appended (CreateElementPath). Null when none is found or made.
[[nodiscard]] ComPtr<IConfigElement> GetChildElement(IConfigElement* element, std::u16string_view name, bool create);

// Descends along path ("a/b/c"), finding or creating each step but the last, and always
// appends the last step as a new element, which is returned (null on failure).
[[nodiscard]] ComPtr<IConfigElement> CreateElementPath(IConfigElement* element, std::u16string_view path);

// Sets (or creates) the attribute name of an element to value, converted to text.
// E_POINTER for a null element, E_NOINTERFACE for an object that is no element, else the
// DOM's result.
[[nodiscard]] HRESULT SetAttributeValue(IUnknown* element, const OLECHAR* name, const VARIANT& value);
[[nodiscard]] HRESULT SetAttributeValue(IUnknown* element, const OLECHAR* name, std::u16string_view value);

// Moves one attribute between exchange.element and a UTF-8 text. Reading leaves text
// unchanged and returns kConfigNotFound when the attribute is missing. S_OK on success.
[[nodiscard]] HRESULT ExchangeString(const OLECHAR* name, const CXmlExchange& exchange, std::string& text);

// Moves one flag attribute: written as "0" or "1"; read like C's "%i", set when the number
// is not 0, and false for a text that holds no number. A missing attribute leaves flag
// unchanged and returns kConfigNotFound. (The server's own record reader treats an
// unreadable number differently: it keeps the field. The two stay distinct.)
[[nodiscard]] HRESULT ExchangeBool(const OLECHAR* name, const CXmlExchange& exchange, bool& flag);

// UTF-8 of a wide text, ending at its first zero character.
std::string ToUtf8(std::u16string_view text);

// The objects `xpath` selects from `element`, in document order; the selection's own
// failure when it fails.
HRESULT SelectAll(IConfigElement* element, const char16_t* xpath, std::vector<ComPtr<IUnknown>>& items);

}   // namespace XmlConfig
