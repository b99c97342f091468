#pragma once
// Programs the tests start: the mhp peer and the Debian proxies. Each runs in a process
// group of its own, reads its standard input from a pipe (closing it asks our peer to end)
// and writes its output to a file in the test's folder. The destructor ends the group with
// SIGTERM, then SIGKILL, and reaps it.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class ChildProcess {
public:
    // Starts `argv` (argv[0] is the program's path); Pid() is 0 when it could not start.
    ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // The first output line that starts with `prefix`, without it; empty after timeoutMs.
    std::string WaitForLine(const std::string& prefix, int timeoutMs) const;
    // True while the process has not ended.
    bool Running();
    // The exit code once the process has ended by exiting; -1 before, or after a signal.
    int ExitCode() const { return m_exitCode; }
    // Writes text to the process's standard input; false when it cannot be written whole.
    bool WriteInput(const std::string& text);
    // Closes the standard input and waits up to timeoutMs for the process to end.
    bool CloseInputAndWait(int timeoutMs);
    std::string Output() const;

private:
    pid_t m_pid = 0;
    int m_stdin = -1;
    bool m_reaped = false;
    int m_exitCode = -1;
    std::string m_outputFile;
};

// The TCP port a process listens on (the first one found in /proc), 0 after timeoutMs.
std::uint16_t ListeningPortOf(pid_t pid, int timeoutMs);
// A loopback port that was free a moment ago, for daemons that cannot be given port 0.
std::uint16_t FreeLoopbackPort();
// True once something accepts connections on 127.0.0.1:port, within timeoutMs.
bool WaitUntilListening(std::uint16_t port, int timeoutMs);
