#pragma once
// The proxies and stubs of the configuration store's interfaces: one table per synchronous
// interface (IConfigText, IConfigAttribute, IConfigElement, IConfigRoot, IConfiguration with
// its asynchronous form AsyncIConfiguration, ICustomPropertyHandler, IOptionTreeCtrl,
// IHTMLRendererSink, IHTMLRenderer), served by the component under the proxy/stub class.
//
// Texts cross as BSTRs (configwire.h); out texts and out interfaces are the callee's, as in
// process. An out interface of an element, attribute or text node is a proxy of the object
// in the serving process: it wraps the remote DOM node.
//
// Methods whose parameters cannot cross as they are travel in a remote form of their own,
// with a client half in the proxy and a server half in the stub:
// - IConfigRoot::Load: the stream's bytes from its position to its end go with the call and
//   the server loads from a memory stream over them (E_INVALIDARG past kMaxWireElements).
// - IConfigRoot::Save: the server saves into a memory stream and its bytes come back; the
//   client writes them at the caller's stream position (a failed write is the call's result).
// - IConfigElement::Select: the served enumerator is copied into a snapshot, which crosses
//   by value with every entry as an interface pointer.
// - IConfigElement::TransformToObject: ppResult may be null (the output then goes into the
//   element's own document); a flag tells the server which form was called.
// - IConfiguration::SetContent (and its asynchronous pair): the in-out texts go as two in
//   and two out texts; when the server's reply arrives the caller's texts are freed and
//   replaced by what came back, whatever the call's result.
// Window, painter and bitmap handles name objects of one process: only null handles cross.
//
// Everything is free-threaded.

#include <span>

#include "configuration/configinterfaces.h"

// Declared in platform/com/psframework.h; not included here, because Qt's
// keyword macros (slots) break the tables' header in sources that include Qt first.
struct InterfaceDesc;

// IConfiguration's asynchronous form: Begin_ takes the in and in-out arguments, Finish_ the
// out and in-out ones.
namespace NSServerSearch {
struct AsyncIConfiguration : IUnknown {
    STDMETHOD(Begin_GetContent)(BSTR szPath) = 0;
    STDMETHOD(Finish_GetContent)(BSTR* pszContent, BSTR* pszMimeType) = 0;
    STDMETHOD(Begin_SetContent)(BSTR szPath, BSTR* pstrContent, BSTR* pstrMimeType) = 0;
    STDMETHOD(Finish_SetContent)(BSTR* pstrContent, BSTR* pstrMimeType) = 0;
};
PTZ_DECLARE_IID(AsyncIConfiguration, "{8287BA5C-89C9-443C-9F75-2A23BA67F09D}");
}   // namespace NSServerSearch

// The tables of the nine synchronous interfaces (AsyncIConfiguration rides on IConfiguration's).
std::span<const InterfaceDesc* const> ConfigurationPSInterfaces();

// The class object of the component's proxy/stub class over these tables: a new
// IPSFactoryBuffer asked for riid. E_POINTER for a null ppv; E_NOINTERFACE for an interface
// the factory lacks (IClassFactory among them).
HRESULT GetConfigurationPSClassObject(REFIID riid, void** ppv);
