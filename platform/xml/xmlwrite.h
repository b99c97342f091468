#pragma once
// Private to ptz_xml: writing documents and nodes as text.

#include <string>

#include <libxml/tree.h>

#include "platform/xml/xmlfiles.h"

namespace xmldom {

// The node as UTF-8 XML text, for the xml property: the document with all its children
// (the declaration node written as it is), an attribute as name="value".
[[nodiscard]] HRESULT NodeXmlText(xmlNodePtr node, std::string& utf8);

// The encoding the document's declaration names; "UTF-8" without a declaration or
// without an encoding in it.
std::string DocumentEncoding(xmlDocPtr doc);

// Writes the document in DocumentEncoding into sink. E_INVALIDARG for an encoding the
// libraries do not know; a sink that refuses stops the writer (the sink's owner knows why,
// E_FAIL is returned).
[[nodiscard]] HRESULT WriteDocument(xmlDocPtr doc, const ByteSink& sink);

}   // namespace xmldom
