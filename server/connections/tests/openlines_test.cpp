// What the COM-port worker tells the operator about a port it cannot open: one line per
// camera when the port first fails and one when it opens again, not one per 5 s retry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "server/connections/commconnections.h"
#include "server/connections/tests/commfixture.h"
#include "testsupport/waitfor.h"
#include "tools/hubsim/hubsim.h"
#include "trace/logengine.h"
#include "trace/tests/recording_engine.h"

namespace {

class OpenLinesTest : public SerialLineTest {
protected:
    void SetUp() override
    {
        ResetLogEngineForTesting();
        s_engine = &m_engine;
        SetLogEngineEntryForTesting(&Entry);
    }

    void TearDown() override
    {
        ResetLogEngineForTesting();
        SetLogEngineEntryForTesting(nullptr);
        s_engine = nullptr;
    }

    static ILogEngine* Entry() { return s_engine; }

    // The traced lines that mention the port.
    std::vector<std::string> PortLines() const
    {
        std::vector<std::string> lines;
        for (const SRecordedWrite& write : m_engine.Writes())
            if (write.text && write.text->find("COM9 (") != std::string::npos)
                lines.push_back(*write.text);
        return lines;
    }

    static inline ILogEngine* s_engine = nullptr;
    RecordingEngine m_engine;
};

TEST_F(OpenLinesTest, EachCameraIsNamedOnceWhenThePortFailsAndOnceWhenItOpens)
{
    ManualClock clock;
    const std::string link = m_dir.File("com9");
    MapPort(9, link);   // nothing there yet
    CRS485CommConnection conn(9, 9600, clock);
    conn.AddCameraName("Gate");
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return conn.GetStats().openFailures == 1; }));
    // A camera that joins a failing port is named at once.
    conn.AddCameraName("Yard \"2\"");
    const std::string failed = " COM9 (" + link + ") cannot be opened: No such file or directory; retried every 5 s\n";
    const std::vector<std::string> afterFirst = {"camera \"Gate\":" + failed, "camera \"Yard \\x222\\x22\":" + failed};
    EXPECT_EQ(PortLines(), afterFirst);

    // Further failed tries say nothing more.
    for (int attempt = 2; attempt <= 3; ++attempt) {
        clock.Advance(kCommRetryMs);
        ASSERT_TRUE(WaitFor([&] { return conn.GetStats().openFailures == attempt; }));
    }
    EXPECT_EQ(PortLines(), afterFirst);

    HubSimulator::Knobs raw;
    raw.rawMode = true;
    raw.rawFrameLength = 1;
    HubSimulator line(raw);
    std::filesystem::create_symlink(line.DevicePath(), link);
    clock.Advance(kCommRetryMs);
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Connected"; }));
    std::vector<std::string> expected = afterFirst;
    expected.push_back("camera \"Gate\": COM9 (" + link + ") is open\n");
    expected.push_back("camera \"Yard \\x222\\x22\": COM9 (" + link + ") is open\n");
    EXPECT_EQ(PortLines(), expected);
}

TEST_F(OpenLinesTest, APortThatOpensAtOnceSaysNothing)
{
    HubSimulator::Knobs raw;
    raw.rawMode = true;
    raw.rawFrameLength = 1;
    HubSimulator line(raw);
    MapPort(9, line.DevicePath());
    CRS485CommConnection conn(9, 9600);
    conn.AddCameraName("Gate");
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Connected"; }));
    EXPECT_TRUE(PortLines().empty());
}

}   // namespace
