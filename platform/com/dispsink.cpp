/*
 * Turns a table of handlers into an IDispatch that an event source can call, and ties a sink to
 * the source's connection point. CreateDispEventSink checks the table once and moves it into the
 * sink; Invoke then only reads it, picking the entry, coercing the arguments, running the handler
 * and mapping its outcome to an HRESULT. Connecting goes through FindSourcePoint, either with a
 * cookie the caller keeps or with an EventConnection that keeps point and cookie together.
 */
#include "platform/com/dispsink.h"

#include <exception>
#include <new>
#include <string>

#include "platform/base/textconv.h"
#include "platform/com/comobject.h"
#include "platform/com/dispinvoke.h"

namespace {

class DispEventSink : public ComObjectRoot, public IDispatch {
public:
    BEGIN_COM_MAP(DispEventSink)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY_FUNC_BLIND(QueryEventInterface)
    END_COM_MAP()

    IID m_iid{};
    std::vector<DispSinkEntry> m_entries;

    // Answers the event IID with the sink's IDispatch pointer, because a source may ask for its
    // event interface rather than for IDispatch. S_FALSE says that the IID is not the one handled
    // here. The reference is added here because the pointer goes out to the caller.
    HRESULT QueryEventInterface(REFIID riid, void** ppv)
    {
        if (riid != m_iid)
            return S_FALSE;
        *ppv = static_cast<IDispatch*>(this);
        AddRefSelf();
        return S_OK;
    }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return DISP_E_BADINDEX;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override
    {
        for (UINT i = 0; ids && i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }

    STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, UINT* argErr) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        if (!params || (params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
            (params->cNamedArgs && !params->rgdispidNamedArgs))
            return E_INVALIDARG;
        // Handlers have no way to return a value, so a caller that passes result gets VT_EMPTY.
        if (result)
            VariantInit(result);
        const DispSinkEntry* entry = nullptr;
        // If a dispid is listed twice, the first entry wins.
        for (const DispSinkEntry& e : m_entries) {
            if (e.dispid == dispid) {
                entry = &e;
                break;
            }
        }
        if (!entry || !(flags & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        if (params->cNamedArgs)
            return DISP_E_NONAMEDARGS;

        const UINT count = static_cast<UINT>(entry->params.size());
        // Parameters before the first optional one are required. For {required, required,
        // optional}, required is 2 and count is 3: two or three arguments pass, one or four give
        // DISP_E_BADPARAMCOUNT.
        UINT required = 0;
        while (required < count && !(entry->params[required].flags & kDispFlagOptional))
            ++required;
        if (params->cArgs < required || params->cArgs > count)
            return DISP_E_BADPARAMCOUNT;

        VARIANT args[kDispMaxParams];
        HRESULT hr = DispCoerceArguments(entry->params.data(), count, params->rgvarg, params->cArgs, args, argErr);
        if (FAILED(hr))
            return hr;
        std::u16string what;
        // No exception may cross the COM call, and the arguments still have to be cleared, so what
        // a handler throws becomes an HRESULT here.
        try {
            hr = entry->handler(args);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        } catch (const std::exception& e) {
            hr = E_FAIL;
            // Converting the text can itself throw; the error is then reported without a
            // description.
            try {
                what = Utf8ToUtf16(e.what());
            } catch (...) {
                what.clear();
            }
        } catch (...) {
            hr = E_FAIL;
        }
        // Clears all count slots, including those of optional parameters left out, so
        // DispCoerceArguments must have initialised each of them.
        for (UINT i = 0; i < count; ++i)
            VariantClear(&args[i]);
        if (FAILED(hr)) {
            DispFillExcepInfo(excepInfo, hr, u"event sink", what);
            return DISP_E_EXCEPTION;
        }
        return hr;
    }

private:
    void AddRefSelf() { static_cast<IDispatch*>(this)->AddRef(); }
};

HRESULT FindSourcePoint(IUnknown* source, REFIID iid, IConnectionPoint** point)
{
    ComPtr<IConnectionPointContainer> container;
    const HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (FAILED(hr))
        return hr;
    return container->FindConnectionPoint(iid, point);
}

}   // namespace

HRESULT CreateDispEventSink(const IID& eventIid, std::vector<DispSinkEntry> entries, IDispatch** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The limit keeps Invoke's fixed args array large enough for each entry.
    for (const DispSinkEntry& e : entries)
        if (e.params.size() > kDispMaxParams || !e.handler)
            return E_INVALIDARG;
    ComObject<DispEventSink>* sink = nullptr;
    const HRESULT hr = CreateComObject(&sink);
    if (FAILED(hr))
        return hr;
    sink->m_iid = eventIid;
    sink->m_entries = std::move(entries);
    *out = sink;
    return S_OK;
}

HRESULT AtlAdvise(IUnknown* source, IUnknown* sink, REFIID iid, DWORD* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!source || !sink)
        return E_INVALIDARG;
    ComPtr<IConnectionPoint> point;
    HRESULT hr = FindSourcePoint(source, iid, &point);
    if (FAILED(hr))
        return hr;
    return point->Advise(sink, cookie);
}

HRESULT AtlUnadvise(IUnknown* source, REFIID iid, DWORD cookie)
{
    if (!source)
        return E_INVALIDARG;
    ComPtr<IConnectionPoint> point;
    HRESULT hr = FindSourcePoint(source, iid, &point);
    if (FAILED(hr))
        return hr;
    return point->Unadvise(cookie);
}

EventConnection::~EventConnection()
{
    Disconnect();
}

HRESULT EventConnection::Connect(IUnknown* source, REFIID iid, IUnknown* sink)
{
    // Runs before the argument check, so a Connect that fails has still ended the previous
    // connection.
    Disconnect();
    if (!source || !sink)
        return E_INVALIDARG;
    ComPtr<IConnectionPoint> point;
    HRESULT hr = FindSourcePoint(source, iid, &point);
    if (FAILED(hr))
        return hr;
    DWORD cookie = 0;
    hr = point->Advise(sink, &cookie);
    if (FAILED(hr))
        return hr;
    // Stored only once Advise has succeeded, so a set m_point goes with a cookie that the point
    // issued.
    m_point = std::move(point);
    m_cookie = cookie;
    return S_OK;
}

HRESULT EventConnection::Disconnect()
{
    if (!m_point)
        return S_FALSE;
    // Taken out of the members before Unadvise, so a call back into this object meanwhile finds it
    // disconnected and the cookie is not used twice. If Unadvise fails, its error is returned but
    // the connection is forgotten all the same.
    ComPtr<IConnectionPoint> point = std::move(m_point);
    const DWORD cookie = m_cookie;
    m_cookie = 0;
    return point->Unadvise(cookie);
}
