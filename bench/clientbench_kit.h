// The set-up the client's end-to-end benchmarks share: a Pelco-D dome "Gate" on a
// pseudo-terminal behind the built QVVeyraSrv on loopback (releaseTime 0: no lease), and the
// client's main window (offscreen) with its device part, connected to that server.
#pragma once

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/settings/settingsfile.h"
#include "platform/base/clock.h"
#include "platform/com/moduleregister.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "testsupport/ptypair.h"
#include "testsupport/scopedenv.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif
#ifndef PTZ_PROGRAM_DIR
#error "PTZ_PROGRAM_DIR must name the folder of the built programs"
#endif

namespace clientbench {

using SteadyClock = std::chrono::steady_clock;
// The pad's direction that moves the dome right.
constexpr int kPadRight = 3;

// Runs the GUI thread's loop in slices of `sliceMs` until `done` holds or `limitMs` passes.
template <typename P>
bool PumpEventsUntil(P done, int limitMs, int sliceMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, sliceMs);
    }
    return true;
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class PadRig {
public:
    PadRig() : m_appData("QV_APPDATA", m_env.Path() + "/appdata")
    {
        m_env.MapComPort(1, m_line.SlavePath());
        std::ofstream(m_env.DataFolder() + "/QVVeyraSrvCfg.xml")
            << "<?xml version='1.0' encoding='utf-8'?>\n<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n <cams>\n"
               "  <item type='cam' camType='13' connection='6' name='Gate' comm='1' commSpeed='9600' addr485='1'"
               " userPass='' adminPass='' iNetUser='' iNetPass='' releaseTime='0' offTime='1000'/>\n"
               " </cams>\n <net>\n  <item type='interface' address='127.0.0.1' port='0'/>\n </net>\n</config>\n";
    }
    PadRig(const PadRig&) = delete;
    PadRig& operator=(const PadRig&) = delete;

    // Starts the server, writes the client's settings (the server's address; `adjust` sets
    // the rest) and opens the window until it lists and selects the camera, pumping the GUI
    // thread in slices of `sliceMs`. Empty when all is up, otherwise why the benchmark skips.
    template <typename Adjust>
    std::string Start(Adjust adjust, int sliceMs)
    {
        m_server = std::make_unique<ServerProcess>(QVVEYRASRV_PATH);
        m_port = m_server->WaitListening();
        std::string error;
        if (m_port == 0 || !RegisterComponentModule(std::string(PTZ_PROGRAM_DIR) + "/mh/mhcfg.so", error))
            return "the server or the configuration component did not start";
        const std::string config = m_env.Path() + "/client.xml";
        CClientSettings settings;
        settings.net.servers = {"127.0.0.1:" + std::to_string(m_port)};
        adjust(settings);
        if (!SerializeConfig(settings, TRUE, SettingsLocation::Default(config)))
            return "the client's settings could not be written";

        SMainWndEnvironment environment;
        environment.programFolder = PTZ_PROGRAM_DIR;
        environment.importRegistry = false;
        m_window = std::make_unique<CTolvaneCliDlg>(environment);
        m_devices = std::make_unique<CMainWndDevices>(*m_window, SystemClock::Instance());
        SStartupOptions options;
        options.config = config;
        m_window->SetStartupOptions(options);
        if (!m_window->Create() || !PumpEventsUntil(
                                       [&] {
                                           return m_devices->Control().List().Size() > 0 &&
                                                  m_window->State().currentDevice >= 0;
                                       },
                                       60000, sliceMs))
            return "the client listed no camera";
        return {};
    }

    PtyPair& Line() { return m_line; }
    int Port() const { return m_port; }
    CTolvaneCliDlg& Window() { return *m_window; }
    CMainWndDevices& Devices() { return *m_devices; }

private:
    ServerEnvironment m_env;
    ScopedEnv m_appData;
    PtyPair m_line;
    std::unique_ptr<ServerProcess> m_server;
    int m_port = 0;
    std::unique_ptr<CTolvaneCliDlg> m_window;
    std::unique_ptr<CMainWndDevices> m_devices;
};

}  // namespace clientbench
