#pragma once
// CSecurityHelper: the class SecurityHelper of mhcsh. Stateless and free-threaded (threading
// model Both): every call works on its own buffers, so any thread may call at any time.

#include "platform/com/comobject.h"
#include "securityhelper/isecurityhelper.h"

class CSecurityHelper : public ComObjectRoot, public ISecurityHelper {
public:
    BEGIN_COM_MAP(CSecurityHelper)
        COM_INTERFACE_ENTRY(ISecurityHelper)
    END_COM_MAP()

    STDMETHODIMP PrepareAuthenticationInfo(LPCOLESTR pszName, LPCOLESTR pszPassword, ULONG* pcbAuth,
                                           BYTE** ppbAuth) override;

    // Test seam: the allocator of the returned block (null: CoTaskMemAlloc). Set it while no
    // other thread calls.
    using BlockAllocator = LPVOID (*)(SIZE_T size);
    static void SetAllocatorForTesting(BlockAllocator allocator);
};

// Creates a SecurityHelper object (the class factory's path, with aggregation).
HRESULT CreateSecurityHelper(IUnknown* outer, REFIID riid, void** ppv);
