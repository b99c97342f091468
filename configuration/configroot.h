#pragma once
// CConfigRoot (class ConfigRoot, "Configuration.ConfigRoot"): one configuration document over
// one DOM document. Threading model Both, aggregatable; every object holds one module lock.
//
// QueryInterface: IConfigRoot, then IDispatch, IXMLDOMDocument and IXMLDOMDocument2 passed to
// the DOM document, whose own pointer the caller receives (so a caller may use the DOM
// directly). The object itself offers no IXMLDOMNode.
//
// Construction sets SelectionLanguage "XPath", the selection namespaces xsl (XSLT 1.0), xpt
// (kXptNamespaceUri) and msxsl, each written "xmlns:p='URI' ", and switches asynchronous
// loading and validation off. A failure there fails the creation.
//
// Results (failures of DOM calls traced as the failure-trace pattern unless said otherwise):
// - Load / Save: the DOM's result as it is: S_OK, S_FALSE when the file cannot be read or
//   does not parse (also for a network URL: only local files and file: URLs are read). Save
//   to a path writes a temporary file beside the target and renames it over. Nothing traced.
//   A stream stays the caller's.
// - LoadXml: S_OK when the text parsed, else E_FAIL.
// - GetXml: the DOM's result.
// - GetRootElement: E_FAIL without a document element.
// - AppendSelectionNamespace(szNamespace "xmlns:p", szURI): E_POINTER for a null argument;
//   the DOM's failure for a declaration it rejects (the old value stays); E_UNEXPECTED when
//   the property is not text.
// - GetType: E_POINTER for null pdwType; E_NOINTERFACE (and *pdwType 0) for an object
//   without a DOM node; else the node's DOM type (1 element, 2 attribute, 3 text, ...).
// - GetProcessingInstruction: only the run of processing instructions that opens the document
//   is searched (the XML declaration is "xml"), by exact, case-sensitive target.
//   kConfigNotFound when absent, or when szAttribute names a pseudo-attribute the data lacks;
//   the scratch document's failure when the data is no attribute list. *pszBody is pure out.
// - SetProcessingInstruction: E_NOTIMPL for a non-null szAttribute; S_FALSE when asked to
//   remove an instruction that is not there; a new instruction is appended as the document's
//   last child.
// Every method answers E_UNEXPECTED (traced) when the object has no document. One thread at a
// time per document; no method takes a lock.

#include "configuration/configinterfaces.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/dispatch.h"
#include "platform/xml/xmldom.h"

class CConfigRoot : public CComObjectRootEx<CComMultiThreadModel>,
                    public IConfigRoot,
                    public CComCoClass<CConfigRoot, &CLSID_ConfigRoot> {
public:
    BEGIN_COM_MAP(CConfigRoot)
        COM_INTERFACE_ENTRY(IConfigRoot)
        COM_INTERFACE_ENTRY_DELEGATE(IID_IDispatch, m_spDom)
        COM_INTERFACE_ENTRY_DELEGATE(IIDOf<IXMLDOMDocument>(), m_spDom)
        COM_INTERFACE_ENTRY_DELEGATE(IIDOf<IXMLDOMDocument2>(), m_spDom)
    END_COM_MAP()

    HRESULT FinalConstruct();

    // A new, not aggregated object in *ppConfigRoot, as the class factory would make it.
    [[nodiscard]] static HRESULT CreateInstance(IConfigRoot** ppConfigRoot);

    // Puts document in place of the object's own, so that it works on that document (an
    // element's GetConfigRoot). document must not be null.
    void SetDocument(IXMLDOMDocument2* document) { m_spDom = document; }

    STDMETHODIMP Load(BSTR szFileName, IStream* pStream) override;
    STDMETHODIMP Save(BSTR szFileName, IStream* pStream) override;
    STDMETHODIMP LoadXml(BSTR szXML) override;
    STDMETHODIMP GetXml(BSTR* pszXML) override;
    STDMETHODIMP GetRootElement(IConfigElement** ppConfigElement) override;
    STDMETHODIMP AppendSelectionNamespace(BSTR szNamespace, BSTR szURI) override;
    STDMETHODIMP GetType(IUnknown* pUnk, DWORD* pdwType) override;
    STDMETHODIMP GetProcessingInstruction(BSTR szName, BSTR szAttribute, BSTR* pszBody) override;
    STDMETHODIMP SetProcessingInstruction(BSTR szName, BSTR szAttribute, BSTR szBody) override;

private:
    // The processing instruction with target szName in the run that opens the document:
    // S_OK with it, kConfigNotFound, or a failing DOM call's result.
    [[nodiscard]] HRESULT FindProcessingInstruction(BSTR szName, ComPtr<IXMLDOMProcessingInstruction>& found);
    // The value of the pseudo-attribute szAttribute in an instruction's data text.
    [[nodiscard]] static HRESULT ReadPseudoAttribute(BSTR data, BSTR szAttribute, BSTR* value);

    ComPtr<IXMLDOMDocument2> m_spDom;
};
