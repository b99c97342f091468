#pragma once
// TiedProcess: a child of a test that ends with it (a tied child, testsupport/tiedchild.h),
// either a program run by exec or test code run in a forked copy of the test process
// without exec. Its standard input is /dev/null; its standard output and error each go to
// the test's own, nowhere, or a pipe the test reads. The destructor ends a child that still
// runs in a bounded time (stopSignal, then SIGKILL after stopGraceMs) and reaps it.
//
// Waits poll with a deadline; they are for a child's start, answers and end, never for
// timing the code under test.

#include <sys/types.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/tiedchild.h"

enum class ChildOutput {
    Inherit,   // the test's own stream (a tied child cannot hold CTest's pipe past the test)
    Discard,   // /dev/null
    Read,      // a pipe: Out() or Err()
};

struct TiedProcessOptions {
    TiedProcessOptions(ChildOutput outStream = ChildOutput::Inherit, ChildOutput errStream = ChildOutput::Inherit)
        : out(outStream), err(errStream)
    {
    }

    ChildOutput out;
    ChildOutput err;
    // For a program: the folder it starts in (the test's when empty) and its whole
    // environment as NAME=value entries (the test's when unset).
    std::string workingFolder;
    std::optional<std::vector<std::string>> environment;
    // The parent-death signal, sent when the test process ends first.
    int tieSignal = SIGKILL;
    // The destructor's first signal; a child still running stopGraceMs later is killed.
    int stopSignal = SIGTERM;
    int stopGraceMs = 5000;
};

class TiedProcess {
public:
    // Runs argv[0] (looked up on PATH when it holds no '/') with argv. Descriptors of the
    // test beyond the three standard ones do not reach the program.
    explicit TiedProcess(const std::vector<std::string>& argv, TiedProcessOptions options = {});
    // Runs body in a forked copy of the test process; the child ends with _exit(body()).
    // The body may call anything the forking thread could, but no gtest assertion counts
    // in the child: it reports through its exit code or its output.
    explicit TiedProcess(const std::function<int()>& body, TiedProcessOptions options = {});
    ~TiedProcess();
    TiedProcess(const TiedProcess&) = delete;
    TiedProcess& operator=(const TiedProcess&) = delete;

    // False when the fork or the exec failed; Error() says why.
    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    const std::string& Error() const { return m_error; }

    // Reads the child's output as it comes until done() holds (it looks at Out() and
    // Err()), both pipes ended or timeoutMs passed; true when done() held.
    bool WaitForOutput(const std::function<bool()>& done, int timeoutMs);
    // Waits up to timeoutMs for the child to end, reading its pipes meanwhile and to their
    // end afterwards (within the same deadline): its wait status, or none while it runs.
    std::optional<int> Wait(int timeoutMs);
    // The wait status once Wait saw the end.
    const std::optional<int>& WaitStatus() const { return m_status; }
    bool Signal(int signal);

    // What was read so far from a pipe (ChildOutput::Read).
    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }

private:
    void Start(const std::function<void()>& child, TiedFork kind, const int (&ends)[2][2]);
    // One poll of the pipes for up to timeoutMs; appends what came, closes ended ones.
    void Pump(int timeoutMs);

    TiedProcessOptions m_options;
    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::string m_err;
    std::string m_error;
    std::optional<int> m_status;
};

struct ProgramRun {
    std::optional<int> status;   // none: it ran past its time and was killed
    std::string out;
    std::string err;
};

// Runs a program to its end, both outputs read; killed when it runs past timeoutMs.
ProgramRun RunTiedProgram(const std::vector<std::string>& argv, int timeoutMs,
                          TiedProcessOptions options = {ChildOutput::Read, ChildOutput::Read});

// The test's environment as NAME=value entries, with each entry of `set` in place of the one
// of its name and without the names in `unset`: for TiedProcessOptions::environment.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& unset = {});

// The exit code of a wait status; -1 for none or an end by a signal.
int ExitCodeOf(const std::optional<int>& status);
// "exit 3", "signal 6 (Aborted)" or "still running", for failure messages.
std::string DescribeStatus(const std::optional<int>& status);
