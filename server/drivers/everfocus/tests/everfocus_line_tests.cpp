// The EverFocus driver on the real queue (which frames a newer one replaces) and end to
// end: a qvn2 client on loopback TCP, the real listener and device list, the real COM-port
// worker, and the bytes that arrive on the camera's end of a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/socket.h"
#include "server/connections/commconnections.h"
#include "server/devices/devicelist.h"
#include "server/drivers/everfocus/everfocusdevice.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/protocol/socketthread.h"

namespace {

std::vector<std::string> QueuedFrames(CRS485CommConnection& queue)
{
    std::vector<std::string> out;
    for (const CCommRequest& r : queue.PeekQueue())
        out.push_back(ToHex(r.bytes));
    return out;
}

TEST(EverFocusQueue, ANewerCopyReplacesTheWaitingOneAndSequencesStayWhole)
{
    DriverHarness h;
    CRS485CommConnection queue(3, 9600, h.clock);   // never started: it keeps what it is given
    auto dome = h.MakeWith<CEverFocusDevice>(DriverHarness::Record(kCamEverFocus), &queue);

    dome->FocusFar(0);
    dome->FocusNear(0);                              // replaces the focus move
    dome->SetAbsolutePosition(10.0f, 10.0f, 2.0f);
    dome->SetAbsolutePosition(360.0f, 90.0f, 30.0f); // replaces both frames of the first target
    dome->CenterOnPoint(0, 100);
    dome->CenterOnPoint(50, 50);                     // replaces the first centring
    dome->MenuUp();
    dome->MenuUp();                                  // menu steps all go out
    dome->PanLeft(100);
    dome->StopPan();                                 // the stop replaces the waiting move
    EXPECT_TRUE(FramesAre(QueuedFrames(queue), {"fa 0e 00 01 80 00 09", "fd 01 00 01 00 00 00 07 04 0a",
                                                "fd 05 00 01 00 00 0d 6a 00 7a", "fd 03 00 01 00 00 00 40 00 41",
                                                "fa 90 00 01 03 00 0e", "fa 90 00 01 03 00 0e",
                                                "fa 03 00 01 00 00 7e"}));
}

// A qvn2 client of 127.0.0.1 whose reads end at a deadline.
class EverFocusClient {
public:
    explicit EverFocusClient(std::uint16_t port)
    {
        UniqueSocket socket;
        if (OpenTcpSocket(AF_INET, socket) != 0)
            return;
        const sockaddr_in address = MakeIPv4Address(*ParseIPv4("127.0.0.1"), port);
        if (ConnectWithStop(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address, 5000,
                            nullptr) == 0)
            m_socket = std::move(socket);
    }

    bool Connected() const { return m_socket.Valid(); }
    bool Send(std::string_view frame) { return SendAll(m_socket.Get(), frame, 5000, nullptr) == 0; }

private:
    UniqueSocket m_socket;
};

TEST(EverFocusOverSerial, AClientsFramesReachTheDomeOnItsLine)
{
    PtySerialLine line(3);
    DriverTable table;
    RegisterAllDrivers(table);

    CCamConfig record;
    record.camType = kCamEverFocus;
    record.connection = kConnRS485Comm;
    record.name = "Gate";
    record.comm = line.ComNumber();
    record.commSpeed = 9600;
    record.addr485 = 37;
    record.offTime = 300;

    CDeviceList devices(line.Clock(), "", table);
    devices.Build({record});
    ASSERT_EQ(devices.GetCount(), 1u);
    ASSERT_TRUE(WaitFor([&] { return devices.LockAt(0)->GetStatusText() == "Connected"; }));

    const ServerIdentity identity{"{11111111-2222-3333-4444-555555555555}", "TESTHOST"};
    auto listener = std::make_unique<CSocketThread>(std::vector<CInterfaceConfig>{{"127.0.0.1", 0}}, devices, identity);
    ASSERT_TRUE(listener->Start());
    ASSERT_TRUE(WaitFor([&] { return listener->ListeningPorts().size() == 1; }));

    EverFocusClient client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());
    line.AllowNextFrame();
    ASSERT_TRUE(client.Send("qvn2\nn1\nGate\n2\n50\n0\r"));   // right at 50
    EXPECT_EQ(line.ReadHex(7), NormalHex("fa 04 01 05 77 00 7b"));

    line.AllowNextFrame();
    ASSERT_TRUE(client.Send("qvn2\nf2\nGate\n0\r"));
    EXPECT_EQ(line.ReadHex(7), NormalHex("fa 03 01 05 00 00 03"));

    listener.reset();
    devices.Clear();
}

}   // namespace
