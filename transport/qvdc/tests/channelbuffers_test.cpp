/*
 * Checks how the plain pointers handed to callers map back to the memory blocks they sit in.
 * Request data begins 8 bytes into its block and adopted reply data 16 bytes in, yet FreeBuffer
 * takes either pointer. The second test holds a pin on a reply while another thread tries to free
 * it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <future>

#include "transport/qvdc/channelbuffers.h"
#include "transport/qvdc/transportmessages.h"

namespace qvdc_buffer_tests {

using namespace qvdc;

TEST(ChannelBuffers, FreeBufferFreesTheBlockTheBufferCameFrom)
{
    CChannelBuffers buffers;
    void* request = nullptr;
    ASSERT_EQ(S_OK, buffers.GetBuffer(12, &request));
    // 12 requested bytes plus the 8 in front of them make a block of 20.
    EXPECT_EQ(20u, GlobalSize(static_cast<BYTE*>(request) - 8));

    // A reply whose bytes 8-15 hold anything the peer chose: ownership is not read from them.
    HGLOBAL answer = GlobalAlloc(GPTR, 40);
    std::memset(answer, 0xEE, 40);
    void* reply = nullptr;
    ULONG cb = 0;
    ASSERT_EQ(S_OK, buffers.AdoptReply(answer, &reply, &cb));
    EXPECT_EQ(static_cast<BYTE*>(answer) + 16, reply);
    EXPECT_EQ(24u, cb);

    EXPECT_EQ(S_OK, buffers.FreeBuffer(reply));     // frees the whole answer (the leak checker
    EXPECT_EQ(S_OK, buffers.FreeBuffer(request));   // sees any block left behind)
    EXPECT_EQ(E_INVALIDARG, buffers.FreeBuffer(request));
    BYTE foreign[8];
    EXPECT_EQ(E_INVALIDARG, buffers.FreeBuffer(foreign));
    // One byte short of the 16 that precede a reply's data, so adoption fails and the block stays
    // the test's to free.
    HGLOBAL tiny = GlobalAlloc(GPTR, 15);
    EXPECT_EQ(E_INVALIDARG, buffers.AdoptReply(tiny, &reply, &cb));
    GlobalFree(tiny);
    EXPECT_EQ(0u, buffers.Count());
}

TEST(ChannelBuffers, FreeWaitsForTheRewriteThatPinnedTheReply)
{
    CChannelBuffers buffers;
    void* reply = nullptr;
    ULONG cb = 0;
    ASSERT_EQ(S_OK, buffers.AdoptReply(GlobalAlloc(GPTR, 64), &reply, &cb));
    ASSERT_TRUE(buffers.Pin(reply));
    std::future<HRESULT> freed = std::async(std::launch::async, [&] { return buffers.FreeBuffer(reply); });
    // With the pin held, the free must still be pending after 20 ms.
    EXPECT_EQ(std::future_status::timeout, freed.wait_for(std::chrono::milliseconds(20)));
    static_cast<BYTE*>(reply)[0] = 1;  // still ours to write
    buffers.Unpin(reply);
    EXPECT_EQ(S_OK, freed.get());
    EXPECT_FALSE(buffers.Pin(reply));
}

}  // namespace qvdc_buffer_tests
