// The fixture of the tests between this process and the peer program: both share one
// registry folder, and the peer serves the test classes through its own transport manager.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/marshal.h"
#include "platform/com/streams.h"
#include "transport/protocol/tests/childprocess.h"
#include "transport/protocol/tests/mhptestkit.h"
#include "transport/qvdc/channelmanager.h"
#include "transport/qvdc/qvdcommanager.h"
#include "transport/qvdc/tests/peer/transporttest.h"

namespace qvdc_test_kit {

class PeerProcessTest : public ::testing::Test, public MhpTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, RegisterMhpComponent());
        ASSERT_EQ(S_OK, WriteTransportTestKeys());
        ASSERT_EQ(S_OK, RegisterTransportTestClasses(false));
        ASSERT_EQ(S_OK, qvdc::CQVDCOMManager::CreateOrGet(nullptr, IIDOf<qvdc::IQVDCOMManager>(),
                                                         reinterpret_cast<void**>(&m_manager)));
    }
    void TearDown() override
    {
        m_manager = nullptr;
        // The peer ends cleanly once its input closes: the sanitizers find nothing left.
        if (m_peer && m_peer->Running()) {
            EXPECT_TRUE(m_peer->CloseInputAndWait(20000));
            EXPECT_EQ(std::string::npos, m_peer->Output().find("ERROR")) << m_peer->Output();
        }
        m_peer.reset();
    }
    // Starts the peer with `args` and takes the address it listens on.
    void StartPeer(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), QVDC_PEER_PATH);
        m_peer = std::make_unique<ChildProcess>(args, Dir().File("peer.out"));
        ASSERT_NE(0, m_peer->Pid());
        m_address = m_peer->WaitForLine("address=", 20000);
        ASSERT_FALSE(m_address.empty()) << m_peer->Output();
    }
    // Creates the peer's test object.
    HRESULT Create(ComPtr<ITransportTest>& object)
    {
        CComBSTR address{std::string_view(m_address)};
        return m_manager->CreateInstance(address, CLSID_TransportTest, IIDOf<ITransportTest>(), 0,
                                         reinterpret_cast<void**>(&object));
    }
    // A connection of this process's transport manager to the peer, its messages recorded by
    // `receiver` (one reference, the caller's).
    void OpenConnection(ComPtr<IConnectionEx>& connection, ComObject<RecordingReceiver>*& receiver)
    {
        ComPtr<qvdc::IChannelManager> channels;
        ASSERT_EQ(S_OK, m_manager->QueryInterface(IIDOf<qvdc::IChannelManager>(), reinterpret_cast<void**>(&channels)));
        CComBSTR address{std::string_view(m_address)};
        ASSERT_EQ(S_OK, channels->GetObject()->GetConnection(address, &connection));
        receiver = NewObject<RecordingReceiver>();
        ASSERT_EQ(S_OK, connection->SetReceiver(receiver));
    }

    std::unique_ptr<ChildProcess> m_peer;
    std::string m_address;
    ComPtr<qvdc::IQVDCOMManager> m_manager;
};

// The reference a reply would carry for `object`: its own marshal data.
inline HRESULT MarshalledReference(ITransportTest* object, std::vector<BYTE>& reference)
{
    ComPtr<IStream> stream;
    HRESULT hr = CreateMemoryStream(&stream);
    if (SUCCEEDED(hr))
        hr = CoMarshalInterface(stream.Get(), IIDOf<ITransportTest>(), object, MSHCTX_DIFFERENTMACHINE, nullptr,
                                MSHLFLAGS_NORMAL);
    if (SUCCEEDED(hr))
        hr = ReadAllFromStream(stream.Get(), reference);
    return hr;
}

}  // namespace qvdc_test_kit
