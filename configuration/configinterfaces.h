#pragma once
// The interfaces of the configuration store and the identities of its classes.
//
// IConfigRoot is one configuration document (class ConfigRoot). Elements, attributes and text
// nodes reached from it come as wrappers that implement IConfigElement, IConfigAttribute and
// IConfigText; each wrapper holds one DOM node of the document and nothing else, and answers
// any other interface identifier (IXMLDOMNode, IXMLDOMElement, ...) with its DOM node's own
// interface.
//
// Conventions of every method:
// - Texts cross as BSTRs. An out-text is pure out: the callee allocates it and the caller
//   frees it with SysFreeString; the callee never frees what the caller passed in.
// - Out interface pointers carry one reference for the caller.
// - "Not found" is HRESULT_FROM_WIN32(ERROR_NOT_FOUND) (0x80070490, kConfigNotFound).
// - Methods never throw. A document is used by one thread at a time; the classes add no
//   locking of their own.
//
// The per-method results are stated on the implementing classes (configroot.h,
// configelement.h, configattribute.h, configtext.h).

#include "configuration/confignamespace.h"
#include "configuration/module/classes.h"
#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/com/unknwn.h"

struct IStream;
struct IPropertyBag2;
struct IConfigElement;

// "Not found", the answer of every lookup of the store.
inline constexpr HRESULT kConfigNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// A text node, and the text part of every attribute and element.
struct IConfigText : IUnknown {
    STDMETHOD(SetText)(BSTR szText) = 0;
    STDMETHOD(GetText)(BSTR* pszText) = 0;
};
PTZ_DECLARE_IID(IConfigText, "{D75F2154-9E9A-44AE-950F-C82EAC5BEF58}");
inline constexpr IID IID_IConfigText = IIDOf<IConfigText>();

// An attribute; an element has these methods too (its vtable starts with them) but does not
// answer a QueryInterface for IConfigAttribute.
struct IConfigAttribute : IConfigText {
    STDMETHOD(GetName)(BSTR* pszName) = 0;
    // S_OK when pUnknown wraps the same DOM node as this object, S_FALSE when another one,
    // E_NOINTERFACE when pUnknown is no node of the right kind.
    STDMETHOD(CompareRef)(IUnknown* pUnknown) = 0;
};
PTZ_DECLARE_IID(IConfigAttribute, "{D6FF7E0F-F332-427A-ABA5-0C94D161D195}");
inline constexpr IID IID_IConfigAttribute = IIDOf<IConfigAttribute>();

struct IConfigRoot;

struct IConfigElement : IConfigAttribute {
    STDMETHOD(GetXml)(BSTR* pszXML) = 0;
    STDMETHOD(Select)(BSTR szXPath, IEnumUnknown** ppEnumUnknown) = 0;
    STDMETHOD(SelectSingle)(BSTR szXPath, IUnknown** ppUnknown) = 0;
    STDMETHOD(GetAttribute)(BSTR szName, IConfigAttribute** ppConfigAttribute) = 0;
    STDMETHOD(CreateAttribute)(BSTR szName, IConfigAttribute** ppConfigAttribute) = 0;
    STDMETHOD(CreateElement)(BSTR szName, IConfigElement** ppConfigElement) = 0;
    STDMETHOD(AppendElementClone)(IConfigElement* pConfigElement, IConfigElement** ppConfigElementAppended) = 0;
    STDMETHOD(Clone)(IConfigElement** ppClone) = 0;
    STDMETHOD(TransformToObject)(IConfigElement* pXSL, IConfigRoot** ppResult) = 0;
    STDMETHOD(Transform)(IConfigElement* pXSL, BSTR* pszResult, BSTR szMode, IPropertyBag2* pParameters,
                         IPropertyBag2* pObjects) = 0;
    STDMETHOD(RemoveSelection)(BSTR szXPath) = 0;
    STDMETHOD(Remove)() = 0;
    STDMETHOD(ValueOf)(BSTR szXPath, BSTR* pszValue) = 0;
    STDMETHOD(GetParent)(IConfigElement** ppParent) = 0;
    STDMETHOD(GetConfigRoot)(IConfigRoot** ppConfigRoot) = 0;
};
PTZ_DECLARE_IID(IConfigElement, "{C90ADDA8-D818-4F93-BAF4-3F7EB1E0C620}");
inline constexpr IID IID_IConfigElement = IIDOf<IConfigElement>();

// One configuration document.
struct IConfigRoot : IUnknown {
    STDMETHOD(Load)(BSTR szFileName, IStream* pStream) = 0;
    STDMETHOD(Save)(BSTR szFileName, IStream* pStream) = 0;
    STDMETHOD(LoadXml)(BSTR szXML) = 0;
    STDMETHOD(GetXml)(BSTR* pszXML) = 0;
    STDMETHOD(GetRootElement)(IConfigElement** ppConfigElement) = 0;
    STDMETHOD(AppendSelectionNamespace)(BSTR szNamespace, BSTR szURI) = 0;
    STDMETHOD(GetType)(IUnknown* pUnk, DWORD* pdwType) = 0;
    STDMETHOD(GetProcessingInstruction)(BSTR szName, BSTR szAttribute, BSTR* pszBody) = 0;
    STDMETHOD(SetProcessingInstruction)(BSTR szName, BSTR szAttribute, BSTR szBody) = 0;
};
PTZ_DECLARE_IID(IConfigRoot, "{21A88746-0AB1-427C-B2CA-9F0216FE3D74}");
inline constexpr IID IID_IConfigRoot = IIDOf<IConfigRoot>();

// Descriptions of the registered classes.
inline constexpr char16_t kDescriptionConfigRoot[] = u"ConfigRoot Class";
inline constexpr char16_t kDescriptionConfigElement[] = u"ConfigElement Class";
inline constexpr char16_t kDescriptionConfigAttribute[] = u"ConfigAttribute Class";
