#pragma once
// Private to ptz_xml: reading documents from bytes.

#include <string>
#include <string_view>

#include <libxml/parser.h>

#include "platform/base/hresult.h"

namespace xmldom {

// Why a load failed, as the parse-error object reports it.
struct ParseFailure {
    HRESULT errorCode = S_OK;
    std::string reason;
    std::string srcText;
    int line = 0;
    int linepos = 0;
};

// Parses a document for load/loadXML. utf8Text: the bytes are UTF-8 whatever the
// declaration names (text that came as UTF-16). On success the result is a standalone
// xmlDoc whose first child is the processing instruction "xml" when the text had a
// declaration, without white-space-only text nodes unless preserveWhiteSpace (or
// xml:space="preserve" in scope). On failure nullptr, with failure filled in.
xmlDocPtr ParseForLoad(std::string_view bytes, const std::string& url, bool utf8Text, bool preserveWhiteSpace,
                       ParseFailure& failure);

}   // namespace xmldom
