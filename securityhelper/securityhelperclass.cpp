/*
 * Builds the credential blob in a stack buffer and hands the caller a heap copy, which it then
 * owns. The block comes from CoTaskMemAlloc unless a test has set the one variable shared here.
 */
#include "securityhelper/securityhelperclass.h"

#include <cstring>

#include "platform/base/rc4.h"
#include "platform/com/taskmem.h"
#include "securityhelper/credentialblob.h"

namespace {

CSecurityHelper::BlockAllocator g_blockAllocator = nullptr;

}   // namespace

void CSecurityHelper::SetAllocatorForTesting(BlockAllocator allocator)
{
    g_blockAllocator = allocator;
}

STDMETHODIMP CSecurityHelper::PrepareAuthenticationInfo(LPCOLESTR pszName, LPCOLESTR pszPassword, ULONG* pcbAuth,
                                                        BYTE** ppbAuth)
{
    if (!pcbAuth || !ppbAuth)
        return E_POINTER;

    BYTE local[kCredentialBlobSize];
    DWORD cbAuth = 0;
    const HRESULT hr = BuildAuthenticationBlob(pszName, pszPassword, local, &cbAuth);
    if (FAILED(hr)) {
        SecureZeroMemory(local, sizeof local);
        return hr;
    }

    auto* block = static_cast<BYTE*>(g_blockAllocator ? g_blockAllocator(cbAuth) : CoTaskMemAlloc(cbAuth));
    if (block)
        std::memcpy(block, local, cbAuth);
    // SecureZeroMemory, unlike a plain memset of a dying local, is not dropped by the optimizer.
    SecureZeroMemory(local, sizeof local);
    *ppbAuth = block;
    // Without memory *ppbAuth becomes null and *pcbAuth stays as it was; a failed build leaves
    // both alone.
    if (!block)
        return E_OUTOFMEMORY;
    *pcbAuth = cbAuth;
    return S_OK;
}

HRESULT CreateSecurityHelper(IUnknown* outer, REFIID riid, void** ppv)
{
    return CreateComInstance<CSecurityHelper>(outer, riid, ppv);
}
