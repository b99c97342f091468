// The operator's first press and a held key, end to end under a private X server without a
// window manager: the main window with its pad on the real clock, the built QVVeyraSrv on
// loopback with two Pelco D domes on a pseudo-terminal, and a recording relay between the
// client and the server that keeps every frame the client writes. Pointer and keys come
// through XTest; the X server repeats a held key as it does for a real keyboard.
//
// With PTZ_SCREENSHOT_DIR set the window is saved as the operator sees it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QScreen>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>


#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "client/actions/mainwndactions.h"
#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tests/mainwndservertesting.h"
#include "client/mainwnd/tests/mainwndx11testing.h"
#include "client/pad/mainwndpad.h"
#include "server/app/tests/serverprocess.h"
#include "testsupport/xvfb.h"

// Last: X's macros would change the names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "client/tests/windowmanager.h"
// X's event names would hide Qt's; X's own values kept under other names.
constexpr int kXKeyPress = KeyPress;
constexpr int kXKeyRelease = KeyRelease;
#undef KeyPress
#undef KeyRelease

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace padx11test {

using Clock = std::chrono::steady_clock;

// One frame the client wrote: its verb letter ('n', 'f', 'g', ...), the camera and the
// direction bits, with the time the relay read it.
struct ClientFrame {
    char verb = 0;
    std::string name;
    int bits = 0;
    Clock::time_point at;
};

// Knobs: none. Accepts one client on 127.0.0.1 port 0, connects it to the server's port
// and copies both ways; what the client writes is also cut into frames and kept.
class RecordingRelay {
public:
    explicit RecordingRelay(int serverPort) : m_serverPort(serverPort)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 4) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::jthread([this] { Run(); });
    }
    ~RecordingRelay()
    {
        const std::uint64_t one = 1;
        (void)!::write(m_stop, &one, sizeof one);
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : {m_listen, m_stop})
            if (fd >= 0)
                ::close(fd);
    }

    int Port() const { return m_port; }
    std::vector<ClientFrame> Frames() const
    {
        std::lock_guard lock(m_lock);
        return m_frames;
    }

private:
    void Run()
    {
        std::vector<std::pair<int, int>> pairs;   // client, server
        for (;;) {
            std::vector<pollfd> fds{{m_stop, POLLIN, 0}, {m_listen, POLLIN, 0}};
            for (const auto& [client, server] : pairs) {
                fds.push_back({client, POLLIN, 0});
                fds.push_back({server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 1000) < 0)
                break;
            if (fds[0].revents)
                break;
            const std::size_t polled = pairs.size();   // a pair accepted now is polled next round
            if (fds[1].revents & POLLIN) {
                const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<std::uint16_t>(m_serverPort));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (client >= 0 && server >= 0 &&
                    ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    pairs.emplace_back(client, server);
                } else {
                    for (int fd : {client, server})
                        if (fd >= 0)
                            ::close(fd);
                }
            }
            for (std::size_t i = 0; i < polled; ++i) {
                const auto [client, server] = pairs[i];
                bool closed = false;
                for (const bool fromClient : {true, false}) {
                    if (!(fds[2 + 2 * i + (fromClient ? 0 : 1)].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    char buffer[4096];
                    const ssize_t n = ::read(fromClient ? client : server, buffer, sizeof buffer);
                    if (n <= 0) {
                        closed = true;
                        break;
                    }
                    (void)!::send(fromClient ? server : client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                    if (fromClient)
                        Record(std::string_view(buffer, static_cast<std::size_t>(n)));
                }
                if (closed) {
                    ::close(client);
                    ::close(server);
                    pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            }
        }
        for (const auto& [client, server] : pairs) {
            ::close(client);
            ::close(server);
        }
    }

    void Record(std::string_view bytes)
    {
        const Clock::time_point now = Clock::now();
        m_pending.append(bytes);
        std::size_t end;
        while ((end = m_pending.find('\r')) != std::string::npos) {
            const std::string frame = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            std::vector<std::string> lines;
            std::size_t start = 0;
            for (std::size_t nl; (nl = frame.find('\n', start)) != std::string::npos; start = nl + 1)
                lines.push_back(frame.substr(start, nl - start));
            lines.push_back(frame.substr(start));
            if (lines.size() < 2 || lines[0] != "qvn2" || lines[1].empty())
                continue;
            ClientFrame f;
            f.verb = lines[1][0];
            f.at = now;
            if (lines.size() > 2)
                f.name = lines[2];
            if (lines.size() > 3 && (f.verb == 'n' || f.verb == 'f'))
                f.bits = std::atoi(lines[3].c_str());
            std::lock_guard lock(m_lock);
            m_frames.push_back(std::move(f));
        }
    }

    int m_serverPort;
    int m_listen = -1;
    int m_stop = ::eventfd(0, EFD_CLOEXEC);
    int m_port = 0;
    std::string m_pending;
    mutable std::mutex m_lock;
    std::vector<ClientFrame> m_frames;
    std::jthread m_thread;
};

// Counts the key presses and releases the application receives for one key, and whether
// Qt marked them as repeats.
class KeyCounter : public QObject {
public:
    explicit KeyCounter(int key) : m_key(key) { qApp->installEventFilter(this); }
    ~KeyCounter() override { qApp->removeEventFilter(this); }
    int presses = 0;
    int releases = 0;
    int unmarkedReleases = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWidgetType() &&
            watched == QApplication::focusWidget()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == m_key) {
                if (event->type() == QEvent::KeyPress) {
                    ++presses;
                } else {
                    ++releases;
                    if (!key->isAutoRepeat())
                        ++unmarkedReleases;
                }
            }
        }
        return false;
    }

private:
    int m_key;
};

// The program's start-up after Create: shown, and activated, as no window manager does it.
void ShowAsTheProgramDoes(CTolvaneCliDlg& window)
{
    window.show();
    if (window.isVisible() && !window.isMinimized())
        window.activateWindow();
}

// The main window with its devices, keys and pad on the real clock.
struct RealClockWindow {
    explicit RealClockWindow(SMainWndEnvironment environment)
        : window(environment), devices(window, SystemClock::Instance()), actions(window, devices),
          pad(window, devices, SystemClock::Instance())
    {
    }
    CTolvaneCliDlg window;
    CMainWndDevices devices;
    CMainWndActions actions;
    CMainWndPad pad;
};

// The built server, a relay in front of it that records the client's frames, and the main
// window on settings that point at the relay.
struct RelayedWindow {
    ServerProcess server{QVVEYRASRV_PATH};
    std::unique_ptr<RecordingRelay> relay;
    std::unique_ptr<RealClockWindow> w;
    QWidget* pad = nullptr;
};

class PadUnderX : public PelcoLineAgainstServer {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(StartXcbApplication(s_xvfb)); }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PelcoLineAgainstServer::SetUp());
        MakeProgramFolder(m_program, {"VeyCtl2.so"});
        WriteServerConfig({PelcoDomeCam("Gate", 1), PelcoDomeCam("Yard", 2)});
        m_x = XOpenDisplay(s_xvfb->Display().c_str());
        ASSERT_NE(m_x, nullptr);
    }
    void TearDown() override
    {
        if (m_x)
            XCloseDisplay(m_x);
    }

    // Starts `session` as the program starts: created on the configuration, shown and
    // activated, both cameras listed, the pad in control and enabled.
    void StartRelayedWindow(RelayedWindow& session)
    {
        ASSERT_TRUE(session.server.Started());
        const int port = session.server.WaitListening();
        ASSERT_NE(port, 0) << session.server.Stderr();
        session.relay = std::make_unique<RecordingRelay>(port);
        ASSERT_NE(session.relay->Port(), 0);
        CClientSettings settings = LoopbackSettings(session.relay->Port());
        ASSERT_TRUE(SaveClientSettings(settings));

        SMainWndEnvironment environment;
        environment.programFolder = m_program;   // the system clock
        session.w = std::make_unique<RealClockWindow>(environment);
        RealClockWindow& w = *session.w;
        ASSERT_TRUE(CreateOnConfig(w.window));
        ShowAsTheProgramDoes(w.window);
        ASSERT_TRUE(PumpUntil([&] { return w.window.DeviceCombo()->count() == 2 && w.pad.HasControl(); }))
            << session.server.Stderr();
        ASSERT_TRUE(PumpUntil([&] { return w.window.isActiveWindow(); })) << "the window never became active";
        session.pad = w.pad.Rotator().Widget();
        ASSERT_NE(session.pad, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return session.pad->isEnabled(); }));
    }

    // Pumps the window's events for ms of real time.
    static void Pump(int ms)
    {
        PumpUntil([] { return false; }, std::chrono::milliseconds(ms));
    }

    void MoveTo(QPoint screen)
    {
        XTestFakeMotionEvent(m_x, 0, screen.x(), screen.y(), 0);
        XSync(m_x, False);
        Pump(100);
    }
    void Button(bool press)
    {
        XTestFakeButtonEvent(m_x, 1, press ? True : False, 0);
        XSync(m_x, False);
    }
    // A repeat's release and its press of one server time, sent to the window one after the
    // other with the client's event loop run in between. The time lies ahead of the X
    // server's: Qt keeps it as its own, and the server then ignores the client's own focus
    // requests, so the tests that need the program's activation come before this one.
    void LateRepeatPair(Window window, KeySym sym, unsigned long time)
    {
        for (const int type : {kXKeyRelease, kXKeyPress}) {
            XKeyEvent event{};
            event.type = type;
            event.display = m_x;
            event.window = window;
            event.root = DefaultRootWindow(m_x);
            event.time = time;
            event.same_screen = True;
            event.keycode = XKeysymToKeycode(m_x, sym);
            XSendEvent(m_x, window, True, type == kXKeyPress ? KeyPressMask : KeyReleaseMask,
                       reinterpret_cast<XEvent*>(&event));
            XSync(m_x, False);
            Pump(60);
        }
    }
    void Key(KeySym sym, bool press)
    {
        XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), press ? True : False, 0);
        XSync(m_x, False);
    }

    // Pelco D frames to that address until pred holds or ms pass; the stops among them.
    struct LineResult {
        bool seen = false;
        int stops = 0;
    };
    template <typename P>
    LineResult LineUntil(int address, int ms, P pred)
    {
        LineResult result;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end && !result.seen) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            for (const PelcoFrame& frame : LineFrames(20)) {
                if (frame.address != address)
                    continue;
                if (frame.command1 == 0 && frame.command2 == 0)
                    ++result.stops;
                if (pred(frame))
                    result.seen = true;
            }
        }
        return result;
    }
    static bool MovesUp(const PelcoFrame& f) { return f.command1 == 0 && (f.command2 & 0x08) != 0; }
    static bool MovesLeft(const PelcoFrame& f) { return f.command1 == 0 && (f.command2 & 0x04) != 0; }
    static bool Stops(const PelcoFrame& f) { return f.command1 == 0 && f.command2 == 0; }

    // The move frames of one camera the relay saw within [from, to).
    static std::vector<ClientFrame> MovesOf(const RecordingRelay& relay, const std::string& name,
                                            Clock::time_point from, Clock::time_point to = Clock::time_point::max())
    {
        std::vector<ClientFrame> frames;
        for (const ClientFrame& f : relay.Frames())
            if ((f.verb == 'n' || f.verb == 'f') && f.name == name && f.at >= from && f.at < to)
                frames.push_back(f);
        return frames;
    }

    // A window of another program (the test's own X connection) at the screen's lower right,
    // mapped.
    Window ForeignWindow()
    {
        const Window window = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 820, 600, 180, 150, 0, 0, 0xFFFFFF);
        XSizeHints hints{};
        hints.flags = USPosition | PPosition;
        hints.x = 820;
        hints.y = 600;
        XSetWMNormalHints(m_x, window, &hints);
        XMapWindow(m_x, window);
        XSync(m_x, False);
        Pump(300);
        return window;
    }
    QPoint CentreOf(Window window)
    {
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(m_x, window, DefaultRootWindow(m_x), 90, 75, &x, &y, &child);
        return QPoint(x, y);
    }
    void Click(QPoint screen)
    {
        MoveTo(screen);
        Button(true);
        Pump(100);
        Button(false);
        Pump(100);
    }
    // The pad focused by a click on it (Up, briefly) and the dome stopped again.
    void FocusPadByClick(QWidget* pad, int address)
    {
        Click(pad->mapToGlobal(QPoint(60, 12)));
        ASSERT_TRUE(PumpUntil([&] { return pad->hasFocus(); }));
        ASSERT_TRUE(LineUntil(address, 10000, Stops).seen);
        Pump(500);
        LineFrames(0);
    }
    static std::string CurrentName(RealClockWindow& w)
    {
        return w.devices.Control().List()[static_cast<std::size_t>(w.window.State().currentDevice)].name;
    }
    // The line address of the demo dome of that name: Gate is dome 1, Yard dome 2.
    static int DomeAddress(const std::string& name) { return name == "Gate" ? 1 : 2; }

    static std::unique_ptr<XvfbServer> s_xvfb;
    Display* m_x = nullptr;
};

std::unique_ptr<XvfbServer> PadUnderX::s_xvfb;

TEST_F(PadUnderX, TheFirstPressMovesAfterStartUpAndAfterChoosingACamera)
{
    RelayedWindow session;
    ASSERT_NO_FATAL_FAILURE(StartRelayedWindow(session));
    RealClockWindow& w = *session.w;
    QWidget* pad = session.pad;
    Pump(300);
    LineFrames(0);
    GrabToFile(&w.window, "client_x11_started");

    // The very first press on Up: the dome moves while it is held, the release stops it.
    const QPoint up = pad->mapToGlobal(QPoint(60, 12));
    MoveTo(up);
    Button(true);
    LineResult held = LineUntil(1, 10000, MovesUp);
    EXPECT_TRUE(held.seen) << "the first press sent nothing";
    held = LineUntil(1, 600, [](const PelcoFrame&) { return false; });
    EXPECT_EQ(held.stops, 0) << "stopped while held";
    Button(false);
    EXPECT_TRUE(LineUntil(1, 10000, Stops).seen);

    // Another camera chosen in the list (the list keeps the focus): the first press on the
    // pad moves that one.
    QComboBox* combo = w.window.DeviceCombo();
    combo->setFocus(Qt::MouseFocusReason);
    Pump(100);
    ASSERT_FALSE(pad->hasFocus());
    const int before = combo->currentIndex();
    Key(XK_Down, true);
    Key(XK_Down, false);
    ASSERT_TRUE(PumpUntil([&] { return combo->currentIndex() != before; }));
    Pump(200);
    const std::string chosen = w.devices.Control().List()[static_cast<std::size_t>(w.window.State().currentDevice)].name;
    const int address = DomeAddress(chosen);
    LineFrames(0);
    MoveTo(up);
    Button(true);
    EXPECT_TRUE(LineUntil(address, 10000, MovesUp).seen) << "the first press after choosing " << chosen << " sent nothing";
    Button(false);
    EXPECT_TRUE(LineUntil(address, 10000, Stops).seen);
    EXPECT_TRUE(pad->hasFocus());
    GrabToFile(&w.window, "client_x11_chosen");
    w.window.ForceClose();
}

// Two pad keys held with the X server's auto-repeat: letting go of the one whose move runs
// while the other is held moves the other's way at once; letting go of the other changes
// nothing. Both orders.
TEST_F(PadUnderX, OfTwoHeldKeysAMoveEndsOnlyWithItsOwnKey)
{
    RelayedWindow session;
    ASSERT_NO_FATAL_FAILURE(StartRelayedWindow(session));
    RealClockWindow& w = *session.w;
    const RecordingRelay& relay = *session.relay;
    const std::string current = CurrentName(w);
    const int address = DomeAddress(current);
    ASSERT_NO_FATAL_FAILURE(FocusPadByClick(session.pad, address));
    XAutoRepeatOn(m_x);
    XSync(m_x, False);

    const struct {
        const char* name;
        bool firstLetGoFirst;   // Left (pressed first) is let go first
    } cases[] = {{"Left, Up, Left let go, Up let go", true}, {"Left, Up, Up let go, Left let go", false}};
    constexpr int kLeft = 8;
    constexpr int kUp = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pump(500);
        Key(XK_Left, true);
        Pump(800);
        Key(XK_Up, true);
        Pump(800);
        const Clock::time_point firstUp = Clock::now();
        Key(c.firstLetGoFirst ? XK_Left : XK_Up, false);
        Pump(1500);
        const Clock::time_point secondUp = Clock::now();
        Key(c.firstLetGoFirst ? XK_Up : XK_Left, false);
        Pump(1000);
        const Clock::time_point end = Clock::now();

        // After the first key is let go: Up's move goes on (Left let go), or Up's stop and
        // then Left's move again (Up let go); no other stop.
        const int goesOn = c.firstLetGoFirst ? kUp : kLeft;
        std::vector<ClientFrame> between = MovesOf(relay, current, firstUp, secondUp);
        std::size_t at = 0;
        if (!c.firstLetGoFirst) {
            while (at < between.size() && between[at].verb == 'n' && between[at].bits == kUp)
                ++at;   // Up's own, sent before the release was read
            ASSERT_LT(at, between.size());
            EXPECT_EQ(between[at].verb, 'f');
            EXPECT_EQ(between[at].bits, kUp);
            ++at;
        }
        std::size_t moves = 0;
        for (; at < between.size(); ++at) {
            EXPECT_EQ(between[at].verb, 'n') << "a stop while a key was held";
            EXPECT_EQ(between[at].bits, goesOn);
            ++moves;
        }
        EXPECT_GE(moves, 4u) << "the held key's move did not go on";

        // After the second: one stop of that move, then nothing.
        const std::vector<ClientFrame> after = MovesOf(relay, current, secondUp, end);
        std::size_t stops = 0;
        for (const ClientFrame& f : after)
            if (f.verb == 'f') {
                ++stops;
                EXPECT_EQ(f.bits, goesOn);
            }
        EXPECT_EQ(stops, 1u);
        EXPECT_EQ(after.empty() ? 0 : after.back().verb, 'f') << "moves after the stop";
    }
    w.window.ForceClose();
}

// A window key (iris open) held while the focus goes to another program's window: its
// release goes there, so the deactivation releases it, with its stop; nothing is sent
// after that, neither while the other window has the focus nor once the client has it again.
TEST_F(PadUnderX, AWindowKeyHeldWhileTheFocusLeavesIsReleasedWithItsStop)
{
    RelayedWindow session;
    ASSERT_NO_FATAL_FAILURE(StartRelayedWindow(session));
    RealClockWindow& w = *session.w;
    const RecordingRelay& relay = *session.relay;
    const std::string current = CurrentName(w);
    const int address = DomeAddress(current);
    ASSERT_NO_FATAL_FAILURE(FocusPadByClick(session.pad, address));
    XAutoRepeatOn(m_x);
    XSync(m_x, False);
    const Window other = ForeignWindow();

    const Clock::time_point down = Clock::now();
    Key(XK_bracketright, true);
    Pump(800);
    const Clock::time_point leaving = Clock::now();
    XSetInputFocus(m_x, other, RevertToParent, CurrentTime);
    XSync(m_x, False);
    ASSERT_TRUE(PumpUntil([&] { return !w.window.isActiveWindow(); }));
    Pump(300);
    Key(XK_bracketright, false);
    Pump(1500);
    // The operator gives the client the focus back (as a window manager would).
    XSetInputFocus(m_x, static_cast<Window>(w.window.winId()), RevertToParent, CurrentTime);
    XSync(m_x, False);
    ASSERT_TRUE(PumpUntil([&] { return w.window.isActiveWindow(); }));
    Pump(1000);

    const std::vector<ClientFrame> held = MovesOf(relay, current, down, leaving);
    ASSERT_FALSE(held.empty()) << "the key moved nothing";
    for (const ClientFrame& f : held)
        EXPECT_EQ(f.verb, 'n');
    const std::vector<ClientFrame> after = MovesOf(relay, current, leaving);
    std::size_t stops = 0;
    for (const ClientFrame& f : after)
        if (f.verb == 'f') {
            ++stops;
            EXPECT_EQ(f.bits, held.front().bits);
        }
    EXPECT_EQ(stops, 1u) << "the deactivation did not stop the key's move";
    EXPECT_EQ(after.empty() ? 0 : after.back().verb, 'f') << "moves after the stop";
    XDestroyWindow(m_x, other);
    XSync(m_x, False);
    w.window.ForceClose();
}

TEST_F(PadUnderX, AKeyHeldForTwoSecondsWithAutoRepeatIsOneMoveAndOneStop)
{
    RelayedWindow session;
    ASSERT_NO_FATAL_FAILURE(StartRelayedWindow(session));
    RealClockWindow& w = *session.w;
    QWidget* pad = session.pad;
    const RecordingRelay& relay = *session.relay;
    const std::string current = CurrentName(w);
    const int address = DomeAddress(current);

    // The pad focused by a click on it (Up, briefly).
    MoveTo(pad->mapToGlobal(QPoint(60, 12)));
    Button(true);
    Pump(100);
    Button(false);
    ASSERT_TRUE(PumpUntil([&] { return pad->hasFocus(); }));
    ASSERT_TRUE(LineUntil(address, 10000, Stops).seen);
    Pump(500);
    LineFrames(0);

    // The X server repeats the held key (660 ms, then 25 a second).
    XAutoRepeatOn(m_x);
    XSync(m_x, False);
    KeyCounter counter(Qt::Key_Left);
    const Clock::time_point down = Clock::now();
    Key(XK_Left, true);
    LineResult hold = LineUntil(address, 1000, [](const PelcoFrame&) { return false; });
    // Under load the client reads a repeat's release before the server has sent its press,
    // and Qt cannot mark it: three such pairs, each release handled before its press comes.
    for (unsigned pair = 0; pair < 3; ++pair)
        LateRepeatPair(static_cast<Window>(w.window.winId()), XK_Left, 0x40000000u + pair);
    const LineResult rest = LineUntil(address, 700, [](const PelcoFrame&) { return false; });
    hold.stops += rest.stops;
    const Clock::time_point up = Clock::now();
    Key(XK_Left, false);
    const LineResult release = LineUntil(address, 10000, Stops);
    Pump(600);
    const Clock::time_point after = Clock::now();

    ASSERT_GT(counter.presses, 5) << "the X server did not repeat the key";
    EXPECT_EQ(hold.stops, 0) << "the dome stopped while the key was held";
    EXPECT_TRUE(release.seen) << "the release did not stop the dome";

    // The client's frames: from the press to the release only left moves, every 250 ms;
    // after it one stop and nothing more.
    const std::vector<ClientFrame> during = MovesOf(relay, current, down, up);
    ASSERT_FALSE(during.empty());
    for (const ClientFrame& f : during) {
        EXPECT_EQ(f.verb, 'n') << "a stop while the key was held";
        EXPECT_EQ(f.bits, 8) << "the direction changed while the key was held";
    }
    EXPECT_GE(during.size(), 6u) << "the move was not repeated";
    const std::vector<ClientFrame> end = MovesOf(relay, current, up, after);
    std::size_t stops = 0;
    for (const ClientFrame& f : end) {
        if (f.verb == 'f') {
            ++stops;
            EXPECT_EQ(f.bits, 8);
        }
    }
    EXPECT_EQ(stops, 1u);
    EXPECT_EQ(end.empty() ? 0 : end.back().verb, 'f') << "moves after the stop";
    std::printf("key held 2 s: %d presses, %d releases (%d unmarked) delivered; %zu move frames, %zu stop\n",
                counter.presses, counter.releases, counter.unmarkedReleases, during.size(), stops);
    w.window.ForceClose();
}

// Under a click-to-focus window manager (openbox) the manager activates the window before it
// hands the click on. The click that activates the client from another program's window
// sends nothing and the next click steers; after an activation by the keyboard (Alt+Tab, no
// click) the first click steers at once. Last in this file: the manager ends with it.
TEST_F(PadUnderX, UnderAWindowManagerTheActivatingClickSendsNothing)
{
    TestWindowManager manager(s_xvfb->Display(), m_x);
    ASSERT_TRUE(manager.Running()) << "openbox did not start (tools/setup.sh installs it)";
    RelayedWindow session;
    ASSERT_NO_FATAL_FAILURE(StartRelayedWindow(session));
    RealClockWindow& w = *session.w;
    QWidget* pad = session.pad;
    const RecordingRelay& relay = *session.relay;
    const std::string current = CurrentName(w);
    const int address = DomeAddress(current);
    ASSERT_NO_FATAL_FAILURE(FocusPadByClick(pad, address));

    const Window other = ForeignWindow();
    Click(CentreOf(other));
    ASSERT_TRUE(PumpUntil([&] { return !w.window.isActiveWindow(); })) << "the other window did not take the focus";
    Pump(300);
    LineFrames(0);

    // The activating click on Up: nothing moves.
    const QPoint up = pad->mapToGlobal(QPoint(60, 12));
    const Clock::time_point activating = Clock::now();
    MoveTo(up);
    Button(true);
    ASSERT_TRUE(PumpUntil([&] { return w.window.isActiveWindow(); })) << "the click did not activate the client";
    Pump(600);
    Button(false);
    Pump(600);
    EXPECT_TRUE(MovesOf(relay, current, activating).empty()) << "the activating click steered";
    EXPECT_FALSE(LineUntil(address, 300, MovesUp).seen);

    // The next click steers.
    Button(true);
    EXPECT_TRUE(LineUntil(address, 10000, MovesUp).seen) << "the click after the activation sent nothing";
    Button(false);
    EXPECT_TRUE(LineUntil(address, 10000, Stops).seen);

    // Away again, and back by the keyboard: the first click steers.
    Click(CentreOf(other));
    ASSERT_TRUE(PumpUntil([&] { return !w.window.isActiveWindow(); }));
    Pump(300);
    // Openbox takes the keyboard when it handles the Tab and ends its cycle on the Alt
    // release it then sees. On a busy machine the release can reach the X server before that
    // grab and go to the focused window; openbox then waits, as it would for a person who let
    // go too early, and a further tap of Alt ends the cycle.
    Key(XK_Alt_L, true);
    Key(XK_Tab, true);
    Key(XK_Tab, false);
    Pump(100);
    Key(XK_Alt_L, false);
    Clock::time_point lastTap = Clock::now();
    ASSERT_TRUE(PumpUntil([&] {
        if (w.window.isActiveWindow())
            return true;
        if (Clock::now() - lastTap >= std::chrono::seconds(1)) {
            Key(XK_Alt_L, true);
            Key(XK_Alt_L, false);
            lastTap = Clock::now();
        }
        return false;
    })) << "Alt+Tab did not activate the client";
    Pump(500);
    LineFrames(0);
    MoveTo(up);
    Button(true);
    EXPECT_TRUE(LineUntil(address, 10000, MovesUp).seen) << "the first click after a keyboard activation was eaten";
    Button(false);
    EXPECT_TRUE(LineUntil(address, 10000, Stops).seen);

    XDestroyWindow(m_x, other);
    XSync(m_x, False);
    w.window.ForceClose();
}

}   // namespace padx11test
