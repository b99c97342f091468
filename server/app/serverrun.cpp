/*
 * Drives one server object on the calling thread from start to shutdown and turns the start result
 * into the exit code, while two report functions write the progress lines to stdout.
 */
#include "server/app/serverrun.h"

#include <csignal>
#include <cstdio>

#include "server/app/headless.h"

int RunServerHeadless(const ServerAppOptions& options, int signalFd, Event* stop)
{
    CQVVeyraSrvDlg server(options);
    switch (server.OnInitDialog()) {
    case CQVVeyraSrvDlg::StartResult::Running:
        break;
    case CQVVeyraSrvDlg::StartResult::AlreadyRunning:
    case CQVVeyraSrvDlg::StartResult::ComponentsMissing:
    case CQVVeyraSrvDlg::StartResult::LockFailed:
    case CQVVeyraSrvDlg::StartResult::ConfigUnreadable:
        return 1;
    // A stop during the start counts as a clean end: the last line is printed and the code is 0,
    // unlike the failures above.
    case CQVVeyraSrvDlg::StartResult::Stopped:
        ReportServerStopped();
        return 0;
    }

    ReportServerStarted(server);
    RunServerLoop([&] { server.OnTimer(); }, signalFd, stop, *options.clock, kServerTimerMs);
    // Runs before the last line is printed, so that line appears only once the shutdown has
    // finished.
    server.OnDestroy();
    ReportServerStopped();
    return 0;
}

void ReportServerStarted(const CQVVeyraSrvDlg& server)
{
    std::printf("QVVeyraSrv: %zu camera(s)\n", server.Cameras().size());
    const auto ports = server.WaitListening(5000);
    for (std::uint16_t port : ports)
        std::printf("QVVeyraSrv: listening on port %u\n", static_cast<unsigned>(port));
    if (ports.empty())
        std::printf("QVVeyraSrv: no interface is listening\n");
    // Stdout into a pipe is normally block-buffered; without the flush a waiting script would not
    // see these lines yet.
    std::fflush(stdout);
}

void ReportServerStopped()
{
    std::printf("QVVeyraSrv: stopped\n");
    std::fflush(stdout);
}
