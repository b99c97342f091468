#pragma once
// CEventNotifier: per event number, a list of receivers ("windows") with the message each
// chose, delivered synchronously on the notifying thread.
//
// A receiver stands for a window: IEventReceiverT gets the message, its parameters, its own
// copy of the event's payload and the sink's time-out, and decides how to hand it to its
// thread (the Qt receiver posts to the GUI thread and waits at most the time-out). The
// notifier keeps a strong reference to each subscribed receiver; Notify works on a snapshot
// taken under the lock and delivers outside it, so a receiver may subscribe or unsubscribe
// from its handler, and one that unsubscribes during a delivery stays alive until it ends.
//
// Sinks: mode 0 and 2 are sent and waited for with the time-out; mode 1 (posted to a
// thread, used by the search-location page's own delivery) is skipped by Notify, as are
// sinks without a receiver. A zero wParam or lParam takes the sink's default.
//
// Threads: every operation from any thread.

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/wintypes.h"

using EventParam = std::int64_t;

template <class Payload>
struct IEventReceiverT {
    virtual void OnEventMessage(UINT message, EventParam wParam, EventParam lParam, Payload payload,
                                DWORD timeoutMs) = 0;
    virtual ~IEventReceiverT() = default;
};

template <class Event, class Payload = std::monostate>
class CEventNotifier {
public:
    using Receiver = IEventReceiverT<Payload>;

    enum : DWORD { kModeSend = 0, kModePost = 1, kModeSendWait = 2 };

    void Subscribe(std::shared_ptr<Receiver> window, Event event, UINT message, DWORD mode = kModeSend,
                   EventParam defaultWParam = 0, EventParam defaultLParam = 0, DWORD timeoutMs = 2000)
    {
        std::lock_guard lock(m_lock);
        m_sinks[event].push_back(SEventSink{std::move(window), message, defaultWParam, defaultLParam, mode, timeoutMs});
    }

    // Removes every sink of that receiver from the event's list.
    void Unsubscribe(const Receiver* window, Event event)
    {
        std::lock_guard lock(m_lock);
        const auto it = m_sinks.find(event);
        if (it == m_sinks.end())
            return;
        std::erase_if(it->second, [window](const SEventSink& s) { return s.window.get() == window; });
        if (it->second.empty())
            m_sinks.erase(it);
    }

    void Notify(Event event, EventParam wParam = 0, EventParam lParam = 0, const Payload& payload = Payload())
    {
        std::vector<SEventSink> snapshot;
        {
            std::lock_guard lock(m_lock);
            const auto it = m_sinks.find(event);
            if (it == m_sinks.end())
                return;
            snapshot = it->second;
        }
        for (const SEventSink& s : snapshot) {
            if (!s.window || (s.mode != kModeSend && s.mode != kModeSendWait))
                continue;
            s.window->OnEventMessage(s.message, wParam ? wParam : s.defaultWParam, lParam ? lParam : s.defaultLParam,
                                     Payload(payload), s.timeoutMs);
        }
    }

    std::size_t SinkCount(Event event) const
    {
        std::lock_guard lock(m_lock);
        const auto it = m_sinks.find(event);
        return it == m_sinks.end() ? 0 : it->second.size();
    }

private:
    struct SEventSink {
        std::shared_ptr<Receiver> window;
        UINT message = 0;
        EventParam defaultWParam = 0;
        EventParam defaultLParam = 0;
        DWORD mode = kModeSend;
        DWORD timeoutMs = 0;
    };
    mutable std::mutex m_lock;
    std::map<Event, std::vector<SEventSink>> m_sinks;
};
