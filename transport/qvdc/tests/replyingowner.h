// The aggregate's side of an asynchronous call for the tests: answers delivered as the
// connection's thread delivers them, and a call object on a custom channel sent once.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "transport/qvdc/callobject.h"
#include "transport/qvdc/customchannel.h"
#include "transport/qvdc/receiveobjects.h"
#include "transport/qvdc/transportmessages.h"

namespace qvdc_test_kit {

// Builds a call answer for `key` and hands it to `table`; true when a receive object took it.
inline bool DeliverCallAnswer(qvdc::CReceiveTable& table, DWORD key, HRESULT result, DWORD rpcFlags,
                              const std::vector<BYTE>& reply)
{
    qvdc::CTransportMessage m;
    EXPECT_EQ(S_OK, qvdc::BuildCallAnswer(key, result, rpcFlags, reply.data(), DWORD(reply.size()), &m));
    HGLOBAL block = GlobalAlloc(GPTR, m.FixedSize() + reply.size());
    std::memcpy(block, m.Fixed(), m.FixedSize());
    if (!reply.empty())
        std::memcpy(static_cast<BYTE*>(block) + m.FixedSize(), reply.data(), reply.size());
    BOOL taken = FALSE;
    table.Deliver(block, &taken);
    if (!taken)
        GlobalFree(block);
    return taken;
}

// The aggregate's side of an asynchronous call, answering with given reply data.
class CReplyingOwner : public qvdc::ISendReceive {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    HRESULT Begin_Call(REFIID, RPCOLEMESSAGE*, DWORD receiveRef) override
    {
        lastRef = receiveRef;
        return S_OK;
    }
    DWORD RegisterReceiveObject(std::shared_ptr<qvdc::CReceiveObject> object) override
    {
        return table.Register(object);
    }
    void UnregisterReceiveObject(DWORD key) override { table.Unregister(key); }
    std::recursive_mutex& RegistrationLock() override { return table.Lock(); }
    bool Answer(const std::vector<BYTE>& reply) { return DeliverCallAnswer(table, lastRef, S_OK, 0, reply); }

    DWORD lastRef = 0;
    qvdc::CReceiveTable table;
};

// One asynchronous call of `iid` through a custom channel whose owner answers on request.
// Send() makes the channel and the call object and sends an empty request; End() lets both
// go (the destructor does it for a test that stopped early).
struct SAsyncCall {
    explicit SAsyncCall(REFIID callIid) : iid(callIid) {}
    SAsyncCall(const SAsyncCall&) = delete;
    SAsyncCall& operator=(const SAsyncCall&) = delete;
    ~SAsyncCall() { End(); }

    void Send()
    {
        ASSERT_EQ(S_OK, CreateComObject(&channel));
        ASSERT_EQ(S_OK, channel->Init(iid, &owner, nullptr));
        ASSERT_EQ(S_OK, CreateComObject(&call));
        ASSERT_EQ(S_OK, call->Init(channel, &owner, nullptr));
        ASSERT_EQ(S_OK, call->GetChannel(&async));
        ASSERT_EQ(S_OK, async->Send(&msg, nullptr, &status));
    }
    void End()
    {
        async = nullptr;
        if (call)
            static_cast<ICancelMethodCalls*>(call)->Release();
        call = nullptr;
        if (channel)
            channel->Release();
        channel = nullptr;
    }

    IID iid;
    CReplyingOwner owner;
    ComObject<qvdc::CCustomDCOMChannel>* channel = nullptr;
    ComObject<qvdc::CCallObjectEx>* call = nullptr;
    ComPtr<IAsyncRpcChannelBuffer> async;
    RPCOLEMESSAGE msg{};
    ULONG status = 0;
};

}  // namespace qvdc_test_kit
