#include "monikers/compositemoniker.h"

#include "monikers/bindobject.h"
#include "monikers/enummoniker.h"
#include "monikers/monikercompose.h"
#include "platform/base/textconv.h"
#include "platform/com/taskmem.h"

namespace compositemoniker_detail {

// A moniker's display name on a fresh bind context, without a left moniker.
HRESULT PartDisplayName(IMoniker* part, IBindCtx* pbc, std::u16string& text)
{
    LPOLESTR name = nullptr;
    const HRESULT hr = part->GetDisplayName(pbc, nullptr, &name);
    if (FAILED(hr)) {
        CoTaskMemFree(name);
        return hr;
    }
    text = name ? std::u16string(name) : std::u16string();
    CoTaskMemFree(name);
    return S_OK;
}

void ClearFirstByte(BYTE* data, ULONG size)
{
    if (size > 0)
        data[0] = 0;
}

}   // namespace compositemoniker_detail

HRESULT BuildComMonikerDisplayName(IMoniker* left, IMoniker* right, std::u16string& text)
{
    if (!left || !right)
        return E_UNEXPECTED;
    return com_detail::Guard([&]() -> HRESULT {
        ComPtr<IBindCtx> bindCtx;
        HRESULT hr = CreateBindCtx(0, &bindCtx);
        if (FAILED(hr))
            return hr;
        std::u16string leftText;
        hr = compositemoniker_detail::PartDisplayName(left, bindCtx, leftText);
        if (FAILED(hr))
            return hr;
        std::u16string rightText;
        hr = compositemoniker_detail::PartDisplayName(right, bindCtx, rightText);
        if (FAILED(hr))
            return hr;
        text = u"ComMoniker:" + leftText + u"~" + rightText;
        return S_OK;
    });
}

HRESULT FormatComMonikerDisplayName(LPCOLESTR left, LPCOLESTR right, LPOLESTR* ppszText)
{
    if (!ppszText)
        return E_POINTER;
    *ppszText = nullptr;
    return com_detail::Guard([&]() -> HRESULT {
        std::u16string text = u"ComMoniker:";
        text += WideView(left);
        text += u'~';
        text += WideView(right);
        *ppszText = CoTaskMemStrDup(text);
        return *ppszText ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT CreateCompositeMoniker(IMoniker* left, IMoniker* right, IMoniker** ppmk)
{
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    ComObject<CCompositeMoniker>* composite = nullptr;
    HRESULT hr = CreateComObject(&composite);
    if (FAILED(hr))
        return hr;
    hr = composite->Init(left, right);
    if (SUCCEEDED(hr)) {
        *ppmk = static_cast<IMoniker*>(composite);
        return S_OK;
    }
    composite->Release();
    return hr;
}

template <class T>
HRESULT CompositeMonikerImpl<T>::SetParts(IMoniker* left, IMoniker* right)
{
    if (!left || !right)
        return E_INVALIDARG;
    ComPtr<IMoniker> newLeft(left);
    ComPtr<IMoniker> newRight(right);
    {
        std::lock_guard lock(m_lock);
        m_left.Swap(newLeft);
        m_right.Swap(newRight);
    }
    return S_OK;   // the replaced parts go after the lock
}

template <class T>
HRESULT CompositeMonikerImpl<T>::GetParts(ComPtr<IMoniker>& left, ComPtr<IMoniker>& right)
{
    std::lock_guard lock(m_lock);
    if (!m_left || !m_right)
        return E_UNEXPECTED;
    left = m_left;
    right = m_right;
    return S_OK;
}

template <class T>
HRESULT CompositeMonikerImpl<T>::FillFromText(LPCOLESTR text, ULONG* pchEaten, bool restricted)
{
    ComMonikerParts parts;
    const HRESULT hr = ParseComMonikerDisplayName(parts, text, pchEaten, restricted);
    if (FAILED(hr))
        return hr;
    const HRESULT set = SetParts(parts.left, parts.right);
    if (FAILED(set) && pchEaten)
        *pchEaten = 0;
    return FAILED(set) ? set : hr;
}

template <class T>
HRESULT CompositeMonikerImpl<T>::ParseDisplayNameInto(LPCOLESTR text, ULONG* pchEaten)
{
    return FillFromText(text, pchEaten, false);
}

template <class T>
HRESULT CompositeMonikerImpl<T>::ParseMarshalledText(LPCOLESTR text)
{
    // Marshalled text comes from a peer: its parts may name only this server's classes.
    return FillFromText(text, nullptr, true);
}

template <class T>
HRESULT CompositeMonikerImpl<T>::GetDisplayNameText(std::u16string& text)
{
    ComPtr<IMoniker> left, right;
    const HRESULT hr = GetParts(left, right);
    if (FAILED(hr))
        return hr;
    return BuildComMonikerDisplayName(left, right, text);
}

template <class T>
HRESULT CompositeMonikerImpl<T>::Init(IMoniker* left, IMoniker* right)
{
    if (!left || !right)
        return E_INVALIDARG;
    return com_detail::Guard([&]() -> HRESULT {
        CLSID rightClass{};
        HRESULT hr = right->GetClassID(&rightClass);
        if (FAILED(hr))
            return hr;
        CLSID leftClass{};
        hr = left->GetClassID(&leftClass);
        if (FAILED(hr))
            return hr;
        if ((leftClass != CLSID_ComMoniker && leftClass != CLSID_NetMoniker) ||
            (rightClass != CLSID_ComMoniker && rightClass != CLSID_ItemMoniker))
            return E_INVALIDARG;
        if (rightClass == CLSID_ItemMoniker)
            return SetParts(left, right);
        ComPtr<IMoniker> prefix;
        const HRESULT common = right->CommonPrefixWith(left, &prefix);
        std::u16string text;
        if (common == MK_S_HIM)
            hr = compositemoniker_detail::PartDisplayName(right, nullptr, text);
        else
            hr = BuildComMonikerDisplayName(left, right, text);
        if (FAILED(hr))
            return hr;
        return FillFromText(text.c_str(), nullptr, false);
    });
}

template <class T>
HRESULT CompositeMonikerImpl<T>::BindSynchronously(IBindCtx* pbc, REFIID riid, void** ppv)
{
    ComPtr<IMoniker> left, right;
    const HRESULT hr = GetParts(left, right);
    if (FAILED(hr))
        return hr;
    return right->BindToObject(pbc, left, riid, ppv);
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::GetClassID(CLSID* pClassID)
{
    if (!pClassID)
        return E_POINTER;
    *pClassID = CLSID_ComMoniker;
    return S_OK;
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::BindToObject(IBindCtx* pbc, IMoniker*, REFIID riidResult, void** ppvResult)
{
    if (!pbc)
        return E_INVALIDARG;
    if (!ppvResult)
        return E_POINTER;
    return com_detail::Guard([&]() -> HRESULT {
        ComPtr<IMoniker> left, right;
        HRESULT hr = GetParts(left, right);
        if (FAILED(hr))
            return hr;
        if (HasBindStatusCallback(pbc)) {
            // The object arrives through the callback; *ppvResult stays as the caller left it.
            T* self = static_cast<T*>(this);
            return CBindObject<T>::StartAsyncBind(self, static_cast<IMoniker*>(this), pbc, riidResult);
        }
        *ppvResult = nullptr;
        return right->BindToObject(pbc, left, riidResult, ppvResult);
    });
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::Reduce(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker**, IMoniker** ppmkReduced)
{
    if (!ppmkReduced)
        return E_POINTER;
    *ppmkReduced = nullptr;
    return com_detail::Guard([&]() -> HRESULT {
        ComPtr<IMoniker> left, right;
        HRESULT hr = GetParts(left, right);
        if (FAILED(hr))
            return hr;
        ComPtr<IMoniker> reducedLeft;
        hr = left->Reduce(pbc, dwReduceHowFar, nullptr, &reducedLeft);
        if (FAILED(hr))
            return hr;
        ComPtr<IMoniker> reducedRight;
        hr = right->Reduce(pbc, dwReduceHowFar, nullptr, &reducedRight);
        if (FAILED(hr))
            return hr;
        if (!reducedLeft || !reducedRight)
            return E_UNEXPECTED;
        return CreateCompositeMoniker(reducedLeft, reducedRight, ppmkReduced);
    });
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::ComposeWith(IMoniker* pmkRight, BOOL, IMoniker** ppmkComposite)
{
    return ComposeMonikers(this, CLSID_ComMoniker, pmkRight, ppmkComposite);
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::Enum(BOOL fForward, IEnumMoniker** ppenumMoniker)
{
    if (!ppenumMoniker)
        return E_POINTER;
    *ppenumMoniker = nullptr;
    ComPtr<IMoniker> left, right;
    const HRESULT hr = GetParts(left, right);
    if (FAILED(hr))
        return hr;
    IMoniker* const items[2] = {fForward ? left.Get() : right.Get(), fForward ? right.Get() : left.Get()};
    return CreatePlainEnumMoniker(items, items + 2, ppenumMoniker);
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::IsEqual(IMoniker* pmkOtherMoniker)
{
    if (!pmkOtherMoniker)
        return E_INVALIDARG;
    return com_detail::Guard([&]() -> HRESULT {
        ComPtr<IMoniker> left, right;
        HRESULT hr = GetParts(left, right);
        if (FAILED(hr))
            return hr;
        CLSID otherClass{};
        hr = pmkOtherMoniker->GetClassID(&otherClass);
        if (FAILED(hr))
            return hr;
        if (otherClass != CLSID_ComMoniker)
            return S_FALSE;
        ComPtr<IEnumMoniker> parts;
        hr = pmkOtherMoniker->Enum(TRUE, &parts);
        if (FAILED(hr))
            return hr;
        if (!parts)
            return E_UNEXPECTED;
        ComPtr<IMoniker> first, second;
        hr = parts->Next(1, &first, nullptr);
        if (FAILED(hr))
            return hr;
        hr = parts->Next(1, &second, nullptr);
        if (FAILED(hr))
            return hr;
        if (!first || !second)
            return S_FALSE;   // a composite without two parts equals none of this shape
        const HRESULT sameLeft = left->IsEqual(first);
        if (FAILED(sameLeft))
            return sameLeft;
        const HRESULT sameRight = right->IsEqual(second);
        if (FAILED(sameRight))
            return sameRight;
        return sameLeft == S_OK && sameRight == S_OK ? S_OK : S_FALSE;
    });
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::CommonPrefixWith(IMoniker* pmkOther, IMoniker** ppmkPrefix)
{
    if (!ppmkPrefix)
        return E_POINTER;
    *ppmkPrefix = nullptr;
    if (!pmkOther)
        return E_INVALIDARG;
    ComPtr<IMoniker> left, right;
    HRESULT hr = GetParts(left, right);
    if (FAILED(hr))
        return hr;
    hr = left->IsEqual(pmkOther);
    if (FAILED(hr))
        return hr;
    if (hr == S_OK) {
        hr = pmkOther->QueryInterface(IID_IMoniker, reinterpret_cast<void**>(ppmkPrefix));
        return FAILED(hr) ? hr : MK_S_HIM;
    }
    return left->CommonPrefixWith(pmkOther, ppmkPrefix);
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName)
{
    if (!ppszDisplayName)
        return E_POINTER;
    *ppszDisplayName = nullptr;
    return com_detail::Guard([&]() -> HRESULT {
        std::u16string text;
        const HRESULT hr = GetDisplayNameText(text);
        if (FAILED(hr))
            return hr;
        *ppszDisplayName = CoTaskMemStrDup(text);
        return *ppszDisplayName ? S_OK : E_OUTOFMEMORY;
    });
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::IsSystemMoniker(DWORD* pdwMksys)
{
    if (!pdwMksys)
        return E_POINTER;
    *pdwMksys = MKSYS_NONE;
    return S_FALSE;
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::GetComparisonData(BYTE* pbData, ULONG cbMax, ULONG* pcbData)
{
    if (!pbData || !pcbData)
        return E_POINTER;
    const HRESULT hr = com_detail::Guard([&]() -> HRESULT {
        ComPtr<IMoniker> left, right;
        HRESULT result = GetParts(left, right);
        if (FAILED(result))
            return result;
        ComPtr<IROTData> leftData;
        result = left->QueryInterface(IID_IROTData, reinterpret_cast<void**>(&leftData));
        if (FAILED(result) || !leftData)
            return FAILED(result) ? result : E_NOINTERFACE;
        ComPtr<IROTData> rightData;
        result = right->QueryInterface(IID_IROTData, reinterpret_cast<void**>(&rightData));
        if (FAILED(result) || !rightData)
            return FAILED(result) ? result : E_NOINTERFACE;
        ULONG leftLength = 0;
        result = leftData->GetComparisonData(pbData, cbMax, &leftLength);
        if (FAILED(result))
            return result;
        // A part that claims more than it was given would make the rest of the size wrap.
        if (leftLength > cbMax)
            return E_OUTOFMEMORY;
        ULONG rightLength = 0;
        result = rightData->GetComparisonData(pbData + leftLength, cbMax - leftLength, &rightLength);
        if (FAILED(result))
            return result;
        if (rightLength > cbMax - leftLength)
            return E_OUTOFMEMORY;
        *pcbData = leftLength + rightLength;
        return S_OK;
    });
    if (FAILED(hr))
        compositemoniker_detail::ClearFirstByte(pbData, cbMax);
    return hr;
}

template <class T>
template <class Itf, class Call>
HRESULT CompositeMonikerImpl<T>::ForwardToLeft(Call&& call)
{
    return com_detail::Guard([&]() -> HRESULT {
        ComPtr<IMoniker> left, right;
        HRESULT hr = GetParts(left, right);
        if (FAILED(hr))
            return hr;
        ComPtr<Itf> itf;
        hr = left->QueryInterface(IIDOf<Itf>(), reinterpret_cast<void**>(&itf));
        if (FAILED(hr))
            return hr;
        if (!itf)
            return E_NOINTERFACE;
        return call(itf.Get());
    });
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::GetHostName(LPOLESTR* pszHost)
{
    return ForwardToLeft<IMonikerInfo>([&](IMonikerInfo* info) { return info->GetHostName(pszHost); });
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::GetObjectClsid(CLSID* pClsid)
{
    return ForwardToLeft<IMonikerInfo>([&](IMonikerInfo* info) { return info->GetObjectClsid(pClsid); });
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::GetResourcesProviderMoniker(IMoniker** ppmk)
{
    return ForwardToLeft<IMonikerInfo>([&](IMonikerInfo* info) { return info->GetResourcesProviderMoniker(ppmk); });
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::IsLocal()
{
    return ForwardToLeft<IMonikerInfo>([&](IMonikerInfo* info) { return info->IsLocal(); });
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::GetMachineId(LPOLESTR* pszId)
{
    return ForwardToLeft<IMachineInfo>([&](IMachineInfo* info) { return info->GetMachineId(pszId); });
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::IsMachine(LPCOLESTR szId)
{
    return ForwardToLeft<IMachineInfo>([&](IMachineInfo* info) { return info->IsMachine(szId); });
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::SetBindInfo(LPCOLESTR szBindText)
{
    return ForwardToLeft<IBindInfo>([&](IBindInfo* info) { return info->SetBindInfo(szBindText); });
}

template <class T>
STDMETHODIMP CompositeMonikerImpl<T>::GetBindInfo(LPOLESTR* pszBindText)
{
    return ForwardToLeft<IBindInfo>([&](IBindInfo* info) { return info->GetBindInfo(pszBindText); });
}

template class CompositeMonikerImpl<CCompositeMoniker>;

HRESULT ComposeMonikers(IMoniker* left, REFCLSID leftClass, IMoniker* right, IMoniker** ppmkComposite)
{
    if (!right)
        return E_INVALIDARG;
    if (!ppmkComposite)
        return E_POINTER;
    *ppmkComposite = nullptr;
    if (!left || (leftClass != CLSID_NetMoniker && leftClass != CLSID_ComMoniker))
        return E_INVALIDARG;
    return CreateCompositeMoniker(left, right, ppmkComposite);
}
