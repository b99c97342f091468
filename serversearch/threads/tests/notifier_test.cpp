// The event notifier: defaults, modes, unsubscribing, owned payload copies and deliveries
// while other threads subscribe.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "serversearch/threads/eventnotifier.h"

namespace {

enum class ETestEvents { Found = 1, Done = 2 };

// One call of OnEventMessage, kept by value so that it can be checked after the notifier has
// returned.
struct Delivery {
    UINT message;
    EventParam wParam, lParam;
    std::string text;
    DWORD timeout;
};

class RecordingWindow : public IEventReceiverT<std::string> {
public:
    void OnEventMessage(UINT message, EventParam wParam, EventParam lParam, std::string payload, DWORD timeoutMs) override
    {
        std::lock_guard lock(m_lock);
        deliveries.push_back({message, wParam, lParam, std::move(payload), timeoutMs});
    }
    std::mutex m_lock;
    std::vector<Delivery> deliveries;
};

using Notifier = CEventNotifier<ETestEvents, std::string>;

// The two Found events reach a through its send sink and b through its send-wait sink. The
// post-mode sink and the null receiver get nothing, so b counts two deliveries, not four.
TEST(SearchEventNotifier, DefaultsModesAndOrder)
{
    Notifier n;
    auto a = std::make_shared<RecordingWindow>();
    auto b = std::make_shared<RecordingWindow>();
    n.Subscribe(a, ETestEvents::Found, 1124, Notifier::kModeSend, 11, 22, 2000);
    n.Subscribe(b, ETestEvents::Found, 1200, Notifier::kModePost, 0, 0, 2000);   // never by Notify
    n.Subscribe(nullptr, ETestEvents::Found, 1300);
    n.Subscribe(b, ETestEvents::Found, 1125, Notifier::kModeSendWait, 0, 0, 500);
    n.Notify(ETestEvents::Found, 0, 5, "first");
    n.Notify(ETestEvents::Found, 7, 0, "second");
    n.Notify(ETestEvents::Done, 1, 1, "nobody");

    ASSERT_EQ(a->deliveries.size(), 2u);
    // The defaults of a are 11 and 22, filled in for each parameter by itself: (0, 5) arrives as
    // (11, 5), and (7, 0) as (7, 22).
    EXPECT_EQ(a->deliveries[0].wParam, 11);   // zero takes the sink's default
    EXPECT_EQ(a->deliveries[0].lParam, 5);
    EXPECT_EQ(a->deliveries[1].wParam, 7);
    EXPECT_EQ(a->deliveries[1].lParam, 22);
    EXPECT_EQ(a->deliveries[1].text, "second");
    ASSERT_EQ(b->deliveries.size(), 2u);
    EXPECT_EQ(b->deliveries[0].message, 1125u);
    EXPECT_EQ(b->deliveries[0].timeout, 500u);
}

// One call removes both Found sinks of a, but neither its Done sink nor the sink of b: the counts
// go from 3 to 1 for Found and stay at 1 for Done.
TEST(SearchEventNotifier, UnsubscribeRemovesEverySinkOfTheWindow)
{
    Notifier n;
    auto a = std::make_shared<RecordingWindow>();
    auto b = std::make_shared<RecordingWindow>();
    n.Subscribe(a, ETestEvents::Found, 1);
    n.Subscribe(a, ETestEvents::Found, 2);
    n.Subscribe(b, ETestEvents::Found, 3);
    n.Subscribe(a, ETestEvents::Done, 4);
    n.Unsubscribe(a.get(), ETestEvents::Found);
    EXPECT_EQ(n.SinkCount(ETestEvents::Found), 1u);
    EXPECT_EQ(n.SinkCount(ETestEvents::Done), 1u);
    n.Unsubscribe(b.get(), ETestEvents::Found);
    EXPECT_EQ(n.SinkCount(ETestEvents::Found), 0u);
    n.Notify(ETestEvents::Found, 0, 0, "x");
    EXPECT_TRUE(a->deliveries.empty());
}

// A receiver that unsubscribes itself and drops the caller's last reference from inside
// its delivery: the snapshot keeps it alive until the delivery ends.
class SelfRemovingWindow : public IEventReceiverT<std::string> {
public:
    Notifier* notifier = nullptr;
    // Points at the test's own shared_ptr, so the receiver can drop that reference from inside its
    // delivery.
    std::shared_ptr<SelfRemovingWindow>* holder = nullptr;
    // Lives and dies with the window: a weak_ptr to it shows from outside when the window is
    // destroyed.
    std::shared_ptr<int> alive = std::make_shared<int>(1);
    void OnEventMessage(UINT, EventParam, EventParam, std::string, DWORD) override
    {
        notifier->Unsubscribe(this, ETestEvents::Found);
        notifier->Subscribe(nullptr, ETestEvents::Done, 9);   // no deadlock: outside the lock
        holder->reset();
        // Reads a member after the reset, which is valid just because the running delivery still
        // holds the object.
        EXPECT_EQ(*alive, 1);
    }
};

TEST(SearchEventNotifier, AReceiverMayUnsubscribeDuringItsDelivery)
{
    Notifier n;
    auto w = std::make_shared<SelfRemovingWindow>();
    std::weak_ptr<int> alive = w->alive;
    w->notifier = &n;
    w->holder = &w;
    n.Subscribe(w, ETestEvents::Found, 1);
    n.Notify(ETestEvents::Found, 0, 0, "x");
    EXPECT_EQ(w, nullptr);
    // The window is gone by the time Notify returns, so the snapshot does not outlive the call.
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(n.SinkCount(ETestEvents::Found), 0u);
}

// One thread keeps adding and removing a second receiver while this one notifies 2000 times. The
// steady receiver must get each event exactly once, however the sink list changes meanwhile.
TEST(SearchEventNotifier, SubscribeAndNotifyOnSeveralThreads)
{
    Notifier n;
    std::atomic<bool> done{false};
    auto steady = std::make_shared<RecordingWindow>();
    n.Subscribe(steady, ETestEvents::Found, 1);
    std::jthread churn([&] {
        while (!done) {
            // A new window per round, so a delivery can overlap with the thread dropping its own
            // reference to it.
            auto w = std::make_shared<RecordingWindow>();
            n.Subscribe(w, ETestEvents::Found, 2);
            n.Unsubscribe(w.get(), ETestEvents::Found);
        }
    });
    for (int i = 0; i < 2000; ++i)
        n.Notify(ETestEvents::Found, i + 1, 0, "payload");
    // Must come before the join, since the loop of the other thread ends on this flag alone.
    done = true;
    churn.join();
    EXPECT_EQ(steady->deliveries.size(), 2000u);
}

}   // namespace
