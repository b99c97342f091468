#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/taskmem.h"
#include "serversearch/engine/searchobjects.h"

namespace NSServerSearch {

namespace {

HRESULT CopyToTaskMem(const std::u16string& text, LPOLESTR* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!*out)
        return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), *out);
    (*out)[text.size()] = 0;
    return S_OK;
}

// Holds the owner for the info object's life.
class InfoBase : public ComObjectRoot {
public:
    ComPtr<IUnknown> m_owner;
};

class CGenricServer : public InfoBase, public IGenericServerInfo {
public:
    BEGIN_COM_MAP(CGenricServer)
        COM_INTERFACE_ENTRY(IGenericServerInfo)
    END_COM_MAP()

    std::u16string m_version;
    CLSID m_clsid{};
    SServerInfo m_record;   // its moniker is not kept

    STDMETHODIMP GetVersion(LPOLESTR* text) override { return CopyToTaskMem(m_version, text); }
    STDMETHODIMP GetComputerName(LPOLESTR* text) override { return CopyToTaskMem(m_record.computerName, text); }
    STDMETHODIMP GetAddress(LPOLESTR* text) override { return CopyToTaskMem(m_record.addressText, text); }
    STDMETHODIMP GetClassId(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = m_clsid;
        return S_OK;
    }
    STDMETHODIMP GetKindLabel(BSTR* label) override
    {
        if (!label)
            return E_POINTER;
        *label = SysAllocStringFrom(m_record.kindLabel);
        return *label ? S_OK : E_OUTOFMEMORY;
    }
};

class CVideoSourceInfo : public InfoBase, public IVideoSourceInfo {
public:
    BEGIN_COM_MAP(CVideoSourceInfo)
        COM_INTERFACE_ENTRY(IVideoSourceInfo)
    END_COM_MAP()

    LONG m_signal = 0;

    STDMETHODIMP GetSignal(LONG* signal) override
    {
        if (!signal)
            return E_POINTER;
        *signal = m_signal;
        return S_OK;
    }
};

class CArchiveInfo : public InfoBase, public IArchiveInfo {
public:
    BEGIN_COM_MAP(CArchiveInfo)
        COM_INTERFACE_ENTRY(IArchiveInfo)
    END_COM_MAP()

    LONG m_first = 0;
    LONG m_second = 1;

    STDMETHODIMP GetFirstNumber(LONG* value) override
    {
        if (!value)
            return E_POINTER;
        *value = m_first;
        return S_OK;
    }
    STDMETHODIMP GetSecondNumber(LONG* value) override
    {
        if (!value)
            return E_POINTER;
        *value = m_second;
        return S_OK;
    }
};

template <class T, class Fill>
HRESULT MakeInfo(IUnknown* owner, IUnknown** info, Fill fill)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    ComObject<T>* object = nullptr;
    const HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return hr;
    object->m_owner = owner;
    fill(*object);
    // CreateComObject hands out one reference; the caller's IUnknown takes its own.
    const HRESULT query = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(info));
    object->Release();
    return query;
}

}   // namespace

HRESULT CreateServerInfo(IUnknown* owner, const std::u16string& version, const CLSID& clsid, const SServerInfo& record,
                         IUnknown** info)
{
    return MakeInfo<CGenricServer>(owner, info, [&](CGenricServer& s) {
        s.m_version = version;
        s.m_clsid = clsid;
        s.m_record = record;
        s.m_record.moniker = nullptr;
    });
}

HRESULT CreateVideoSourceInfo(IUnknown* owner, bool signal, IUnknown** info)
{
    return MakeInfo<CVideoSourceInfo>(owner, info, [&](CVideoSourceInfo& v) { v.m_signal = signal ? 1 : 0; });
}

HRESULT CreateArchiveInfo(IUnknown* owner, LONG secondNumber, IUnknown** info)
{
    return MakeInfo<CArchiveInfo>(owner, info, [&](CArchiveInfo& a) { a.m_second = secondNumber; });
}

}   // namespace NSServerSearch
