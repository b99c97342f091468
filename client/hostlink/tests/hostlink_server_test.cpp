// The host link end to end: the record writer program presses in a host window of a
// camera associated with a dome; the main window with its device control and the link
// steers the dome through the built QVVeyraSrv, whose Pelco D frames reach a
// pseudo-terminal: pan left at the hit test's speed, turned right when the pointer crosses
// into the right cell, stopped by the release. With Alt the press centres an Axis dome
// (a loopback HTTP camera) on the point instead.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <chrono>
#include <memory>
#include <optional>

#include "client/devices/mainwnddevices.h"
#include "client/hostlink/hostlink.h"
#include "client/hostlink/mhcoverwnd.h"
#include "client/hostlink/tests/hostrecordtesting.h"
#include "client/mainwnd/tests/mainwndservertesting.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "tools/httpcam/httpcam.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace hostlinkservertest {

class HostLinkAgainstServer : public PelcoLineAgainstServer {
protected:
    void SetUp() override
    {
        m_camera.SetDefaultReply(HttpCamReply::Text(""));
        ASSERT_NO_FATAL_FAILURE(PelcoLineAgainstServer::SetUp());
        WriteServerConfig({PelcoDomeCam("Gate", 1), AxisDomeCam("Axis", 1, m_camera.HostPort())});
    }

    // Starts the server and the main window with its device control and the link: the
    // host window 0x4d at (100, 100), 640 by 480, shows `cam`; Alt reads as altHeld.
    void StartLinkedWindow(const SMhCam& cam, bool altHeld)
    {
        m_server = std::make_unique<ServerProcess>(QVVEYRASRV_PATH);
        ASSERT_TRUE(m_server->Started());
        const int port = m_server->WaitListening();
        ASSERT_NE(port, 0) << m_server->Stderr();
        CClientSettings settings = LoopbackSettings(port);
        settings.hostLink.cams = {cam};
        ASSERT_TRUE(SaveClientSettings(settings));
        m_window = std::make_unique<CTolvaneCliDlg>(WindowEnvironment(m_clock));
        m_devices = std::make_unique<CMainWndDevices>(*m_window, m_clock);
        m_windows.Add(0x4d, QRect(100, 100, 640, 480));
        SHostLinkEnvironment linkEnvironment;
        linkEnvironment.windows = &m_windows;
        linkEnvironment.follower = &m_follower;
        linkEnvironment.altHeld = [altHeld] { return altHeld; };
        m_link = PlugHostLink(*m_window, m_devices->Control(), linkEnvironment);
        ASSERT_TRUE(CreateOnConfig(*m_window));
    }

    // Waits for a Pelco D frame to address 1 with that direction (0x04 left, 0x02 right,
    // 0 stop); its pan speed byte.
    std::optional<int> LineSees(int command2)
    {
        const std::optional<PelcoFrame> frame =
            LineWaitFor(1, [command2](const PelcoFrame& f) { return f.command1 == 0 && f.command2 == command2; });
        return frame ? std::optional<int>(frame->data1) : std::nullopt;
    }

    std::string CurrentDeviceName() const
    {
        return m_devices->Control().List()[static_cast<std::size_t>(m_window->State().currentDevice)].name;
    }

    HttpCamResponder m_camera;
    // Declared so that the link goes first and the server last.
    std::unique_ptr<ServerProcess> m_server;
    ManualClock m_clock;
    std::unique_ptr<CTolvaneCliDlg> m_window;
    std::unique_ptr<CMainWndDevices> m_devices;
    SimForeignWindows m_windows;
    SimPointerFollower m_follower;
    std::unique_ptr<CHostLink> m_link;
};

TEST_F(HostLinkAgainstServer, AltPressCentresAnAxisDomeAndInstallsNoHook)
{
    ASSERT_NO_FATAL_FAILURE(StartLinkedWindow(SMhCam{"Axis cam", "ComMoniker:axis", "Axis"}, true));
    ASSERT_TRUE(PumpUntil([&] { return m_window->DeviceCombo()->count() == 2; })) << m_server->Stderr();

    m_camera.ClearRequests();
    ASSERT_EQ(RunHostRecord({"--mk", "ComMoniker:axis", "--window", "0x4d", "press", "160", "360"}), 0);
    const auto centred = [&] {
        for (const HttpCamRequest& request : m_camera.Requests())
            if (request.query.find("center=25,75") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil(centred)) << m_server->Stderr();
    EXPECT_EQ(CurrentDeviceName(), "Axis");
    EXPECT_FALSE(m_link->HookState().installed);
    EXPECT_FALSE(m_follower.Following());
    EXPECT_FALSE(m_link->Cover());
    m_link.reset();
    m_window->ForceClose();
}

TEST_F(HostLinkAgainstServer, WriterPressSteersTheDomeTurnsAndStops)
{
    ASSERT_NO_FATAL_FAILURE(StartLinkedWindow(SMhCam{"Gate cam", "ComMoniker:gate", "Gate"}, false));
    ASSERT_TRUE(m_link->OwnsChannel());
    ASSERT_TRUE(PumpUntil([&] { return m_window->DeviceCombo()->count() == 2; })) << m_server->Stderr();

    // A press in the left cell, 10 pixels from the edge: pan left at 88.
    ASSERT_EQ(RunHostRecord({"--mk", "ComMoniker:gate", "--window", "0x4d", "press", "10", "240"}), 0);
    const std::optional<int> left = LineSees(0x04);
    ASSERT_TRUE(left) << m_server->Stderr();
    ASSERT_GE(m_window->State().currentDevice, 0);
    EXPECT_EQ(CurrentDeviceName(), "Gate");
    EXPECT_TRUE(m_link->Cover());
    EXPECT_TRUE(m_window->State().speedOverride);
    EXPECT_EQ(m_window->State().overridePanSpeed, 88);

    // Into the right cell at its edge: the move turns right, faster.
    m_follower.Move(QPoint(100 + 639, 100 + 240));
    const std::optional<int> right = LineSees(0x02);
    ASSERT_TRUE(right);
    EXPECT_GE(*right, *left);

    // The release stops the dome.
    ASSERT_EQ(RunHostRecord({"--mk", "ComMoniker:gate", "--window", "0x4d", "release", "639", "240"}), 0);
    EXPECT_TRUE(LineSees(0x00));
    EXPECT_FALSE(m_window->State().speedOverride);
    m_link.reset();
    m_window->ForceClose();
}

}  // namespace hostlinkservertest
