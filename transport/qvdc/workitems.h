#pragma once
// The transport's long-running work (unmarshalling a reply's object references, serving a
// stub's calls, asynchronous QueryInterface) runs on one process-wide pool
// (transportpool.h). Its maximum starts at kDefaultPoolMaximum and follows the manager's
// ThreadPoolMaxSize setting; threads above kPoolBaseThreads end after kPoolIdleMs idle.
//
// Apartments collapse here, so work needs no apartment scope of its own.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/base/hresult.h"

namespace qvdc {

class CTransportPool;

inline constexpr std::size_t kDefaultPoolMaximum = 512;
inline constexpr std::size_t kPoolBaseThreads = 4;
inline constexpr std::int64_t kPoolIdleMs = 30000;

// The pool, made on first use and never destroyed: work may still run while the process's
// statics go away.
CTransportPool& TransportPool();

// Queues `work`. S_OK, or HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY) when the pool cannot
// take it (stopping, or no thread could be started); the work is then dropped unrun.
HRESULT QueueLongWork(std::function<void()> work);

// 0 leaves the maximum as it is.
void SetTransportPoolMaximum(std::size_t maximum);

}  // namespace qvdc
