/*
 * Runs the simulator on real pseudo-terminals: ServerSide writes hex frames to a slave path, and
 * the simulator's reader thread decodes them. As that happens on another thread, the tests wait
 * for a count to be reached before they look at results. One test covers recording on several
 * ports, the other the listener with recording off.
 */
#include "tools/camsim/camsim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "testsupport/waitfor.h"

namespace {

// Plays the server: opens the slave as a COM port would and writes bytes.
class ServerSide {
public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    explicit ServerSide(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0) << path;
    }
    ~ServerSide()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void Write(const std::string& hex)
    {
        const auto bytes = FromHex(hex);
        EXPECT_EQ(::write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    int m_fd;
};

TEST(CameraSimulator, DecodesWhatTheServerWritesOnEachPort)
{
    // Atomic because the listener runs on the reader thread, and declared before sim so that it
    // outlives that thread.
    std::atomic<int> heard{0};
    CameraSimulator::Options options;
    options.ports = 3;
    options.listener = [&](const CamEvent&) { ++heard; };
    CameraSimulator sim(options);
    ASSERT_EQ(sim.PortCount(), 3);
    EXPECT_NE(sim.SlavePath(0), sim.SlavePath(2));

    {
        ServerSide port2(sim.SlavePath(2));
        port2.Write("ff 01 00 02 1f 00 22");
        ASSERT_TRUE(WaitFor([&] { return sim.EventCount() == 1; }));
        // One stop frame in two writes: it must give a single event, once the second part is in.
        port2.Write("ff 01 00 00");
        port2.Write("00 00 01");
        ASSERT_TRUE(WaitFor([&] { return sim.EventCount() == 2; }));
    }
    // The server closes and reopens its port; the line keeps working.
    ServerSide port0(sim.SlavePath(0));
    port0.Write("a0 00 00 07 00 01 af 09");
    ASSERT_TRUE(WaitFor([&] { return sim.EventCount() == 3; }));

    const auto events = sim.Events();
    EXPECT_EQ(events[0].port, 2);
    EXPECT_EQ(DescribeCamEvent(events[0]), "Pelco D address 1: pan right 31");
    EXPECT_EQ(events[1].kind, CamEvent::Kind::Stop);
    EXPECT_EQ(events[2].port, 0);
    EXPECT_EQ(DescribeCamEvent(events[2]), "Pelco P address 1: go to preset 1");
    EXPECT_EQ(heard.load(), 3);
    // The raw record ignores frame and write boundaries, and port 0's bytes do not show up in it.
    EXPECT_EQ(ToHex(sim.Received(2)), "ff 01 00 02 1f 00 22 ff 01 00 00 00 00 01");

    sim.Clear();
    EXPECT_EQ(sim.EventCount(), 0u);
    EXPECT_TRUE(sim.Received(2).empty());
}

TEST(CameraSimulator, WithoutKeepingCountsThroughTheListenerOnly)
{
    std::atomic<int> heard{0};
    CameraSimulator::Options options;
    options.keepEvents = false;
    options.listener = [&](const CamEvent&) { ++heard; };
    CameraSimulator sim(options);
    ServerSide port(sim.SlavePath());
    // Two stray bytes come before a valid stop frame, hence the skip count of 2 below.
    port.Write("00 00 ff 01 00 00 00 00 01");
    ASSERT_TRUE(WaitFor([&] { return heard.load() == 1; }));
    EXPECT_EQ(sim.EventCount(), 0u);
    // Skipped bytes are added before the listener is called, so the count is already complete
    // here.
    EXPECT_EQ(sim.SkippedBytes(), 2u);
}

}   // namespace
