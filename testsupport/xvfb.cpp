#include "testsupport/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/tiedchild.h"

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
        // Without -noreset the server starts over when its last client goes, and refuses the
        // next one for a moment: a test that opens and closes the display in turn would fail.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                 screen.c_str(), static_cast<char*>(nullptr));
    }, SIGTERM);
    ::close(fds[1]);
    if (m_pid < 0) {
        ::close(fds[0]);
        return;
    }
    // The number ends with a line feed; a server that dies closes the pipe.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (!number.empty())
        m_display = ":" + number;
}

XvfbServer::~XvfbServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}
