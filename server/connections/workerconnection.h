#pragma once
// WorkerConnection: a connection that is its own worker. `Interface` is CConnection or
// one of its refinements, `Worker` the CThread subclass that performs the requests; the
// status text, Stop and WaitIdle are the worker's. The worker is stopped and joined before its
// members go, since its body uses them.

#include <optional>
#include <string>

#include "platform/base/wintypes.h"
#include "server/shared/thread.h"

template <class Interface, class Worker>
class WorkerConnection : public Interface, public Worker {
public:
    using Worker::Worker;
    ~WorkerConnection() override { Worker::Stop(kThreadWaitForever); }

    std::string GetStatus() override { return Worker::GetStatus(); }
    BOOL Stop(DWORD timeoutMs) override { return Worker::Stop(timeoutMs); }
    BOOL WaitIdle(DWORD timeoutMs) override { return Worker::WaitIdle(timeoutMs); }
    std::optional<LineMoveState> GetMoveState(int address) override { return Worker::MoveStateOf(address); }
};
