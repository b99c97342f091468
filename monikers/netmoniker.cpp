#include "monikers/netmoniker.h"

#include <cstring>

#include "monikers/bindhost.h"
#include "monikers/bindobject.h"
#include "monikers/machineid.h"
#include "monikers/monikercompose.h"
#include "monikers/netbind.h"
#include "platform/base/textconv.h"
#include "platform/com/taskmem.h"

namespace netmoniker_detail {

// Comparison of machine ids: the BSTR comparison with no flags, which is exact code-unit
// equality; a null id reads as the empty one.
bool SameMachine(const std::u16string& ours, LPCOLESTR theirs)
{
    return ours == WideView(theirs);
}

HRESULT CopyOut(std::u16string_view text, LPOLESTR* out)
{
    if (!out)
        return E_POINTER;
    *out = CoTaskMemStrDup(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}   // namespace netmoniker_detail

template <class T>
void NetMonikerImpl<T>::Fill(NetMonikerFields fields)
{
    std::lock_guard lock(m_lock);
    m_fields = std::move(fields);
}

template <class T>
NetMonikerFields NetMonikerImpl<T>::Fields()
{
    std::lock_guard lock(m_lock);
    return m_fields;
}

template <class T>
HRESULT NetMonikerImpl<T>::ParseDisplayNameInto(LPCOLESTR text, ULONG* pchEaten)
{
    NetMonikerFields fields;
    const HRESULT hr = ParseNetMonikerDisplayName(fields, text, pchEaten);
    if (SUCCEEDED(hr))
        Fill(std::move(fields));
    return hr;
}

template <class T>
HRESULT NetMonikerImpl<T>::GetDisplayNameText(std::u16string& text)
{
    return com_detail::Guard([&] {
        text = FormatNetMonikerDisplayName(Fields());
        return S_OK;
    });
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::GetClassID(CLSID* pClassID)
{
    if (!pClassID)
        return E_POINTER;
    *pClassID = CLSID_NetMoniker;
    return S_OK;
}

template <class T>
HRESULT NetMonikerImpl<T>::BindSynchronously(IBindCtx* pbc, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    return com_detail::Guard([&]() -> HRESULT {
        const NetMonikerFields fields = Fields();
        return BindNetMoniker(pbc, fields.clsid, fields.protocols, fields.bindText, IsLocal(), riid, ppv);
    });
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::BindToObject(IBindCtx* pbc, IMoniker*, REFIID riidResult, void** ppvResult)
{
    if (!pbc)
        return E_INVALIDARG;
    if (!ppvResult)
        return E_POINTER;
    return com_detail::Guard([&]() -> HRESULT {
        if (HasBindStatusCallback(pbc)) {
            // The object arrives through the callback; *ppvResult stays as the caller left it.
            return CBindObject<T>::StartAsyncBind(static_cast<T*>(this), static_cast<IMoniker*>(this), pbc,
                                                  riidResult);
        }
        return BindSynchronously(pbc, riidResult, ppvResult);
    });
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** ppmkReduced)
{
    if (!ppmkReduced)
        return E_POINTER;
    *ppmkReduced = nullptr;
    NetMonikerFields reduced;
    {
        std::lock_guard lock(m_lock);
        reduced.clsid = m_fields.clsid;
    }
    return CreateNetMoniker(std::move(reduced), ppmkReduced);
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::ComposeWith(IMoniker* pmkRight, BOOL, IMoniker** ppmkComposite)
{
    return ComposeMonikers(this, CLSID_NetMoniker, pmkRight, ppmkComposite);
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::IsEqual(IMoniker* pmkOtherMoniker)
{
    if (!pmkOtherMoniker)
        return E_INVALIDARG;
    return com_detail::Guard([&]() -> HRESULT {
        CLSID otherClass{};
        HRESULT hr = pmkOtherMoniker->GetClassID(&otherClass);
        if (FAILED(hr))
            return hr;
        if (otherClass != CLSID_NetMoniker)
            return S_FALSE;
        ComPtr<IMonikerInfo> info;
        hr = pmkOtherMoniker->QueryInterface(IID_IMonikerInfo, reinterpret_cast<void**>(&info));
        if (FAILED(hr))
            return hr;
        CLSID otherObject{};
        hr = info->GetObjectClsid(&otherObject);
        if (FAILED(hr))
            return hr;
        ComPtr<IMachineInfo> machine;
        hr = pmkOtherMoniker->QueryInterface(IID_IMachineInfo, reinterpret_cast<void**>(&machine));
        if (FAILED(hr))
            return hr;
        const NetMonikerFields mine = Fields();
        const HRESULT same = machine->IsMachine(mine.machineId.c_str());
        if (FAILED(same))
            return same;
        return otherObject == mine.clsid && same == S_OK ? S_OK : S_FALSE;
    });
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName)
{
    if (!ppszDisplayName)
        return E_POINTER;
    *ppszDisplayName = nullptr;
    std::u16string text;
    const HRESULT hr = GetDisplayNameText(text);
    if (FAILED(hr))
        return hr;
    return netmoniker_detail::CopyOut(text, ppszDisplayName);
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::IsSystemMoniker(DWORD* pdwMksys)
{
    if (!pdwMksys)
        return E_POINTER;
    *pdwMksys = MKSYS_NONE;
    return S_FALSE;
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::GetComparisonData(BYTE* pbData, ULONG cbMax, ULONG* pcbData)
{
    if (!pbData || !pcbData)
        return E_POINTER;
    if (cbMax < sizeof(CLSID))
        return E_OUTOFMEMORY;
    const CLSID clsid = Fields().clsid;
    std::memcpy(pbData, &clsid, sizeof clsid);
    *pcbData = sizeof(CLSID);
    return S_OK;
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::GetHostName(LPOLESTR* pszHost)
{
    if (!pszHost)
        return E_POINTER;
    *pszHost = nullptr;
    return com_detail::Guard([&] {
        std::u16string bindText;
        {
            std::lock_guard lock(m_lock);
            bindText = m_fields.bindText;
        }
        return netmoniker_detail::CopyOut(GetBindHost(bindText), pszHost);
    });
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::GetObjectClsid(CLSID* pClsid)
{
    if (!pClsid)
        return E_POINTER;
    *pClsid = Fields().clsid;
    return S_OK;
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::GetResourcesProviderMoniker(IMoniker** ppmk)
{
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    return com_detail::Guard([&]() -> HRESULT {
        ComPtr<IBindCtx> bindCtx;
        HRESULT hr = CreateBindCtx(0, &bindCtx);
        if (FAILED(hr))
            return hr;
        NetMonikerFields provider = Fields();
        provider.clsid = CLSID_ResourcesProvider;
        const std::u16string text = FormatNetMonikerDisplayName(provider);
        ULONG eaten = 0;
        return MkParseDisplayName(bindCtx, text.c_str(), &eaten, ppmk);
    });
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::IsLocal()
{
    return com_detail::Guard([&]() -> HRESULT {
        const NetMonikerFields fields = Fields();
        if (fields.bindText.empty())
            return S_OK;
        const std::u16string local = GetLocalMachineId();
        if (local.empty())
            return S_OK;
        return netmoniker_detail::SameMachine(fields.machineId, local.c_str()) ? S_OK : S_FALSE;
    });
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::GetMachineId(LPOLESTR* pszId)
{
    if (!pszId)
        return E_POINTER;
    *pszId = nullptr;
    return com_detail::Guard([&] { return netmoniker_detail::CopyOut(Fields().machineId, pszId); });
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::IsMachine(LPCOLESTR szId)
{
    return com_detail::Guard([&]() -> HRESULT {
        return netmoniker_detail::SameMachine(Fields().machineId, szId) ? S_OK : S_FALSE;
    });
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::SetBindInfo(LPCOLESTR szBindText)
{
    // Only null can be refused: there is no probe for an unreadable pointer here.
    if (!szBindText)
        return E_INVALIDARG;
    return com_detail::Guard([&] {
        std::u16string text(WideView(szBindText));
        std::lock_guard lock(m_lock);
        m_fields.bindText.swap(text);
        return S_OK;
    });
}

template <class T>
STDMETHODIMP NetMonikerImpl<T>::GetBindInfo(LPOLESTR* pszBindText)
{
    if (!pszBindText)
        return E_POINTER;
    *pszBindText = nullptr;
    return com_detail::Guard([&] {
        std::lock_guard lock(m_lock);
        return netmoniker_detail::CopyOut(m_fields.bindText, pszBindText);
    });
}

template class NetMonikerImpl<CNetMoniker>;

HRESULT CreateNetMoniker(NetMonikerFields fields, IMoniker** ppmk)
{
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    ComObject<CNetMoniker>* moniker = nullptr;
    const HRESULT hr = CreateComObject(&moniker);
    if (FAILED(hr))
        return hr;
    moniker->Fill(std::move(fields));
    *ppmk = static_cast<IMoniker*>(moniker);
    return S_OK;
}
