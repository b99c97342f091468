// A dome that never answers on a shared line, through the real server, for every family
// whose domes are asked for their position on RS-485: LiLin2, Panasonic, CBC and Samsung.
// The silent dome ("Dark") is asked for its position and stays silent; its neighbour
// ("Lit") is steered by another client. The silent dome costs one time-out, not one per
// query:
//
// - a pan held (a frame every 100 ms on the server's clock, the 50 ms sweep running)
//   reaches the line right after the silent exchange, before anything else of the silent
//   dome, and its stop follows;
// - the sweep's automatic stop still fires for a tap of the pan: offTime after the pan
//   went out on the line, never replacing it while it waits.
//
// A line whose other end is gone (writes fail) is still opened anew.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "server/connections/commconnections.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/pelco/pelcodevicebase.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/tests/kit/e2eharness.h"
#include "server/drivers/tests/kit/servertestbed.h"
#include "testsupport/waitfor.h"

namespace silentneighbour {

// What one call of the driver of `camType` at `address` queues, each frame as hex.
template <class Call>
std::vector<std::string> FramesOf(int camType, int address, Call call)
{
    DriverHarness h;
    CCamConfig record = SerialCameraRecord(camType, 5, "Learn", address);
    auto device = AllRegisteredDrivers().Find(camType).maker(record, &h.connection, h.Services());
    h.connection.Clear();
    call(*device);
    std::vector<std::string> out;
    for (const SentRequest& r : h.connection.Requests())
        out.push_back(ToHex(r.bytes));
    return out;
}

std::string Joined(const std::vector<std::string>& frames)
{
    std::string out;
    for (const std::string& f : frames)
        out += (out.empty() ? "" : " ") + f;
    return out;
}

}   // namespace silentneighbour

class SilentNeighbour : public SerialServerTest {
protected:
    // The line's bytes so far, as hex, read without waiting long.
    void Collect()
    {
        const std::vector<std::uint8_t> more = line.Peer().ReadAvailable(40);
        m_seen.insert(m_seen.end(), more.begin(), more.end());
    }
    std::string Seen() const { return ToHex(m_seen); }
    // One step of the server's clock: the line may send one frame, the sweep runs.
    void Step(std::int64_t ms = kCommPacingMs)
    {
        server.clock.Advance(ms);
        server.devices.OnTimer();
        Collect();
    }

    // The whole story for one family's domes.
    void Run(int camType);

    std::vector<std::uint8_t> m_seen;
};

void SilentNeighbour::Run(int camType)
{
    using silentneighbour::FramesOf;
    using silentneighbour::Joined;
    {
        ASSERT_TRUE(Start({SerialCameraRecord(camType, line.ComNumber(), "Dark", 1),
                           SerialCameraRecord(camType, line.ComNumber(), "Lit", 2)}));
        const std::string query =
            FramesOf(camType, 1, [](CCamDevice& d) { d.RequestPosition({"T", "127.0.0.1", 1}); }).at(0);
        const std::string pan = Joined(FramesOf(camType, 2, [](CCamDevice& d) { d.MoveFrame(2, 100, 0); }));
        const std::string stop = Joined(FramesOf(camType, 2, [](CCamDevice& d) {
            d.MoveFrame(2, 100, 0);
            d.StopFrame(2);
        })).substr(pan.size() + 1);

        Qvn2TestClient asking(server.Port());
        Qvn2TestClient steering(server.Port());
        ASSERT_TRUE(asking.Connected() && steering.Connected());
        ASSERT_TRUE(asking.Send("qvn2\nrcvesk\nDark\nT7\r"));
        ASSERT_EQ(NextDomeFrame((query.size() + 1) / 3), query) << "the silent dome's first query";

        // The pan held while the silent exchange times out: it goes out next.
        for (int seq = 1; Seen().find(pan) == std::string::npos; ++seq) {
            ASSERT_LE(seq, 200) << "the pan never reached the line: " << Seen();
            ASSERT_TRUE(steering.Send("qvn2\nn" + std::to_string(seq) + "\nLit\n2\n100\n0\r"));
            ASSERT_TRUE(WaitFor([&] { return server.devices.LockAt(1)->GetLastMoveTime() == server.clock.NowMs(); }));
            Step();
        }
        EXPECT_EQ(Seen().find(pan), 0u) << "something of the silent dome went before the pan: " << Seen();
        ASSERT_TRUE(steering.Send("qvn2\nf99\nLit\n2\r"));
        for (int i = 0; Seen().find(stop) == std::string::npos; ++i) {
            ASSERT_LE(i, 100) << "the stop never reached the line: " << Seen();
            Step();
        }
        EXPECT_GT(Seen().find(stop), Seen().find(pan));

        // A tap of the pan: the automatic stop ends it offTime after it went out.
        m_seen.clear();
        ASSERT_TRUE(steering.Send("qvn2\nn200\nLit\n2\n100\n0\r"));
        ASSERT_TRUE(WaitFor([&] { return server.devices.LockAt(1)->GetMovingBits() != 0; }));
        for (int i = 0; Seen().find(pan) == std::string::npos; ++i) {
            ASSERT_LE(i, 100) << "the tapped pan never reached the line: " << Seen();
            Step(50);
        }
        const std::int64_t panOut = server.clock.NowMs();
        for (int i = 0; Seen().find(stop) == std::string::npos; ++i) {
            ASSERT_LE(i, 200) << "the automatic stop never reached the line: " << Seen();
            Step(50);
        }
        EXPECT_GE(server.clock.NowMs() - panOut, 300) << "stopped before offTime had passed on the line";
        EXPECT_EQ(server.devices.LockAt(1)->GetMovingBits(), 0);
    }
}

TEST_F(SilentNeighbour, OnALiLin2Line) { Run(kCamLiLinMLP2); }
TEST_F(SilentNeighbour, OnAPanasonicLine) { Run(kCamPanasonicOld); }
TEST_F(SilentNeighbour, OnACbcLine) { Run(kCamCBCPt); }
TEST_F(SilentNeighbour, OnASamsungLine) { Run(kCamSamsungVeyra); }

TEST_F(SilentNeighbour, ALineWhoseOtherEndIsGoneIsOpenedAnew)
{
    ASSERT_TRUE(Start({SerialCameraRecord(kCamPelcoDVeyra, line.ComNumber(), "Lit", 2)}));
    auto* pelco = dynamic_cast<PelcoDeviceBase*>(server.devices.LockAt(0).Get());
    ASSERT_NE(pelco, nullptr);
    auto* comm = dynamic_cast<CCommThread*>(pelco->Connection());
    ASSERT_NE(comm, nullptr);
    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());

    const int devnull = ::open("/dev/null", O_RDWR);
    ASSERT_GE(devnull, 0);
    ASSERT_GE(::dup2(devnull, line.Peer().MasterFd()), 0);   // closes the camera's end
    ::close(devnull);
    ASSERT_TRUE(client.Send("qvn2\nc\nLit\n" + std::to_string(38 + 256 * 6) + "\r"));
    ASSERT_TRUE(WaitFor([&] {
        AllowNextFrame();
        const CommStats s = comm->GetStats();
        return s.failedExchanges == 1 && s.opens + s.openFailures >= 2;
    }, 10000)) << comm->GetStats().lastFailure;
}
