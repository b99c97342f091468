#include "transport/qvdc/workitems.h"

#include <new>

#include "platform/sync/threadpool.h"

namespace qvdc {

ThreadPool& TransportPool()
{
    static ThreadPool* pool = new ThreadPool(kDefaultPoolMaximum);
    return *pool;
}

HRESULT QueueLongWork(std::function<void()> work)
{
    if (!work)
        return E_INVALIDARG;
    try {
        if (TransportPool().Submit([w = std::move(work)](std::stop_token) { w(); }))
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
