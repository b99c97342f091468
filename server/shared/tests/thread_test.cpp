/*
 * Runs small CThread subclasses through starting, stopping, timing out, restarting, throwing and
 * being destroyed. A test calls Start, the body reports through atomics that WaitFor polls from
 * the test thread, and Stop waits for the worker's thread to end. Body and test run at the same
 * time, so counters are compared only after such a wait. One test also installs a log engine of
 * its own to read what is traced when a body throws.
 */
#include "server/shared/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <stdexcept>

#include "trace/logengine.h"
#include "testsupport/waitfor.h"

namespace {

// A server-style worker: the body is EntryPoint and waits only for the stop event.
class ServerWorker : public CThread {
public:
    // The stop belongs in this most derived destructor: once its body returns, the atomics below
    // are destroyed and the overrides are gone, while a live thread would still use both.
    ~ServerWorker() override { Stop(kThreadWaitForever); }
    std::atomic<int> bodies{0};
    std::atomic<int> exits{0};
    std::atomic<bool> sawStop{false};

protected:
    void EntryPoint() override
    {
        ++bodies;
        sawStop = m_stopEvent.Wait(-1);
    }
    void OnExit() override { ++exits; }
};

// A client-style worker: the body is Run and polls IsStopRequested.
class ClientWorker : public CThread {
public:
    ~ClientWorker() override { Stop(kThreadWaitForever); }
    std::atomic<int> runs{0};

protected:
    DWORD Run() override
    {
        ++runs;
        while (!IsStopRequested())
            m_stopEvent.Wait(-1);
        return 0;
    }
};

// A body that ignores the stop event until the test releases it.
class StubbornWorker : public CThread {
public:
    ~StubbornWorker() override
    {
        // The body waits on release alone, so a Stop without limit would hang here if release were
        // not set first.
        release.Set();
        Stop(kThreadWaitForever);
    }
    Event release{true, false};
    std::atomic<bool> started{false};

protected:
    void EntryPoint() override
    {
        started = true;
        release.Wait(-1);
    }
};

class ThrowingWorker : public CThread {
public:
    ~ThrowingWorker() override { Stop(kThreadWaitForever); }
    std::atomic<int> exits{0};

protected:
    void EntryPoint() override { throw std::runtime_error("camera gone"); }
    void OnExit() override { ++exits; }
};

}   // namespace

TEST(CThread, ServerBodyRunsUntilStopAndThenOnExit)
{
    ServerWorker w;
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.GetThreadId(), 0u);
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(WaitFor([&] { return w.IsRunning() == TRUE; }));
    EXPECT_NE(w.GetThreadId(), 0u);
    EXPECT_FALSE(w.IsStopRequested());

    EXPECT_TRUE(w.Stop(kThreadWaitForever));
    EXPECT_TRUE(w.sawStop);
    EXPECT_EQ(w.bodies, 1);
    EXPECT_EQ(w.exits, 1);
    EXPECT_FALSE(w.IsRunning());
    EXPECT_TRUE(w.IsStopRequested());   // Stop does not reset the event
    EXPECT_TRUE(w.Stop(0));             // a second Stop finds the thread ended
}

TEST(CThread, ClientSpellingRunsRunWithStackSizeAndFlagsZero)
{
    ClientWorker w;
    ASSERT_TRUE(w.Start(0, nullptr, 0));
    ASSERT_TRUE(WaitFor([&] { return w.runs == 1; }));
    EXPECT_TRUE(w.Stop(static_cast<DWORD>(-1)));   // the client's "no limit"
}

TEST(CThread, CreationFlagsOtherThanZeroAreRefused)
{
    ClientWorker w;
    EXPECT_FALSE(w.Start(0, nullptr, 4));
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.runs, 0);
}

TEST(CThread, StopWithoutThreadIsFalse)
{
    ServerWorker w;
    // An object that was never started gives false, unlike one whose thread has already ended,
    // where even Stop(0) gives true.
    EXPECT_FALSE(w.Stop(0));
    EXPECT_FALSE(w.Stop(kThreadWaitForever));
}

TEST(CThread, StopTimesOutOnABodyThatDoesNotEndAndSucceedsLater)
{
    StubbornWorker w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(WaitFor([&] { return w.started.load(); }));
    // The limit runs out because the body does not watch the stop event. The thread stays attached
    // to the object, so a later Stop can still wait for it.
    EXPECT_FALSE(w.Stop(20));
    EXPECT_TRUE(w.IsRunning());
    EXPECT_FALSE(w.Start()) << "a second body must not run on the same object";
    w.release.Set();
    EXPECT_TRUE(w.Stop(kThreadWaitForever));
}

TEST(CThread, StartsAgainAfterStop)
{
    ServerWorker w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.Stop(kThreadWaitForever));
    ASSERT_TRUE(w.Start());   // Reset clears the stop event, or the body would end at once
    // The first Stop came without waiting for the body, yet the count must reach 2, so a body runs
    // even when the stop request overtakes it.
    ASSERT_TRUE(WaitFor([&] { return w.bodies == 2; }));
    EXPECT_TRUE(w.IsRunning());
    EXPECT_FALSE(w.IsStopRequested());
    EXPECT_TRUE(w.Stop(kThreadWaitForever));
    EXPECT_EQ(w.exits, 2);
}

TEST(CThread, AnExceptionEndsOnlyTheBody)
{
    ThrowingWorker w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(WaitFor([&] { return w.exits == 1; }));
    // Checked right after OnExit has counted, so this relies on the running state being cleared
    // before OnExit is called.
    EXPECT_FALSE(w.IsRunning());
    EXPECT_TRUE(w.Stop(kThreadWaitForever));
}

namespace {

// Keeps the text of every trace message, through the trace library's entry seam.
class TraceLines final : public ILogEngine {
public:
    TraceLines()
    {
        ResetLogEngineForTesting();
        // Set before Entry is installed, so that Entry does not hand out a null engine; the
        // destructor clears it last for the same reason.
        s_current = this;
        SetLogEngineEntryForTesting(&Entry);
    }
    ~TraceLines()
    {
        ResetLogEngineForTesting();
        SetLogEngineEntryForTesting(nullptr);
        s_current = nullptr;
    }
    bool IsEnabled() override { return true; }
    void Write(const char*, const char*, std::int32_t, const char* text, const char*) override
    {
        // Write is called on the worker's thread while All may read on the test's thread.
        std::lock_guard hold(m_lock);
        m_all += text ? text : "";
    }
    void WriteMark(const char*, const char*, const char*, std::int32_t) override {}
    void SetActive(std::int32_t) override {}
    std::string All()
    {
        std::lock_guard hold(m_lock);
        return m_all;
    }

private:
    static ILogEngine* Entry() { return s_current; }
    static inline TraceLines* s_current = nullptr;
    std::mutex m_lock;
    std::string m_all;
};

}   // namespace

TEST(CThread, AnExceptionThatEndsTheBodyIsTraced)
{
    // Declared before the worker and therefore destroyed after it, so the engine is still in place
    // while the worker's destructor stops the thread.
    TraceLines trace;
    ThrowingWorker w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(WaitFor([&] { return w.exits == 1; }));
    EXPECT_TRUE(w.Stop(kThreadWaitForever));
    EXPECT_NE(trace.All().find("ended by an exception: camera gone"), std::string::npos) << trace.All();
}

TEST(CThread, DestroyingARunningWorkerStopsIt)
{
    auto w = std::make_unique<ServerWorker>();
    ASSERT_TRUE(w->Start());
    ASSERT_TRUE(WaitFor([&] { return w->bodies == 1; }));
    w.reset();   // returns only once the body has ended
    SUCCEED();
}
