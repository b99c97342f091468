#include "monikers/bindinfoholder.h"

#include <new>

#include "monikers/bindhost.h"
#include "platform/base/textconv.h"
#include "platform/com/taskmem.h"

void SecretBytes::Assign(const BYTE* data, std::size_t size)
{
    Clear();
    if (!data || size == 0)
        return;
    std::vector<BYTE> copy(data, data + size);
    m_bytes.swap(copy);
}

void SecretBytes::Clear() noexcept
{
    WipeSecret(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
    m_bytes.shrink_to_fit();
}

HRESULT CBindInfoHolder::PutText(std::u16string& field, LPCOLESTR text)
{
    if (!text)
        return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    try {
        field.assign(WideView(text));
    } catch (const std::bad_alloc&) {
        field.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CBindInfoHolder::GetText(const std::u16string& field, LPOLESTR* text)
{
    if (!text)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *text = CoTaskMemStrDup(field);
    return *text ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBindInfoHolder::SetAuthenticationInfo(ULONG cb, const BYTE* pb)
{
    std::lock_guard lock(m_lock);
    try {
        m_blob.Assign(pb, cb);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CBindInfoHolder::GetAuthenticationInfo(ULONG* pcb, BYTE** ppb)
{
    if (!pcb || !ppb)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    // A block of size 0 for an empty blob: callers free what they get either way.
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(m_blob.Size()));
    if (!block && m_blob.Size() != 0)
        return E_OUTOFMEMORY;
    if (m_blob.Size() != 0)
        std::copy(m_blob.Data(), m_blob.Data() + m_blob.Size(), block);
    *pcb = static_cast<ULONG>(m_blob.Size());
    *ppb = block;
    return S_OK;
}

STDMETHODIMP CBindInfoHolder::Clone(IUnknown** ppClone)
{
    if (!ppClone)
        return E_POINTER;
    *ppClone = nullptr;
    ComObject<CBindInfoHolder>* copy = nullptr;
    HRESULT hr = CreateComObject(&copy);
    if (FAILED(hr))
        return hr;
    hr = com_detail::Guard([&] {
        std::lock_guard lock(m_lock);
        copy->m_local = m_local;
        copy->m_remote = m_remote;
        copy->m_extra = m_extra;
        // Straight into the new holder: no temporary copy of the blob is left behind.
        copy->m_blob.Assign(m_blob.Data(), m_blob.Size());
        return S_OK;
    });
    if (FAILED(hr)) {
        copy->Release();
        return hr;
    }
    *ppClone = copy->GetUnknown();
    return S_OK;
}

HRESULT CreateBindInfoHolder(IUnknown* outer, REFIID riid, void** ppv)
{
    return CreateComInstance<CBindInfoHolder>(outer, riid, ppv);
}
