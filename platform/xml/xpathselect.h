#pragma once
// Private to ptz_xml: the SelectionNamespaces text and XPath 1.0 evaluation.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <libxml/tree.h>

#include "platform/base/hresult.h"

namespace xmldom {

// (prefix, URI) pairs in the order declared.
using NamespaceList = std::vector<std::pair<std::string, std::string>>;

// Reads "xmlns:a='urn:a' xmlns:b=\"urn:b\"": declarations separated by white space, the
// values in either quote, with the predefined entity and character references. A default
// declaration (xmlns='...') is accepted and not used (XPath 1.0 has no default namespace
// for names). False for malformed text, an empty URI, a repeated or reserved prefix.
bool ParseSelectionNamespaces(std::u16string_view text, NamespaceList& out);

// The selection namespaces of the document that owns node (kept by the document object,
// docobject.cpp). Under the lock.
const NamespaceList& SelectionNamespacesOf(const xmlNode* node);

// Evaluates query with context as the context node (the document node for the
// document) and the given prefixes. nodes receives the selected nodes in document order,
// without namespace nodes. E_FAIL for a malformed or too deeply nested expression, an
// undeclared prefix, an unknown function or a result that is not a node-set. Under the
// lock; nothing is printed.
[[nodiscard]] HRESULT EvaluateXPath(xmlNodePtr context, const NamespaceList& namespaces, const std::string& query,
                                    std::vector<xmlNodePtr>& nodes);

}   // namespace xmldom
