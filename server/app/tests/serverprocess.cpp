/*
 * Starts a program as a child process and collects its stdout and stderr in memory through two
 * pipes. No thread reads in the background: output arrives only while one of the waiting methods
 * runs, since they call Pump, which appends what is ready to m_out and m_err. Both pipes are read
 * together, so waiting for one stream doesn't let the other fill up and stall the child. Once
 * WaitExit has reaped the child, m_status keeps the result and guards against using the process id
 * again.
 */
#include "server/app/tests/serverprocess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "testsupport/tiedchild.h"
#include "testsupport/waitfor.h"

extern char** environ;

ServerProcess::ServerProcess(const std::string& program, std::vector<std::string> args, ServerProcessOptions options)
{
    int out[2], err[2], in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    // The input fits the pipe's buffer; it is written before the child starts to read.
    if (options.input && ::pipe2(in, O_CLOEXEC) == 0) {
        const std::string& text = *options.input;
        // A write may take only part of the text, so the loop goes on from the first unwritten
        // byte. Nobody reads yet, so a text larger than the pipe holds would block here.
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(in[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::close(in[1]);
        in[1] = -1;
    }
    // The group gets the same number as the user.
    const gid_t group = options.user ? static_cast<gid_t>(*options.user) : 0;
    // With the signal held pending, the constructor returns once the program runs (the
    // pipe's end closes at exec), so a signal sent then finds it blocked.
    int started[2] = {-1, -1};
    if (options.termPending && ::pipe2(started, O_CLOEXEC) != 0)
        started[0] = started[1] = -1;
    // Built before the fork, so the child needn't allocate memory. The pointers reach into program
    // and args, which outlive the exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Tied to this process: a test that aborts or is killed leaves no server behind.
    const pid_t pid = ForkTiedChild([&] {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // Input bytes win over inputPath, and /dev/null stands in when neither is given.
        const int input = in[0] >= 0                   ? in[0]
                          : !options.inputPath.empty() ? ::open(options.inputPath.c_str(), O_RDWR | O_CLOEXEC)
                                                       : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (input >= 0)
            ::dup2(input, STDIN_FILENO);
        // The user changes last: after setuid the process would no longer have the right to change
        // its groups.
        if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*options.user) != 0))
            ::_exit(126);
        // The test may block signals in its own threads; the server starts with none
        // blocked.
        sigset_t mask;
        sigemptyset(&mask);
        if (options.termPending)
            sigaddset(&mask, SIGTERM);
        ::sigprocmask(SIG_SETMASK, &mask, nullptr);
        ::execve(program.c_str(), argv.data(), environ);
    }, SIGKILL);
    if (pid > 0)
        m_pid = pid;
    // The parent's own write end must close first, or the read below would never see the end.
    if (started[1] >= 0) {
        ::close(started[1]);
        char byte = 0;
        while (::read(started[0], &byte, 1) > 0) {
        }
        ::close(started[0]);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (in[0] >= 0)
        ::close(in[0]);
    // With the parent's copies of the write ends closed, these descriptors can report the end of
    // the output.
    m_outFd = out[0];
    m_errFd = err[0];
}

ServerProcess::~ServerProcess()
{
    // A reaped child is left alone, as its id may already belong to another process.
    if (m_pid > 0 && !m_status)
        (void)EndChild(m_pid, SIGKILL);
    if (m_outFd >= 0)
        ::close(m_outFd);
    if (m_errFd >= 0)
        ::close(m_errFd);
}

void ServerProcess::Pump(int timeoutMs)
{
    // poll skips a negative descriptor, so a stream that has ended needs no special case.
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0)
        return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        // POLLHUP counts too: a closed pipe with nothing left may report only that, and the read
        // returning 0 is what marks its end.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0)
            (i == 0 ? m_out : m_err).append(buffer, static_cast<std::size_t>(n));
        else if (n == 0) {
            ::close(fds[i].fd);
            (i == 0 ? m_outFd : m_errFd) = -1;
        }
    }
}

std::optional<std::string> ServerProcess::WaitForLine(const std::string& prefix, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::size_t lineEnd;
        // Only whole lines are compared, each once; a partial line waits for its line end. A later
        // call goes on after the line matched here.
        while ((lineEnd = m_out.find('\n', m_scanned)) != std::string::npos) {
            const std::string line = m_out.substr(m_scanned, lineEnd - m_scanned);
            m_scanned = lineEnd + 1;
            if (line.rfind(prefix, 0) == 0)
                return line.substr(prefix.size());
        }
        // Checked after the scan, so lines that came with the last read are still searched.
        if (m_outFd < 0 || MsLeft(deadline) == 0)
            return std::nullopt;
        Pump(MsLeft(deadline));
    }
}

bool ServerProcess::WaitForStderr(const std::string& text, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_err.find(text) == std::string::npos) {
        if (MsLeft(deadline) == 0 || (m_outFd < 0 && m_errFd < 0))
            return false;
        // WaitExit does the reading here, in steps of at most 20 ms. If the child has ended, its
        // output is complete and one last search decides.
        if (m_status || WaitExit(std::min(MsLeft(deadline), 20)))
            return m_err.find(text) != std::string::npos;
    }
    return true;
}

int ServerProcess::WaitListening(int timeoutMs)
{
    // From "QVVeyraSrv: listening on port 2221" the text "2221" is left, giving 2221.
    const auto port = WaitForLine("QVVeyraSrv: listening on port ", timeoutMs);
    return port ? std::stoi(*port) : 0;
}

std::optional<int> ServerProcess::WaitExit(int timeoutMs)
{
    if (m_status)
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = status;
            // Output may remain in the pipes after the exit, so both are read to their end before
            // the status is returned.
            while (m_outFd >= 0 || m_errFd >= 0)
                Pump(1000);
            return m_status;
        }
        if (done < 0 || MsLeft(deadline) == 0)
            return std::nullopt;
        // Reading keeps the child from blocking on a full pipe while it shuts down.
        Pump(std::min(MsLeft(deadline), 5));
    }
}

bool ServerProcess::Signal(int signal)
{
    return m_pid > 0 && !m_status && ::kill(m_pid, signal) == 0;
}
