#pragma once
// The store's wrappers hand out one another: an element gives the root of its document and
// a root gives its document element. Each side reaches the other through these factories,
// not through the other's class. Both answer E_POINTER for a null out-pointer and trace
// their failures; on failure *out is null.

#include "configuration/configinterfaces.h"
#include "platform/xml/xmldom.h"

// A new ConfigRoot over the document (defined with CConfigRoot).
[[nodiscard]] HRESULT WrapConfigRoot(IXMLDOMDocument2* document, IConfigRoot** out);
// A new ConfigElement over the element (defined with CConfigElement).
[[nodiscard]] HRESULT WrapConfigElement(IXMLDOMElement* element, IConfigElement** out);
