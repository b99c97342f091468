#include "monikers/itemmoniker.h"

#include <cstring>

#include "trace/trace.h"
#include "monikers/bindhost.h"
#include "monikers/monikercompose.h"
#include "platform/com/taskmem.h"
#include "platform/host/hostobjects.h"

namespace itemmoniker_detail {

// The position the item bind's traces carry, whatever the compiler calls the function.
STracePos BindPos(int line)
{
    return STracePos{"ItemMonikerImpl<class CItemMoniker>::BindToObject", __FILE__, line};
}

// Overwrites a blob copy when it goes out of scope, on every return path.
class BlobWiper {
public:
    explicit BlobWiper(std::vector<BYTE>& blob) : m_blob(blob) {}
    ~BlobWiper() { WipeSecret(m_blob.data(), m_blob.size()); }
    BlobWiper(const BlobWiper&) = delete;
    BlobWiper& operator=(const BlobWiper&) = delete;

private:
    std::vector<BYTE>& m_blob;
};

}   // namespace itemmoniker_detail

HRESULT ExtractAuthenticationInfo(IBindCtx* pbc, std::vector<BYTE>& blob)
{
    if (!pbc)
        return E_INVALIDARG;
    return com_detail::Guard([&]() -> HRESULT {
        ComPtr<IUnknown> holder;
        HRESULT hr = pbc->GetObjectParam(const_cast<LPOLESTR>(kBindInfoHolderKey), &holder);
        if (FAILED(hr))
            return hr;
        if (!holder)
            return E_FAIL;
        ComPtr<IAuthenticationInfo> auth;
        hr = holder->QueryInterface(IID_IAuthenticationInfo, reinterpret_cast<void**>(&auth));
        if (FAILED(hr))
            return hr;
        ULONG count = 0;
        BYTE* bytes = nullptr;
        hr = auth->GetAuthenticationInfo(&count, &bytes);
        if (FAILED(hr))
            return hr;
        HRESULT copied = S_OK;
        try {
            WipeSecret(blob.data(), blob.size());
            blob.assign(bytes, bytes + (bytes ? count : 0));
        } catch (const std::bad_alloc&) {
            copied = E_OUTOFMEMORY;
        }
        WipeSecret(bytes, bytes ? count : 0);
        CoTaskMemFree(bytes);
        return copied;
    });
}

template <class T>
HRESULT ItemMonikerImpl<T>::ParseDisplayNameInto(LPCOLESTR text, ULONG* pchEaten)
{
    std::u16string item;
    const HRESULT hr = ParseItemMonikerDisplayName(item, text, pchEaten);
    if (SUCCEEDED(hr))
        m_item = std::move(item);
    return hr;
}

template <class T>
HRESULT ItemMonikerImpl<T>::GetDisplayNameText(std::u16string& text)
{
    return com_detail::Guard([&] {
        text = FormatItemMonikerDisplayName(m_item);
        return S_OK;
    });
}

template <class T>
STDMETHODIMP ItemMonikerImpl<T>::GetClassID(CLSID* pClassID)
{
    if (!pClassID)
        return E_POINTER;
    *pClassID = CLSID_ItemMoniker;
    return S_OK;
}

template <class T>
STDMETHODIMP ItemMonikerImpl<T>::BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult,
                                              void** ppvResult)
{
    if (!pmkToLeft || !pbc)
        return E_INVALIDARG;
    if (!ppvResult)
        return E_POINTER;
    *ppvResult = nullptr;
    return com_detail::Guard([&]() -> HRESULT {
        ComPtr<IUnknown> server;
        HRESULT hr = pmkToLeft->BindToObject(pbc, nullptr, IID_IUnknown, reinterpret_cast<void**>(&server));
        if (FAILED(hr))
            return hr;
        if (!server) {
            TraceText(itemmoniker_detail::BindPos(__LINE__),
                      "ItemMonikerImpl::BindToObject: the left moniker's bind returned %08x without an object\n",
                      static_cast<unsigned>(hr));
            return E_UNEXPECTED;
        }
        ComPtr<IMediaServerObject> mediaServer;
        hr = server->QueryInterface(IIDOf<IMediaServerObject>(), reinterpret_cast<void**>(&mediaServer));
        if (FAILED(hr))
            return hr;
        std::vector<BYTE> blob;
        const itemmoniker_detail::BlobWiper wiper(blob);
        hr = ExtractAuthenticationInfo(pbc, blob);
        if (FAILED(hr)) {
            TraceText(itemmoniker_detail::BindPos(__LINE__),
                      "ItemMonikerImpl::BindToObject: ExtractAuthenticationInfo failed with %08x\n",
                      static_cast<unsigned>(hr));
            return hr;
        }
        ComPtr<IObjectContainer> container;
        hr = mediaServer->GetConfigInterface(IIDOf<IObjectContainer>(), reinterpret_cast<void**>(&container),
                                             static_cast<LONG>(blob.size()), blob.empty() ? nullptr : blob.data());
        WipeSecret(blob.data(), blob.size());
        if (FAILED(hr)) {
            TraceText(itemmoniker_detail::BindPos(__LINE__),
                      "ItemMonikerImpl::BindToObject: spMSO->GetConfigInterface(IID_IObjectContainer failed with %08x\n",
                      static_cast<unsigned>(hr));
            return hr;
        }
        if (!container)
            return E_UNEXPECTED;
        return container->GetItemObject(static_cast<IMoniker*>(this), riidResult, ppvResult);
    });
}

template <class T>
STDMETHODIMP ItemMonikerImpl<T>::Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** ppmkReduced)
{
    if (!ppmkReduced)
        return E_POINTER;
    IMoniker* self = this;
    self->AddRef();
    *ppmkReduced = self;
    return MK_S_REDUCED_TO_SELF;
}

template <class T>
STDMETHODIMP ItemMonikerImpl<T>::ComposeWith(IMoniker* pmkRight, BOOL, IMoniker** ppmkComposite)
{
    return ComposeMonikers(this, CLSID_ItemMoniker, pmkRight, ppmkComposite);
}

template <class T>
STDMETHODIMP ItemMonikerImpl<T>::IsEqual(IMoniker* pmkOtherMoniker)
{
    if (!pmkOtherMoniker)
        return E_INVALIDARG;
    return com_detail::Guard([&]() -> HRESULT {
        CLSID otherClass{};
        HRESULT hr = pmkOtherMoniker->GetClassID(&otherClass);
        if (FAILED(hr))
            return hr;
        if (otherClass != CLSID_ItemMoniker)
            return S_FALSE;
        ComPtr<IBindCtx> bindCtx;
        hr = CreateBindCtx(0, &bindCtx);
        if (FAILED(hr))
            return hr;
        std::u16string mine;
        hr = GetDisplayNameText(mine);
        if (FAILED(hr))
            return hr;
        LPOLESTR theirs = nullptr;
        hr = pmkOtherMoniker->GetDisplayName(bindCtx, nullptr, &theirs);
        if (FAILED(hr))
            return hr;
        const bool equal = theirs && mine == std::u16string_view(theirs);
        CoTaskMemFree(theirs);
        return equal ? S_OK : S_FALSE;
    });
}

template <class T>
STDMETHODIMP ItemMonikerImpl<T>::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName)
{
    if (!ppszDisplayName)
        return E_POINTER;
    *ppszDisplayName = nullptr;
    std::u16string text;
    const HRESULT hr = GetDisplayNameText(text);
    if (FAILED(hr))
        return hr;
    *ppszDisplayName = CoTaskMemStrDup(text);
    return *ppszDisplayName ? S_OK : E_OUTOFMEMORY;
}

template <class T>
STDMETHODIMP ItemMonikerImpl<T>::IsSystemMoniker(DWORD* pdwMksys)
{
    if (!pdwMksys)
        return E_POINTER;
    *pdwMksys = MKSYS_NONE;
    return S_FALSE;
}

template <class T>
STDMETHODIMP ItemMonikerImpl<T>::GetComparisonData(BYTE* pbData, ULONG cbMax, ULONG* pcbData)
{
    if (!pbData || !pcbData)
        return E_POINTER;
    const std::size_t size = 2 * m_item.size();
    if (cbMax < size)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < m_item.size(); ++i) {
        pbData[2 * i] = static_cast<BYTE>(m_item[i] & 0xFF);
        pbData[2 * i + 1] = static_cast<BYTE>(m_item[i] >> 8);
    }
    *pcbData = static_cast<ULONG>(size);
    return S_OK;
}

template class ItemMonikerImpl<CItemMoniker>;
