#include "transport/qvdc/receiveobjects.h"

#include <atomic>
#include <utility>
#include <vector>

#include "platform/com/callcancel.h"

namespace qvdc {

CReceiveObject::~CReceiveObject()
{
    if (m_message)
        GlobalFree(m_message);
}

bool CReceiveObject::DataReady(HGLOBAL message)
{
    std::lock_guard guard(m_lock);
    if (m_signalled)
        return false;
    m_message = message;
    m_signalled = true;
    m_event.Set();
    return true;
}

void CReceiveObject::Abort()
{
    HGLOBAL stored = nullptr;
    {
        std::lock_guard guard(m_lock);
        stored = std::exchange(m_message, nullptr);
        m_signalled = true;
        m_event.Set();
    }
    if (stored)
        GlobalFree(stored);
}

HRESULT CReceiveObject::WaitAndTake(Event* stop, HGLOBAL* message)
{
    if (!message)
        return E_POINTER;
    *message = nullptr;
    HRESULT hr = WaitForCallReply(m_event, stop, -1);
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    m_consumed = true;
    *message = std::exchange(m_message, nullptr);
    return S_OK;
}

void CReceiveObject::Rearm()
{
    HGLOBAL stored = nullptr;
    {
        std::lock_guard guard(m_lock);
        // A signal no wait took (the wait was cancelled, or an abort came after it) would
        // end the next wait at once.
        if (m_signalled && !m_consumed)
            m_event.Reset();
        stored = std::exchange(m_message, nullptr);
        m_signalled = false;
        m_consumed = false;
    }
    if (stored)
        GlobalFree(stored);
}

std::shared_ptr<CReceiveObject> CReceiveObject::ForThisThread()
{
    thread_local std::shared_ptr<CReceiveObject> kept;
    if (kept && kept.use_count() == 1) {
        // The last other holder has let go: what it did to the object is seen from here on.
        std::atomic_thread_fence(std::memory_order_acquire);
        kept->Rearm();
        return kept;
    }
    // The first request of the thread, or the last object is still held elsewhere (a
    // request of the same thread still pending, an abort still running on it): a new one,
    // which the thread keeps from here on.
    kept = std::make_shared<CReceiveObject>();
    return kept;
}

DWORD CReceiveTable::Register(std::shared_ptr<CReceiveObject> object)
{
    std::lock_guard guard(m_lock);
    DWORD key = m_next;
    while (key == 0 || m_objects.count(key))
        ++key;
    m_next = key + 1;
    m_objects.emplace(key, std::move(object));
    return key;
}

void CReceiveTable::Unregister(DWORD key)
{
    std::shared_ptr<CReceiveObject> object;
    std::lock_guard guard(m_lock);
    auto it = m_objects.find(key);
    if (it != m_objects.end()) {
        object = std::move(it->second);
        m_objects.erase(it);
    }
}

HRESULT CReceiveTable::Deliver(HGLOBAL message, BOOL* taken)
{
    if (!taken)
        return E_POINTER;
    *taken = FALSE;
    DWORD key = 0;
    if (!message || !PeekReceiveRef(static_cast<const BYTE*>(message), GlobalSize(message), &key))
        return S_FALSE;
    std::lock_guard guard(m_lock);
    auto it = m_objects.find(key);
    if (it == m_objects.end() || !it->second->DataReady(message))
        return S_FALSE;
    *taken = TRUE;
    return S_OK;
}

void CReceiveTable::AbortAll()
{
    std::vector<std::shared_ptr<CReceiveObject>> objects;
    {
        std::lock_guard guard(m_lock);
        for (auto& [key, object] : m_objects)
            objects.push_back(object);
    }
    for (auto& object : objects)
        object->Abort();
}

std::size_t CReceiveTable::Count() const
{
    std::lock_guard guard(m_lock);
    return m_objects.size();
}

}  // namespace qvdc
