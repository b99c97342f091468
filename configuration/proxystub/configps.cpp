/*
 * Supplies the COM proxies and stubs that carry the configuration, option tree and HTML renderer
 * interfaces between apartments or processes. On the client side a proxy method passes its
 * arguments and a method number to a Caller; on the server side the entry at that position in the
 * interface's MethodDesc table makes the real call, through StubCall or a hand-written server
 * function. Methods whose signature cannot travel as it stands, such as those taking streams or
 * in-out texts, have a remote form that the proxy and its server function must agree on slot by
 * slot. Each InterfaceDesc ties a table to its proxy class, and the class object function builds a
 * factory over all of them.
 */
#include "configuration/proxystub/configps.h"

#include <cstring>
#include <vector>

#include "configuration/proxystub/configwire.h"   // before Qt's keyword macros
#include "configuration/html/htmlrenderer.h"
#include "configuration/iconfiguration.h"
#include "configuration/optiontree/ctrl/optiontreectrlimpl.h"
#include "configuration/optiontree/dialog/custompropertyhandler.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/streams.h"
#include "platform/com/taskmem.h"

namespace configps_detail {

using NSServerSearch::AsyncIConfiguration;
using NSServerSearch::IConfiguration;

// The void pointer returned is the address of the Itf base, not of P. P has two bases, so the two
// addresses need not be equal, and whoever uses the pointer as an interface needs the Itf one.
template <class P, class Itf>
void* MakePart(ProxyCore* core)
{
    auto* p = new P;
    p->m_core = core;
    return static_cast<Itf*>(p);
}

// Undoes the casts of MakePart in reverse order: void to Itf, then Itf to P. Casting the void
// pointer straight to P would skip the base adjustment.
template <class P, class Itf>
void DeletePart(void* itf)
{
    delete static_cast<P*>(static_cast<Itf*>(itf));
}

// The macro contains the return, so nothing after it in a method runs. The this-> is needed in
// AttributeMethods, whose base depends on a template parameter, so that a bare m_core would not be
// found there.
#define CFGPS_CALL(k, ...) return ProxyPart::Caller{this->m_core, ULONG(k)}(__VA_ARGS__)
// A proxy part keeps no reference count of its own. All three IUnknown methods go to the outer
// object, so every interface of one remote object shares one identity and one lifetime; the part
// itself is destroyed through DeletePart, not by its Release.
#define CFGPS_UNKNOWN()                                                                          \
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override                                  \
    {                                                                                            \
        return this->m_core->Outer()->QueryInterface(riid, ppv);                                 \
    }                                                                                            \
    STDMETHOD_(ULONG, AddRef)() override { return this->m_core->Outer()->AddRef(); }            \
    STDMETHOD_(ULONG, Release)() override { return this->m_core->Outer()->Release(); }

// ---- helpers of the remote forms ----

// The stream's bytes from its position to its end.
HRESULT ReadRest(IStream* stream, std::vector<BYTE>& bytes)
{
    BYTE chunk[65536];
    for (;;) {
        ULONG got = 0;
        const HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
        if (FAILED(hr))
            return hr;
        // Tested before the chunk is added, so the vector never grows past kMaxWireElements here;
        // a stream of exactly that size still passes.
        if (bytes.size() + got > kMaxWireElements)
            return E_INVALIDARG;
        bytes.insert(bytes.end(), chunk, chunk + got);
        // The end shows as a read of no bytes or as a success code other than S_OK, and the test
        // comes after the insert so that a short last chunk is kept. A stream of 70000 bytes gives
        // 65536, then 4464; if that second read returns S_OK, a third read of 0 bytes ends the
        // loop.
        if (got == 0 || hr != S_OK)
            return S_OK;
    }
}

// Write may accept only part of the data, so the loop moves on by what was written until nothing
// is left. A size of 0 returns S_OK without touching the stream.
HRESULT WriteAll(IStream* stream, const BYTE* bytes, ULONG size)
{
    while (size > 0) {
        ULONG written = 0;
        const HRESULT hr = stream->Write(bytes, size, &written);
        if (FAILED(hr))
            return hr;
        // A successful write of 0 bytes would loop for ever, and a count above size would wrap the
        // unsigned remainder, so both end as a write fault.
        if (written == 0 || written > size)
            return STG_E_WRITEFAULT;
        bytes += written;
        size -= written;
    }
    return S_OK;
}

// Copies by byte length, which keeps embedded nulls and an odd last byte. Null comes back both for
// a null source and for a failed allocation, so a caller has to look at the source to tell the two
// apart.
BSTR CopyBstr(BSTR s)
{
    return s ? SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s)) : nullptr;
}

// In-out texts: once the reply came, the caller's texts give way to what came back.
void ReplaceInOut(BSTR* content, BSTR* mime, BSTR newContent, BSTR newMime, LONG replied)
{
    // Without a reply the caller's texts stay valid and still belong to the caller; anything that
    // did arrive is freed.
    if (!replied) {
        SysFreeString(newContent);
        SysFreeString(newMime);
        return;
    }
    // From here the caller owns the new texts. A null that came back replaces the old text too,
    // because the server may have cleared it.
    SysFreeString(*content);
    *content = newContent;
    SysFreeString(*mime);
    *mime = newMime;
}

// ---- method numbers ----
enum TextMethod : ULONG { kSetText, kGetText, kGetName, kCompareRef };
// Starts at 4 because kElementMethods opens with the four text and attribute entries, 0 to 3.
// Counting on, kGetConfigRoot is 18, the last index of that table. A method added or moved here
// needs the same change in the table, or calls reach the wrong entry.
enum ElementMethod : ULONG {
    kGetXml = 4, kSelect, kSelectSingle, kGetAttribute, kCreateAttribute, kCreateElement, kAppendElementClone,
    kClone, kTransformToObject, kTransform, kRemoveSelection, kRemove, kValueOf, kGetParent, kGetConfigRoot
};
// The numbers start at 0 again, as each interface has its own table; this order is that of
// kRootMethods.
enum RootMethod : ULONG {
    kLoad, kSave, kLoadXml, kRootGetXml, kGetRootElement, kAppendSelectionNamespace, kGetType,
    kGetProcessingInstruction, kSetProcessingInstruction
};
enum ConfigurationMethod : ULONG { kGetContent, kSetContent };

// ---- proxies ----
template <class Itf>
class TextMethods : public Itf, public ProxyPart {
public:
    virtual ~TextMethods() = default;
    CFGPS_UNKNOWN()
    STDMETHOD(SetText)(BSTR a) override { CFGPS_CALL(kSetText, a); }
    STDMETHOD(GetText)(BSTR* a) override { CFGPS_CALL(kGetText, a); }
};

// Serves both IConfigAttribute and IConfigElement, which share these first four methods and
// therefore the numbers 0 to 3.
template <class Itf>
class AttributeMethods : public TextMethods<Itf> {
public:
    STDMETHOD(GetName)(BSTR* a) override { CFGPS_CALL(kGetName, a); }
    STDMETHOD(CompareRef)(IUnknown* a) override { CFGPS_CALL(kCompareRef, a); }
};

class ConfigTextProxy final : public TextMethods<IConfigText> {};
class ConfigAttributeProxy final : public AttributeMethods<IConfigAttribute> {};

class ConfigElementProxy final : public AttributeMethods<IConfigElement> {
public:
    STDMETHOD(GetXml)(BSTR* a) override { CFGPS_CALL(kGetXml, a); }
    STDMETHOD(Select)(BSTR a, IEnumUnknown** b) override { CFGPS_CALL(kSelect, a, b); }
    STDMETHOD(SelectSingle)(BSTR a, IUnknown** b) override { CFGPS_CALL(kSelectSingle, a, b); }
    STDMETHOD(GetAttribute)(BSTR a, IConfigAttribute** b) override { CFGPS_CALL(kGetAttribute, a, b); }
    STDMETHOD(CreateAttribute)(BSTR a, IConfigAttribute** b) override { CFGPS_CALL(kCreateAttribute, a, b); }
    STDMETHOD(CreateElement)(BSTR a, IConfigElement** b) override { CFGPS_CALL(kCreateElement, a, b); }
    STDMETHOD(AppendElementClone)(IConfigElement* a, IConfigElement** b) override
    {
        CFGPS_CALL(kAppendElementClone, a, b);
    }
    STDMETHOD(Clone)(IConfigElement** a) override { CFGPS_CALL(kClone, a); }
    STDMETHOD(TransformToObject)(IConfigElement* pXSL, IConfigRoot** ppResult) override
    {
        // The remote form always has a result slot, so whether the caller passed a null ppResult
        // travels as the flag, 1 or 0. TransformToObjectServer turns 0 back into a null pointer. A
        // result that arrives unasked is released, so that it does not leak.
        IConfigRoot* result = nullptr;
        const HRESULT hr = Caller{m_core, kTransformToObject}(pXSL, LONG(ppResult ? 1 : 0), &result);
        if (ppResult)
            *ppResult = result;
        else if (result)
            result->Release();
        return hr;
    }
    STDMETHOD(Transform)(IConfigElement* a, BSTR* b, BSTR c, IPropertyBag2* d, IPropertyBag2* e) override
    {
        CFGPS_CALL(kTransform, a, b, c, d, e);
    }
    STDMETHOD(RemoveSelection)(BSTR a) override { CFGPS_CALL(kRemoveSelection, a); }
    STDMETHOD(Remove)() override { CFGPS_CALL(kRemove); }
    STDMETHOD(ValueOf)(BSTR a, BSTR* b) override { CFGPS_CALL(kValueOf, a, b); }
    STDMETHOD(GetParent)(IConfigElement** a) override { CFGPS_CALL(kGetParent, a); }
    STDMETHOD(GetConfigRoot)(IConfigRoot** a) override { CFGPS_CALL(kGetConfigRoot, a); }
};

class ConfigRootProxy final : public IConfigRoot, public ProxyPart {
public:
    virtual ~ConfigRootProxy() = default;
    CFGPS_UNKNOWN()
    STDMETHOD(Load)(BSTR szFileName, IStream* pStream) override
    {
        if (!pStream)
            CFGPS_CALL(kLoad, szFileName, LONG(0), static_cast<const BYTE*>(nullptr));
        // A stream is sent as its content: the bytes from the current position to the end, which
        // also moves the caller's stream to its end. The server sees a new stream over these
        // bytes.
        std::vector<BYTE> bytes;
        const HRESULT hr = ReadRest(pStream, bytes);
        if (FAILED(hr))
            return hr;
        static const BYTE kNoBytes = 0;   // an empty stream is still a stream
        // data() of an empty vector may be null, and LoadServer takes null bytes to mean that no
        // stream was given. The address of kNoBytes with a size of 0 keeps the two cases apart.
        CFGPS_CALL(kLoad, szFileName, LONG(bytes.size()), bytes.empty() ? &kNoBytes : bytes.data());
    }
    STDMETHOD(Save)(BSTR szFileName, IStream* pStream) override
    {
        // The server saves into a stream of its own and returns the bytes, which are then written
        // to the caller's stream here. The flag tells SaveServer whether there is a stream at all.
        LONG size = 0;
        BYTE* bytes = nullptr;
        HRESULT hr = Caller{m_core, kSave}(szFileName, LONG(pStream ? 1 : 0), &size, &bytes);
        // Nothing is written after a failed save. A write error replaces the server's result,
        // while a successful write leaves it alone, so a success code other than S_OK survives.
        if (SUCCEEDED(hr) && pStream && bytes && size > 0) {
            const HRESULT written = WriteAll(pStream, bytes, ULONG(size));
            if (FAILED(written))
                hr = written;
        }
        // Runs on success and failure alike; CoTaskMemFree accepts null.
        CoTaskMemFree(bytes);
        return hr;
    }
    STDMETHOD(LoadXml)(BSTR a) override { CFGPS_CALL(kLoadXml, a); }
    STDMETHOD(GetXml)(BSTR* a) override { CFGPS_CALL(kRootGetXml, a); }
    STDMETHOD(GetRootElement)(IConfigElement** a) override { CFGPS_CALL(kGetRootElement, a); }
    STDMETHOD(AppendSelectionNamespace)(BSTR a, BSTR b) override { CFGPS_CALL(kAppendSelectionNamespace, a, b); }
    STDMETHOD(GetType)(IUnknown* a, DWORD* b) override { CFGPS_CALL(kGetType, a, b); }
    STDMETHOD(GetProcessingInstruction)(BSTR a, BSTR b, BSTR* c) override
    {
        CFGPS_CALL(kGetProcessingInstruction, a, b, c);
    }
    STDMETHOD(SetProcessingInstruction)(BSTR a, BSTR b, BSTR c) override
    {
        CFGPS_CALL(kSetProcessingInstruction, a, b, c);
    }
};

class ConfigurationProxy final : public IConfiguration, public ProxyPart {
public:
    virtual ~ConfigurationProxy() = default;
    CFGPS_UNKNOWN()
    STDMETHOD(GetContent)(BSTR a, BSTR* b, BSTR* c) override { CFGPS_CALL(kGetContent, a, b, c); }
    STDMETHOD(SetContent)(BSTR szPath, BSTR* pstrContent, BSTR* pstrMimeType) override
    {
        // Both pointers are read below to send the current texts, so null has to be refused before
        // the call.
        if (!pstrContent || !pstrMimeType)
            return RPC_X_NULL_REF_POINTER;
        // The in-out texts travel as two inputs and two separate outputs, plus a flag.
        // SetContentServer sets the flag after the method has run, so replied tells a method that
        // failed from a call that never got that far; only in the first case may the caller's
        // texts be replaced.
        BSTR content = nullptr;
        BSTR mime = nullptr;
        LONG replied = 0;
        const HRESULT hr =
            Caller{m_core, kSetContent}(szPath, *pstrContent, *pstrMimeType, &content, &mime, &replied);
        ReplaceInOut(pstrContent, pstrMimeType, content, mime, replied);
        return hr;
    }
};

// The asynchronous form of ConfigurationProxy, split into a Begin that sends the inputs and a
// Finish that collects the outputs. It uses the same method numbers and slots, so the same server
// functions answer both forms.
class ConfigurationCall final : public AsyncIConfiguration, public CallPart {
public:
    virtual ~ConfigurationCall() = default;
    PTZ_CALL_UNKNOWN()
    STDMETHOD(Begin_GetContent)(BSTR szPath) override { return Beginner{m_core, kGetContent}(szPath); }
    STDMETHOD(Finish_GetContent)(BSTR* pszContent, BSTR* pszMimeType) override
    {
        return Finisher{m_core, kGetContent}(pszContent, pszMimeType);
    }
    STDMETHOD(Begin_SetContent)(BSTR szPath, BSTR* pstrContent, BSTR* pstrMimeType) override
    {
        if (!pstrContent || !pstrMimeType)
            return RPC_X_NULL_REF_POINTER;
        // Only the text values are sent. The caller's strings are neither freed nor changed until
        // Finish_SetContent.
        return Beginner{m_core, kSetContent}(szPath, *pstrContent, *pstrMimeType);
    }
    STDMETHOD(Finish_SetContent)(BSTR* pstrContent, BSTR* pstrMimeType) override
    {
        // Finish gets its own pointers, which need not be those given to Begin, so they are tested
        // again.
        if (!pstrContent || !pstrMimeType)
            return RPC_X_NULL_REF_POINTER;
        BSTR content = nullptr;
        BSTR mime = nullptr;
        LONG replied = 0;
        // The outputs must keep the order of the last three slots of SetContent in
        // kConfigurationMethods: content, mime type, flag.
        const HRESULT hr = Finisher{m_core, kSetContent}(&content, &mime, &replied);
        ReplaceInOut(pstrContent, pstrMimeType, content, mime, replied);
        return hr;
    }
};

// Does for a call object what MakePart does for a proxy; it is separate because the core is a
// CallCore and the interface is the asynchronous one.
void* MakeConfigurationCall(CallCore* core)
{
    auto* p = new ConfigurationCall;
    p->m_core = core;
    return static_cast<AsyncIConfiguration*>(p);
}

void DeleteConfigurationCall(void* itf)
{
    delete static_cast<ConfigurationCall*>(static_cast<AsyncIConfiguration*>(itf));
}

// The literal method numbers here and in the proxies below are positions in the matching table, in
// this case kHandlerMethods.
class CustomPropertyHandlerProxy final : public ICustomPropertyHandler, public ProxyPart {
public:
    virtual ~CustomPropertyHandlerProxy() = default;
    CFGPS_UNKNOWN()
    STDMETHOD(EditProperty)(IConfigElement* a) override { CFGPS_CALL(0, a); }
    STDMETHOD(OnChange)(IConfigElement* a) override { CFGPS_CALL(1, a); }
};

// Numbers follow kOptionTreeMethods: GetElement, for instance, passes 6 and is the seventh entry.
// Inserting a method in the middle shifts every later number.
class OptionTreeCtrlProxy final : public IOptionTreeCtrl, public ProxyPart {
public:
    virtual ~OptionTreeCtrlProxy() = default;
    CFGPS_UNKNOWN()
    STDMETHOD(SetConfigRoot)(IConfigRoot* a, BSTR b) override { CFGPS_CALL(0, a, b); }
    STDMETHOD(AttachBackground)(HBITMAP a) override { CFGPS_CALL(1, a); }
    STDMETHOD(SetBkColor)(ULONG a) override { CFGPS_CALL(2, a); }
    STDMETHOD(SetCustomPropertyHandler)(ICustomPropertyHandler* a) override { CFGPS_CALL(3, a); }
    STDMETHOD(CanApply)() override { CFGPS_CALL(4); }
    STDMETHOD(Update)() override { CFGPS_CALL(5); }
    STDMETHOD(GetElement)(BSTR a, IUnknown** b) override { CFGPS_CALL(6, a, b); }
    STDMETHOD(ShowNavigation)(LONG a) override { CFGPS_CALL(7, a); }
    STDMETHOD(GetFocusedItem)(IConfigElement** a) override { CFGPS_CALL(8, a); }
    STDMETHOD(SetFocusOn)(IUnknown* a) override { CFGPS_CALL(9, a); }
};

class HTMLRendererSinkProxy final : public IHTMLRendererSink, public ProxyPart {
public:
    virtual ~HTMLRendererSinkProxy() = default;
    CFGPS_UNKNOWN()
    STDMETHOD(GetUrl)(BSTR* a) override { CFGPS_CALL(0, a); }
    STDMETHOD(OnEvent)(HTMLRendererSinkEnum a, IDispatch* b) override { CFGPS_CALL(1, a, b); }
    STDMETHOD(GetParentWnd)(HWND* a) override { CFGPS_CALL(2, a); }
    STDMETHOD(SetWindow)(HWND a) override { CFGPS_CALL(3, a); }
};

class HTMLRendererProxy final : public IHTMLRenderer, public ProxyPart {
public:
    virtual ~HTMLRendererProxy() = default;
    CFGPS_UNKNOWN()
    STDMETHOD(LoadURL)(BSTR a) override { CFGPS_CALL(0, a); }
    STDMETHOD(LoadHTML)(BSTR a) override { CFGPS_CALL(1, a); }
    STDMETHOD(Render)(HDC a, RECT* b) override { CFGPS_CALL(2, a, b); }
    STDMETHOD(LoadEx)(IHTMLRendererSink* a) override { CFGPS_CALL(3, a); }
};

// ---- server halves of the remote forms ----

HRESULT LoadServer(void* object, const ArgSlot* a)
{
    // The slots follow the token string of Load in kRootMethods: name, size, bytes.
    auto* root = static_cast<IConfigRoot*>(object);
    const auto name = FromSlot<BSTR>(a[0]);
    const auto size = FromSlot<LONG>(a[1]);
    const auto* bytes = FromSlot<const BYTE*>(a[2]);
    // Null bytes stand for a null stream. An empty stream arrives as a non-null pointer with size
    // 0 and gets a real, empty stream below.
    if (!bytes)
        return root->Load(name, nullptr);
    ComPtr<IStream> stream;
    const HRESULT hr = CreateMemoryStreamOnBytes(bytes, SIZE_T(size), &stream);
    if (FAILED(hr))
        return hr;
    return root->Load(name, stream.Get());
}

HRESULT SaveServer(void* object, const ArgSlot* a)
{
    auto* root = static_cast<IConfigRoot*>(object);
    const auto name = FromSlot<BSTR>(a[0]);
    // With no stream at the caller, the size and bytes outputs are left as they are, and the
    // object saves by name alone.
    if (!FromSlot<LONG>(a[1]))
        return root->Save(name, nullptr);
    auto* size = FromSlot<LONG*>(a[2]);
    auto** bytes = FromSlot<BYTE**>(a[3]);
    ComPtr<IStream> stream;
    HRESULT hr = CreateMemoryStream(&stream);
    if (FAILED(hr))
        return hr;
    // Kept apart from hr so that the exact success code of Save can be returned at the end, after
    // the copying steps have used hr.
    const HRESULT result = root->Save(name, stream.Get());
    if (FAILED(result))
        return result;
    std::vector<BYTE> saved;
    hr = TakeAllFromStream(stream.Get(), saved);
    if (FAILED(hr))
        return hr;
    // Applies the same limit as ReadRest does for Load, and does so before the size is narrowed to
    // LONG.
    if (saved.size() > kMaxWireElements)
        return E_INVALIDARG;
    // The bytes go out as task memory, the COM convention for data the callee allocates. An empty
    // save leaves the pointer alone and reports size 0, so the proxy writes nothing.
    if (!saved.empty()) {
        *bytes = static_cast<BYTE*>(CoTaskMemAlloc(saved.size()));
        if (!*bytes)
            return E_OUTOFMEMORY;
        std::memcpy(*bytes, saved.data(), saved.size());
    }
    *size = LONG(saved.size());
    return result;
}

HRESULT SelectServer(void* object, const ArgSlot* a)
{
    // The object's enumerator is not handed out itself: a snapshot of it goes into the output
    // slot, to match the by-value token U3 in the table.
    IEnumUnknown* served = nullptr;
    const HRESULT hr = static_cast<IConfigElement*>(object)->Select(FromSlot<BSTR>(a[0]), &served);
    // Without an enumerator there is nothing to copy, whether Select failed or succeeded with a
    // null result, and its own code is returned.
    if (!served)
        return hr;
    const HRESULT copied = MakeEnumSnapshot(served, FromSlot<IEnumUnknown**>(a[1]));
    served->Release();
    // A failed copy takes precedence; otherwise the caller sees what Select returned, including
    // codes such as S_FALSE.
    return FAILED(copied) ? copied : hr;
}

HRESULT TransformToObjectServer(void* object, const ArgSlot* a)
{
    auto** result = FromSlot<IConfigRoot**>(a[2]);
    return static_cast<IConfigElement*>(object)->TransformToObject(FromSlot<IConfigElement*>(a[0]),
                                                                   FromSlot<LONG>(a[1]) ? result : nullptr);
}

HRESULT SetContentServer(void* object, const ArgSlot* a)
{
    // The server may free the texts it is given and put others in their place: it gets copies.
    BSTR content = CopyBstr(FromSlot<BSTR>(a[1]));
    BSTR mime = CopyBstr(FromSlot<BSTR>(a[2]));
    // A null copy is an error only if its source was not null, since CopyBstr returns null for
    // null. If one copy worked and the other did not, both go to SysFreeString, which ignores
    // null.
    if ((a[1] && !content) || (a[2] && !mime)) {
        SysFreeString(content);
        SysFreeString(mime);
        return E_OUTOFMEMORY;
    }
    // Whatever the result, the texts now held go to the output slots and the flag is set. If the
    // method frees the content, stores a new one and then fails, the caller still ends up with the
    // new text and the error code.
    const HRESULT hr = static_cast<IConfiguration*>(object)->SetContent(FromSlot<BSTR>(a[0]), &content, &mime);
    *FromSlot<BSTR*>(a[3]) = content;
    *FromSlot<BSTR*>(a[4]) = mime;
    *FromSlot<LONG*>(a[5]) = 1;
    return hr;
}

// ---- tables ----
// Parameter tokens: psframework.h; U0 BSTR, U1 handle, U2 RECT*, U3 enumerator by value,
// U4 IConfigRoot*, U5 IPropertyBag2* (configwire.h).

#define CFGPS_TEXT_METHODS(Itf)                                                     \
    MethodDesc{"SetText", "U0", nullptr, &StubCall<&Itf::SetText>},                 \
        MethodDesc{"GetText", "oU0", nullptr, &StubCall<&Itf::GetText>}
#define CFGPS_ATTRIBUTE_METHODS(Itf)                                                \
    CFGPS_TEXT_METHODS(Itf), MethodDesc{"GetName", "oU0", nullptr, &StubCall<&Itf::GetName>}, \
        MethodDesc{"CompareRef", "I", &IID_IUnknown, &StubCall<&Itf::CompareRef>}

const MethodDesc kTextMethods[] = {CFGPS_TEXT_METHODS(IConfigText)};
const MethodDesc kAttributeMethods[] = {CFGPS_ATTRIBUTE_METHODS(IConfigAttribute)};
const MethodDesc kElementMethods[] = {
    CFGPS_ATTRIBUTE_METHODS(IConfigElement),
    {"GetXml", "oU0", nullptr, &StubCall<&IConfigElement::GetXml>},
    {"Select", "U0 oU3", nullptr, &SelectServer},
    {"SelectSingle", "U0 oI", &IID_IUnknown, &StubCall<&IConfigElement::SelectSingle>},
    {"GetAttribute", "U0 oI", &IID_IConfigAttribute, &StubCall<&IConfigElement::GetAttribute>},
    {"CreateAttribute", "U0 oI", &IID_IConfigAttribute, &StubCall<&IConfigElement::CreateAttribute>},
    {"CreateElement", "U0 oI", &IID_IConfigElement, &StubCall<&IConfigElement::CreateElement>},
    {"AppendElementClone", "I oI", &IID_IConfigElement, &StubCall<&IConfigElement::AppendElementClone>},
    {"Clone", "oI", &IID_IConfigElement, &StubCall<&IConfigElement::Clone>},
    {"TransformToObject", "I L oU4", &IID_IConfigElement, &TransformToObjectServer},
    {"Transform", "I oU0 U0 U5 U5", &IID_IConfigElement, &StubCall<&IConfigElement::Transform>},
    {"RemoveSelection", "U0", nullptr, &StubCall<&IConfigElement::RemoveSelection>},
    {"Remove", "", nullptr, &StubCall<&IConfigElement::Remove>},
    {"ValueOf", "U0 oU0", nullptr, &StubCall<&IConfigElement::ValueOf>},
    {"GetParent", "oI", &IID_IConfigElement, &StubCall<&IConfigElement::GetParent>},
    {"GetConfigRoot", "oI", &IID_IConfigRoot, &StubCall<&IConfigElement::GetConfigRoot>},
};
// Load and Save list the slots of their remote form, not the parameters of the interface method.
// The number after # is the slot holding the array's length: B#1 in Load goes with the size in
// slot 1, oB#2 in Save with the size in slot 2.
const MethodDesc kRootMethods[] = {
    {"Load", "U0 L B#1", nullptr, &LoadServer},
    {"Save", "U0 L oL oB#2", nullptr, &SaveServer},
    {"LoadXml", "U0", nullptr, &StubCall<&IConfigRoot::LoadXml>},
    {"GetXml", "oU0", nullptr, &StubCall<&IConfigRoot::GetXml>},
    {"GetRootElement", "oI", &IID_IConfigElement, &StubCall<&IConfigRoot::GetRootElement>},
    {"AppendSelectionNamespace", "U0 U0", nullptr, &StubCall<&IConfigRoot::AppendSelectionNamespace>},
    {"GetType", "I oL", &IID_IUnknown, &StubCall<&IConfigRoot::GetType>},
    {"GetProcessingInstruction", "U0 U0 oU0", nullptr, &StubCall<&IConfigRoot::GetProcessingInstruction>},
    {"SetProcessingInstruction", "U0 U0 U0", nullptr, &StubCall<&IConfigRoot::SetProcessingInstruction>},
};
// SetContent has three parameters but six slots: path, the two texts going in, the two coming
// back, and the reply flag.
const MethodDesc kConfigurationMethods[] = {
    {"GetContent", "U0 oU0 oU0", nullptr, &StubCall<&IConfiguration::GetContent>},
    {"SetContent", "U0 U0 U0 oU0 oU0 oL", nullptr, &SetContentServer},
};
const MethodDesc kHandlerMethods[] = {
    {"EditProperty", "I", &IID_IConfigElement, &StubCall<&ICustomPropertyHandler::EditProperty>},
    {"OnChange", "I", &IID_IConfigElement, &StubCall<&ICustomPropertyHandler::OnChange>},
};
const MethodDesc kOptionTreeMethods[] = {
    {"SetConfigRoot", "I U0", &IID_IConfigRoot, &StubCall<&IOptionTreeCtrl::SetConfigRoot>},
    {"AttachBackground", "U1", nullptr, &StubCall<&IOptionTreeCtrl::AttachBackground>},
    {"SetBkColor", "L", nullptr, &StubCall<&IOptionTreeCtrl::SetBkColor>},
    {"SetCustomPropertyHandler", "I", &IIDOf<ICustomPropertyHandler>(),
     &StubCall<&IOptionTreeCtrl::SetCustomPropertyHandler>},
    {"CanApply", "", nullptr, &StubCall<&IOptionTreeCtrl::CanApply>},
    {"Update", "", nullptr, &StubCall<&IOptionTreeCtrl::Update>},
    {"GetElement", "U0 oI", &IID_IUnknown, &StubCall<&IOptionTreeCtrl::GetElement>},
    {"ShowNavigation", "L", nullptr, &StubCall<&IOptionTreeCtrl::ShowNavigation>},
    {"GetFocusedItem", "oI", &IID_IConfigElement, &StubCall<&IOptionTreeCtrl::GetFocusedItem>},
    {"SetFocusOn", "I", &IID_IUnknown, &StubCall<&IOptionTreeCtrl::SetFocusOn>},
};
// The event enum of OnEvent travels as a plain L, and window handles use the handle token U1.
const MethodDesc kSinkMethods[] = {
    {"GetUrl", "oU0", nullptr, &StubCall<&IHTMLRendererSink::GetUrl>},
    {"OnEvent", "L I", &IIDOf<IDispatch>(), &StubCall<&IHTMLRendererSink::OnEvent>},
    {"GetParentWnd", "oU1", nullptr, &StubCall<&IHTMLRendererSink::GetParentWnd>},
    {"SetWindow", "U1", nullptr, &StubCall<&IHTMLRendererSink::SetWindow>},
};
const MethodDesc kRendererMethods[] = {
    {"LoadURL", "U0", nullptr, &StubCall<&IHTMLRenderer::LoadURL>},
    {"LoadHTML", "U0", nullptr, &StubCall<&IHTMLRenderer::LoadHTML>},
    {"Render", "U1 U2", nullptr, &StubCall<&IHTMLRenderer::Render>},
    {"LoadEx", "I", &IIDOf<IHTMLRendererSink>(), &StubCall<&IHTMLRenderer::LoadEx>},
};

// The method count includes the three of IUnknown, which the tables leave out: 19 entries for
// IConfigElement give 22. The descriptor refers to the table through a span, so the table must
// live as long as the descriptor does.
template <class P, class Itf>
InterfaceDesc Describe(const char16_t* name, std::span<const MethodDesc> methods)
{
    return InterfaceDesc{IIDOf<Itf>(), name, ULONG(methods.size() + 3), methods, ConfigWireTypes(),
                         &MakePart<P, Itf>, &DeletePart<P, Itf>};
}

// Table order of the component's registration; the asynchronous form rides on IConfiguration.
InterfaceDesc g_attribute = Describe<ConfigAttributeProxy, IConfigAttribute>(u"IConfigAttribute", kAttributeMethods);
InterfaceDesc g_sink = Describe<HTMLRendererSinkProxy, IHTMLRendererSink>(u"IHTMLRendererSink", kSinkMethods);
InterfaceDesc g_root = Describe<ConfigRootProxy, IConfigRoot>(u"IConfigRoot", kRootMethods);
InterfaceDesc g_text = Describe<ConfigTextProxy, IConfigText>(u"IConfigText", kTextMethods);
InterfaceDesc g_handler =
    Describe<CustomPropertyHandlerProxy, ICustomPropertyHandler>(u"ICustomPropertyHandler", kHandlerMethods);
// Written out in full because Describe has no place for the last three fields, the asynchronous
// interface ID and the functions that make and delete its call object.
InterfaceDesc g_configuration{IIDOf<IConfiguration>(),
                              u"IConfiguration",
                              ULONG(std::size(kConfigurationMethods) + 3),
                              kConfigurationMethods,
                              ConfigWireTypes(),
                              &MakePart<ConfigurationProxy, IConfiguration>,
                              &DeletePart<ConfigurationProxy, IConfiguration>,
                              IIDOf<AsyncIConfiguration>(),
                              &MakeConfigurationCall,
                              &DeleteConfigurationCall};
InterfaceDesc g_optionTree = Describe<OptionTreeCtrlProxy, IOptionTreeCtrl>(u"IOptionTreeCtrl", kOptionTreeMethods);
InterfaceDesc g_element = Describe<ConfigElementProxy, IConfigElement>(u"IConfigElement", kElementMethods);
InterfaceDesc g_renderer = Describe<HTMLRendererProxy, IHTMLRenderer>(u"IHTMLRenderer", kRendererMethods);

const InterfaceDesc* const kDescs[] = {&g_attribute, &g_sink, &g_root, &g_text, &g_handler,
                                       &g_configuration, &g_optionTree, &g_element, &g_renderer};

}   // namespace configps_detail

// The span refers to a static array, so it stays valid after the return and the caller has nothing
// to free.
std::span<const InterfaceDesc* const> ConfigurationPSInterfaces()
{
    return configps_detail::kDescs;
}

HRESULT GetConfigurationPSClassObject(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IPSFactoryBuffer* factory = nullptr;
    HRESULT hr = CreateTablePSFactory(ConfigurationPSInterfaces(), &factory);
    if (FAILED(hr))
        return hr;
    // The query takes the caller's reference and the Release drops the one from creation. If the
    // query fails, that Release gives up the only reference held here, so the factory does not
    // leak.
    hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}
