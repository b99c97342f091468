// The main window against the built QVVeyraSrv on loopback (a Pelco D dome on a
// pseudo-terminal), and the built QVVeyra program on a temporary data folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>

#include "client/mainwnd/tests/mainwndservertesting.h"
#include "client/registrykey.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "testsupport/loopback.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif
#ifndef QVVEYRA_PATH
#error "QVVEYRA_PATH must name the built client program"
#endif

namespace mainwndservertest {

using namespace std::chrono_literals;

// Knobs: none. Records the device lists the window hands on.
class DeviceRecorder final : public IClientSocketOwner {
public:
    void TouchServerDevices(const sockaddr_in&) override { ++touches; }
    void MergeDeviceList(CClientSocket*, const sockaddr_in&, std::string_view, std::string_view computer,
                         const std::vector<Qvn2Device>& list) override
    {
        lastComputer = std::string(computer);
        devices.clear();
        for (const Qvn2Device& device : list)
            devices.emplace_back(device.name);
    }
    void OnServerQuit(CClientSocket*, const sockaddr_in&) override {}
    void OnPasswordRequest(CClientSocket*, const sockaddr_in&, std::string_view, std::string_view) override {}
    void OnDeviceBusy(CClientSocket*, const sockaddr_in&, std::string_view, std::string_view) override {}
    void OnDomePosition(std::string_view, float, float, float, int) override {}
    void OnSocketClosed(CClientSocket*) override { ++closes; }

    int touches = 0;
    int closes = 0;
    std::string lastComputer;
    std::vector<std::string> devices;
};

class AgainstPrograms : public PelcoLineAgainstServer {
protected:
    void WriteClientSettings(std::uint16_t port)
    {
        CClientSettings settings = LoopbackSettings(port);
        ASSERT_TRUE(SaveClientSettings(settings));
    }

    ScopedEnv m_platform{"QT_QPA_PLATFORM", "offscreen"};
};

TEST_F(AgainstPrograms, DeviceHookReceivesTheServersCameras)
{
    WriteServerConfig({PelcoDomeCam("Gate", 1)});
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    const int port = server.WaitListening();
    ASSERT_NE(port, 0) << server.Stderr();
    WriteClientSettings(static_cast<std::uint16_t>(port));

    SMainWndEnvironment environment;
    environment.programFolder = m_program;
    DeviceRecorder devices;
    CTolvaneCliDlg window(environment);
    window.Hooks().devices = &devices;
    ASSERT_TRUE(CreateOnConfig(window));

    // The first step ran at start-up: the server answers the poll with its cameras.
    ASSERT_TRUE(PumpUntil([&] { return !devices.devices.empty(); })) << server.Stderr();
    EXPECT_EQ(devices.devices, (std::vector<std::string>{"Gate"}));
    EXPECT_FALSE(devices.lastComputer.empty());
    EXPECT_GT(devices.touches, 0);

    // The server goes: its stream closes and the window hears of it.
    ASSERT_TRUE(server.Signal(SIGTERM));
    ASSERT_TRUE(server.WaitExit(10000));
    ASSERT_TRUE(PumpUntil([&] { return devices.closes > 0; }));
    window.ForceClose();
}

TEST_F(AgainstPrograms, ClientProgramPollsAtOnceAndSavesOnSigterm)
{
    std::atomic<bool> polled{false};
    LoopbackServer peer([&](LoopbackConnection& connection) {
        if (connection.ReadUntil("\r", 200000) == "qvn2\ng\r")
            polled = true;
        while (!connection.Stopping() && connection.WaitReadable(100))
            if (connection.Read(100).empty())
                break;
    });
    ASSERT_NE(peer.Port(), 0);
    WriteClientSettings(peer.Port());
    struct stat before {};
    ASSERT_EQ(::stat(ConfigPath().c_str(), &before), 0);

    // The built program with its own bin/mh, registered into the temporary registry: the
    // first start registers every component there, which takes a while in a sanitizer build.
    ServerProcess client(QVVEYRA_PATH, {"-config", ConfigPath()});
    ASSERT_TRUE(client.Started());
    const auto deadline = std::chrono::steady_clock::now() + 200s;
    while (!polled && std::chrono::steady_clock::now() < deadline && !client.WaitExit(50))
        ;
    ASSERT_TRUE(polled) << client.Stderr();

    ASSERT_TRUE(client.Signal(SIGTERM));
    const std::optional<int> status = client.WaitExit(20000);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << client.Stderr();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << client.Stderr();

    // The settings were written anew (a new file through a rename), and the position kept.
    struct stat after {};
    ASSERT_EQ(::stat(ConfigPath().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Veyra\\Client", false, KEY_READ));
    DWORD x = 1;
    DWORD y = 1;
    EXPECT_TRUE(key.QueryDWORD(u"x", x));
    EXPECT_TRUE(key.QueryDWORD(u"y", y));
    peer.Stop();
}

}  // namespace mainwndservertest
