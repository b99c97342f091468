// The built QVVeyraSrv at start-up: what it says on stderr about its configuration, its
// cameras and its listener, and how it ends (exit status) when it cannot start, is a
// second copy, or is hung up on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/net/socket.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "testsupport/ptypair.h"
#include "testsupport/scopedenv.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Reads the server's output until stderr holds `text` or timeoutMs has passed (WaitExit
// pumps both pipes while it waits).
bool WaitForStderr(ServerProcess& server, const std::string& text, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (server.Stderr().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (server.WaitExit(20))
            return server.Stderr().find(text) != std::string::npos;
    }
    return true;
}

// Whether 127.0.0.1:port can be bound now (a demo may hold the usual port).
bool PortIsFree(std::uint16_t port)
{
    UniqueSocket probe;
    return ListenTcp("127.0.0.1", port, 1, probe) == ERROR_SUCCESS;
}

class ServerStart : public ::testing::Test {
protected:
    std::string ConfigFile() const { return m_env.DataFolder() + "/QVVeyraSrvCfg.xml"; }

    void WriteConfig(const std::string& cams, const std::string& net)
    {
        std::ofstream(ConfigFile()) << "<?xml version='1.0' encoding='utf-8'?>\n"
                                       "<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n <cams>\n"
                                    << cams << " </cams>\n <net>\n" << net << " </net>\n</config>\n";
    }

    static std::string Camera(const std::string& name, int camType, int comm, const std::string& extra = {})
    {
        return "  <item type='cam' camType='" + std::to_string(camType) + "' connection='6' name='" + name +
               "' comm='" + std::to_string(comm) + "' userPass='' adminPass=''" + extra + "/>\n";
    }

    // Stops the server with `signal`; expects the clean stop and status 0.
    static void ExpectCleanStop(ServerProcess& server, int signal)
    {
        ASSERT_TRUE(server.Signal(signal));
        const auto status = server.WaitExit(10000);
        ASSERT_TRUE(status) << "still running after the signal";
        EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status << "\n" << server.Stderr();
        EXPECT_EQ(WEXITSTATUS(*status), 0) << server.Stderr();
        EXPECT_NE(server.Stdout().find("QVVeyraSrv: stopped\n"), std::string::npos) << server.Stdout();
    }

    ServerEnvironment m_env;
};

TEST_F(ServerStart, ACutShortConfigurationEndsTheStartAndIsLeftAsItIs)
{
    WriteConfig(Camera("Gate", 13, 1), "  <item type='interface' address='127.0.0.1' port='0'/>\n");
    const std::string whole = ReadFile(ConfigFile());
    const std::string cut = whole.substr(0, whole.size() / 2);
    std::ofstream(ConfigFile(), std::ios::trunc) << cut;

    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    const auto status = server.WaitExit(20000);
    ASSERT_TRUE(status) << "the server must not run on a configuration it cannot load";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(Count(server.Stderr(), "QVVeyraSrv: configuration " + ConfigFile() +
                                         " cannot be loaded: it is not a well-formed XML document"),
              1u)
        << server.Stderr();
    EXPECT_EQ(server.Stdout().find("listening"), std::string::npos) << server.Stdout();
    EXPECT_EQ(ReadFile(ConfigFile()), cut);
}

TEST_F(ServerStart, AMissingOrEmptyFileIsTheFirstStartAndSaysWhere)
{
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty file" : "no file");
        if (empty)
            std::ofstream(ConfigFile(), std::ios::trunc).flush();
        ServerProcess server(QVVEYRASRV_PATH);
        ASSERT_TRUE(server.Started());
        EXPECT_TRUE(WaitForStderr(server,
                                  "QVVeyraSrv: configuration " + ConfigFile() +
                                      " is missing or empty: first start without cameras, listening on 0.0.0.0:2221; "
                                      "the Options sheet saves the configuration to " + ConfigFile() + "\n",
                                  20000))
            << server.Stderr();
        EXPECT_TRUE(server.WaitForLine("QVVeyraSrv: 0 camera(s)", 20000));
        ExpectCleanStop(server, SIGTERM);
    }
}

// A file that loads but names no interface (an empty net, or none at all, its items put
// elsewhere) gets the default interface, which listens on every address: that is said, not
// done in silence, and it is not taken for a first start. (Interfaces that are named but
// cannot be used are skipped, each with its line, and never widen to the default.)
TEST_F(ServerStart, AFileThatNamesNoInterfaceSaysItListensOnTheDefault)
{
    for (const bool netElement : {true, false}) {
        SCOPED_TRACE(netElement ? "an empty net" : "no net, the item under the root");
        if (netElement)
            WriteConfig("", "");
        else
            std::ofstream(ConfigFile()) << "<?xml version='1.0'?>\n<config>\n"
                                           "  <item type='interface' address='127.0.0.1' port='2399'/>\n</config>\n";
        ServerProcess server(QVVEYRASRV_PATH);
        ASSERT_TRUE(server.Started());
        EXPECT_TRUE(WaitForStderr(server,
                                  "QVVeyraSrv: configuration " + ConfigFile() +
                                      " names no usable interface; listening on the default 0.0.0.0:2221\n",
                                  20000))
            << server.Stderr();
        EXPECT_TRUE(server.WaitForLine("QVVeyraSrv: 0 camera(s)", 20000));
        EXPECT_EQ(server.Stderr().find("first start"), std::string::npos) << server.Stderr();
        ExpectCleanStop(server, SIGTERM);
    }
}

TEST_F(ServerStart, AnUnreadablePortIsNamedAndTheDefaultPortServesTheConfiguredAddress)
{
    if (!PortIsFree(2221))
        GTEST_SKIP() << "127.0.0.1:2221 is taken on this machine";
    WriteConfig("", "  <item type='interface' address='127.0.0.1' port='http'/>\n");
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(server.WaitListening(), 2221) << server.Stderr();
    EXPECT_EQ(Count(server.Stderr(), "interface \"127.0.0.1\" (record 1): port=\"http\" is not a number; port stays 2221\n"), 1u)
        << server.Stderr();
    Qvn2TestClient client(2221);
    ASSERT_TRUE(client.Send(PollFrame()));
    EXPECT_FALSE(client.ReadReply(10000).empty());
    ExpectCleanStop(server, SIGTERM);
}

TEST_F(ServerStart, CamerasThatCannotWorkAreEachNamedOnce)
{
    m_env.MapComPort(3, m_env.Path() + "/no-such-device");
    WriteConfig(Camera("Gate", 13, 3) + Camera("Odd", 99, 4),
                "  <item type='interface' address='127.0.0.1' port='0'/>\n");
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    ASSERT_NE(server.WaitListening(), 0) << server.Stderr();
    const std::string gate = "QVVeyraSrv: camera \"Gate\": COM3 (" + m_env.Path() +
                             "/no-such-device) cannot be opened: No such file or directory; retried every 5 s\n";
    EXPECT_TRUE(WaitForStderr(server, gate, 10000)) << server.Stderr();
    ExpectCleanStop(server, SIGTERM);
    EXPECT_EQ(Count(server.Stderr(), gate), 1u) << server.Stderr();
    EXPECT_EQ(Count(server.Stderr(), "QVVeyraSrv: camera \"Odd\" (record 2): camType 99 is outside 0..48 (the camera types); the camera is left "
                    "out\n"),
              1u)
        << server.Stderr();
}

TEST_F(ServerStart, ATakenPortIsNamedAndTakenOnceItIsFree)
{
    auto taken = std::make_unique<UniqueSocket>();
    ASSERT_EQ(ListenTcp("127.0.0.1", 0, 1, *taken), ERROR_SUCCESS);
    const std::string port = std::to_string(LocalPort(taken->Get()));
    WriteConfig("", "  <item type='interface' address='127.0.0.1' port='" + port + "'/>\n");
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    EXPECT_TRUE(WaitForStderr(server, "QVVeyraSrv: 127.0.0.1:" + port + " cannot listen: ", 20000)) << server.Stderr();
    EXPECT_TRUE(WaitForStderr(server, "QVVeyraSrv: no interface listens; trying again every 5 s\n", 20000));
    taken.reset();
    EXPECT_TRUE(WaitForStderr(server, "QVVeyraSrv: listening on 127.0.0.1:" + port + "\n", 20000)) << server.Stderr();
    Qvn2TestClient client(static_cast<std::uint16_t>(std::stoi(port)));
    ASSERT_TRUE(client.Send(PollFrame()));
    EXPECT_FALSE(client.ReadReply(10000).empty());
    ExpectCleanStop(server, SIGTERM);
    EXPECT_EQ(Count(server.Stderr(), "cannot listen"), 1u) << "named once, not at every retry\n" << server.Stderr();
}

// With two interfaces, the second's port taken at start: the first serves at once, the
// second is named once and listens at a retry once its port is free.
TEST_F(ServerStart, ASecondInterfaceWhosePortIsTakenListensOnceItIsFree)
{
    auto taken = std::make_unique<UniqueSocket>();
    ASSERT_EQ(ListenTcp("127.0.0.1", 0, 1, *taken), ERROR_SUCCESS);
    const std::string port = std::to_string(LocalPort(taken->Get()));
    WriteConfig("", "  <item type='interface' address='127.0.0.1' port='0'/>\n"
                    "  <item type='interface' address='127.0.0.1' port='" + port + "'/>\n");
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    const int first = server.WaitListening();
    ASSERT_NE(first, 0) << server.Stderr();
    EXPECT_TRUE(WaitForStderr(server, "QVVeyraSrv: 127.0.0.1:" + port + " cannot listen: ", 20000)) << server.Stderr();
    Qvn2TestClient early(static_cast<std::uint16_t>(first));
    ASSERT_TRUE(early.Send(PollFrame()));
    EXPECT_FALSE(early.ReadReply(10000).empty());

    taken.reset();
    EXPECT_TRUE(WaitForStderr(server, "QVVeyraSrv: listening on 127.0.0.1:" + port + "\n", 20000)) << server.Stderr();
    Qvn2TestClient late(static_cast<std::uint16_t>(std::stoi(port)));
    ASSERT_TRUE(late.Send(PollFrame()));
    EXPECT_FALSE(late.ReadReply(10000).empty());
    ExpectCleanStop(server, SIGTERM);
    EXPECT_EQ(Count(server.Stderr(), "cannot listen"), 1u) << server.Stderr();
    EXPECT_EQ(Count(server.Stderr(), "no interface listens"), 0u) << server.Stderr();
}

// Interfaces that can none ever listen would leave a server that serves no one and looks
// healthy: each is named, and the start ends with status 1.
TEST_F(ServerStart, NoInterfaceThatCanEverListenEndsTheStart)
{
    WriteConfig(Camera("Gate", 13, 1), "  <item type='interface' address='localhost' port='0'/>\n"
                                       "  <item type='interface' address='127.0.0.1' port='70000'/>\n");
    ServerProcess server(QVVEYRASRV_PATH);
    const auto status = server.WaitExit(20000);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status << "\n" << server.Stderr();
    EXPECT_EQ(Count(server.Stderr(), "QVVeyraSrv: configuration " + ConfigFile() +
                                         " names no interface that can listen; the server does not start\n"),
              1u)
        << server.Stderr();
    EXPECT_EQ(Count(server.Stderr(), "the interface is skipped"), 2u) << server.Stderr();
    EXPECT_EQ(server.Stdout().find("listening"), std::string::npos) << server.Stdout();
}

// A stop that comes while the file is read ends the start: nothing listens, no camera is
// touched, and the server ends as after a stop. (The signal is sent at once and held
// pending until the server takes it, as one that comes during a long load would be.)
TEST_F(ServerStart, AStopWhileTheFileIsReadEndsTheStart)
{
    PtyPair dome;
    m_env.MapComPort(1, dome.SlavePath());
    WriteConfig(Camera("Gate", 13, 1), "  <item type='interface' address='127.0.0.1' port='0'/>\n");
    ServerProcessOptions options;
    options.termPending = true;
    ServerProcess server(QVVEYRASRV_PATH, {"--headless"}, options);
    ASSERT_TRUE(server.Signal(SIGTERM));
    const auto status = server.WaitExit(20000);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << server.Stderr();
    EXPECT_EQ(server.Stdout(), "QVVeyraSrv: stopped\n");
    EXPECT_TRUE(dome.ReadAvailable(200).empty());
}

// The terminal of an ssh session closing sends SIGHUP: the server stops as on SIGTERM, also
// in its tray mode (here on Qt's offscreen platform).
TEST_F(ServerStart, HangingUpStopsTheServerCleanly)
{
    WriteConfig(Camera("Gate", 13, 1), "  <item type='interface' address='127.0.0.1' port='0'/>\n");
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "tray mode" : "headless");
        ScopedEnv display("DISPLAY", tray ? ":93" : "");
        ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
        ServerProcess server(QVVEYRASRV_PATH, tray ? std::vector<std::string>{} : std::vector<std::string>{"--headless"});
        ASSERT_TRUE(server.Started());
        ASSERT_NE(server.WaitListening(), 0) << server.Stderr();
        ExpectCleanStop(server, SIGHUP);
    }
}

TEST_F(ServerStart, HelpNamesTheConfigurationFile)
{
    ServerProcess help(QVVEYRASRV_PATH, {"--help"});
    const auto status = help.WaitExit(20000);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << help.Stderr();
    EXPECT_NE(help.Stdout().find("Configuration file: " + ConfigFile()), std::string::npos) << help.Stdout();
    EXPECT_NE(help.Stdout().find("--headless"), std::string::npos);
    EXPECT_NE(help.Stdout().find(m_env.DataFolder() + "/SerialPorts.ini"), std::string::npos);
}

}   // namespace
