/*
 * Runs a program or a piece of test code in a child tied to the test process and collects its
 * output through pipes. Both constructors prepare the descriptors and hand Start a function to run
 * in the child; Start forks through ForkTiedChild and keeps the read ends. No thread reads in the
 * background: Wait and WaitForOutput call Pump, so the collected text grows while a caller waits.
 * A positive m_pid with an empty m_status stands for a child not yet reaped, and Wait, Signal and
 * the destructor act on the process only in that state.
 */
#include "testsupport/tiedprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "testsupport/waitfor.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Leaves -1 behind, so a second close does nothing and poll() skips the entry.
void CloseChildFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The pipe ends of one output: [0] read by the test, [1] written by the child.
bool OpenPipe(ChildOutput output, int (&ends)[2])
{
    ends[0] = ends[1] = -1;
    // Close-on-exec covers the pipe's own descriptors; the copies dup2 makes on stdout and stderr
    // lack the flag and survive the exec.
    return output != ChildOutput::Read || ::pipe2(ends, O_CLOEXEC) == 0;
}

// In the child: stdin from /dev/null, each output where the options send it.
void ArrangeStreams(int null, ChildOutput out, ChildOutput err, const int (&ends)[2][2])
{
    if (null >= 0)
        ::dup2(null, STDIN_FILENO);
    const ChildOutput outputs[2] = {out, err};
    for (int i = 0; i < 2; ++i) {
        const int target = i == 0 ? STDOUT_FILENO : STDERR_FILENO;
        // Inherit matches neither branch, so that stream stays the test's own.
        if (outputs[i] == ChildOutput::Read)
            ::dup2(ends[i][1], target);
        else if (outputs[i] == ChildOutput::Discard && null >= 0)
            ::dup2(null, target);
    }
}

}   // namespace

TiedProcess::TiedProcess(const std::vector<std::string>& argv, TiedProcessOptions options)
    : m_options(std::move(options))
{
    if (argv.empty()) {
        m_error = "no program given";
        return;
    }
    // The argument and environment arrays are built before the fork, so the child does not have to
    // allocate. They point into argv and m_options, which outlive the call to Start.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    // An environment that is set but empty still gets its terminator and gives the program no
    // variables; one that is not set lets it inherit the test's.
    if (m_options.environment) {
        for (const std::string& e : *m_options.environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    int ends[2][2];
    int execError[2];
    if (!OpenPipe(m_options.out, ends[0]) || !OpenPipe(m_options.err, ends[1]) ||
        ::pipe2(execError, O_CLOEXEC) != 0) {
        m_error = std::string("no pipe: ") + std::strerror(errno);
        for (auto& pair : ends)
            for (int& fd : pair)
                CloseChildFd(fd);
        return;
    }
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const std::string& folder = m_options.workingFolder;
    const ChildOutput out = m_options.out;
    const ChildOutput err = m_options.err;
    const bool ownEnvironment = m_options.environment.has_value();
    Start(
        [&] {
            // The streams come first, while the pipe ends are at hand. The close_range call after
            // it only marks descriptors from 3 up, so execError stays usable if chdir or exec
            // fails.
            ArrangeStreams(null, out, err, ends);
            // Nothing else of the test (listening sockets above all) reaches the program.
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            if (folder.empty() || ::chdir(folder.c_str()) == 0) {
                // execvpe looks the program up in the PATH of the calling process, not in the one
                // passed in envp.
                if (ownEnvironment)
                    ::execvpe(args[0], args.data(), envp.data());
                else
                    ::execvp(args[0], args.data());
            }
            const int error = errno;
            (void)!::write(execError[1], &error, sizeof error);
            ::_exit(127);
        },
        TiedFork::ForExec, ends);
    // The parent's copy must go before the read below, which would otherwise never see end of file
    // after a successful exec.
    CloseChildFd(execError[1]);
    if (null >= 0)
        ::close(null);
    if (m_pid > 0) {
        // The pipe closes at the exec; an errno on it means the exec failed.
        int error = 0;
        ssize_t n;
        while ((n = ::read(execError[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (n == static_cast<ssize_t>(sizeof error)) {
            m_error = "cannot run " + argv[0] + (folder.empty() ? "" : " in " + folder) + ": " + std::strerror(error);
            (void)EndChild(m_pid, SIGKILL);
            // The child is reaped, so its id may be reused; -1 keeps Wait, Signal and the
            // destructor away from it.
            m_pid = -1;
            CloseChildFd(m_outFd);
            CloseChildFd(m_errFd);
        }
    }
    CloseChildFd(execError[0]);
}

// With no exec there is no exec error to report. The body's return value becomes the exit code,
// and _exit keeps the child from running the test program's exit handlers.
TiedProcess::TiedProcess(const std::function<int()>& body, TiedProcessOptions options)
    : m_options(std::move(options))
{
    int ends[2][2];
    if (!OpenPipe(m_options.out, ends[0]) || !OpenPipe(m_options.err, ends[1])) {
        m_error = std::string("no pipe: ") + std::strerror(errno);
        for (auto& pair : ends)
            for (int& fd : pair)
                CloseChildFd(fd);
        return;
    }
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const ChildOutput out = m_options.out;
    const ChildOutput err = m_options.err;
    Start(
        [&] {
            ArrangeStreams(null, out, err, ends);
            const int code = body();
            // What the body printed reaches its pipe; the buffers the fork copied were
            // flushed by the test's own output before.
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(code);
        },
        TiedFork::TestCode, ends);
    if (null >= 0)
        ::close(null);
}

void TiedProcess::Start(const std::function<void()>& child, TiedFork kind, const int (&ends)[2][2])
{
    const pid_t pid = ForkTiedChild(child, m_options.tieSignal, kind);
    // While the parent held a write end, Pump would never reach end of file on that pipe.
    int writeEnds[2] = {ends[0][1], ends[1][1]};
    for (int& fd : writeEnds)
        CloseChildFd(fd);
    m_outFd = ends[0][0];
    m_errFd = ends[1][0];
    if (pid < 0) {
        m_error = std::string("fork failed: ") + std::strerror(errno);
        CloseChildFd(m_outFd);
        CloseChildFd(m_errFd);
        return;
    }
    m_pid = pid;
}

TiedProcess::~TiedProcess()
{
    // Closed first: a child that writes while it ends must not block on a full pipe.
    CloseChildFd(m_outFd);
    CloseChildFd(m_errFd);
    if (m_pid > 0 && !m_status)
        (void)EndChild(m_pid, m_options.stopSignal, m_options.stopGraceMs);
}

// Does one poll and at most one read of 65536 bytes per stream, so 3000000 bytes take at least 46
// rounds. A timeout or an interrupted poll just returns; the callers loop against their own
// deadline.
void TiedProcess::Pump(int timeoutMs)
{
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    if (m_outFd < 0 && m_errFd < 0)
        return;
    if (::poll(fds, 2, timeoutMs) <= 0)
        return;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
        // A hang-up without data must be read too, since the resulting 0 is what closes the
        // descriptor.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0)
            (i == 0 ? m_out : m_err).append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            CloseChildFd(i == 0 ? m_outFd : m_errFd);
    }
}

bool TiedProcess::WaitForOutput(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done())
            return true;
        const int left = MsLeft(deadline);
        // With both streams closed nothing more can arrive, so the rest of the timeout is not
        // waited out. At the deadline, a last pump and check still count output that is already in
        // the pipe.
        if ((m_outFd < 0 && m_errFd < 0) || left == 0) {
            Pump(0);
            return done();
        }
        Pump(std::min(left, 50));
    }
}

std::optional<int> TiedProcess::Wait(int timeoutMs)
{
    if (m_status || m_pid <= 0)
        return m_status;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // Stored before the last output is read: the child can be reaped only once, and later
            // calls return this value.
            m_status = status;
            // What the child wrote last; a grandchild that keeps a pipe open is not waited for
            // past the deadline.
            do
                Pump(std::min(MsLeft(deadline), 50));
            while ((m_outFd >= 0 || m_errFd >= 0) && MsLeft(deadline) > 0);
            return m_status;
        }
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        // Running out of time leaves the child alone, so a later Wait can go on from here.
        const int left = MsLeft(deadline);
        if (left == 0)
            return std::nullopt;
        // Reading keeps a child that writes much from blocking on a full pipe.
        if (m_outFd >= 0 || m_errFd >= 0)
            Pump(std::min(left, 5));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 2)));
    }
}

// A child that has ended but is not reaped still accepts a signal, so true does not prove that it
// was running.
bool TiedProcess::Signal(int signal)
{
    return m_pid > 0 && !m_status && ::kill(m_pid, signal) == 0;
}

// A failed start gives an empty status with the reason in err. After a timeout the status is empty
// too, out and err hold what was read so far, and the destructor ends the child on return.
ProgramRun RunTiedProgram(const std::vector<std::string>& argv, int timeoutMs, TiedProcessOptions options)
{
    TiedProcess process(argv, std::move(options));
    ProgramRun run;
    if (!process.Started()) {
        run.err = process.Error();
        return run;
    }
    run.status = process.Wait(timeoutMs);
    run.out = process.Out();
    run.err = process.Err();
    return run;
}

// Names in set are dropped from the inherited list as well, so a variable is replaced, not
// doubled: with PATH=/usr/bin:/bin set and HOME unset, both old entries go and the new PATH is
// appended. A name in both lists ends up set.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set, const std::vector<std::string>& unset)
{
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> names = unset;
    for (const std::string& entry : set)
        names.push_back(nameOf(entry));
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        if (std::find(names.begin(), names.end(), nameOf(text)) == names.end())
            environment.push_back(text);
    }
    environment.insert(environment.end(), set.begin(), set.end());
    return environment;
}

// Exit codes run from 0 to 255, so -1 cannot be mistaken for one; it covers an empty status and an
// end by signal.
int ExitCodeOf(const std::optional<int>& status)
{
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::string DescribeStatus(const std::optional<int>& status)
{
    if (!status)
        return "still running";
    if (WIFEXITED(*status))
        return "exit " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) {
        const char* name = ::strsignal(WTERMSIG(*status));
        return "signal " + std::to_string(WTERMSIG(*status)) + " (" + (name ? name : "?") + ")";
    }
    return "wait status " + std::to_string(*status);
}
