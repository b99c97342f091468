// The object of the release tests, in the test process and in the exit test's peer.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/callcancel.h"
#include "platform/sync/event.h"

namespace qvir_test_kit {

// An object whose last Release waits as a remote call does. Knobs: stall (the final
// Release waits for `letGo` or a cancellation of its thread's call), deaf (with stall: the
// wait for `letGo` ignores cancellation, as work between two calls does), order (a shared
// log of released ids), onCancelled (run when a cancellation ends the wait). `entered` is
// set when the final Release begins.
class CStallingObject final : public IUnknown {
public:
    CStallingObject(int id, std::vector<int>* order, std::mutex* orderLock) : m_id(id), m_order(order), m_orderLock(orderLock) {}
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0) {
            entered.Set();
            if (stall && deaf)
                letGo.Wait(-1);
            else if (stall)
                cancelled = WaitForCallReply(letGo, nullptr, -1) == RPC_E_CALL_CANCELED;
            if (cancelled && onCancelled)
                onCancelled();
            if (m_order) {
                std::lock_guard guard(*m_orderLock);
                m_order->push_back(m_id);
            }
            released.Set();
        }
        return n;
    }
    bool stall = false;
    bool deaf = false;
    std::function<void()> onCancelled;
    Event letGo;
    Event entered;
    Event released;
    std::atomic<bool> cancelled{false};

private:
    std::atomic<ULONG> m_refs{1};
    int m_id;
    std::vector<int>* m_order;
    std::mutex* m_orderLock;
};

}  // namespace qvir_test_kit
