// A real window manager (openbox, click to focus) on a test's private X server, for the
// tests of what the client does when a window manager, not the client, decides the focus.
// Started with the object and ended with it, or with the test process when that ends first.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "testsupport/tiedprocess.h"

class TestWindowManager {
public:
    // Starts openbox on display (":<n>") and waits until it manages the screen, as seen
    // through x (a connection to that display).
    TestWindowManager(const std::string& display, ::Display* x)
    {
        TiedProcessOptions options(ChildOutput::Discard, ChildOutput::Discard);
        options.environment = EnvironmentWith({"DISPLAY=" + display});
        m_process = std::make_unique<TiedProcess>(std::vector<std::string>{"openbox", "--sm-disable"}, options);
        if (!m_process->Started())
            return;
        // The manager announces itself on the root window once it runs. The bound is for a
        // loaded machine, and leaves the X server's start room within the test's time-out.
        const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (m_process->Wait(0))
                return;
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
    TestWindowManager(const TestWindowManager&) = delete;
    TestWindowManager& operator=(const TestWindowManager&) = delete;

    bool Running() const { return m_running; }

private:
    std::unique_ptr<TiedProcess> m_process;   // ended (SIGTERM, then SIGKILL) with the object
    bool m_running = false;
};
