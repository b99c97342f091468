// The operator's pad press end to end: the client's main window (offscreen) with its device
// part, the built QVVeyraSrv on loopback and a Pelco-D dome on a pseudo-terminal.
//
// BM_PadPressToLine: from the pad's push (CTolvaneCliDlg::StartMove, as the pad's button
//   event calls it) until the dome's first byte can be read from its line. Each sample waits
//   past the server's 100 ms pacing of a line, so the pacing is not measured. The median is
//   also printed as a share of the time a Pelco-D frame takes on the wire at 9600 baud
//   (7.3 ms); the goal is under 5 %.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/settings/settingsfile.h"
#include "platform/base/clock.h"
#include "platform/com/moduleregister.h"
#include "platform/ui/qt/testing/offscreen.h"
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

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kWireMs = 7.0 * 10.0 / 9600.0 * 1000.0;
constexpr int kPadRight = 3;

template <typename P>
bool PumpUntil(P done, int limitMs)
{
    const auto end = SteadyClock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (SteadyClock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void Drain(PtyPair& line)
{
    while (!line.ReadAvailable(0).empty()) {
    }
}

void BM_PadPressToLine(benchmark::State& state)
{
    EnsureOffscreenApplication();
    ServerEnvironment env;
    ScopedEnv appData("QV_APPDATA", env.Path() + "/appdata");
    PtyPair line;
    env.MapComPort(1, line.SlavePath());
    std::ofstream(env.DataFolder() + "/QVVeyraSrvCfg.xml")
        << "<?xml version='1.0' encoding='utf-8'?>\n<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n <cams>\n"
           "  <item type='cam' camType='13' connection='6' name='Gate' comm='1' commSpeed='9600' addr485='1'"
           " userPass='' adminPass='' iNetUser='' iNetPass='' releaseTime='30' offTime='1000'/>\n"
           " </cams>\n <net>\n  <item type='interface' address='127.0.0.1' port='0'/>\n </net>\n</config>\n";
    ServerProcess server(QVVEYRASRV_PATH);
    const int port = server.WaitListening();
    std::string error;
    if (port == 0 || !RegisterComponentModule(std::string(PTZ_PROGRAM_DIR) + "/mh/mhcfg.so", error)) {
        state.SkipWithError("the server or the configuration component did not start");
        return;
    }
    const std::string config = env.Path() + "/client.xml";
    CClientSettings settings;
    settings.net.bindings.clear();
    settings.net.servers = {"127.0.0.1:" + std::to_string(port)};
    if (!SerializeConfig(settings, TRUE, SettingsLocation::Default(config))) {
        state.SkipWithError("the client's settings could not be written");
        return;
    }

    SMainWndEnvironment environment;
    environment.programFolder = PTZ_PROGRAM_DIR;
    environment.importRegistry = false;
    CTolvaneCliDlg window(environment);
    CMainWndDevices devices(window, SystemClock::Instance());
    SStartupOptions options;
    options.config = config;
    window.SetStartupOptions(options);
    if (!window.Create() ||
        !PumpUntil([&] { return devices.Control().List().Size() > 0 && window.State().currentDevice >= 0; }, 60000)) {
        state.SkipWithError("the client listed no camera");
        return;
    }
    // Let the device's enabling settle before the first sample.
    PumpUntil([] { return false; }, 300);
    Drain(line);

    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        window.StartMove(kPadRight);
        pollfd p{line.MasterFd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, 2000);
        const auto end = SteadyClock::now();
        if (ready != 1) {
            state.SkipWithError("the dome received nothing");
            break;
        }
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000.0);
        // The move's frame, then the stop frame the server paces after it; the next sample
        // starts once the line has been quiet for longer than the pacing.
        (void)line.ReadExactly(7, 1000);
        window.StopMove(kPadRight);
        (void)line.ReadExactly(7, 1000);
        PumpUntil([] { return false; }, 150);
        Drain(line);
    }
    if (!samples.empty()) {
        std::sort(samples.begin(), samples.end());
        const double median = samples[samples.size() / 2];
        state.counters["median_ms"] = median;
        state.counters["wire_share_percent"] = median / kWireMs * 100.0;
        std::printf("pad press to line: median %.3f ms, %.2f %% of a Pelco-D frame's wire time (goal < 5 %%)\n",
                    median, median / kWireMs * 100.0);
    }
    window.ForceClose();
}
BENCHMARK(BM_PadPressToLine)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
