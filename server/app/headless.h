#pragma once
// Running the server without a display: no tray and no dialogs; the timer runs until
// SIGTERM, SIGINT or SIGHUP, which then shut the server down in its usual order. SIGHUP
// comes when the terminal of an ssh session closes; left to its default the server would
// die without stopping its cameras.
//
// TerminationSignals blocks SIGTERM, SIGINT and SIGHUP and reads them through a signalfd. It must
// be made on the main thread before any other thread starts, so that every thread
// inherits the blocked mask and the signals can only be taken from the descriptor. It
// also ignores SIGPIPE: a closed output pipe must not end the server.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/base/clock.h"
#include "platform/sync/event.h"
#include "server/app/serverparts.h"

class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable while a termination signal is pending; -1 when it could not be made.
    int Fd() const { return m_fd; }
    // The pending signal's number, taken; 0 when none is pending.
    int Take() { return Drain(m_fd); }
    // The same for a signalfd descriptor.
    static int Drain(int fd);

private:
    int m_fd = -1;
};

// Calls onTimer every periodMs (on `clock`) until a signal arrives on signalFd (-1: none)
// or `stop` is set (null: none). Returns the signal's number, or 0 for the stop event.
int RunServerLoop(const std::function<void()>& onTimer, int signalFd, Event* stop, IClock& clock,
                  std::int64_t periodMs);

// The user interface without a display: messages and notices go to stderr, there is no tray, and the
// options sheet cannot be shown (the procedure then runs as after Cancel).
class ConsoleUi final : public IServerUi {
public:
    void ShowMessage(const std::u16string& text) override;
    void ShowNotice(const std::u16string& text) override { ShowMessage(text); }
    void AddTrayIcon() override {}
    void RemoveTrayIcon() override {}
    bool ShowOptionsSheet(std::vector<CCamConfig>&, std::vector<CInterfaceConfig>&) override { return false; }
};

// Whether a display is present: DISPLAY or WAYLAND_DISPLAY set and not empty.
bool DisplayPresent();
