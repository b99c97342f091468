#pragma once
// Text helpers of the XmlConfig library that the configuration classes use themselves: the
// absolute XPath of an element and XML escaping. The programs' XmlConfig library and the
// tree binding use these same functions (link ptz_config).
//
// Any thread; each call works on the document of its argument, which one thread uses at a
// time. Neither function throws.

#include "platform/base/wintypes.h"

struct IConfigElement;

namespace XmlConfig {

// The absolute path of the element, one step per ancestor from the document element:
// "/config/cams/item[position()=2]". A step gets the position predicate when the parent has
// two or more children of that name. An element without an element parent (the document
// element, or a detached element) is "/" and its name. Null when the path cannot be built
// (null argument, a failing name, selection or parent path, no memory). The caller frees the
// result with SysFreeString.
BSTR GetElementPath(IConfigElement* pConfigElement) noexcept;
// The same into *pszPath: S_OK, E_POINTER for a null pszPath, E_FAIL when no path comes back.
HRESULT GetElementPath(IConfigElement* pConfigElement, BSTR* pszPath) noexcept;

// A copy of text with < > & ' and the double quote replaced by &lt; &gt; &amp; &apos; &quot;.
// Entities already in the text are escaped again (their & becomes &amp;). Null for a null or
// empty text and when no memory is left. The caller frees the result.
BSTR EscapeXml(const OLECHAR* text) noexcept;

}   // namespace XmlConfig
