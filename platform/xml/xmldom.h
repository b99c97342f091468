#pragma once
// The DOM layer over libxml2 and libxslt: COM-style interfaces for a document and its
// nodes, XPath 1.0 selection and XSLT 1.0 transformation. CreateXmlDocument makes a new,
// empty document; every other object is reached from it.
//
// Conventions of every method below:
// - Out interface pointers carry one reference for the caller; out BSTRs are allocated by
//   the callee and freed by the caller; out VARIANTs are initialised by the callee and
//   cleared by the caller. Out-parameters are set to null/empty first, also on failure.
// - A null out-parameter is E_POINTER; a null node argument is E_INVALIDARG.
// - "No such node" (no parent, no sibling, no match, no attribute, index past the end)
//   is S_FALSE with a null pointer.
// - A bad name or text (not an XML name, characters XML 1.0 cannot hold, "--" in a
//   comment, "?>" in processing-instruction data) and a change that would break the tree
//   (a node inserted below itself, a second document element, text directly under the
//   document, an attribute or document as a child, the declaration anywhere but first,
//   more than 256 levels of elements) are E_INVALIDARG, and nothing changes.
// - A node object that did not come from this layer is E_NOINTERFACE where a node
//   argument is expected.
// - XPath and XSLT errors are E_FAIL (XSLT that tries to write files, create folders or
//   reach the network is E_ACCESSDENIED); nothing is printed.
// - E_OUTOFMEMORY when memory runs out. Methods never throw.
//
// Identity and lifetime: one node has one object, so two paths to a node give one
// IUnknown. A node lives while any reference to it (or to any node of the same detached
// subtree) is held; a document lives while any of its nodes is referenced. A node that is
// removed, cloned or created and not yet inserted stays fully usable; when the last
// reference into such a detached subtree goes, the subtree is freed.
//
// Threads: every call may come from any thread; calls are serialised inside the layer
// (one lock for all documents, because nodes move between documents), except the XSLT
// run itself, which works on copies taken under the lock.
//
// Safety: parsing never reaches the network, never loads an external DTD and never
// expands external entities; documents deeper than 256 levels do not load. XSLT may read
// local files through document() but may not write files, create folders or use the
// network.

#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

enum DOMNodeType : LONG {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
};

struct IXMLDOMNode;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;
struct IXMLDOMElement;
struct IXMLDOMAttribute;
struct IXMLDOMText;
struct IXMLDOMComment;
struct IXMLDOMCDATASection;
struct IXMLDOMProcessingInstruction;
struct IXMLDOMParseError;

// Every node, the document included, answers IXMLDOMNode.
struct IXMLDOMNode : IUnknown {
    // Element and attribute: the qualified name (prefix:local); text "#text", CDATA
    // "#cdata-section", comment "#comment", document "#document"; processing instruction:
    // its target; document type: its name; entity reference: the entity's name.
    STDMETHOD(get_nodeName)(BSTR* name) = 0;
    // Attribute, text, CDATA, comment, processing instruction: VT_BSTR with the value;
    // other nodes: VT_NULL. put_nodeValue converts the VARIANT to text; on a node without
    // a value it is E_FAIL.
    STDMETHOD(get_nodeValue)(VARIANT* value) = 0;
    STDMETHOD(put_nodeValue)(VARIANT value) = 0;
    STDMETHOD(get_nodeType)(DOMNodeType* type) = 0;
    // The parent (an attribute's is null; the document element's is the document).
    STDMETHOD(get_parentNode)(IXMLDOMNode** parent) = 0;
    // A live list of the children. Attributes and entity references show no children.
    STDMETHOD(get_childNodes)(IXMLDOMNodeList** children) = 0;
    STDMETHOD(get_firstChild)(IXMLDOMNode** child) = 0;
    STDMETHOD(get_lastChild)(IXMLDOMNode** child) = 0;
    STDMETHOD(get_previousSibling)(IXMLDOMNode** node) = 0;
    STDMETHOD(get_nextSibling)(IXMLDOMNode** node) = 0;
    // A live map of an element's attributes; S_FALSE and null for every other node.
    STDMETHOD(get_attributes)(IXMLDOMNamedNodeMap** attributes) = 0;
    // Inserts newChild before refChild (a VT_UNKNOWN/VT_DISPATCH node that is a child of
    // this node), or at the end for VT_EMPTY, VT_NULL or a null pointer. A newChild that
    // sits elsewhere (in this or another document) is moved; namespaces it uses stay
    // declared. The processing instruction "xml" (the XML declaration) may only be the
    // document's first child. outNewChild may be null.
    STDMETHOD(insertBefore)(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) = 0;
    // Puts newChild in oldChild's place; oldChild becomes detached and is handed back
    // in outOldChild (may be null). E_INVALIDARG when oldChild is not a child of this node.
    STDMETHOD(replaceChild)(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) = 0;
    // Detaches child (which stays usable through references) and hands it back in
    // outOldChild (may be null). E_INVALIDARG when it is not a child of this node.
    STDMETHOD(removeChild)(IXMLDOMNode* child, IXMLDOMNode** outOldChild) = 0;
    STDMETHOD(appendChild)(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
    STDMETHOD(hasChildNodes)(VARIANT_BOOL* has) = 0;
    // The document this node belongs to; S_FALSE and null for the document itself.
    STDMETHOD(get_ownerDocument)(IXMLDOMDocument** document) = 0;
    // A copy in the same document, detached; deep copies the subtree. An element's
    // attributes are always copied; the namespaces the copy uses are declared on it.
    // Cloning the document gives a new document with the same settings.
    STDMETHOD(cloneNode)(VARIANT_BOOL deep, IXMLDOMNode** clone) = 0;
    // "element", "attribute", "text", "cdatasection", "entityreference",
    // "processinginstruction", "comment", "document", "documenttype".
    STDMETHOD(get_nodeTypeString)(BSTR* text) = 0;
    // The text content: an element's (and the document's) concatenated descendant text,
    // an attribute's value, a character node's or processing instruction's data.
    // put_text on an element replaces all its children by one text node (none for empty
    // text); the replaced children become detached. On the document, a document type or
    // an entity reference it is E_FAIL.
    STDMETHOD(get_text)(BSTR* text) = 0;
    STDMETHOD(put_text)(BSTR text) = 0;
    // The node serialised as XML text. An attribute gives name="value". The document
    // gives its children with the XML declaration (when present) as it is written.
    STDMETHOD(get_xml)(BSTR* xml) = 0;
    // Runs stylesheet (a document, or the xsl:stylesheet element of one) with this node
    // as the current node, and returns the output text as xsl:output describes it.
    STDMETHOD(transformNode)(IXMLDOMNode* stylesheet, BSTR* output) = 0;
    // XPath 1.0 from this node as the context node, with the owner document's
    // SelectionNamespaces. The list is a snapshot (IXMLDOMSelection) in document order;
    // namespace nodes are left out. E_FAIL for a malformed expression, an undeclared
    // prefix or a result that is not a node-set. "/" always names the owner document,
    // also from a detached node.
    STDMETHOD(selectNodes)(BSTR query, IXMLDOMNodeList** list) = 0;
    // The first node selectNodes would give; S_FALSE and null when none matches.
    STDMETHOD(selectSingleNode)(BSTR query, IXMLDOMNode** node) = 0;
    // Element and attribute: namespace URI, prefix and local name ("" when none). Other
    // nodes: "" for URI and prefix; the base name is the target of a processing
    // instruction, the name of an entity reference or document type, "" otherwise.
    STDMETHOD(get_namespaceURI)(BSTR* uri) = 0;
    STDMETHOD(get_prefix)(BSTR* prefix) = 0;
    STDMETHOD(get_baseName)(BSTR* name) = 0;
    // Like transformNode, with the output going to outputObject: an IXMLDOMDocument
    // (VT_UNKNOWN or VT_DISPATCH) whose content is replaced by the parsed output, or an
    // IStream that receives the output bytes in the xsl:output encoding. E_FAIL when the
    // output does not parse as a document (the target document is then left unchanged).
    STDMETHOD(transformNodeToObject)(IXMLDOMNode* stylesheet, VARIANT outputObject) = 0;
    // transformNode that applies templates to this node in the start mode `mode` (a
    // QName; null or empty for the default mode). E_INVALIDARG for a malformed mode.
    STDMETHOD(transformNodeWithMode)(IXMLDOMNode* stylesheet, BSTR mode, BSTR* output) = 0;
};
PTZ_DECLARE_IID(IXMLDOMNode, "{DFEF3007-16CA-41A7-946C-DE0BEE7EF972}");

struct IXMLDOMNodeList : IUnknown {
    STDMETHOD(get_item)(LONG index, IXMLDOMNode** item) = 0;   // S_FALSE/null out of range
    STDMETHOD(get_length)(LONG* length) = 0;
    STDMETHOD(nextNode)(IXMLDOMNode** next) = 0;                // S_FALSE/null at the end
    STDMETHOD(reset)() = 0;
};
PTZ_DECLARE_IID(IXMLDOMNodeList, "{8EF5543A-0859-4CA2-8A68-94E0D9CC68E0}");

// The result of selectNodes and getElementsByTagName: a snapshot that holds its nodes.
struct IXMLDOMSelection : IXMLDOMNodeList {
    // Detaches every listed node from its parent (attributes from their element). The
    // list keeps the nodes. S_OK also for an empty list.
    STDMETHOD(removeAll)() = 0;
};
PTZ_DECLARE_IID(IXMLDOMSelection, "{94224F58-B03D-41F2-B3E0-15C14AAA5243}");

// An element's attributes, live, in document order. Names are qualified names.
struct IXMLDOMNamedNodeMap : IUnknown {
    STDMETHOD(getNamedItem)(BSTR name, IXMLDOMNode** item) = 0;
    // Same as IXMLDOMElement::setAttributeNode.
    STDMETHOD(setNamedItem)(IXMLDOMNode* item, IXMLDOMNode** replaced) = 0;
    // Detaches the attribute and hands it back; S_FALSE and null when absent.
    STDMETHOD(removeNamedItem)(BSTR name, IXMLDOMNode** removed) = 0;
    STDMETHOD(get_item)(LONG index, IXMLDOMNode** item) = 0;
    STDMETHOD(get_length)(LONG* length) = 0;
    STDMETHOD(nextNode)(IXMLDOMNode** next) = 0;
    STDMETHOD(reset)() = 0;
};
PTZ_DECLARE_IID(IXMLDOMNamedNodeMap, "{EDC207F7-2342-4D83-8945-87FFAF5C6F28}");

// What the last load or loadXML found. errorCode is 0 after a successful load;
// HRESULT_FROM_WIN32 of the system error (or the errno form) when the source could not be
// read; XMLDOM_E_NETWORK_REFUSED for a network source; otherwise
// XMLDOM_E_SYNTAX_BASE + the parser's own error number. line and linepos count from 1
// (0 when unknown); srcText is the text of that line.
struct IXMLDOMParseError : IUnknown {
    STDMETHOD(get_errorCode)(LONG* code) = 0;
    STDMETHOD(get_url)(BSTR* url) = 0;
    STDMETHOD(get_reason)(BSTR* reason) = 0;
    STDMETHOD(get_srcText)(BSTR* text) = 0;
    STDMETHOD(get_line)(LONG* line) = 0;
    STDMETHOD(get_linepos)(LONG* position) = 0;
};
PTZ_DECLARE_IID(IXMLDOMParseError, "{EF0F5FF5-A561-40FB-B3C0-7C1709D56FF3}");

inline constexpr HRESULT XMLDOM_E_SYNTAX_BASE = MAKE_HRESULT(1, FACILITY_ITF, 0x4000);
inline constexpr HRESULT XMLDOM_E_NETWORK_REFUSED = MAKE_HRESULT(1, FACILITY_ITF, 0x3FFF);

struct IXMLDOMDocument : IXMLDOMNode {
    STDMETHOD(get_documentElement)(IXMLDOMElement** element) = 0;
    // Puts element in place of the document element (or appends it when there is none).
    STDMETHOD(putref_documentElement)(IXMLDOMElement* element) = 0;
    // Factories: the new node belongs to this document and is detached. Names are XML
    // qualified names; a prefix in createElement/createAttribute is kept as part of the
    // name without binding a namespace (setAttribute binds a prefix that is in scope).
    STDMETHOD(createElement)(BSTR tagName, IXMLDOMElement** element) = 0;
    STDMETHOD(createTextNode)(BSTR data, IXMLDOMText** text) = 0;
    STDMETHOD(createComment)(BSTR data, IXMLDOMComment** comment) = 0;
    STDMETHOD(createCDATASection)(BSTR data, IXMLDOMCDATASection** cdata) = 0;
    // target "xml" makes the XML declaration; its data must hold version and may hold
    // encoding and standalone pseudo-attributes.
    STDMETHOD(createProcessingInstruction)(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) = 0;
    // Names "xmlns" and "xmlns:*" are E_INVALIDARG: declarations are set through
    // IXMLDOMElement::setAttribute.
    STDMETHOD(createAttribute)(BSTR name, IXMLDOMAttribute** attribute) = 0;
    // type: a DOMNodeType number (or its name as in get_nodeTypeString) for element,
    // attribute, text, CDATA, comment or processing instruction. An element or attribute
    // with a non-empty namespaceURI is in that namespace (prefix from name). Others: E_INVALIDARG.
    STDMETHOD(createNode)(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
    // Descendant elements with that qualified name ("*" for all), in document order.
    STDMETHOD(getElementsByTagName)(BSTR tagName, IXMLDOMNodeList** list) = 0;
    // Replaces the content by the document read from source: VT_BSTR with a file path or
    // file: URL, or VT_UNKNOWN/VT_DISPATCH with an IStream (read from its position; it stays
    // the caller's). The declared encoding (or byte-order mark) is respected. S_OK and
    // VARIANT_TRUE when loaded; S_FALSE and VARIANT_FALSE when the source cannot be read,
    // is a network URL or does not parse: the document is then empty and parseError
    // tells why. E_INVALIDARG for another VARIANT type. Nodes held from the old content
    // stay usable as detached nodes.
    STDMETHOD(load)(VARIANT source, VARIANT_BOOL* isSuccessful) = 0;
    // As load, from UTF-16 text; an encoding named in its declaration is ignored (it is
    // kept in the declaration and used by save).
    STDMETHOD(loadXML)(BSTR xml, VARIANT_BOOL* isSuccessful) = 0;
    // Writes the document: VT_BSTR with a path (written to a temporary file in the same
    // folder, flushed to disk and renamed over the old file, which stays intact when
    // anything fails), or VT_UNKNOWN/VT_DISPATCH with an IStream (written at its position).
    // The encoding is the declaration's, UTF-8 without one (UTF-16 gets a byte-order mark);
    // characters the encoding cannot hold are written as character references.
    // Failures: the system error as HRESULT (or the stream's); E_INVALIDARG for an unknown
    // encoding or another VARIANT type; E_ACCESSDENIED for a URL that is no local file.
    STDMETHOD(save)(VARIANT destination) = 0;
    STDMETHOD(get_parseError)(IXMLDOMParseError** error) = 0;
    // The path or URL of the last successful load; "" otherwise.
    STDMETHOD(get_url)(BSTR* url) = 0;
    // Loading is always synchronous; async is kept only to be read back. validateOnParse
    // and resolveExternals are kept likewise: documents are never validated and external
    // resources never resolved. All three start as VARIANT_FALSE.
    STDMETHOD(get_async)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_async)(VARIANT_BOOL value) = 0;
    STDMETHOD(get_validateOnParse)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_validateOnParse)(VARIANT_BOOL value) = 0;
    STDMETHOD(get_resolveExternals)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_resolveExternals)(VARIANT_BOOL value) = 0;
    // VARIANT_FALSE (the default): loading drops text nodes made only of white space,
    // except below an xml:space="preserve". VARIANT_TRUE keeps them.
    STDMETHOD(get_preserveWhiteSpace)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_preserveWhiteSpace)(VARIANT_BOOL value) = 0;
};
PTZ_DECLARE_IID(IXMLDOMDocument, "{8BCD0B16-E7B8-4E65-AB21-D95E5452059B}");

// Document properties:
// - "SelectionLanguage": VT_BSTR "XPath" (the only language; other texts E_INVALIDARG).
// - "SelectionNamespaces": VT_BSTR with declarations such as
//   "xmlns:a='urn:a' xmlns:b=\"urn:b\"", separated by white space; getProperty gives the
//   text as it was set (initially ""). A malformed text, an empty URI, a duplicate or
//   reserved prefix is E_INVALIDARG and keeps the old value.
// - "BaseURL" (this layer's own): VT_BSTR, the path or file: URL that relative references
//   of the content resolve against, for a document whose text came from elsewhere (an
//   empty text: none). As a stylesheet the document may then read files below that URL's
//   folder (document(), xsl:import, xsl:include); without one it reads none. get_url and
//   the next load are unaffected; a load replaces it.
// Unknown names are E_INVALIDARG.
struct IXMLDOMDocument2 : IXMLDOMDocument {
    STDMETHOD(setProperty)(BSTR name, VARIANT value) = 0;
    STDMETHOD(getProperty)(BSTR name, VARIANT* value) = 0;
};
PTZ_DECLARE_IID(IXMLDOMDocument2, "{36E5E971-D710-4D65-B4DA-C66DAB0754C7}");

struct IXMLDOMElement : IXMLDOMNode {
    STDMETHOD(get_tagName)(BSTR* name) = 0;
    // VT_BSTR with the value; S_FALSE and VT_NULL when absent. "xmlns" and "xmlns:p"
    // read the namespace declarations on this element.
    STDMETHOD(getAttribute)(BSTR name, VARIANT* value) = 0;
    // Sets (or creates, at the end) the attribute; the VARIANT is converted to text. A
    // prefix bound in scope (and "xml") puts the attribute in that namespace.
    // "xmlns:p"/"xmlns" add a declaration; redeclaring a prefix this element already
    // declares with another URI is E_INVALIDARG.
    STDMETHOD(setAttribute)(BSTR name, VARIANT value) = 0;
    // S_FALSE when absent. A namespace declaration that nodes still use is E_INVALIDARG.
    STDMETHOD(removeAttribute)(BSTR name) = 0;
    STDMETHOD(getAttributeNode)(BSTR name, IXMLDOMAttribute** attribute) = 0;
    // Attaches a detached attribute (moving it from another element is E_INVALIDARG);
    // an attribute of the same name is detached and handed back in replaced (may be null).
    STDMETHOD(setAttributeNode)(IXMLDOMAttribute* attribute, IXMLDOMAttribute** replaced) = 0;
    // Detaches one of this element's attributes; E_INVALIDARG when it is not one of them.
    STDMETHOD(removeAttributeNode)(IXMLDOMAttribute* attribute, IXMLDOMAttribute** removed) = 0;
    STDMETHOD(getElementsByTagName)(BSTR tagName, IXMLDOMNodeList** list) = 0;
};
PTZ_DECLARE_IID(IXMLDOMElement, "{55C06384-07F7-4B9D-872A-7D5CC1802DB1}");

struct IXMLDOMAttribute : IXMLDOMNode {
    STDMETHOD(get_name)(BSTR* name) = 0;
    STDMETHOD(get_value)(VARIANT* value) = 0;   // VT_BSTR
    STDMETHOD(put_value)(VARIANT value) = 0;    // converted to text
};
PTZ_DECLARE_IID(IXMLDOMAttribute, "{0F862EC6-0959-4C1D-BCDB-58FA206A1625}");

// Text, CDATA and comments. Offsets and counts are in UTF-16 units; an offset past the
// end is E_INVALIDARG, a count past the end is cut at the end.
struct IXMLDOMCharacterData : IXMLDOMNode {
    STDMETHOD(get_data)(BSTR* data) = 0;
    STDMETHOD(put_data)(BSTR data) = 0;
    STDMETHOD(get_length)(LONG* length) = 0;
    STDMETHOD(substringData)(LONG offset, LONG count, BSTR* data) = 0;
    STDMETHOD(appendData)(BSTR data) = 0;
    STDMETHOD(insertData)(LONG offset, BSTR data) = 0;
    STDMETHOD(deleteData)(LONG offset, LONG count) = 0;
    STDMETHOD(replaceData)(LONG offset, LONG count, BSTR data) = 0;
};
PTZ_DECLARE_IID(IXMLDOMCharacterData, "{197689C0-673C-4B36-B50E-89CBBACE4DEF}");

struct IXMLDOMText : IXMLDOMCharacterData {
    // Keeps the text before offset and puts the rest into a new node of the same kind
    // right after this one (detached when this one is).
    STDMETHOD(splitText)(LONG offset, IXMLDOMText** rest) = 0;
};
PTZ_DECLARE_IID(IXMLDOMText, "{8617F8A2-D5FC-4BC1-8886-A04E3375F1F8}");

struct IXMLDOMComment : IXMLDOMCharacterData {};
PTZ_DECLARE_IID(IXMLDOMComment, "{FD8DD14E-F3D3-4C7F-BDF4-1A59E0C22072}");

struct IXMLDOMCDATASection : IXMLDOMText {};
PTZ_DECLARE_IID(IXMLDOMCDATASection, "{05DAFFA1-EF47-4F6F-86D0-4B5AC09916BD}");

// The XML declaration is the processing instruction "xml" (first child of the document
// when the loaded text had one); changing its data (validated as for
// createProcessingInstruction) changes what save and xml write.
struct IXMLDOMProcessingInstruction : IXMLDOMNode {
    STDMETHOD(get_target)(BSTR* target) = 0;
    STDMETHOD(get_data)(BSTR* data) = 0;
    STDMETHOD(put_data)(BSTR data) = 0;
};
PTZ_DECLARE_IID(IXMLDOMProcessingInstruction, "{42F9067D-BA64-4A24-813E-77828820FC52}");

// A new, empty document (no children, SelectionLanguage "XPath", SelectionNamespaces "",
// preserveWhiteSpace VARIANT_FALSE) with one reference in *out.
HRESULT CreateXmlDocument(IXMLDOMDocument** out);
