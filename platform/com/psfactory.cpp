/*
 * Serves proxies and stubs for a fixed list of interface descriptions. Each create call looks the
 * IID up in the list and passes the matching description on to CreateTableProxy or
 * CreateTableStub; an IID that is absent, or whose description has no makeProxy, is turned down
 * with E_NOINTERFACE. The factory holds a module lock from construction until its last Release.
 */
#include "platform/com/psframework.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/module.h"
#include "platform/com/psargs.h"
#include "platform/com/taskmem.h"
#include "platform/sync/event.h"

namespace psframework_detail {

class TableFactory final : public IPSFactoryBuffer {
public:
    explicit TableFactory(std::span<const InterfaceDesc* const> d) : m_descs(d) { ModuleLock(); }
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IIDOf<IPSFactoryBuffer>())
            return E_NOINTERFACE;
        *ppv = static_cast<IPSFactoryBuffer*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG n = --m_refs;
        if (n == 0) {
            ModuleUnlock();
            delete this;
        }
        return n;
    }
    STDMETHOD(CreateProxy)(IUnknown* pUnkOuter, REFIID riid, IRpcProxyBuffer** ppProxy, void** ppv) override
    {
        const InterfaceDesc* d = Find(riid);
        // CreateTableProxy clears both outputs itself, but this path never gets there, so they are
        // cleared here, each only if given.
        if (!d || !d->makeProxy) {
            if (ppProxy)
                *ppProxy = nullptr;
            if (ppv)
                *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return CreateTableProxy(*d, pUnkOuter, ppProxy, ppv);
    }
    STDMETHOD(CreateStub)(REFIID riid, IUnknown* pUnkServer, IRpcStubBuffer** ppStub) override
    {
        const InterfaceDesc* d = Find(riid);
        if (!ppStub)
            return E_POINTER;
        *ppStub = nullptr;
        if (!d || !d->makeProxy)
            return E_NOINTERFACE;
        return CreateTableStub(*d, pUnkServer, ppStub);
    }

private:
    const InterfaceDesc* Find(REFIID riid) const
    {
        // A linear search; with duplicate IIDs the first entry wins.
        for (const InterfaceDesc* d : m_descs)
            if (d->iid == riid)
                return d;
        return nullptr;
    }
    // Only a view: the array and the descriptions it points to must outlive the factory.
    std::span<const InterfaceDesc* const> m_descs;
    // Starts at one, the reference CreateTablePSFactory hands to its caller.
    std::atomic<ULONG> m_refs{1};
};

}   // namespace psframework_detail

using namespace psframework_detail;

HRESULT CreateTablePSFactory(std::span<const InterfaceDesc* const> descs, IPSFactoryBuffer** ppFactory)
{
    if (!ppFactory)
        return E_POINTER;
    *ppFactory = nullptr;
    return com_detail::Guard([&]() -> HRESULT {
        *ppFactory = new TableFactory(descs);
        return S_OK;
    });
}
