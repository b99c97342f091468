#pragma once
// A private X server for a test: Xvfb on a display number it picks itself (-displayfd),
// without TCP, ended with the object (SIGTERM, then SIGKILL when it lingers), or with the
// test process when that ends first.

#include <sys/types.h>

#include <string>

class XvfbServer {
public:
    explicit XvfbServer(const std::string& screen = "320x240x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":<number>", empty when the server did not start within 30 s.
    const std::string& Display() const { return m_display; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};
