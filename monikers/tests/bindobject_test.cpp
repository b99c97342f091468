// Asynchronous binds of the composite moniker over fake parts: the order and thread of the
// callbacks, Abort, the synchronous fallback, and the bind threads that leave nothing behind.

#include "monikers/bindobject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "monikers/compositemoniker.h"
#include "monikers/tests/monikertest.h"

using namespace monikertest;

namespace bindobjecttest {

// Records every callback with its thread. Knobs: abortInStart (Abort from OnStartBinding,
// both results kept), keepBinding (holds the IBinding it is given until the test drops it),
// onStop (runs on the worker in OnStopBinding, after "stop" is recorded).
class RecordingCallback final : public CountedUnknown<IBindStatusCallback> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IBindStatusCallback) {
            *ppv = static_cast<IBindStatusCallback*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP OnStartBinding(DWORD, IBinding* binding) override
    {
        Record("start");
        if (keepBinding)
            binding_ = binding;
        if (abortInStart) {
            firstAbort = binding->Abort();
            secondAbort = binding->Abort();
        }
        return S_OK;
    }
    STDMETHODIMP GetPriority(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP OnLowResource(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP OnProgress(ULONG, ULONG, ULONG, LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP OnStopBinding(HRESULT hr, LPCOLESTR text) override
    {
        stopResult = hr;
        stopTextWasNull = text == nullptr;
        Record("stop");
        if (onStop)
            onStop();
        return S_OK;
    }
    STDMETHODIMP GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP OnObjectAvailable(REFIID, IUnknown* object) override
    {
        objectSeen = object;
        Record("object");
        return S_OK;
    }

    // Waits (up to a deadline) until the named callback came.
    bool WaitFor(const std::string& name)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(m_events.begin(), m_events.end(), name) != m_events.end();
        });
    }
    std::vector<std::string> Events()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard lock(m_lock);
        return m_threads;
    }

    bool abortInStart = false;
    bool keepBinding = false;
    HRESULT firstAbort = E_FAIL;
    HRESULT secondAbort = E_FAIL;
    HRESULT stopResult = E_FAIL;
    bool stopTextWasNull = false;
    IUnknown* objectSeen = nullptr;
    ComPtr<IBinding> binding_;
    std::function<void()> onStop;

private:
    void Record(const char* name)
    {
        std::lock_guard lock(m_lock);
        m_events.push_back(name);
        m_threads.push_back(std::this_thread::get_id());
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::vector<std::thread::id> m_threads;
};

// Polls a condition up to a deadline.
template <class F>
bool Eventually(F&& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A composite over two fakes; the right one binds to `object`. The callback is registered
// under "_BSCB_Holder_" of a fresh bind context.
class AsyncBind : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_baseLocks = ModuleLockCount();
        m_right.bindObject = static_cast<IMoniker*>(&m_object);
        ComObject<CCompositeMoniker>* composite = nullptr;
        ASSERT_EQ(CreateComObject(&composite), S_OK);
        m_composite.Attach(static_cast<IMoniker*>(composite));
        ASSERT_EQ(composite->SetParts(&m_left, &m_right), S_OK);
        ASSERT_EQ(CreateBindCtx(0, &m_bindCtx), S_OK);
        ASSERT_EQ(m_bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindStatusCallbackKey),
                                                 static_cast<IBindStatusCallback*>(&m_callback)),
                  S_OK);
    }
    void TearDown() override
    {
        OpenGate();
        // Every thread started here is joined before the fakes on the stack go.
        EXPECT_TRUE(Eventually([&] { return m_callback.Refs() == 1 && m_object.Refs() == 1; }));
        m_composite.Release();
        m_bindCtx.Release();
        EXPECT_TRUE(Eventually([&] { return JoinKeptBindThreads() == 0 && ModuleLockCount() == m_baseLocks; }))
            << "bind threads left behind: " << ModuleLockCount() - m_baseLocks;
    }
    HRESULT Start(void** out)
    {
        return m_composite->BindToObject(m_bindCtx, nullptr, IID_IUnknown, out);
    }

    // A gate a callback can wait at (up to a deadline) until the test opens it.
    void WaitForGate()
    {
        std::unique_lock lock(m_gate);
        m_gateChanged.wait_for(lock, std::chrono::seconds(10), [&] { return m_gateOpen; });
    }
    void OpenGate()
    {
        {
            std::lock_guard lock(m_gate);
            m_gateOpen = true;
        }
        m_gateChanged.notify_all();
    }

    std::mutex m_gate;
    std::condition_variable m_gateChanged;
    bool m_gateOpen = false;
    LONG m_baseLocks = 0;
    FakeMoniker m_left;
    FakeMoniker m_right;
    FakeMoniker m_object;
    RecordingCallback m_callback;
    ComPtr<IMoniker> m_composite;
    ComPtr<IBindCtx> m_bindCtx;
};

TEST_F(AsyncBind, ReportsStartObjectStopInOrderOnOneThread)
{
    void* out = &m_left;
    ASSERT_EQ(Start(&out), S_OK);
    EXPECT_EQ(out, &m_left) << "the out pointer is not written";
    ASSERT_TRUE(m_callback.WaitFor("stop"));
    EXPECT_EQ(m_callback.Events(), (std::vector<std::string>{"start", "object", "stop"}));
    const auto threads = m_callback.Threads();
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], threads[0]);
    EXPECT_EQ(threads[2], threads[0]);
    EXPECT_EQ(m_right.bindThread, threads[0]) << "the right part binds on the worker";
    EXPECT_EQ(m_right.lastLeft, static_cast<IMoniker*>(&m_left));
    EXPECT_EQ(m_callback.objectSeen, static_cast<IUnknown*>(static_cast<IMoniker*>(&m_object)));
    EXPECT_EQ(m_callback.stopResult, S_OK);
    EXPECT_TRUE(m_callback.stopTextWasNull);
    ComPtr<IUnknown> holder;
    EXPECT_EQ(m_bindCtx->GetObjectParam(const_cast<LPOLESTR>(kBindStatusCallbackKey), &holder), E_FAIL)
        << "the callback is taken out of the context";
}

TEST_F(AsyncBind, FailedBindReportsOnlyItsResult)
{
    m_right.bindResult = MK_E_NOTBOUND;
    void* out = nullptr;
    ASSERT_EQ(Start(&out), S_OK);
    ASSERT_TRUE(m_callback.WaitFor("stop"));
    EXPECT_EQ(m_callback.Events(), (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(m_callback.stopResult, MK_E_NOTBOUND);
}

TEST_F(AsyncBind, AbortFromStartSilencesTheRest)
{
    m_callback.abortInStart = true;
    void* out = nullptr;
    ASSERT_EQ(Start(&out), S_OK);
    ASSERT_TRUE(Eventually([&] { return m_right.bindCalls == 1 && m_object.Refs() == 1 && m_callback.Refs() == 1; }));
    EXPECT_EQ(m_callback.firstAbort, S_OK);
    EXPECT_EQ(m_callback.secondAbort, S_FALSE);
    EXPECT_EQ(m_callback.Events(), std::vector<std::string>{"start"}) << "no object, no stop after Abort";
}

TEST_F(AsyncBind, AbortDuringTheBindFromAnotherThread)
{
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    bool entered = false;
    m_right.onBind = [&] {
        std::unique_lock lock(gate);
        entered = true;
        opened.notify_all();
        opened.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    };
    m_callback.keepBinding = true;
    void* out = nullptr;
    ASSERT_EQ(Start(&out), S_OK);
    {
        std::unique_lock lock(gate);
        ASSERT_TRUE(opened.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    ComPtr<IBinding> binding = m_callback.binding_;
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->Abort(), S_OK);
    EXPECT_EQ(binding->Abort(), S_FALSE);
    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    EXPECT_TRUE(Eventually([&] { return m_object.Refs() == 1 && m_callback.Refs() == 1; })) << "the worker is done";
    EXPECT_EQ(m_callback.Events(), std::vector<std::string>{"start"});
    // The last reference goes on this thread: the bind object joins its worker itself.
    m_callback.binding_.Release();
    binding.Release();
}

TEST_F(AsyncBind, WorkerReleasedLastLeavesNoThreadAtUnload)
{
    // The worker waits in OnStopBinding until the start has returned and this thread has let
    // go of everything: a worker done before the start returned would leave the last
    // reference to the start's own hold, and the bind object would join it there.
    m_callback.onStop = [this] { WaitForGate(); };
    void* out = nullptr;
    ASSERT_EQ(Start(&out), S_OK);
    ASSERT_TRUE(m_callback.WaitFor("stop"));
    m_composite.Release();
    m_bindCtx.Release();
    OpenGate();
    // The worker held the last reference: the bind object and the composite are gone, and
    // the keeper that took the worker's thread holds the module in their place...
    ASSERT_TRUE(Eventually([&] { return ModuleLockCount() == m_baseLocks + 1; }));
    EXPECT_EQ(TheMonikerModule().CanUnloadNow(), m_baseLocks == 0 ? S_OK : S_FALSE);
    // ...until the unload answer has joined the thread.
    EXPECT_EQ(ModuleLockCount(), m_baseLocks);
    EXPECT_EQ(JoinKeptBindThreads(), 0u);
}

TEST(AsyncBindStart, NeedsAStatusCallback)
{
    FakeMoniker notACallback;   // outlives the context that holds it
    ComPtr<IBindCtx> bindCtx;
    ASSERT_EQ(CreateBindCtx(0, &bindCtx), S_OK);
    EXPECT_FALSE(HasBindStatusCallback(bindCtx));
    EXPECT_FALSE(HasBindStatusCallback(nullptr));
    ComPtr<IBindStatusCallback> callback;
    EXPECT_EQ(TakeBindStatusCallback(bindCtx, &callback), E_NOINTERFACE);
    ASSERT_EQ(bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindStatusCallbackKey),
                                           static_cast<IMoniker*>(&notACallback)),
              S_OK);
    EXPECT_FALSE(HasBindStatusCallback(bindCtx));
    EXPECT_EQ(TakeBindStatusCallback(bindCtx, &callback), E_NOINTERFACE);
    ComPtr<IUnknown> still;
    EXPECT_EQ(bindCtx->GetObjectParam(const_cast<LPOLESTR>(kBindStatusCallbackKey), &still), S_OK)
        << "what is no callback stays registered";
}

}   // namespace bindobjecttest
