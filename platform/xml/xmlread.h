#pragma once
// Private to ptz_xml: the parser fed from bytes in memory, for loads and for the
// documents XSLT reads.

#include <string_view>

#include <libxml/parser.h>

namespace xmldom {

// Parses bytes of any size with ctxt (through read callbacks, so sizes past 2 GiB work).
// encoding forces a decoder (nullptr: from the byte-order mark or the declaration).
xmlDocPtr ReadDocument(xmlParserCtxtPtr ctxt, std::string_view bytes, const char* url, const char* encoding,
                       int options);

}   // namespace xmldom
