// The built client against the built server on loopback, driven as a user drives it: the
// controller qvveyractl selects a camera once the server has listed it, and a forwarded
// -exit ends the client with its settings written; namesakes announced by loopback peers
// take none of the controller's or a program's frames through a server restart.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/net/tests/datagrampeer.h"
#include "client/settings/settingsfile.h"
#include "platform/com/moduleregister.h"
#include "platform/net/socket.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "server/protocol/serveridentity.h"
#include "testsupport/ptypair.h"
#include "testsupport/scopedenv.h"
#include "testsupport/waitfor.h"

#if defined(QVVEYRA_PATH) && defined(QVVEYRACTL_PATH) && defined(QVVEYRASRV_PATH)

namespace {

struct SRun {
    int status = -1;
    std::string out;
    std::string err;
};

SRun RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    ServerProcess process(program, args);
    SRun run;
    const std::optional<int> status = process.WaitExit(60000);
    if (status && WIFEXITED(*status))
        run.status = WEXITSTATUS(*status);
    run.out = process.Stdout();
    run.err = process.Stderr();
    return run;
}

ino_t Inode(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class ClientProgramAgainstServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_env.MapComPort(1, m_pty.SlavePath());
        std::string error;
        ASSERT_TRUE(RegisterComponentModule(std::string(PTZ_COMPONENT_DIR) + "/mhcfg.so", error)) << error;
        WriteServerConfig(0);
    }

    // The server's configuration: Gate on COM1, one interface on 127.0.0.1 at that port.
    void WriteServerConfig(int port)
    {
        std::ofstream(m_env.DataFolder() + "/QVVeyraSrvCfg.xml")
            << "<?xml version='1.0' encoding='utf-8'?>\n<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n <cams>\n"
               "  <item type='cam' camType='13' connection='6' name='Gate' comm='1' commSpeed='9600' addr485='1'"
               " userPass='' adminPass='' iNetUser='' iNetPass='' releaseTime='30' offTime='1000'/>\n"
               " </cams>\n <net>\n  <item type='interface' address='127.0.0.1' port='"
            << port << "'/>\n </net>\n</config>\n";
    }

    // A Pelco D frame to address 1 with that second command byte reached the line within
    // the time.
    bool LineSees(int command2, int timeoutMs)
    {
        std::vector<std::uint8_t> line;
        return WaitFor(
            [&] {
                const std::vector<std::uint8_t> bytes = m_pty.ReadAvailable(50);
                line.insert(line.end(), bytes.begin(), bytes.end());
                for (std::size_t i = 0; i + 7 <= line.size(); ++i)
                    if (line[i] == 0xFF && line[i + 1] == 1 && line[i + 2] == 0 && line[i + 3] == command2)
                        return true;
                return false;
            },
            timeoutMs);
    }

    ServerEnvironment m_env;
    ScopedEnv m_appData{"QV_APPDATA", m_env.Path() + "/appdata"};
    ScopedEnv m_platform{"QT_QPA_PLATFORM", "offscreen"};
    PtyPair m_pty;
};

TEST_F(ClientProgramAgainstServer, ControllerSelectsTheListedCameraAndAForwardedExitSaves)
{
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    const int port = server.WaitListening();
    ASSERT_NE(port, 0) << server.Stderr();

    const std::string config = m_env.Path() + "/client.xml";
    CClientSettings settings;
    settings.net.bindings.clear();
    settings.net.servers = {"127.0.0.1:" + std::to_string(port)};
    ASSERT_TRUE(SerializeConfig(settings, TRUE, SettingsLocation::Default(config)));
    const ino_t before = Inode(config);

    // Without a client the controller finds nobody.
    EXPECT_EQ(RunProgram(QVVEYRACTL_PATH, {"Select", "Gate"}).status, 1);

    ServerProcess client(QVVEYRA_PATH, {"-config", config});
    ASSERT_TRUE(client.Started());
    // The first start registers the components into the temporary registry (slow under the
    // sanitizers); then the camera is listed once the server has answered.
    const std::string label = "Gate by " + LocalComputerName();
    SRun selected;
    const bool listed = WaitFor(
        [&] {
            if (client.WaitExit(0))
                return true;
            selected = RunProgram(QVVEYRACTL_PATH, {"Select", label});
            return selected.status == 0;
        },
        200000);
    ASSERT_TRUE(listed) << selected.err << client.Stderr();
    EXPECT_EQ(selected.status, 0) << selected.err << client.Stderr();
    EXPECT_EQ(selected.out, "TRUE\n");

    // Unknown labels and programs answer FALSE; every call of one run uses one object.
    const SRun unknown = RunProgram(QVVEYRACTL_PATH, {"Select", "Yard by NOWHERE", "RunProg", "Absent", "StopProg"});
    EXPECT_EQ(unknown.status, 2) << unknown.err;
    EXPECT_EQ(unknown.out, "FALSE\nFALSE\n");
    EXPECT_EQ(RunProgram(QVVEYRACTL_PATH, {"Frobnicate"}).status, 64);

    const SRun forwarded = RunProgram(QVVEYRA_PATH, {"-exit"});
    EXPECT_EQ(forwarded.status, 0) << forwarded.err;
    const std::optional<int> status = client.WaitExit(30000);
    ASSERT_TRUE(status.has_value()) << client.Stderr();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << client.Stderr();
    EXPECT_NE(Inode(config), before);
    EXPECT_EQ(RunProgram(QVVEYRACTL_PATH, {"StopProg"}).status, 1);
}

// The built client with a binding on loopback, where peers announce every namesake of the
// server's Gate; the controller selects "Gate by <computer>" and runs a program whose step
// recalls a preset on Gate, before, while and after the server restarts on its port. The
// program's frames reach the dome (while the server is there) and never a peer.
TEST_F(ClientProgramAgainstServer, NamesakesTakeNoFrameOfTheControllerOrAProgramThroughARestart)
{
    auto server = std::make_unique<ServerProcess>(QVVEYRASRV_PATH);
    ASSERT_TRUE(server->Started());
    const int port = server->WaitListening();
    ASSERT_NE(port, 0) << server->Stderr();

    // A loopback UDP port that was free a moment ago, for the client's binding.
    std::uint16_t bindingPort = 0;
    {
        UniqueSocket probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const sockaddr_in any = MakeIPv4Address(*ParseIPv4("127.0.0.1"), 0);
        ASSERT_EQ(::bind(probe.Get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
        bindingPort = static_cast<std::uint16_t>(LocalPort(probe.Get()));
    }
    const std::string config = m_env.Path() + "/client.xml";
    CClientSettings settings;
    settings.net.bindings = {"127.0.0.1:" + std::to_string(bindingPort)};
    settings.net.servers = {"127.0.0.1:" + std::to_string(port)};
    SProgram round;
    round.name = "Round";
    round.cycle = 0;
    SProgramCommand recall;
    recall.device = "Gate";
    recall.cmd = 0;   // preset
    recall.nParam1 = 3;
    recall.duration = 1;
    round.commands = {recall};
    settings.programs.programs = {round};
    ASSERT_TRUE(SerializeConfig(settings, TRUE, SettingsLocation::Default(config)));

    ServerProcess client(QVVEYRA_PATH, {"-config", config});
    ASSERT_TRUE(client.Started());
    const std::string computer = LocalComputerName();
    const std::string label = "Gate by " + computer;
    ASSERT_TRUE(WaitFor([&] { return client.WaitExit(0) || RunProgram(QVVEYRACTL_PATH, {"Select", label}).status == 0; },
                        200000))
        << client.Stderr();

    std::string otherCase = computer;
    for (char& c : otherCase)
        c = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
    const std::vector<std::pair<std::string, std::string>> variants = {
        {"Gate", computer}, {"gate", computer}, {"Gate ", computer}, {"Gate", otherCase}, {"Gate", computer + " "},
        {"Gate", "AAA"}};
    std::vector<std::unique_ptr<DatagramPeer>> peers;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        peers.push_back(std::make_unique<DatagramPeer>("127.0.0." + std::to_string(40 + i)));
        ASSERT_TRUE(peers.back()->Bound());
    }
    const sockaddr_in binding = MakeIPv4Address(*ParseIPv4("127.0.0.1"), bindingPort);
    const auto announce = [&] {
        for (std::size_t i = 0; i < peers.size(); ++i)
            ASSERT_TRUE(peers[i]->SendWithPoll(binding, "qvn2\ni2\npeer-" + std::to_string(i) + "\n" +
                                                            variants[i].second + "\n" + variants[i].first + "\n3587\n\r") &&
                        WaitFor([&] { return peers[i]->PollAnswered(); }, 30000))
                << client.Stderr();
    };
    const auto noPeerGotAFrame = [&](const std::string& when) {
        for (std::size_t i = 0; i < peers.size(); ++i)
            for (const std::string& frame : peers[i]->TakeFrames())
                ADD_FAILURE() << when << ": the peer of " << variants[i].first << " by " << variants[i].second << " got "
                              << frame;
    };
    const auto controllerAndProgram = [&](const std::string& when, bool serverUp) {
        const SRun run = RunProgram(QVVEYRACTL_PATH, {"Select", label, "RunProg", "Round"});
        EXPECT_EQ(run.out, serverUp ? "TRUE\nTRUE\n" : "FALSE\nTRUE\n") << when << run.err;
        if (serverUp) {
            EXPECT_TRUE(LineSees(0x07, 10000)) << when;   // go to preset 3
        } else {
            EXPECT_FALSE(LineSees(0x07, 1500)) << when;
        }
        noPeerGotAFrame(when);
    };

    ASSERT_NO_FATAL_FAILURE(announce());
    controllerAndProgram("before the restart", true);

    ASSERT_TRUE(server->Signal(SIGTERM));
    ASSERT_TRUE(server->WaitExit(10000));
    ASSERT_TRUE(WaitFor([&] { return RunProgram(QVVEYRACTL_PATH, {"Select", label}).status == 2; }, 30000));
    ASSERT_NO_FATAL_FAILURE(announce());
    controllerAndProgram("while the server is away", false);

    server.reset();
    WriteServerConfig(port);
    server = std::make_unique<ServerProcess>(QVVEYRASRV_PATH);
    ASSERT_EQ(server->WaitListening(), port) << server->Stderr();
    ASSERT_TRUE(WaitFor([&] { return RunProgram(QVVEYRACTL_PATH, {"Select", label}).status == 0; }, 30000))
        << client.Stderr();
    ASSERT_NO_FATAL_FAILURE(announce());
    controllerAndProgram("after the restart", true);

    EXPECT_EQ(RunProgram(QVVEYRA_PATH, {"-exit"}).status, 0);
    EXPECT_TRUE(client.WaitExit(30000).has_value()) << client.Stderr();
}

}  // namespace

#endif
