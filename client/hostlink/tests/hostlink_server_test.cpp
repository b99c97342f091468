// The host link end to end: the record writer program presses in a host window of a
// camera associated with a dome; the main window with its device control and the link
// steers the dome through the built QVVeyraSrv, whose Pelco D frames reach a
// pseudo-terminal: pan left at the hit test's speed, turned right when the pointer crosses
// into the right cell, stopped by the release. With Alt the press centres an Axis dome
// (a loopback HTTP camera) on the point instead.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>

#include "client/devices/mainwnddevices.h"
#include "client/hostlink/hostlink.h"
#include "client/hostlink/mhcoverwnd.h"
#include "client/mainwnd/tests/mainwndtesting.h"
#include "platform/base/paths.h"
#include "platform/com/moduleregister.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "testsupport/ptypair.h"
#include "tools/httpcam/httpcam.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif
#ifndef HOSTRECORD_PATH
#error "HOSTRECORD_PATH must name the built record writer"
#endif

extern char** environ;

namespace hostlinkservertest {

using namespace std::chrono_literals;

template <typename P>
bool PumpUntil(P pred, std::chrono::milliseconds limit = 15000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

int RunWriter(std::vector<std::string> args)
{
    args.insert(args.begin(), HOSTRECORD_PATH);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, HOSTRECORD_PATH, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

struct PelcoMove {
    int command2;   // 0x04 left, 0x02 right, 0 stop
    int panSpeed;
};

class HostLinkAgainstServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }

    void SetUp() override
    {
        m_camera.SetDefaultReply(HttpCamReply::Text(""));
        m_env.MapComPort(1, m_pty.SlavePath());
        MakeProgramFolder(m_program, {"mhcfg.so"});
        std::string error;
        ASSERT_TRUE(RegisterComponentModule(JoinPath(JoinPath(m_program, "mh"), "mhcfg.so"), error)) << error;
        std::ofstream(m_env.DataFolder() + "/QVVeyraSrvCfg.xml")
            << "<?xml version='1.0' encoding='utf-8'?>\n<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n <cams>\n"
               "  <item type='cam' camType='13' connection='6' name='Gate' comm='1' commSpeed='9600' addr485='1'"
               " userPass='' adminPass='' iNetUser='' iNetPass='' releaseTime='30' offTime='300'/>\n"
               "  <item type='cam' camType='12' connection='2' name='Axis' comm='1' addrINet='"
            << m_camera.HostPort()
            << "' userPass='' adminPass='' iNetUser='' iNetPass='' releaseTime='30' offTime='300'/>\n"
               " </cams>\n <net>\n  <item type='interface' address='127.0.0.1' port='0'/>\n </net>\n</config>\n";
    }

    // Waits for a Pelco D frame to address 1 with that direction; its pan speed byte.
    std::optional<int> LineSees(int command2)
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            const std::vector<std::uint8_t> bytes = m_pty.ReadAvailable(50);
            m_line.insert(m_line.end(), bytes.begin(), bytes.end());
            std::size_t i = 0;
            std::optional<int> found;
            while (i + 7 <= m_line.size()) {
                if (m_line[i] != 0xFF) {
                    ++i;
                    continue;
                }
                if (!found && m_line[i + 1] == 1 && m_line[i + 2] == 0 && m_line[i + 3] == command2)
                    found = m_line[i + 4];
                i += 7;
            }
            m_line.erase(m_line.begin(), m_line.begin() + static_cast<std::ptrdiff_t>(i));
            if (found)
                return found;
        }
        return std::nullopt;
    }

    HttpCamResponder m_camera;
    ServerEnvironment m_env;
    ScopedEnv m_appData{"QV_APPDATA", m_env.Path() + "/appdata"};
    PtyPair m_pty;
    std::string m_program = m_env.Path() + "/program";
    std::vector<std::uint8_t> m_line;
};

TEST_F(HostLinkAgainstServer, AltPressCentresAnAxisDomeAndInstallsNoHook)
{
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    const int port = server.WaitListening();
    ASSERT_NE(port, 0) << server.Stderr();
    {
        CClientSettings settings;
        settings.net.bindings.clear();
        settings.net.servers = {"127.0.0.1:" + std::to_string(port)};
        settings.hostLink.cams = {SMhCam{"Axis cam", "ComMoniker:axis", "Axis"}};
        ASSERT_TRUE(SerializeConfig(settings, TRUE, SettingsLocation::Default(m_env.Path() + "/client.xml")));
    }
    ManualClock clock;
    SMainWndEnvironment environment;
    environment.clock = &clock;
    environment.programFolder = m_program;
    CTolvaneCliDlg window(environment);
    CMainWndDevices devices(window, clock);
    SimForeignWindows windows;
    windows.Add(0x4d, QRect(100, 100, 640, 480));
    SimPointerFollower follower;
    SHostLinkEnvironment linkEnvironment;
    linkEnvironment.windows = &windows;
    linkEnvironment.follower = &follower;
    linkEnvironment.altHeld = [] { return true; };
    std::unique_ptr<CHostLink> link = PlugHostLink(window, devices.Control(), linkEnvironment);
    SStartupOptions options;
    options.config = m_env.Path() + "/client.xml";
    window.SetStartupOptions(options);
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(PumpUntil([&] { return window.DeviceCombo()->count() == 2; })) << server.Stderr();

    m_camera.ClearRequests();
    ASSERT_EQ(RunWriter({"--mk", "ComMoniker:axis", "--window", "0x4d", "press", "160", "360"}), 0);
    const auto centred = [&] {
        for (const HttpCamRequest& request : m_camera.Requests())
            if (request.query.find("center=25,75") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil(centred)) << server.Stderr();
    EXPECT_EQ(devices.Control().List()[static_cast<std::size_t>(window.State().currentDevice)].name, "Axis");
    EXPECT_FALSE(link->HookState().installed);
    EXPECT_FALSE(follower.Following());
    EXPECT_FALSE(link->Cover());
    link.reset();
    window.ForceClose();
}

TEST_F(HostLinkAgainstServer, WriterPressSteersTheDomeTurnsAndStops)
{
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    const int port = server.WaitListening();
    ASSERT_NE(port, 0) << server.Stderr();
    {
        CClientSettings settings;
        settings.net.bindings.clear();
        settings.net.servers = {"127.0.0.1:" + std::to_string(port)};
        settings.hostLink.cams = {SMhCam{"Gate cam", "ComMoniker:gate", "Gate"}};
        ASSERT_TRUE(SerializeConfig(settings, TRUE, SettingsLocation::Default(m_env.Path() + "/client.xml")));
    }

    ManualClock clock;
    SMainWndEnvironment environment;
    environment.clock = &clock;
    environment.programFolder = m_program;
    CTolvaneCliDlg window(environment);
    CMainWndDevices devices(window, clock);
    SimForeignWindows windows;
    windows.Add(0x4d, QRect(100, 100, 640, 480));
    SimPointerFollower follower;
    SHostLinkEnvironment linkEnvironment;
    linkEnvironment.windows = &windows;
    linkEnvironment.follower = &follower;
    linkEnvironment.altHeld = [] { return false; };
    std::unique_ptr<CHostLink> link = PlugHostLink(window, devices.Control(), linkEnvironment);
    SStartupOptions options;
    options.config = m_env.Path() + "/client.xml";
    window.SetStartupOptions(options);
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(link->OwnsChannel());
    ASSERT_TRUE(PumpUntil([&] { return window.DeviceCombo()->count() == 2; })) << server.Stderr();

    // A press in the left cell, 10 pixels from the edge: pan left at 88.
    ASSERT_EQ(RunWriter({"--mk", "ComMoniker:gate", "--window", "0x4d", "press", "10", "240"}), 0);
    const std::optional<int> left = LineSees(0x04);
    ASSERT_TRUE(left) << server.Stderr();
    ASSERT_GE(window.State().currentDevice, 0);
    EXPECT_EQ(devices.Control().List()[static_cast<std::size_t>(window.State().currentDevice)].name, "Gate");
    EXPECT_TRUE(link->Cover());
    EXPECT_TRUE(window.State().speedOverride);
    EXPECT_EQ(window.State().overridePanSpeed, 88);

    // Into the right cell at its edge: the move turns right, faster.
    follower.Move(QPoint(100 + 639, 100 + 240));
    const std::optional<int> right = LineSees(0x02);
    ASSERT_TRUE(right);
    EXPECT_GE(*right, *left);

    // The release stops the dome.
    ASSERT_EQ(RunWriter({"--mk", "ComMoniker:gate", "--window", "0x4d", "release", "639", "240"}), 0);
    EXPECT_TRUE(LineSees(0x00));
    EXPECT_FALSE(window.State().speedOverride);
    link.reset();
    window.ForceClose();
}

}  // namespace hostlinkservertest
