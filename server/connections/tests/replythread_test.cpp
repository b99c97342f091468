// The reply thread: answers reach the named camera's driver, in order, on one thread.

#include "server/connections/replythread.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "server/connections/httpconnection.h"
#include "testsupport/waitfor.h"
#include "tools/httpcam/httpcam.h"

namespace {

// Stands for the device list: the cameras it knows, and what their drivers received.
class FakeCameras final : public IReplyTarget {
public:
    struct Call {
        std::string camera;
        int kind;
        std::vector<BYTE> data;
        bool terminated;   // a zero byte followed the data
        std::thread::id thread;
    };

    explicit FakeCameras(std::set<std::string> names) : m_names(std::move(names)) {}

    // A name outside the set is refused with false, which the first test sees counted as a dropped
    // answer. The names never change after construction, so they are looked up before the lock is
    // taken.
    bool DeliverReply(std::string_view name, int kind, const BYTE* data, int length) override
    {
        if (!m_names.count(std::string(name)))
            return false;
        std::lock_guard hold(m_lock);
        // data[length] is read even when length is 0, so the caller has to supply one readable
        // byte beyond the answer. The bytes are copied because the test looks at them after this
        // call has returned.
        m_calls.push_back({std::string(name), kind, std::vector<BYTE>(data, data + length), data[length] == 0,
                           std::this_thread::get_id()});
        return true;
    }

    std::vector<Call> Calls()
    {
        std::lock_guard hold(m_lock);
        return m_calls;
    }

private:
    const std::set<std::string> m_names;
    std::mutex m_lock;
    std::vector<Call> m_calls;
};

// Starts the reply thread and installs it as the sink, as the main dialog does; the
// reverse on the way out.
class ReplyThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_thread.Start());
        ScopedLock hold(ReplyLock());
        SetReplySink(&m_thread);
    }
    void TearDown() override
    {
        // The sink is cleared before the thread stops, and the lock spans both, so no hand-over
        // can find a sink whose thread is already ending. The wait has no limit, so the reply
        // thread must be able to finish without taking this lock.
        ScopedLock hold(ReplyLock());
        SetReplySink(nullptr);
        m_thread.Stop(kThreadWaitForever);
    }

    // Declared before m_thread, which refers to it, so it is destroyed later.
    FakeCameras m_cameras{{"Gate", "Yard"}};
    CReplyThread m_thread{m_cameras};
};

}   // namespace

TEST_F(ReplyThreadTest, RepliesReachTheNamedDriverInOrder)
{
    constexpr int kPerWorker = 50;
    // Two workers hand over at once; each worker's answers keep their order.
    auto worker = [](const char* camera, int kind) {
        for (int i = 0; i < kPerWorker; ++i) {
            const BYTE data[] = {static_cast<BYTE>(i), 0xEE};
            // The same answer is tried until it is accepted, so a refused try loses nothing and i
            // cannot overtake i - 1.
            while (!CReplyThread::HandOverReply(camera, kind, data, 2))
                std::this_thread::yield();   // the other worker holds the try-lock
        }
    };
    {
        std::jthread a(worker, "Gate", 1);
        std::jthread b(worker, "Yard", 2);
    }
    const BYTE gone[] = {7};
    // True means only that the answer was taken over: the unknown name is found out later, on the
    // reply thread.
    EXPECT_TRUE(CReplyThread::HandOverReply("Removed", 3, gone, 1));
    EXPECT_TRUE(CReplyThread::HandOverReply("Gate", 4, nullptr, 0));

    // 2 * 50 + 2 = 102 answers were handed over: 101 for known cameras and one for the removed
    // camera.
    ASSERT_TRUE(WaitFor([&] { return m_thread.Delivered() + m_thread.Dropped() == 2 * kPerWorker + 2; }));
    EXPECT_EQ(m_thread.Dropped(), 1u) << "the removed camera's answer is dropped";
    const auto calls = m_cameras.Calls();
    ASSERT_EQ(calls.size(), 2u * kPerWorker + 1);
    int nextGate = 0, nextYard = 0;
    for (const auto& call : calls) {
        EXPECT_TRUE(call.terminated);
        EXPECT_EQ(call.thread, calls[0].thread) << "one reply at a time, on the reply thread";
        EXPECT_NE(call.thread, std::this_thread::get_id());
        if (call.kind == 4)
            continue;
        ASSERT_EQ(call.data.size(), 2u);
        // The two workers may interleave freely, so each camera has its own counter: the first
        // byte must run from 0 to 49.
        int& next = call.camera == "Gate" ? nextGate : nextYard;
        EXPECT_EQ(call.data[0], next) << call.camera;
        EXPECT_EQ(call.kind, call.camera == "Gate" ? 1 : 2);
        ++next;
    }
    EXPECT_EQ(nextGate, kPerWorker);
    EXPECT_EQ(nextYard, kPerWorker);
    // It was handed over after both workers were joined, so it must also arrive last.
    EXPECT_EQ(calls.back().kind, 4);
    EXPECT_TRUE(calls.back().data.empty());
}

TEST_F(ReplyThreadTest, AnswerOfAConnectionWorkerReachesItsDriver)
{
    HttpCamResponder cam;
    cam.Answer("/status", HttpCamReply::Text("zoom=2"));
    CHTTPConnection conn(cam.HostPort(), "", "");
    conn.Start();
    conn.Get(cam.Url("/status"), 0, 5, kHttpTextReply, "Yard");
    ASSERT_TRUE(WaitFor([&] { return m_cameras.Calls().size() == 1; }));
    const auto call = m_cameras.Calls()[0];
    EXPECT_EQ(call.camera, "Yard");
    EXPECT_EQ(call.kind, 5);
    EXPECT_EQ(std::string(call.data.begin(), call.data.end()), "zoom=2");
    EXPECT_TRUE(call.terminated) << "a text answer may be read as a C string";
}

TEST(ReplyThread, NothingIsHandedOverOnceTheThreadIsGone)
{
    FakeCameras cameras{{"Gate"}};
    auto thread = std::make_unique<CReplyThread>(cameras);
    ASSERT_TRUE(thread->Start());
    {
        ScopedLock hold(ReplyLock());
        SetReplySink(thread.get());
    }
    {
        ScopedLock hold(ReplyLock());
        SetReplySink(nullptr);
        // Stopped and destroyed under the same hold that cleared the sink, so no other thread can
        // hand over in between.
        thread->Stop(kThreadWaitForever);
        thread.reset();
    }
    const BYTE data[] = {1};
    EXPECT_FALSE(CReplyThread::HandOverReply("Gate", 1, data, 1));
    EXPECT_TRUE(cameras.Calls().empty());
}
