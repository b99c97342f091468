#pragma once
// HostsimChild: hostsim (or any program speaking its control lines) as a child process of a
// test or benchmark. Its standard input is a pipe the caller writes control lines to; its
// standard output and error go to a file the caller reads lines from. The destructor ends
// it through its input (hostsim quits at end of input) and kills it if it does not end.
//
// Waits poll the output file with a deadline; they are for the child's start and answers,
// never for timing the code under test.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace hostsim {

// A registry folder of its own, named by QV_REGISTRY_DIR while the object lives, with the
// given component modules registered into it. Registering is slow under the sanitizers, so
// a suite does it once and shares the folder with its hostsim (--registry Path()).
class ComponentRegistry {
public:
    explicit ComponentRegistry(const std::vector<std::string>& modules);
    ComponentRegistry(const ComponentRegistry&) = delete;
    ComponentRegistry& operator=(const ComponentRegistry&) = delete;

    const std::string& Path() const { return m_dir.Path(); }
    std::string File(const std::string& name) const { return m_dir.File(name); }
    // Why a module did not register; empty when every one did.
    const std::string& Error() const { return m_error; }

private:
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
    std::string m_error;
};

// One HTTP GET of path from a loopback address and port (hostsim's transport port); the
// whole reply, empty on failure. Waits at most 20 s for each read.
std::string HttpGet(const std::string& address, std::uint16_t port, const std::string& path);

// The moniker text (its XML escapes undone) of the entry whose description is
// `description` in hostsim's "/enum/all" reply; empty when there is none.
std::string EnumeratedMoniker(const std::string& reply, const std::string& description);

class HostsimChild {
public:
    // args[0] is the program's path. outputFile must be a fresh path in the caller's folder.
    HostsimChild(const std::vector<std::string>& args, std::string outputFile);
    ~HostsimChild();
    HostsimChild(const HostsimChild&) = delete;
    HostsimChild& operator=(const HostsimChild&) = delete;

    pid_t Pid() const { return m_pid; }
    std::string Output() const;
    // The text after prefix of the `skip`-th line (from 0) that starts with it, once it is
    // there; empty when none came within timeoutMs.
    std::string WaitForLine(const std::string& prefix, int skip = 0, int timeoutMs = 60000) const;
    // True once at least `count` lines equal text.
    bool WaitForLines(const std::string& text, int count, int timeoutMs = 60000) const;
    // Sends one control line and waits for its "ok" or "error" answer; true for "ok". Every
    // control line must go through here, so answers pair with their lines.
    bool Command(const std::string& line, int timeoutMs = 60000);
    // Ends the child through its input; true when it ended by itself within timeoutMs
    // (else it is killed).
    bool Stop(int timeoutMs = 20000);
    void Kill();

private:
    bool Send(const std::string& line);
    int CountLines(const std::string& text) const;

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_answers = 0;   // control lines sent through Command
    std::string m_output;
};

}   // namespace hostsim
