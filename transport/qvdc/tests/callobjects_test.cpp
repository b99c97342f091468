#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "platform/com/callcancel.h"
#include "transport/qvdc/receiveobjects.h"
#include "transport/qvdc/streamonbuffer.h"

namespace qvdc_callobject_tests {

using namespace qvdc;

HGLOBAL AnswerBlock(DWORD key, DWORD size = 16)
{
    HGLOBAL block = GlobalAlloc(GPTR, size);
    StoreLE32(static_cast<BYTE*>(block), MakeMessageWord0(MessageKind::CallObject, size));
    if (size >= 8)
        StoreLE32(static_cast<BYTE*>(block) + 4, key);
    return block;
}

TEST(ReceiveTable, AnswersReachOnlyLiveKeysAndOnlyOnce)
{
    CReceiveTable table;
    auto first = std::make_shared<CReceiveObject>();
    auto second = std::make_shared<CReceiveObject>();
    const DWORD a = table.Register(first);
    const DWORD b = table.Register(second);
    EXPECT_NE(0u, a);
    EXPECT_NE(a, b);

    BOOL taken = TRUE;
    HGLOBAL unknown = AnswerBlock(0xBADF00D);
    EXPECT_EQ(S_FALSE, table.Deliver(unknown, &taken));
    EXPECT_FALSE(taken);
    GlobalFree(unknown);

    HGLOBAL answer = AnswerBlock(a);
    EXPECT_EQ(S_OK, table.Deliver(answer, &taken));
    EXPECT_TRUE(taken);
    // A repeated answer for the same key is left to the component.
    HGLOBAL repeat = AnswerBlock(a);
    EXPECT_EQ(S_FALSE, table.Deliver(repeat, &taken));
    EXPECT_FALSE(taken);
    GlobalFree(repeat);

    HGLOBAL got = nullptr;
    ASSERT_EQ(S_OK, first->WaitAndTake(nullptr, &got));
    EXPECT_EQ(answer, got);
    GlobalFree(got);
    table.Unregister(a);

    // After removal the key finds nothing; a short block is never looked up.
    HGLOBAL late = AnswerBlock(a);
    EXPECT_EQ(S_FALSE, table.Deliver(late, &taken));
    GlobalFree(late);
    HGLOBAL shortBlock = AnswerBlock(b, 6);
    EXPECT_EQ(S_FALSE, table.Deliver(shortBlock, &taken));
    GlobalFree(shortBlock);

    // Connection loss wakes the remaining waiter with nothing.
    std::future<HGLOBAL> waiter = std::async(std::launch::async, [&] {
        HGLOBAL m = reinterpret_cast<HGLOBAL>(1);
        EXPECT_EQ(S_OK, second->WaitAndTake(nullptr, &m));
        return m;
    });
    table.AbortAll();
    EXPECT_EQ(nullptr, waiter.get());
    table.Unregister(b);
    EXPECT_EQ(0u, table.Count());
}

TEST(ReceiveObject, AbortFreesAStoredAnswerAndStopEndsTheWait)
{
    CReceiveObject object;
    ASSERT_TRUE(object.DataReady(AnswerBlock(1)));
    object.Abort();  // frees the stored block (the leak checker would see it otherwise)
    HGLOBAL m = nullptr;
    EXPECT_EQ(S_OK, object.WaitAndTake(nullptr, &m));
    EXPECT_EQ(nullptr, m);

    CReceiveObject waiting;
    Event stop;
    stop.Set();
    EXPECT_EQ(RPC_E_CALL_CANCELED, waiting.WaitAndTake(&stop, &m));
    EXPECT_EQ(nullptr, m);
}

// Returns once the thread sleeps in the kernel (or has ended), up to a generous deadline.
void WaitUntilAsleepOrGone(const std::atomic<pid_t>& id)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t tid = id.load();
        if (tid == 0) {
            std::this_thread::yield();
            continue;
        }
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            return;   // ended
        const auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S')
            return;
        std::this_thread::yield();
    }
}

// A thread's synchronous calls share one receive object, each call finding it as new: a
// wait that was cancelled before its answer came, with the answer stored late, leaves
// nothing for the next call to see; an object another holder still has is never shared.
TEST(ReceiveObject, TheThreadsObjectComesBackCleanAndOnlyWhenFree)
{
    CReceiveTable table;
    CReceiveObject* first = nullptr;
    {
        auto object = CReceiveObject::ForThisThread();
        first = object.get();
        const DWORD key = table.Register(object);
        Event stop;
        stop.Set();
        HGLOBAL m = nullptr;
        EXPECT_EQ(RPC_E_CALL_CANCELED, object->WaitAndTake(&stop, &m));
        BOOL taken = FALSE;
        EXPECT_EQ(S_OK, table.Deliver(AnswerBlock(key), &taken));   // after the wait gave up
        EXPECT_TRUE(taken);
        table.Unregister(key);
    }

    auto object = CReceiveObject::ForThisThread();
    EXPECT_EQ(first, object.get());
    const DWORD key = table.Register(object);
    // The answer comes once the waiter sleeps: a signal left over would have ended its wait
    // at once with nothing. The late answer of the last call is gone (the leak checker sees
    // it otherwise).
    std::atomic<pid_t> waiterId{0};
    std::future<HGLOBAL> waiter = std::async(std::launch::async, [&] {
        waiterId.store(static_cast<pid_t>(CoGetCallThreadId()));
        HGLOBAL m = nullptr;
        EXPECT_EQ(S_OK, object->WaitAndTake(nullptr, &m));
        return m;
    });
    WaitUntilAsleepOrGone(waiterId);
    HGLOBAL answer = AnswerBlock(key);
    BOOL taken = FALSE;
    EXPECT_EQ(S_OK, table.Deliver(answer, &taken));
    EXPECT_TRUE(taken);
    HGLOBAL got = waiter.get();
    EXPECT_EQ(answer, got);
    GlobalFree(got);

    // Still registered (a call of this thread pending): the next call gets its own.
    auto nested = CReceiveObject::ForThisThread();
    EXPECT_NE(object.get(), nested.get());
    table.Unregister(key);
    nested.reset();
    // Another holder (an abort of the whole table still running) keeps it from reuse.
    const std::shared_ptr<CReceiveObject> held = CReceiveObject::ForThisThread();
    auto next = CReceiveObject::ForThisThread();
    EXPECT_NE(held.get(), next.get());
}

struct SSeekCase {
    LONG move;
    DWORD origin;
    HRESULT result;
    ULONG position;
};

TEST(StreamOnBuffer, SeeksStayInsideTheBufferAndReadsClamp)
{
    const BYTE data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const SSeekCase cases[] = {
        {4, STREAM_SEEK_SET, S_OK, 4},
        {10, STREAM_SEEK_SET, S_OK, 10},
        {11, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 3},
        {-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 3},
        {-3, STREAM_SEEK_CUR, S_OK, 0},
        {-4, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 3},
        {7, STREAM_SEEK_CUR, S_OK, 10},
        {-10, STREAM_SEEK_END, S_OK, 0},
        {1, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 3},
        {0, 3, STG_E_INVALIDFUNCTION, 3},
    };
    for (const auto& c : cases) {
        CStreamOnBuffer* stream = CStreamOnBuffer::Create(data, sizeof(data));
        ASSERT_NE(nullptr, stream);
        LARGE_INTEGER three{};
        three.QuadPart = 3;
        ASSERT_EQ(S_OK, stream->Seek(three, STREAM_SEEK_SET, nullptr));
        LARGE_INTEGER move{};
        move.QuadPart = c.move;
        ULARGE_INTEGER at{};
        EXPECT_EQ(c.result, stream->Seek(move, c.origin, &at)) << c.move << " from " << c.origin;
        EXPECT_EQ(c.position, stream->Position()) << c.move << " from " << c.origin;
        stream->Release();
    }

    CStreamOnBuffer* stream = CStreamOnBuffer::Create(data, sizeof(data));
    LARGE_INTEGER eight{};
    eight.QuadPart = 8;
    ASSERT_EQ(S_OK, stream->Seek(eight, STREAM_SEEK_SET, nullptr));
    BYTE out[16] = {};
    ULONG read = 0;
    EXPECT_EQ(S_OK, stream->Read(out, sizeof(out), &read));
    EXPECT_EQ(2u, read);
    EXPECT_EQ(8, out[0]);
    EXPECT_EQ(S_FALSE, stream->Read(out, sizeof(out), &read));
    EXPECT_EQ(0u, read);
    STATSTG stat;
    ASSERT_EQ(S_OK, stream->Stat(&stat, 0));
    EXPECT_EQ(10u, stat.cbSize.QuadPart);
    EXPECT_EQ(DWORD(STGTY_STREAM), stat.type);
    void* itf = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, stream->QueryInterface(IID_IStream, &itf));
    EXPECT_EQ(nullptr, itf);
    EXPECT_EQ(E_NOTIMPL, stream->Write(data, 1, nullptr));
    stream->Release();
}

}  // namespace qvdc_callobject_tests
