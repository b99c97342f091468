/*
 * Hands long-running work to a single shared pool and turns its refusals into HRESULT values.
 */
#include "transport/qvdc/workitems.h"

#include <new>

#include "transport/qvdc/transportpool.h"

namespace qvdc {

CTransportPool& TransportPool()
{
    static CTransportPool* pool = new CTransportPool(kPoolBaseThreads, kDefaultPoolMaximum, kPoolIdleMs);
    return *pool;
}

HRESULT QueueLongWork(std::function<void()> work)
{
    if (!work)
        return E_INVALIDARG;
    // Submit can also throw while it allocates; that ends in the same error as a refusal.
    try {
        if (TransportPool().Submit(std::move(work)))
            return S_OK;
    } catch (const std::bad_alloc&) {
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
}

void SetTransportPoolMaximum(std::size_t maximum)
{
    if (maximum)
        TransportPool().SetMaxThreads(maximum);
}

}  // namespace qvdc
