#pragma once
// Private to ptz_xml: the document object. It owns its xmlDoc (whose _private points
// back to it) and lives while the caller or any node object holds it.

#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/xml/nodeimpl.h"
#include "platform/xml/xpathselect.h"

namespace xmldom {

struct ParseFailure;

class DocumentObject : public ComObjectRoot,
                       public NodeImpl<DocumentObject, IXMLDOMDocument2>,
                       public IXmlNodeAccess,
                       public NodeBase {
public:
    BEGIN_COM_MAP(DocumentObject)
        COM_INTERFACE_ENTRY(IXMLDOMDocument2)
        COM_INTERFACE_ENTRY(IXMLDOMDocument)
        COM_INTERFACE_ENTRY(IXMLDOMNode)
        COM_INTERFACE_ENTRY(IXmlNodeAccess)
    END_COM_MAP()
    DECLARE_NOT_AGGREGATABLE(DocumentObject)

    HRESULT FinalConstruct();
    void FinalRelease();

    // A new document: out holds the reference, *impl (optional) names the object.
    static HRESULT Create(ComPtr<IXMLDOMDocument2>& out, DocumentObject** impl = nullptr);

    // IXmlNodeAccess, NodeBase
    STDMETHODIMP_(NodeBase*) Impl() override { return this; }
    xmlNodePtr XmlNode() const override { return reinterpret_cast<xmlNodePtr>(m_doc); }
    IXMLDOMNode* NodeInterface() override { return static_cast<IXMLDOMNode*>(static_cast<IXMLDOMDocument2*>(this)); }
    NodeBase& Base() { return *this; }

    // IXMLDOMDocument (docobject.cpp)
    STDMETHODIMP get_documentElement(IXMLDOMElement** element) override;
    STDMETHODIMP putref_documentElement(IXMLDOMElement* element) override;
    STDMETHODIMP createElement(BSTR tagName, IXMLDOMElement** element) override;
    STDMETHODIMP createTextNode(BSTR data, IXMLDOMText** text) override;
    STDMETHODIMP createComment(BSTR data, IXMLDOMComment** comment) override;
    STDMETHODIMP createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) override;
    STDMETHODIMP createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) override;
    STDMETHODIMP createAttribute(BSTR name, IXMLDOMAttribute** attribute) override;
    STDMETHODIMP createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) override;
    STDMETHODIMP getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list) override;
    STDMETHODIMP get_async(VARIANT_BOOL* value) override;
    STDMETHODIMP put_async(VARIANT_BOOL value) override;
    STDMETHODIMP get_validateOnParse(VARIANT_BOOL* value) override;
    STDMETHODIMP put_validateOnParse(VARIANT_BOOL value) override;
    STDMETHODIMP get_resolveExternals(VARIANT_BOOL* value) override;
    STDMETHODIMP put_resolveExternals(VARIANT_BOOL value) override;
    STDMETHODIMP get_preserveWhiteSpace(VARIANT_BOOL* value) override;
    STDMETHODIMP put_preserveWhiteSpace(VARIANT_BOOL value) override;
    // IXMLDOMDocument2 (docobject.cpp)
    STDMETHODIMP setProperty(BSTR name, VARIANT value) override;
    STDMETHODIMP getProperty(BSTR name, VARIANT* value) override;

    // IXMLDOMDocument (docload.cpp)
    STDMETHODIMP load(VARIANT source, VARIANT_BOOL* isSuccessful) override;
    STDMETHODIMP loadXML(BSTR xml, VARIANT_BOOL* isSuccessful) override;
    STDMETHODIMP save(VARIANT destination) override;
    STDMETHODIMP get_parseError(IXMLDOMParseError** error) override;
    STDMETHODIMP get_url(BSTR* url) override;

    // For the rest of the layer; under the lock.
    xmlDocPtr XmlDoc() const { return m_doc; }
    const NamespaceList& SelectionNamespaces() const { return m_selectionNamespaces; }
    bool PreservesWhiteSpace() const { return m_preserveWhiteSpace; }
    // Takes over the settings of another document (for cloneNode of a document).
    void CopySettingsFrom(const DocumentObject& other);
    // Replaces the whole content by parsed's, which is consumed. Nodes of the old content
    // stay usable (detached) while referenced.
    void ReplaceContent(xmlDocPtr parsed, const std::string& url);
    // Empties the document.
    void ClearContent();

private:
    HRESULT Loaded(HRESULT hr, xmlDocPtr parsed, const ParseFailure& failure, const std::string& url,
                   VARIANT_BOOL* isSuccessful);

    xmlDocPtr m_doc = nullptr;
    // DTDs of replaced content: entity references of nodes still held point into them.
    std::vector<xmlDtdPtr> m_retiredDtds;
    std::u16string m_selectionNamespacesText;
    NamespaceList m_selectionNamespaces;
    bool m_preserveWhiteSpace = false;
    bool m_async = false;
    bool m_validateOnParse = false;
    bool m_resolveExternals = false;
    std::string m_url;
    ComPtr<IXMLDOMParseError> m_parseError;
};

// Reference counting of a document from node objects (no lock needed).
void AddRefDocument(DocumentObject* doc);
void ReleaseDocument(DocumentObject* doc);

}   // namespace xmldom
