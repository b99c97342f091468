// A real window manager (openbox, click to focus) on a test's private X server, for the
// tests of what the client does when a window manager, not the client, decides the focus.
// Started with the object and ended with it, or with the test process when that ends first.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

class TestWindowManager {
public:
    // Starts openbox on display (":<n>") and waits until it manages the screen, as seen
    // through x (a connection to that display).
    TestWindowManager(const std::string& display, ::Display* x)
    {
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::setenv("DISPLAY", display.c_str(), 1);
            ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (m_pid < 0)
            return;
        // The manager announces itself on the root window once it runs; a generous bound
        // for a loaded machine.
        const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                   &after, &data) == Success &&
                data != nullptr) {
                XFree(data);
                if (count == 1) {
                    m_running = true;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~TestWindowManager()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    TestWindowManager(const TestWindowManager&) = delete;
    TestWindowManager& operator=(const TestWindowManager&) = delete;

    bool Running() const { return m_running; }

private:
    pid_t m_pid = -1;
    bool m_running = false;
};
