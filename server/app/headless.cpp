/*
 * Runs the server's timer on the calling thread and turns termination signals into a return value.
 * TerminationSignals supplies the descriptor, RunServerLoop sleeps in poll until that descriptor,
 * the stop event or the next due time wakes it, and Drain takes the signal. Since onTimer runs
 * inside the loop, a slow callback delays the reaction to a stop.
 */
#include "server/app/headless.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/base/textconv.h"
#include "server/app/timerschedule.h"
#include "server/shared/serverlines.h"

namespace {

sigset_t TerminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}   // namespace

TerminationSignals::TerminationSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = TerminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

TerminationSignals::~TerminationSignals()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int TerminationSignals::Drain(int fd)
{
    if (fd < 0)
        return 0;
    signalfd_siginfo info{};
    const ssize_t n = ::read(fd, &info, sizeof info);
    // The descriptor is non-blocking, so with nothing pending the read fails and the result is 0
    // instead of a wait.
    return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

int RunServerLoop(const std::function<void()>& onTimer, int signalFd, Event* stop, IClock& clock,
                  std::int64_t periodMs)
{
    PeriodicSchedule schedule(clock, periodMs);
    std::vector<pollfd> fds;
    if (stop != nullptr)
        fds.push_back({stop->Fd(), POLLIN, 0});
    // The signal descriptor must be added last, because the loop finds it with fds.back().
    if (signalFd >= 0)
        fds.push_back({signalFd, POLLIN, 0});
    for (;;) {
        if (stop != nullptr && stop->IsSet())
            return 0;
        const std::int64_t wait = schedule.MsUntilDue();
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait));
        // An interrupted poll is no reason to end: it falls through to the timer check and the
        // wait is worked out again.
        if (ready < 0 && errno != EINTR)
            return 0;
        if (ready > 0) {
            // Checked before the signal, so the stop event wins when both are ready.
            if (stop != nullptr && stop->IsSet())
                return 0;
            if (signalFd >= 0 && (fds.back().revents & POLLIN))
                if (const int signal = TerminationSignals::Drain(signalFd); signal != 0)
                    return signal;
        }
        if (schedule.TakeDue())
            onTimer();
    }
}

void ConsoleUi::ShowMessage(const std::u16string& text)
{
    ServerLine("error", Utf16ToUtf8(text));
}

bool DisplayPresent()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}
