/*
 * Drives the server object through start, service, the Options procedure and shutdown, with fakes
 * for the store, the tray and the component check that record how they are used. The fixture ties
 * a serial port to a pseudo-terminal, so the frames meant for a camera can be read back, and a
 * manual clock lets timeouts pass without waiting. Clients connect over real loopback sockets.
 * OnInitDialog comes first, then WaitListening gives the ports the system picked, and OnDestroy
 * shuts the server down. Two tests check the loading of the lists and the search for a driver
 * without a server.
 */
#include "server/app/serverapp.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/crash/crashmarkers.h"
#include "platform/ipc/singleinstance.h"
#include "server/app/serverresources.h"
#include "server/app/staterows.h"
#include "server/app/tests/apptesting.h"
#include "server/connections/replyhandover.h"
#include "server/devices/devicelist.h"
#include "server/devices/driverfactory.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/registerdrivers.h"
#include "testsupport/ptypair.h"
#include "testsupport/waitfor.h"

namespace {

// A Pelco D frame: sync byte, address 1, two command bytes, pan speed, tilt speed and checksum.
// The checksum is the sum of the bytes after the sync byte modulo 256: 01 + 00 + 02 + 1f + 00 =
// 22.
constexpr char kPanRight50[] = "ff 01 00 02 1f 00 22";
// No command bit and no speed is set, so the checksum is just the address.
constexpr char kStop[] = "ff 01 00 00 00 00 01";

// Holds everything a server under test points to. Tests create the server as a local variable, so
// it is gone before these members are destroyed.
class ServerAppTest : public ::testing::Test {
protected:
    ServerAppTest()
    {
        RegisterAllDrivers(m_drivers);
        m_env.MapComPort(1, m_pty.SlavePath());
    }

    // Returns a fresh set of options, so a test can replace one part, such as the components or
    // the UI, before it builds the server. The store belongs to the caller and must outlive the
    // server.
    ServerAppOptions Options(FakeStore& store)
    {
        ServerAppOptions options;
        options.clock = &m_clock;
        options.drivers = &m_drivers;
        options.ui = &m_ui;
        options.store = &store;
        options.components = &m_components;
        options.programFolder = m_env.Path();
        return options;
    }

    // The server's serial worker paces its sends on the clock: let it send at once.
    void LetTheLineSend() { m_clock.Advance(1000); }

    // Seven bytes is the length of a Pelco D frame. The timeout is real time and does not depend
    // on m_clock.
    std::string ReadFrame(std::size_t length = 7, int timeoutMs = 5000)
    {
        return ToHex(m_pty.ReadExactly(length, timeoutMs));
    }

    ServerEnvironment m_env;
    PtyPair m_pty;
    ManualClock m_clock;
    DriverTable m_drivers;
    FakeUi m_ui;
    // The first flag says whether the component can be created at once, the second whether
    // registering it makes that possible. Here it is simply present.
    FakeComponents m_components{true, false};
};

TEST(ServerLists, DefaultInterfaceOnlyWhenNoneIsConfigured)
{
    {
        // The default is added only to an empty list. The second block shows that a configured
        // interface is kept as it is, with nothing put beside it.
        FakeStore store({PelcoCamera("Gate", 1)}, {});
        std::vector<CCamConfig> cams;
        std::vector<CInterfaceConfig> interfaces;
        EXPECT_TRUE(LoadServerLists(store, cams, interfaces));
        EXPECT_EQ(cams.size(), 1u);
        ASSERT_EQ(interfaces.size(), 1u);
        EXPECT_EQ(interfaces[0].address, "0.0.0.0");
        EXPECT_EQ(interfaces[0].port, 2221);
    }
    {
        FakeStore store({}, {{"127.0.0.1", 3000}});
        std::vector<CCamConfig> cams;
        std::vector<CInterfaceConfig> interfaces;
        EXPECT_TRUE(LoadServerLists(store, cams, interfaces));
        ASSERT_EQ(interfaces.size(), 1u);
        EXPECT_EQ(interfaces[0].address, "127.0.0.1");
        EXPECT_EQ(interfaces[0].port, 3000);
    }
}

// A file that is there but does not load must not be served as the defaults: the start
// ends before any worker runs, and nothing is saved over the file.
TEST_F(ServerAppTest, AConfigurationThatDoesNotLoadEndsTheStart)
{
    // The store does hold a camera and an interface, so the empty lists checked below show that
    // nothing was taken over from a load reported as unreadable.
    FakeStore store({PelcoCamera("Gate", 1)}, {{"127.0.0.1", 0}});
    ServerConfigLoadReport report;
    report.state = ServerConfigLoadReport::State::Unreadable;
    report.file = "/data/QVVeyraSrvCfg.xml";
    report.reason = "it is not a well-formed XML document";
    store.SetLoadReport(report);
    CQVVeyraSrvDlg server(Options(store));
    EXPECT_EQ(server.OnInitDialog(), CQVVeyraSrvDlg::StartResult::ConfigUnreadable);
    EXPECT_FALSE(server.KeepRunning());
    EXPECT_FALSE(server.HasListener());
    EXPECT_FALSE(server.HasReplyThread());
    EXPECT_TRUE(server.Cameras().empty());
    EXPECT_TRUE(server.Interfaces().empty());
    // The icon is added before the configuration is read, so a start that fails at this point has
    // to take it away again.
    EXPECT_EQ(m_ui.Calls(), (std::vector<std::string>{"AddTrayIcon", "RemoveTrayIcon"}));
    // Shutting down after a failed start must be possible, and it must not write the file either.
    server.OnDestroy();
    EXPECT_EQ(store.Saves(), 0);
}

// Interfaces that can none ever listen (not dotted IPv4, a port outside 0..65535) would
// leave a server that looks healthy and serves no one: the start ends. One that can
// listen beside them is enough.
TEST_F(ServerAppTest, NoInterfaceThatCanEverListenEndsTheStart)
{
    // Each entry is ruled out by one thing alone: a host name with a good port, an IPv6 address
    // with a good port, then a good address with a port one above and one below the range.
    const std::vector<CInterfaceConfig> never = {{"localhost", 2221}, {"::1", 0}, {"127.0.0.1", 65536},
                                                 {"127.0.0.1", -1}};
    {
        FakeStore store({PelcoCamera("Gate", 1)}, never);
        CQVVeyraSrvDlg server(Options(store));
        EXPECT_EQ(server.OnInitDialog(), CQVVeyraSrvDlg::StartResult::ConfigUnreadable);
        EXPECT_FALSE(server.HasListener());
        EXPECT_FALSE(server.HasReplyThread());
    }
    std::vector<CInterfaceConfig> one = never;
    one.push_back({"127.0.0.1", 0});
    FakeStore store({PelcoCamera("Gate", 1)}, one);
    CQVVeyraSrvDlg server(Options(store));
    ASSERT_EQ(server.OnInitDialog(), CQVVeyraSrvDlg::StartResult::Running);
    // One port for five entries: the four that cannot listen add nothing to the result.
    EXPECT_EQ(server.WaitListening(10000).size(), 1u);
    server.OnDestroy();
}

// A stop asked for while the configuration is read ends the start before any worker runs
// or any camera is touched.
TEST_F(ServerAppTest, AStopDuringTheLoadEndsTheStart)
{
    FakeStore store({PelcoCamera("Gate", 1)}, {{"127.0.0.1", 0}});
    ServerAppOptions options = Options(store);
    int asked = 0;
    // Counts the questions as well as answering them: one call and one load show that the start
    // asks once and goes no further after the answer.
    options.stopRequested = [&asked] {
        ++asked;
        return true;
    };
    CQVVeyraSrvDlg server(options);
    EXPECT_EQ(server.OnInitDialog(), CQVVeyraSrvDlg::StartResult::Stopped);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(store.Loads(), 1);
    EXPECT_FALSE(server.KeepRunning());
    EXPECT_FALSE(server.HasListener());
    EXPECT_FALSE(server.HasReplyThread());
    // The device list was never made, so this is null. After the shutdown of a server that ran,
    // the list is still there with a count of 0.
    EXPECT_EQ(server.Devices(), nullptr);
    EXPECT_EQ(m_ui.Calls(), (std::vector<std::string>{"AddTrayIcon", "RemoveTrayIcon"}));
    server.OnDestroy();
    // Not one byte reached the line, not even a stop frame.
    EXPECT_TRUE(m_pty.ReadAvailable(200).empty());
}

TEST(ServerLists, RecordsWithoutADriverAreNamedWithTheReason)
{
    DriverTable drivers;
    RegisterAllDrivers(drivers);
    // The rows with an unknown camType use a connection that works, and those with a bad
    // connection use a camType that has a driver, so each text can be traced to one field.
    const struct {
        int camType, connection;
        const char* reason;   // null: it gets a driver
    } cases[] = {
        {kCamPelcoDVeyra, kConnRS485Comm, nullptr},
        {kCamAxis, kConnIPCamera, nullptr},
        {99, kConnRS485Comm, "camera \"Cam\": camType 99 has no driver; the camera is left out"},
        {-1, kConnRS485Comm, "camera \"Cam\": camType -1 has no driver; the camera is left out"},
        {kCamPelcoDVeyra, kConnRS485AxisTCP, "camera \"Cam\": connection 4 has no transport; the camera is left out"},
        {kCamPelcoDVeyra, kConnRS485CBCIP, "camera \"Cam\": connection 5 has no transport; the camera is left out"},
        {kCamPelcoDVeyra, kConnRS485QVDA, "camera \"Cam\": connection 7 has no transport; the camera is left out"},
        {kCamPelcoDVeyra, 14, "camera \"Cam\": connection 14 has no transport; the camera is left out"},
        {kCamPelcoDVeyra, -1, "camera \"Cam\": connection -1 has no transport; the camera is left out"},
    };
    for (const auto& c : cases) {
        CCamConfig record;
        record.name = "Cam";
        record.camType = c.camType;
        record.connection = c.connection;
        const std::optional<std::string> reason = MissingDriverReason(record, drivers);
        // The reason is dereferenced only in the failure message, which is built only when there
        // is one. The other branch uses value_or, so a missing reason fails the comparison instead
        // of reading an empty optional.
        if (c.reason == nullptr)
            EXPECT_FALSE(reason) << c.camType << "/" << c.connection << ": " << *reason;
        else
            EXPECT_EQ(reason.value_or("none"), c.reason);
    }
}

TEST_F(ServerAppTest, MissingComponentShowsString130AndEnds)
{
    FakeComponents missing(false, false);
    FakeStore store({PelcoCamera("Gate", 1)}, {{"127.0.0.1", 0}});
    ServerAppOptions options = Options(store);
    options.components = &missing;
    CQVVeyraSrvDlg server(options);
    EXPECT_EQ(server.OnInitDialog(), CQVVeyraSrvDlg::StartResult::ComponentsMissing);
    EXPECT_FALSE(server.KeepRunning());
    // One attempt to register the component is made before the start gives up.
    EXPECT_EQ(missing.Registrations(), 1);
    // The message is the only call: the check comes before the tray icon, the load and the lock.
    ASSERT_EQ(m_ui.Calls().size(), 1u);
    EXPECT_EQ(m_ui.Calls()[0],
              "ShowMessage(Modules required for program operation are not found. Please, reinstall)");
    EXPECT_EQ(store.Loads(), 0);
    // It never took the single-instance lock.
    SingleInstanceLock lock(kServerInstanceLockName);
    EXPECT_TRUE(lock.Acquired());
}

TEST_F(ServerAppTest, ComponentIsRegisteredWhenItCannotBeCreated)
{
    FakeComponents unregistered(false, true);
    FakeStore store({}, {{"127.0.0.1", 0}});
    ServerAppOptions options = Options(store);
    options.components = &unregistered;
    CQVVeyraSrvDlg server(options);
    EXPECT_EQ(server.OnInitDialog(), CQVVeyraSrvDlg::StartResult::Running);
    EXPECT_EQ(unregistered.Registrations(), 1);
    // Checked twice: the first check fails, the component is registered, and the second finds it.
    EXPECT_EQ(unregistered.Checks(), 2);
    EXPECT_TRUE(server.KeepRunning());
}

TEST_F(ServerAppTest, SecondInstanceEndsQuietlyWithoutTouchingTheFirst)
{
    FakeStore store({PelcoCamera("Gate", 1)}, {{"127.0.0.1", 0}});
    CQVVeyraSrvDlg first(Options(store));
    ASSERT_EQ(first.OnInitDialog(), CQVVeyraSrvDlg::StartResult::Running);
    const auto ports = first.WaitListening(5000);
    ASSERT_EQ(ports.size(), 1u);

    // Clears what the first server's start may have left, so the marker found below belongs to the
    // second.
    ClearCrashMarkers();
    FakeUi secondUi;
    FakeStore secondStore({}, {{"127.0.0.1", 0}});
    // The second server shares the clock, the drivers and the components with the first but has
    // its own UI and store, so every call recorded there is its own.
    ServerAppOptions options = Options(secondStore);
    options.ui = &secondUi;
    {
        // The block also destroys the second server, so the client below checks that neither its
        // start nor its end disturbed the first.
        CQVVeyraSrvDlg second(options);
        EXPECT_EQ(second.OnInitDialog(), CQVVeyraSrvDlg::StartResult::AlreadyRunning);
        EXPECT_FALSE(second.KeepRunning());
    }
    EXPECT_TRUE(secondUi.Calls().empty()) << "no tray icon and no message box";
    // The lock is tried before the configuration is read, so the store was never asked.
    EXPECT_EQ(secondStore.Loads(), 0);
    EXPECT_NE(CrashMarkers().find("already running;"), std::string::npos);

    // The first one still serves.
    Qvn2TestClient client(ports[0]);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(PollFrame()));
    const auto cameras = PollReplyCameras(client.ReadReply());
    ASSERT_TRUE(cameras);
    EXPECT_EQ(*cameras, std::vector<std::string>{"Gate"});
}

TEST_F(ServerAppTest, ServesAPelcoCameraAndStopsItWhenFramesCease)
{
    FakeStore store({PelcoCamera("Gate", 1)}, {{"127.0.0.1", 0}});
    CQVVeyraSrvDlg server(Options(store));
    ASSERT_EQ(server.OnInitDialog(), CQVVeyraSrvDlg::StartResult::Running);
    EXPECT_EQ(m_ui.Calls(), std::vector<std::string>{"AddTrayIcon"});
    // The instance id has the form of a GUID in braces with upper-case hex digits.
    EXPECT_TRUE(std::regex_match(server.Identity().instanceId,
                                 std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")));
    EXPECT_EQ(server.TweaksPath(), m_env.Path() + "/tweaks.ini");
    EXPECT_FALSE(server.HasSensorWorker());
    EXPECT_TRUE(server.HasReplyThread());

    const auto ports = server.WaitListening(5000);
    ASSERT_EQ(ports.size(), 1u);
    Qvn2TestClient client(ports[0]);
    ASSERT_TRUE(client.Send(PollFrame()));
    const std::string reply = client.ReadReply();
    // rfind with position 0 can match only at the start, so this tests the head of the reply: the
    // protocol name, the reply kind, the instance id and the computer name, each on its own line.
    EXPECT_EQ(reply.rfind("qvn2\ni2\n" + server.Identity().instanceId + "\n" + server.Identity().computerName, 0),
              0u)
        << reply;
    EXPECT_EQ(PollReplyCameras(reply), std::vector<std::string>{"Gate"});

    // Advanced before the move is sent, so the 300 ms counted below start at the movement and are
    // not used up by this step.
    LetTheLineSend();
    ASSERT_TRUE(client.Send(MoveFrame("Gate", PTZ_RIGHT, 50, 0)));
    EXPECT_EQ(ReadFrame(), kPanRight50);

    // The 50 ms step stops the camera once no movement frame came for offTime (300 ms).
    m_clock.Advance(300);
    // No timer runs in this test; calling OnTimer by hand does one step at the present clock time.
    server.OnTimer();
    EXPECT_TRUE(m_pty.ReadAvailable(100).empty()) << "not before offTime has passed";
    // The stop needs more than offTime: at exactly 300 ms the line stays silent, at 301 the frame
    // goes out.
    m_clock.Advance(1);
    server.OnTimer();
    EXPECT_EQ(ReadFrame(), kStop);
}

TEST_F(ServerAppTest, OptionsProcedureStopsEverythingWhileTheSheetIsOpenAndSavesOnOk)
{
    FakeStore store({PelcoCamera("Gate", 1)}, {{"127.0.0.1", 0}});
    CQVVeyraSrvDlg server(Options(store));
    ASSERT_EQ(server.OnInitDialog(), CQVVeyraSrvDlg::StartResult::Running);
    const auto before = server.WaitListening(5000);
    ASSERT_EQ(before.size(), 1u);
    Qvn2TestClient client(before[0]);
    ASSERT_TRUE(client.Send(PollFrame()));
    ASSERT_FALSE(client.ReadReply().empty());

    bool checked = false;
    // Runs inside OnOptions, at the moment when the sheet would be open, so it can check the
    // stopped server from within. Returning true stands for OK.
    m_ui.SetSheet([&](std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces) {
        checked = true;
        EXPECT_TRUE(server.OptionsOpen());
        EXPECT_FALSE(server.HasListener());
        EXPECT_FALSE(server.HasReplyThread());
        EXPECT_EQ(server.Devices()->GetCount(), 0u);
        const BYTE answer[] = {1, 2};
        EXPECT_FALSE(HandOverReply("Gate", 1, answer, 2)) << "no reply thread takes answers";
        EXPECT_TRUE(client.WaitClosed()) << "clients are disconnected";
        // The port number is the one the listener had before the procedure; a connection there
        // must now fail.
        Qvn2TestClient refused(before[0]);
        EXPECT_FALSE(refused.Connected()) << "no client is accepted";
        // A second procedure cannot start inside the first.
        EXPECT_FALSE(server.OnOptions());

        EXPECT_EQ(cams.size(), 1u);
        cams[0].name = "Gate 2";
        cams.push_back(PelcoCamera("Yard", 1, 2));
        interfaces[0].port = 0;
        return true;
    });
    EXPECT_TRUE(server.OnOptions());
    // Without this the test would pass even if the sheet had never been opened and the checks in
    // it had not run.
    EXPECT_TRUE(checked);
    EXPECT_FALSE(server.OptionsOpen());

    EXPECT_EQ(store.Saves(), 1);
    ASSERT_EQ(store.Cameras().size(), 2u);
    EXPECT_EQ(store.Cameras()[0].name, "Gate 2");
    // The server goes on with the very lists that were saved, so memory and file agree.
    EXPECT_EQ(server.Cameras(), store.Cameras());

    // The listener is a new one, and with port 0 the system may give it another port, so the ports
    // must be asked for again.
    const auto after = server.WaitListening(5000);
    ASSERT_EQ(after.size(), 1u);
    Qvn2TestClient again(after[0]);
    ASSERT_TRUE(again.Send(PollFrame()));
    EXPECT_EQ(PollReplyCameras(again.ReadReply()), (std::vector<std::string>{"Gate 2", "Yard"}));
    EXPECT_TRUE(server.HasReplyThread());
}

TEST_F(ServerAppTest, FailedSaveIsShownToTheOperatorAndTheEditsStayInUse)
{
    FakeStore store({PelcoCamera("Gate", 1)}, {{"127.0.0.1", 0}});
    store.FailSaves("The configuration could not be saved to /x/QVVeyraSrvCfg.xml (error 0x80070005).");
    CQVVeyraSrvDlg server(Options(store));
    ASSERT_EQ(server.OnInitDialog(), CQVVeyraSrvDlg::StartResult::Running);
    m_ui.SetSheet([](std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>&) {
        cams[0].name = "Gate 2";
        return true;
    });
    EXPECT_TRUE(server.OnOptions());
    // The attempt is counted although it fails, and it is made once, without a retry.
    EXPECT_EQ(store.Saves(), 1);
    ASSERT_FALSE(m_ui.Calls().empty());
    EXPECT_EQ(m_ui.Calls().back(),
              "ShowNotice(The configuration could not be saved to /x/QVVeyraSrvCfg.xml (error 0x80070005).)");
    // The failed save does not bring the old records back: the edited name stays and the camera
    // gets its driver again.
    ASSERT_EQ(server.Cameras().size(), 1u);
    EXPECT_EQ(server.Cameras()[0].name, "Gate 2");
    EXPECT_EQ(server.Devices()->GetCount(), 1u);
}

TEST_F(ServerAppTest, CameraWithARefusedAddressGetsNoDriverAndShowsWhy)
{
    CCamConfig bad;
    bad.camType = kCamAxis;
    bad.connection = kConnIPCamera;
    bad.name = "Door";
    // The slash and the question mark go beyond host or host:port, so no driver may be made for
    // this address.
    bad.addrINet = "127.0.0.1/x?";
    FakeStore store({PelcoCamera("Gate", 1), bad}, {{"127.0.0.1", 0}});
    CQVVeyraSrvDlg server(Options(store));
    ASSERT_EQ(server.OnInitDialog(), CQVVeyraSrvDlg::StartResult::Running);
    // One driver for two records: the refused camera is skipped and the good one before it is
    // still served.
    ASSERT_EQ(server.Devices()->GetCount(), 1u);
    EXPECT_EQ(server.Devices()->LockAt(0)->GetName(), "Gate");
    EXPECT_EQ(server.Cameras().size(), 2u) << "the record itself stays, so a save keeps it";
    const std::vector<StateRow> rows = RefusedCameraRows(server.Cameras());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].camera, "Door");
    // Compares only the beginning of the text, so the wording after it may change without breaking
    // the test.
    EXPECT_EQ(rows[0].status.rfind("Camera \"Door\": address \"127.0.0.1/x?\" is not host or host:port", 0), 0u)
        << rows[0].status;
}

TEST_F(ServerAppTest, CancelledSheetStillRestartsListenerAndDevices)
{
    FakeStore store({PelcoCamera("Gate", 1)}, {{"127.0.0.1", 0}});
    CQVVeyraSrvDlg server(Options(store));
    ASSERT_EQ(server.OnInitDialog(), CQVVeyraSrvDlg::StartResult::Running);
    ASSERT_EQ(server.WaitListening(5000).size(), 1u);

    m_ui.SetSheet([](std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>&) {
        cams.clear();   // edits that Cancel throws away
        return false;
    });
    EXPECT_TRUE(server.OnOptions());
    EXPECT_EQ(store.Saves(), 0);
    // The sheet worked on copies, since the camera it cleared is still in the server's list.
    ASSERT_EQ(server.Cameras().size(), 1u);
    EXPECT_EQ(server.Devices()->GetCount(), 1u);

    const auto ports = server.WaitListening(5000);
    ASSERT_EQ(ports.size(), 1u);
    Qvn2TestClient client(ports[0]);
    // The restarted devices use the same manual clock, so the line needs this step again before it
    // sends.
    LetTheLineSend();
    ASSERT_TRUE(client.Send(MoveFrame("Gate", PTZ_RIGHT, 50, 0)));
    EXPECT_EQ(ReadFrame(), kPanRight50) << "the camera is driven again";
}

TEST_F(ServerAppTest, SensorWorkerRunsOnlyForCamerasThatDriveASensor)
{
    CCamConfig sensing = PelcoCamera("Gate", 1);
    sensing.setNIVOSensor = 1;
    // The camera with the sensor is second, so looking at the first record alone would miss it.
    FakeStore store({PelcoCamera("Yard", 1, 2), sensing}, {{"127.0.0.1", 0}});
    CQVVeyraSrvDlg server(Options(store));
    ASSERT_EQ(server.OnInitDialog(), CQVVeyraSrvDlg::StartResult::Running);
    EXPECT_TRUE(server.HasSensorWorker());

    m_ui.SetSheet([&](std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>&) {
        // The worker is stopped with the rest while the sheet is open, although the setting that
        // needs it is still on.
        EXPECT_FALSE(server.HasSensorWorker());
        cams[1].setNIVOSensor = 0;
        return true;
    });
    server.OnOptions();
    // Once the last camera with a sensor has been switched off, the restart after the sheet leaves
    // the worker out.
    EXPECT_FALSE(server.HasSensorWorker());
}

TEST_F(ServerAppTest, DestroyStopsClientsBeforeTheDevicesAndIsSafeTwice)
{
    FakeStore store({PelcoCamera("Gate", 1)}, {{"127.0.0.1", 0}});
    CQVVeyraSrvDlg server(Options(store));
    ASSERT_EQ(server.OnInitDialog(), CQVVeyraSrvDlg::StartResult::Running);
    const auto ports = server.WaitListening(5000);
    ASSERT_EQ(ports.size(), 1u);
    Qvn2TestClient client(ports[0]);
    LetTheLineSend();
    ASSERT_TRUE(client.Send(MoveFrame("Gate", PTZ_RIGHT, 50, 0)));
    ASSERT_EQ(ReadFrame(), kPanRight50);

    ClearCrashMarkers();
    // Nothing moves the clock during OnDestroy, so the line is given its time beforehand or the
    // stop frame could be held back by the pacing. OnTimer is not called, so the stop cannot come
    // from offTime.
    m_clock.Advance(1000);
    server.OnDestroy();
    EXPECT_TRUE(client.WaitClosed(1000));
    EXPECT_FALSE(server.HasListener());
    EXPECT_FALSE(server.HasReplyThread());
    EXPECT_EQ(server.Devices()->GetCount(), 0u);
    // Clearing the list stops the camera that was still moving.
    EXPECT_EQ(ReadFrame(), kStop);
    EXPECT_EQ(m_ui.Calls(), (std::vector<std::string>{"AddTrayIcon", "RemoveTrayIcon"}));
    // At least one marker, each of eight lower-case hex digits and a semicolon, and nothing else
    // between them.
    EXPECT_TRUE(std::regex_match(CrashMarkers(), std::regex("([0-9a-f]{8};)+")));

    // The second call finds everything stopped already. The count of UI calls stays at two, so the
    // icon is not removed again, and the Options procedure refuses to start on a destroyed server.
    server.OnDestroy();
    EXPECT_FALSE(server.OnOptions());
    EXPECT_EQ(m_ui.Calls().size(), 2u);
}

}   // namespace
