// The listener and its client workers over loopback TCP.

#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/hresult.h"
#include "platform/net/socket.h"
#include "server/devices/devicelist.h"
#include "server/protocol/socketthread.h"
#include "server/protocol/tests/protocoltesting.h"
#include "testsupport/waitfor.h"

namespace {

using Calls = std::vector<std::string>;

const char* const kPollReply =
    "qvn2\ni2\n{11111111-2222-3333-4444-555555555555}\nTESTHOST\nCam\n1539\nAxis\n3331\nLocked\n1539\r";

class Listener : public ::testing::Test {
protected:
    void SetUp() override
    {
        devices.Build({CameraRecord("Cam"), CameraRecord("Axis", kCamAxis),
                       CameraRecord("Locked", kCamPelcoD, "secret")});
    }

    void TearDown() override
    {
        devices.SetPositionSink(nullptr);
        thread.reset();
    }

    void Start(std::vector<CInterfaceConfig> interfaces = {{"127.0.0.1", 0}}, SocketThreadOptions options = {},
               std::size_t expectedListeners = 1)
    {
        thread = std::make_unique<CSocketThread>(std::move(interfaces), devices, identity, options);
        devices.SetPositionSink(thread.get());
        ASSERT_TRUE(thread->Start());
        ASSERT_TRUE(WaitFor([&] { return thread->ListeningPorts().size() == expectedListeners; }));
    }

    std::uint16_t Port(std::size_t index = 0) { return thread->ListeningPorts().at(index); }

    ProtocolDevice& Cam() { return dynamic_cast<ProtocolDevice&>(*devices.LockAt(0)); }

    bool WaitCalls(const Calls& calls)
    {
        return WaitFor([&] { return Cam().Calls() == calls; });
    }

    // A client the server answers: d gives h.
    static bool Served(Qvn2Client& client)
    {
        return client.Send("qvn2\nd\r") && client.ReadReply() == "qvn2\nh\r";
    }

    ManualClock clock;
    CallJournal journal;
    FakeConnectionSource connections{journal};
    CDeviceList devices{clock, "", connections, ProtocolDrivers()};
    const ServerIdentity identity{"{11111111-2222-3333-4444-555555555555}", "TESTHOST"};
    std::unique_ptr<CSocketThread> thread;
};

TEST_F(Listener, PollIsAnsweredWithTheCameraListAndCaseRulesHold)
{
    Start();
    Qvn2Client client(Port());
    ASSERT_TRUE(client.Send("qvn2\ng\r"));
    EXPECT_EQ(client.ReadReply(), kPollReply);
    // The tag in upper case is ignored, the verb in upper case answered: the first reply
    // after both is the poll reply, the next the hello.
    ASSERT_TRUE(client.Send("QVN2\ng\rqvn2\nG\rqvn2\nd\r"));
    EXPECT_EQ(client.ReadReply(), kPollReply);
    EXPECT_EQ(client.ReadReply(), "qvn2\nh\r");
}

TEST_F(Listener, FramesAcrossAndWithinPackets)
{
    Start();
    Qvn2Client client(Port());
    ASSERT_TRUE(client.Send("qvn2\nd\rqvn2\ng\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nh\r");
    EXPECT_EQ(client.ReadReply(), kPollReply);

    // One frame in three packets (no coalescing on the client's side).
    ASSERT_TRUE(client.NoDelay());
    ASSERT_TRUE(client.Send("qvn2\nn7\nCa"));
    ASSERT_TRUE(client.Send("m\n2\n5"));
    ASSERT_TRUE(client.Send("0\n0\r"));
    EXPECT_TRUE(WaitCalls({"PanRight(50)"}));
}

TEST_F(Listener, ExtraLineEndsAndSequenceNumbersChangeNothing)
{
    Start();
    Qvn2Client client(Port());
    ASSERT_TRUE(client.Send("qvn2\n\n\nn\nCam\n2\n50\n0\r"));   // no password field either
    ASSERT_TRUE(client.Send("qvn2\nf\nCam\n2\r"));
    ASSERT_TRUE(client.Send("qvn2\nn0\nCam\n2\n50\n0\rqvn2\nf\nCam\n2\r"));
    ASSERT_TRUE(client.Send("qvn2\nn99999\nCam\n2\n50\n0\rqvn2\nf\nCam\n2\r"));
    EXPECT_TRUE(WaitCalls({"PanRight(50)", "StopPan()", "PanRight(50)", "StopPan()", "PanRight(50)", "StopPan()"}));
}

TEST_F(Listener, CommandsPositionsAndRefusals)
{
    Start();
    Qvn2Client client(Port());
    ASSERT_TRUE(client.Send("qvn2\nc\nCam\n1318\r"));
    ASSERT_TRUE(client.Send("qvn2\npvesk\nCam\n-30:120:2\rqvn2\npvesk\nCam\n725:-5:1\r"));
    ASSERT_TRUE(client.Send("qvn2\nn\nLocked\n2\n50\n0\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\na\nTESTHOST\nLocked\r");
    EXPECT_EQ(Cam().Calls(), (Calls{"GotoPreset(5)"}));
    EXPECT_EQ(Cam().Extra(), (Calls{"SetAbsolutePosition(330,90,2)", "SetAbsolutePosition(5,0,1)"}));
}

TEST_F(Listener, PositionReportGoesOnlyToTheAskingConnection)
{
    Start();
    Qvn2Client asker(Port());
    Qvn2Client other(Port());
    ASSERT_TRUE(Served(other));
    ASSERT_TRUE(asker.Send("qvn2\nrcvesk\nCam\nT1\r"));
    ASSERT_TRUE(WaitFor([&] { return Cam().LastRequest().has_value(); }));
    const CPositionRequest request = *Cam().LastRequest();
    EXPECT_EQ(request, (CPositionRequest{"T1", "127.0.0.1", asker.LocalPort()}));

    EXPECT_TRUE(Cam().ReportPosition(request, 12.5f, 45.0f, 2.0f, 0));
    EXPECT_EQ(asker.ReadReply(), "qvn2\nrc\nT1\n12.500\n45.000\n2.000\n0\r");
    EXPECT_TRUE(Served(other));   // its first reply is its own, no report before it

    asker.Close();
    ASSERT_TRUE(WaitFor([&] { return thread->ClientCount() == 1; }));
    EXPECT_TRUE(Cam().ReportPosition(request, 1, 2, 3, 0));   // handed over, then dropped
    EXPECT_TRUE(Served(other));
}

TEST_F(Listener, A511ByteFrameWithoutEndDisconnects)
{
    Start();
    Qvn2Client patient(Port());
    ASSERT_TRUE(patient.Send(std::string(510, 'x')));
    ASSERT_TRUE(patient.Send("\r"));
    EXPECT_TRUE(Served(patient));

    Qvn2Client flooder(Port());
    ASSERT_TRUE(flooder.Send(std::string(511, 'x')));
    EXPECT_TRUE(flooder.WaitClosed());
    EXPECT_TRUE(Served(patient));
}

TEST_F(Listener, AClientThatNeverReadsIsCutOffWhileOthersAreServed)
{
    // Long replies fill the kernel's buffers quickly.
    std::vector<CCamConfig> records;
    for (int i = 0; i < 40; ++i)
        records.push_back(CameraRecord(("Camera " + std::to_string(i) + std::string(100, '-')).c_str()));
    devices.Clear();
    devices.Build(records);
    Start();

    Qvn2Client good(Port());
    ASSERT_TRUE(Served(good));
    Qvn2Client deaf(Port(), 4096);
    ASSERT_TRUE(WaitFor([&] { return thread->ClientCount() == 2; }));

    // The deaf client's polls sit in the server's receive buffer; the server works through
    // them at its own pace, so the cut comes some time after the last send.
    for (int batch = 0; batch < 200 && thread->ClientCount() == 2; ++batch) {
        std::string polls;
        for (int i = 0; i < 50; ++i)
            polls += "qvn2\ng\r";
        if (!deaf.Send(polls))
            break;
        if (batch % 20 == 0) {
            ASSERT_TRUE(Served(good)) << "batch " << batch;
        }
    }
    EXPECT_TRUE(WaitFor([&] { return thread->ClientCount() == 1; }, 20000));
    EXPECT_TRUE(deaf.WaitClosed());
    EXPECT_TRUE(Served(good));
}

TEST_F(Listener, AVanishedClientDoesNotHurtTheServer)
{
    Start();
    {
        Qvn2Client gone(Port());
        std::string polls;
        for (int i = 0; i < 200; ++i)
            polls += "qvn2\ng\r";
        ASSERT_TRUE(gone.Send(polls));
    }   // closed with replies unread
    ASSERT_TRUE(WaitFor([&] { return thread->ClientCount() == 0; }));
    Qvn2Client next(Port());
    EXPECT_TRUE(Served(next));
}

TEST_F(Listener, ConnectionsBeyondTheCapAreClosed)
{
    SocketThreadOptions options;
    options.maxClients = 2;
    Start({{"127.0.0.1", 0}}, options);
    Qvn2Client a(Port());
    Qvn2Client b(Port());
    ASSERT_TRUE(Served(a));
    ASSERT_TRUE(Served(b));

    Qvn2Client c(Port());
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(thread->RefusedCount(), 1u);
    EXPECT_TRUE(Served(a));

    a.Close();
    ASSERT_TRUE(WaitFor([&] { return thread->ClientCount() == 1; }));
    Qvn2Client d(Port());
    EXPECT_TRUE(Served(d));
}

TEST_F(Listener, WithoutABindableInterfaceTheListenerTriesAgainAndListensOnceThePortIsFree)
{
    UniqueSocket taken;
    ASSERT_EQ(ListenTcp("127.0.0.1", 0, 1, taken), ERROR_SUCCESS);
    const int takenPort = LocalPort(taken.Get());
    SocketThreadOptions options;
    options.clock = &clock;
    // A port another socket listens on, names and forms that are not dotted IPv4, and a
    // port beyond 16 bits: only the first is tried again.
    Start({{"127.0.0.1", takenPort}, {"localhost", 0}, {"::1", 0}, {"127.1", 0}, {"127.0.0.1", 65536},
           {"127.0.0.1", -1}},
          options, 0);
    ASSERT_TRUE(WaitFor([&] { return thread->WaitingToListen(); }));
    EXPECT_TRUE(thread->IsRunning());
    EXPECT_TRUE(thread->ListeningPorts().empty());
    EXPECT_EQ(devices.GetCount(), 3u);

    // Short of the interval nothing is tried; once the port is free the next try takes it.
    clock.Advance(CSocketThread::kListenRetryMs - 1);
    taken.Reset();
    EXPECT_TRUE(thread->WaitingToListen());
    clock.Advance(1);
    ASSERT_TRUE(WaitFor([&] { return thread->ListeningPorts().size() == 1; }));
    EXPECT_EQ(Port(), takenPort);
    EXPECT_FALSE(thread->WaitingToListen());
    Qvn2Client client(Port());
    EXPECT_TRUE(Served(client));
}

// Each interface is tried on its own: while the second's port is taken the first serves,
// the second is named once and tried at every interval, and listens at the first try after
// its port is free, which it says once. An interface that can never listen is not tried.
TEST_F(Listener, EachInterfaceIsTriedAgainOnItsOwnWhileTheOthersServe)
{
    auto taken = std::make_unique<UniqueSocket>();
    ASSERT_EQ(ListenTcp("127.0.0.1", 0, 1, *taken), ERROR_SUCCESS);
    const int takenPort = LocalPort(taken->Get());
    const std::string second = "127.0.0.1:" + std::to_string(takenPort);
    SocketThreadOptions options;
    options.clock = &clock;
    ::testing::internal::CaptureStderr();
    Start({{"127.0.0.1", 0}, {"127.0.0.1", takenPort}, {"localhost", 0}}, options, 1);
    const std::uint16_t first = Port();
    Qvn2Client early(first);
    EXPECT_TRUE(Served(early));
    EXPECT_FALSE(thread->WaitingToListen()) << "one interface serves";

    // Three intervals pass with the port taken: each is one try, none is named again.
    ASSERT_TRUE(WaitFor([&] { return thread->ListenRounds() == 1; }));
    for (std::size_t i = 2; i <= 4; ++i) {
        clock.Advance(CSocketThread::kListenRetryMs);
        ASSERT_TRUE(WaitFor([&] { return thread->ListenRounds() == i; }));
        Qvn2Client during(first);
        EXPECT_TRUE(Served(during));
        EXPECT_EQ(thread->ListeningPorts(), std::vector<std::uint16_t>{first});
    }
    taken.reset();
    clock.Advance(CSocketThread::kListenRetryMs - 1);
    Qvn2Client stillOne(first);
    EXPECT_TRUE(Served(stillOne));
    EXPECT_EQ(thread->ListenRounds(), 4u) << "short of the interval nothing is tried";
    EXPECT_EQ(thread->ListeningPorts().size(), 1u);
    clock.Advance(1);
    ASSERT_TRUE(WaitFor([&] { return thread->ListeningPorts().size() == 2; }));
    EXPECT_EQ(thread->ListenRounds(), 5u);
    // The list keeps the order of the interfaces.
    EXPECT_EQ(thread->ListeningPorts(), (std::vector<std::uint16_t>{first, static_cast<std::uint16_t>(takenPort)}));
    Qvn2Client late(static_cast<std::uint16_t>(takenPort));
    EXPECT_TRUE(Served(late));
    EXPECT_TRUE(Served(early)) << "the first interface's clients stay";
    // With every interface listening nothing is tried any more.
    clock.Advance(CSocketThread::kListenRetryMs * 3);
    Qvn2Client last(first);
    EXPECT_TRUE(Served(last));
    EXPECT_EQ(thread->ListenRounds(), 5u);

    devices.SetPositionSink(nullptr);
    thread.reset();
    const std::string lines = ::testing::internal::GetCapturedStderr();
    auto count = [&](const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = lines.find(part); at != std::string::npos; at = lines.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("QVVeyraSrv: " + second + " cannot listen: "), 1u) << lines;
    EXPECT_EQ(count("; trying again every 5 s\n"), 1u) << lines;
    EXPECT_EQ(count("QVVeyraSrv: listening on " + second + "\n"), 1u) << lines;
    EXPECT_EQ(count("listening on 127.0.0.1:" + std::to_string(first)), 0u) << "it listened at once\n" << lines;
    EXPECT_EQ(count("no interface listens"), 0u) << lines;
    EXPECT_EQ(count("localhost"), 0u) << "named where the file is read, not here\n" << lines;
    EXPECT_LT(lines.find("cannot listen"), lines.find("listening on")) << lines;
}

TEST_F(Listener, StopEndsTheWaitForAFreePort)
{
    UniqueSocket taken;
    ASSERT_EQ(ListenTcp("127.0.0.1", 0, 1, taken), ERROR_SUCCESS);
    SocketThreadOptions options;
    options.clock = &clock;
    Start({{"127.0.0.1", LocalPort(taken.Get())}}, options, 0);
    ASSERT_TRUE(WaitFor([&] { return thread->WaitingToListen(); }));
    EXPECT_TRUE(thread->Stop(5000));
}

TEST_F(Listener, MoreThan63InterfacesAllListen)
{
    const std::vector<CInterfaceConfig> interfaces(70, CInterfaceConfig{"127.0.0.1", 0});
    Start(interfaces, {}, 70);
    Qvn2Client first(Port(0));
    Qvn2Client last(Port(69));
    EXPECT_TRUE(Served(first));
    EXPECT_TRUE(Served(last));
}

TEST_F(Listener, StopClosesEveryConnection)
{
    Start();
    Qvn2Client a(Port());
    Qvn2Client b(Port());
    ASSERT_TRUE(Served(a));
    ASSERT_TRUE(Served(b));
    devices.SetPositionSink(nullptr);
    EXPECT_TRUE(thread->Stop(10000));
    EXPECT_EQ(thread->ClientCount(), 0u);
    EXPECT_TRUE(a.WaitClosed());
    EXPECT_TRUE(b.WaitClosed());

    // Started again, it listens anew.
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(WaitFor([&] { return thread->IsRunning() && thread->ListeningPorts().size() == 1; }));
    Qvn2Client c(Port());
    EXPECT_TRUE(Served(c));
}

}   // namespace

// --- Faults and bounds ----------------------------------------------------------------------

// A client that cannot be set up (its events or worker cannot be made when descriptors or
// memory run out) loses only its own connection: the listener rests, then serves the next.
TEST_F(Listener, AClientThatCannotBeSetUpIsClosedAndTheListenerGoesOn)
{
    auto failures = std::make_shared<std::atomic<int>>(1);
    SocketThreadOptions options;
    options.clientSetUpHook = [failures] {
        if (failures->fetch_sub(1) > 0)
            throw std::system_error(EMFILE, std::generic_category(), "eventfd");
    };
    Start({{"127.0.0.1", 0}}, options);
    Qvn2Client refused(Port());
    EXPECT_TRUE(refused.WaitClosed());
    EXPECT_EQ(thread->FailedSetUpCount(), 1u);

    Qvn2Client next(Port());
    EXPECT_TRUE(Served(next));
    EXPECT_TRUE(thread->IsRunning());
    EXPECT_EQ(thread->ListeningPorts().size(), 1u);
}

// Whatever ends the listener, its clients go with it and the port list is cleared.
TEST_F(Listener, AListenerEndedByAnExceptionClearsItsPortsAndClients)
{
    auto armed = std::make_shared<std::atomic<bool>>(false);
    SocketThreadOptions options;
    options.clientSetUpHook = [armed] {
        if (armed->load())
            throw 42;   // nothing the listener expects
    };
    Start({{"127.0.0.1", 0}}, options);
    const std::uint16_t port = Port();
    Qvn2Client served(port);
    ASSERT_TRUE(Served(served));

    armed->store(true);
    Qvn2Client last(port);
    EXPECT_TRUE(WaitFor([&] { return !thread->IsRunning(); }));
    EXPECT_TRUE(thread->ListeningPorts().empty());
    EXPECT_EQ(thread->ClientCount(), 0u);
    EXPECT_TRUE(served.WaitClosed());
}

// One host may hold 32 connections; the 300 idle ones of 127.0.0.2 leave room for an
// operator elsewhere at once.
TEST_F(Listener, IdleConnectionsOfOnePeerCannotLockOthersOut)
{
    Start();
    std::vector<std::unique_ptr<Qvn2Client>> idle;
    for (std::size_t i = 1; i <= 300; ++i) {
        idle.push_back(std::make_unique<Qvn2Client>(Port(), 0, "127.0.0.2"));
        // One at a time: a full backlog of 5 would hold further connects for a second.
        ASSERT_TRUE(WaitFor([&] { return thread->ClientCount() + thread->RefusedCount() == i; }));
    }
    EXPECT_EQ(thread->RefusedCount(), 268u);
    EXPECT_EQ(thread->ClientCount(), 32u);

    Qvn2Client operatorClient(Port(), 0, "127.0.0.1");
    EXPECT_TRUE(Served(operatorClient));

    // The busy peer gets places again once its connections close.
    idle.clear();
    ASSERT_TRUE(WaitFor([&] { return thread->ClientCount() == 1; }));
    Qvn2Client another(Port(), 0, "127.0.0.2");
    EXPECT_TRUE(Served(another));
}

// A client that completes no frame for 60 s (on the injected clock) is disconnected; one
// that keeps sending frames, even ignored ones, stays.
TEST_F(Listener, AClientThatCompletesNoFrameFor60SecondsIsDisconnected)
{
    SocketThreadOptions options;
    options.clock = &clock;
    Start({{"127.0.0.1", 0}}, options);
    Qvn2Client silent(Port());
    Qvn2Client polling(Port());
    Qvn2Client halfFrame(Port());
    ASSERT_TRUE(WaitFor([&] { return thread->ClientCount() == 3; }));
    ASSERT_TRUE(halfFrame.Send("qvn2\ng"));   // never ended

    for (int i = 0; i < 11; ++i) {
        clock.Advance(5'000);
        ASSERT_TRUE(Served(polling));
    }
    clock.Advance(4'999);   // 59,999 ms without a frame
    ASSERT_TRUE(Served(polling));
    EXPECT_EQ(thread->ClientCount(), 3u);

    clock.Advance(1);
    EXPECT_TRUE(silent.WaitClosed());
    EXPECT_TRUE(halfFrame.WaitClosed());
    EXPECT_TRUE(WaitFor([&] { return thread->IdleClosedCount() == 2; }));
    EXPECT_TRUE(Served(polling));
}
