#include "testsupport/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "testsupport/tiedchild.h"

namespace {

// Xvfb starts in well under a second on an idle machine; the bound is for a loaded one and
// stays below the time-out of every test program that starts one.
constexpr int kStartMs = 30000;
constexpr int kStopGraceMs = 5000;

// The display number Xvfb writes to `fd`, ending with a line feed; empty when the server
// died (the pipe closes) or took longer than kStartMs.
std::string ReadDisplayNumber(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    std::string number;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            return {};
        char c;
        if (::read(fd, &c, 1) != 1)
            return {};
        if (c == '\n')
            return number;
        number += c;
    }
}

}   // namespace

XvfbServer::XvfbServer(const std::string& screen)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    const std::string fd = std::to_string(fds[1]);
    // SIGTERM lets the server remove its socket and lock file when the test process ends
    // without reaching the destructor. Its output goes nowhere: a server that outlived its
    // test must not hold CTest's pipe of that test open.
    m_pid = ForkTiedChild([&] {
        ::close(fds[0]);
        ::fcntl(fds[1], F_SETFD, 0);   // the server writes its display number here
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        // -noreset: by default the server resets when its last client leaves, and a
        // connection made during the reset fails; a test that opens the display again
        // right after closing it would depend on how fast the reset ends.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                 screen.c_str(), static_cast<char*>(nullptr));
    }, SIGTERM);
    ::close(fds[1]);
    if (m_pid < 0) {
        ::close(fds[0]);
        return;
    }
    const std::string number = ReadDisplayNumber(fds[0]);
    ::close(fds[0]);
    if (!number.empty())
        m_display = ":" + number;
}

XvfbServer::~XvfbServer()
{
    if (m_pid > 0)
        (void)EndChild(m_pid, SIGTERM, kStopGraceMs);
}
