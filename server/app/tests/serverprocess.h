#pragma once
// ServerProcess: the built QVVeyraSrv started as a child process (headless), with the
// environment of the calling test (ServerEnvironment sets the data folders). Its stdout and
// stderr are read through pipes; the destructor kills a server that is still running and
// reaps it.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// How the child starts, beyond its arguments.
struct ServerProcessOptions {
    // Its standard input: these bytes, then the end (none: /dev/null)...
    std::optional<std::string> input;
    // ...or this file, opened for reading and writing (a terminal's slave end).
    std::string inputPath;
    // The user and group it runs as (a test run as root trying what another user meets);
    // none: the test's own.
    std::optional<uid_t> user;
    // Starts with SIGTERM blocked, so one sent at once stays pending until the program
    // takes it (otherwise it starts with no signal blocked).
    bool termPending = false;
};

class ServerProcess {
public:
    explicit ServerProcess(const std::string& program, std::vector<std::string> args = {"--headless"},
                           ServerProcessOptions options = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Reads stdout until a line starts with `prefix`; the rest of that line, or none when
    // the stream ended or the time ran out.
    std::optional<std::string> WaitForLine(const std::string& prefix, int timeoutMs);
    // The first listening port the server reports; 0 when it reports none in time.
    int WaitListening(int timeoutMs = 30000);

    // Reads the output until stderr holds `text` or timeoutMs has passed (or the process
    // ended); whether it does.
    bool WaitForStderr(const std::string& text, int timeoutMs);

    // Waits up to timeoutMs for the process to end; its wait status, or none.
    std::optional<int> WaitExit(int timeoutMs);
    bool Signal(int signal);

    // Everything read so far (WaitExit reads the pipes to their end).
    const std::string& Stdout() const { return m_out; }
    const std::string& Stderr() const { return m_err; }

private:
    void Pump(int timeoutMs);

    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::string m_err;
    std::size_t m_scanned = 0;   // stdout bytes already searched by WaitForLine
    std::optional<int> m_status;
};
