#pragma once
// Private to ptz_xml: the parse-error object a document hands out after each load.

#include <string>

#include "platform/xml/xmldom.h"
#include "platform/xml/xmlparse.h"

namespace xmldom {

// A fixed snapshot of failure (errorCode S_OK: no error) for the source url.
[[nodiscard]] HRESULT CreateParseError(const ParseFailure& failure, const std::string& url, IXMLDOMParseError** out);

}   // namespace xmldom
