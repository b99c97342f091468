// QVVeyra: the operator client. The window is created modeless and its loop runs until it
// closes; a failed start-up runs no loop and ends non-zero. SIGTERM and SIGINT close the
// window as a forwarded "x" does, so the settings and the window position are saved.
//
//   QVVeyra [-minimized] [-config <file>]

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstring>
#include <sys/signalfd.h>
#include <unistd.h>

#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/settings/options/optionssheet.h"
#include "platform/base/clock.h"
#include "platform/com/activation.h"

namespace {

// Start-up options until the full command-line reader takes over: "-" or "/" prefixes,
// names compared without case.
SStartupOptions ReadStartupOptions(int argc, char** argv)
{
    SStartupOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-' && arg[0] != '/')
            continue;
        const char* name = arg + 1;
        if (::strcasecmp(name, "minimized") == 0)
            options.minimized = true;
        else if (::strcasecmp(name, "config") == 0 && i + 1 < argc)
            options.config = argv[++i];
    }
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    // Blocked before any thread exists, so the signals are only taken from the descriptor.
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    sigaddset(&termination, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &termination, nullptr);
    const int signalFd = ::signalfd(-1, &termination, SFD_CLOEXEC | SFD_NONBLOCK);
    std::signal(SIGPIPE, SIG_IGN);

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    int code = 0;
    {
        CTolvaneCliDlg window(SMainWndEnvironment{});
        CMainWndDevices devices(window, SystemClock::Instance());
        window.SetStartupOptions(ReadStartupOptions(argc, argv));
        window.Hooks().ShowOptionsSheet = [&window, &devices](CClientSettings& copy) {
            return RunOptionsSheet(&window, copy, &devices.Control().List());
        };
        QObject::connect(&window, &QDialog::finished, &app, [] { QCoreApplication::quit(); });

        std::unique_ptr<QSocketNotifier> notifier;
        if (signalFd >= 0) {
            notifier = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window, signalFd] {
                signalfd_siginfo info{};
                while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                }
                window.ForceClose();
            });
        }

        if (!window.Create()) {
            code = 1;
        } else {
            window.show();
            if (!window.IsDestroyed())
                QApplication::exec();
        }
        notifier.reset();
    }
    CoUninitialize();
    if (signalFd >= 0)
        ::close(signalFd);
    return code;
}
