#pragma once
// A stand-in for every object behind the configuration store's interfaces, for the tests and
// fuzz targets of its proxies and stubs. Every method writes one line into the shared log
// ("Name(arg,arg)": texts as they are, "(null)" for a null one, interface pointers by the tag
// of the stand-in behind them, "?" for anything else) and answers kFakeResult.
//
// Knobs: m_window, the window GetParentWnd hands out (null by default).
// Out texts are "<Method>-out"; out interfaces are new stand-ins tagged with the method's
// name; Select hands out an enumerator over "e0", "e1", "e2" positioned at "e1"; Save
// writes "<saved/>" into a given stream; SetContent replaces its texts by "reply-body" and
// "reply-type".

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "configuration/proxystub/configwire.h"   // before Qt's keyword macros
#include "configuration/configinterfaces.h"
#include "configuration/html/htmlrenderer.h"
#include "configuration/optiontree/ctrl/optiontreectrlimpl.h"
#include "configuration/optiontree/dialog/custompropertyhandler.h"
#include "serversearch/configurator/serverconfigurator.h"

namespace cfgps_testing {

inline constexpr HRESULT kFakeResult = 0x00040200;
inline constexpr IID kIidFake = MakeGuid("{6C1F00A1-7A3E-4F52-9E0D-2B61C1F0A177}");

using Log = std::vector<std::string>;

class FakeConfigObject final : public IConfigElement,
                               public IConfigRoot,
                               public NSServerSearch::IConfiguration,
                               public ICustomPropertyHandler,
                               public IOptionTreeCtrl,
                               public IHTMLRendererSink,
                               public IHTMLRenderer {
public:
    FakeConfigObject(std::string tag, std::shared_ptr<Log> log) : m_tag(std::move(tag)), m_log(std::move(log)) {}
    virtual ~FakeConfigObject() = default;

    const std::string& Tag() const { return m_tag; }
    HWND m_window = nullptr;

    // The tag of the stand-in behind p, "null" or "?".
    static std::string TagOf(IUnknown* p);

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

    // IConfigText, IConfigAttribute, IConfigElement
    STDMETHOD(SetText)(BSTR szText) override;
    STDMETHOD(GetText)(BSTR* pszText) override;
    STDMETHOD(GetName)(BSTR* pszName) override;
    STDMETHOD(CompareRef)(IUnknown* pUnknown) override;
    STDMETHOD(GetXml)(BSTR* pszXML) override;   // the element's and the document's
    STDMETHOD(Select)(BSTR szXPath, IEnumUnknown** ppEnumUnknown) override;
    STDMETHOD(SelectSingle)(BSTR szXPath, IUnknown** ppUnknown) override;
    STDMETHOD(GetAttribute)(BSTR szName, IConfigAttribute** ppConfigAttribute) override;
    STDMETHOD(CreateAttribute)(BSTR szName, IConfigAttribute** ppConfigAttribute) override;
    STDMETHOD(CreateElement)(BSTR szName, IConfigElement** ppConfigElement) override;
    STDMETHOD(AppendElementClone)(IConfigElement* pConfigElement, IConfigElement** ppAppended) override;
    STDMETHOD(Clone)(IConfigElement** ppClone) override;
    STDMETHOD(TransformToObject)(IConfigElement* pXSL, IConfigRoot** ppResult) override;
    STDMETHOD(Transform)(IConfigElement* pXSL, BSTR* pszResult, BSTR szMode, IPropertyBag2* pParameters,
                         IPropertyBag2* pObjects) override;
    STDMETHOD(RemoveSelection)(BSTR szXPath) override;
    STDMETHOD(Remove)() override;
    STDMETHOD(ValueOf)(BSTR szXPath, BSTR* pszValue) override;
    STDMETHOD(GetParent)(IConfigElement** ppParent) override;
    STDMETHOD(GetConfigRoot)(IConfigRoot** ppConfigRoot) override;
    // IConfigRoot
    STDMETHOD(Load)(BSTR szFileName, IStream* pStream) override;
    STDMETHOD(Save)(BSTR szFileName, IStream* pStream) override;
    STDMETHOD(LoadXml)(BSTR szXML) override;
    STDMETHOD(GetRootElement)(IConfigElement** ppConfigElement) override;
    STDMETHOD(AppendSelectionNamespace)(BSTR szNamespace, BSTR szURI) override;
    STDMETHOD(GetType)(IUnknown* pUnk, DWORD* pdwType) override;
    STDMETHOD(GetProcessingInstruction)(BSTR szName, BSTR szAttribute, BSTR* pszBody) override;
    STDMETHOD(SetProcessingInstruction)(BSTR szName, BSTR szAttribute, BSTR szBody) override;
    // IConfiguration
    STDMETHOD(GetContent)(BSTR szPath, BSTR* pszContent, BSTR* pszMimeType) override;
    STDMETHOD(SetContent)(BSTR szPath, BSTR* pstrContent, BSTR* pstrMimeType) override;
    // ICustomPropertyHandler
    STDMETHOD(EditProperty)(IConfigElement* pConfigElement) override;
    STDMETHOD(OnChange)(IConfigElement* pConfigElement) override;
    // IOptionTreeCtrl
    STDMETHOD(SetConfigRoot)(IConfigRoot* pConfigRoot, BSTR szPath) override;
    STDMETHOD(AttachBackground)(HBITMAP hBmp) override;
    STDMETHOD(SetBkColor)(ULONG color) override;
    STDMETHOD(SetCustomPropertyHandler)(ICustomPropertyHandler* pHandler) override;
    STDMETHOD(CanApply)() override;
    STDMETHOD(Update)() override;
    STDMETHOD(GetElement)(BSTR szXPath, IUnknown** ppElement) override;
    STDMETHOD(ShowNavigation)(LONG bShow) override;
    STDMETHOD(GetFocusedItem)(IConfigElement** ppElement) override;
    STDMETHOD(SetFocusOn)(IUnknown* pElement) override;
    // IHTMLRendererSink
    STDMETHOD(GetUrl)(BSTR* pszURL) override;
    STDMETHOD(OnEvent)(HTMLRendererSinkEnum event, IDispatch* pObj) override;
    STDMETHOD(GetParentWnd)(HWND* phWnd) override;
    STDMETHOD(SetWindow)(HWND hWnd) override;
    // IHTMLRenderer
    STDMETHOD(LoadURL)(BSTR szURL) override;
    STDMETHOD(LoadHTML)(BSTR szHTML) override;
    STDMETHOD(Render)(HDC hDC, RECT* pRect) override;
    STDMETHOD(LoadEx)(IHTMLRendererSink* pHTMLRendererSink) override;

private:
    HRESULT Note(std::string line);
    FakeConfigObject* Child(const char* tag);
    template <class Itf>
    HRESULT Out(const char* tag, Itf** out);
    HRESULT Text(const char* method, BSTR* out);

    std::string m_tag;
    std::shared_ptr<Log> m_log;
    std::atomic<ULONG> m_refs{1};
};

// UTF-8 of a BSTR, "(null)" for null.
std::string Narrow(BSTR s);

}   // namespace cfgps_testing
