#pragma once
// Private to ptz_xml: XSLT 1.0 over libxslt, starting at a given node.
//
// The source tree and the stylesheet are copied under the lock and the transformation
// runs on the copies without it, so the caller's documents never see libxslt's changes
// (white-space stripping, node ordering) and other calls are not held up.

#include "platform/xml/nodebase.h"

namespace xmldom {

// transformNode / transformNodeWithMode: the output text (xsl:output decides method and
// encoding; the text is decoded from that encoding). mode may be null.
[[nodiscard]] HRESULT TransformToText(NodeBase& source, IXMLDOMNode* stylesheet, BSTR mode, BSTR* output);
// transformNodeToObject: into a document (replacing its content) or an IStream.
[[nodiscard]] HRESULT TransformToObject(NodeBase& source, IXMLDOMNode* stylesheet, const VARIANT& target);

}   // namespace xmldom
