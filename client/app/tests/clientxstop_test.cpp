// The built client under a private X server with every X connection of its own open (the
// host link's windows and pointer, the hot keys, the mouse buttons) and a modal dialog up: a
// press from a host video window steers a dome that asks for a password. Then it is stopped
// by SIGTERM, or its X server ends while it runs, while it stops, or both at once: it ends
// without a crash report or a sanitizer's report, and a stop it was asked for ends with 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/settings/settingsfile.h"
#include "platform/com/moduleregister.h"
#include "platform/x11/x11connection.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "server/shared/passwordscrambler.h"
#include "testsupport/ptypair.h"
#include "testsupport/scopedenv.h"
#include "testsupport/waitfor.h"
#include "testsupport/xvfb.h"

// Last: X's macros would change the names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#if !defined(QVVEYRA_PATH) || !defined(QVVEYRASRV_PATH) || !defined(HOSTRECORD_PATH)
#error "the test target names the built client, server and record writer"
#endif

namespace clientxstoptest {

using namespace std::chrono_literals;

enum class Way { Signal, ServerEndsWhileRunning, ServerEndsWhileStopping, BothAtOnce };

const char* WayText(Way way)
{
    switch (way) {
    case Way::Signal:
        return "SIGTERM, the X server stays: ";
    case Way::ServerEndsWhileRunning:
        return "X server ended while the client runs: ";
    case Way::ServerEndsWhileStopping:
        return "X server ended while the client stops: ";
    case Way::BothAtOnce:
        return "SIGTERM and the X server's end at once: ";
    }
    return "";
}

// The test's own view of the private X server: the host video window and the client's
// top-level windows. A connection of ours, so the server's end only marks it lost.
class XView {
public:
    explicit XView(const std::string& display) : m_connection(X11Connection::Open(display))
    {
        if (!m_connection)
            return;
        Display* x = m_connection->Get();
        m_modal = XInternAtom(x, "_NET_WM_STATE_MODAL", False);
        m_state = XInternAtom(x, "_NET_WM_STATE", False);
    }
    bool Open() const { return m_connection != nullptr; }

    // A host video window of another program, 640 by 480 at (100, 100).
    ::Window MakeHostWindow()
    {
        Display* x = m_connection->Get();
        const ::Window window =
            XCreateSimpleWindow(x, DefaultRootWindow(x), 100, 100, 640, 480, 0, 0, WhitePixel(x, DefaultScreen(x)));
        XMapWindow(x, window);
        XSync(x, False);
        return window;
    }

    // Mapped top-level windows other than `except`; with `modalOnly` only those the
    // toolkit marks modal (a dialog run with its own loop).
    int MappedWindows(::Window except, bool modalOnly) const
    {
        if (m_connection->Lost())
            return 0;
        // The client's windows come and go between the requests: such errors count no window.
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const int mapped = CountMapped(except, modalOnly);
        XSync(m_connection->Get(), False);
        XSetErrorHandler(previous);
        return mapped;
    }

private:
    int CountMapped(::Window except, bool modalOnly) const
    {
        Display* x = m_connection->Get();
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        int mapped = 0;
        if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (children[i] == except || !XGetWindowAttributes(x, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            if (!modalOnly || HasModalState(children[i]))
                ++mapped;
        }
        if (children)
            XFree(children);
        return mapped;
    }

    bool HasModalState(::Window window) const
    {
        Display* x = m_connection->Get();
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, window, m_state, 0, 64, False, XA_ATOM, &type, &format, &items, &after, &data) !=
                Success ||
            !data)
            return false;
        bool modal = false;
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < items && format == 32; ++i)
            modal = modal || atoms[i] == m_modal;
        XFree(data);
        return modal;
    }

    std::unique_ptr<X11Connection> m_connection;
    Atom m_modal = 0;
    Atom m_state = 0;
};

bool ExitedWith(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// The waits below are bounded so that all four ways fit the program's time-out under the
// sanitizers on a busy machine.
constexpr int kStartMs = 90000;
constexpr int kStepMs = 20000;

class ClientStopUnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(RegisterComponentModule(std::string(PTZ_COMPONENT_DIR) + "/mhcfg.so", error)) << error;
        m_env.MapComPort(1, m_line.SlavePath());
        // Gate asks for a password: the client's first move frame is refused, and the
        // client asks the operator in a modal dialog.
        std::string scrambled;
        ASSERT_TRUE(ScramblePassword("secret", kPasswordScrambleRounds, scrambled));
        {
            std::ofstream file(m_env.DataFolder() + "/QVVeyraSrvCfg.xml");
            file << "<?xml version='1.0' encoding='utf-8'?>\n<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n <cams>\n"
                 << "  <item type='cam' camType='13' connection='6' name='Gate' comm='1' commSpeed='9600' "
                    "addr485='1' userPass='"
                 << scrambled << "' adminPass='" << scrambled
                 << "' iNetUser='' iNetPass='' releaseTime='30' offTime='300'/>\n </cams>\n <net>\n"
                    "  <item type='interface' address='127.0.0.1' port='0'/>\n </net>\n</config>\n";
        }
        m_server = std::make_unique<ServerProcess>(QVVEYRASRV_PATH);
        ASSERT_TRUE(m_server->Started());
        const int port = m_server->WaitListening();
        ASSERT_NE(port, 0) << m_server->Stderr();

        CClientSettings settings;
        settings.net.bindings.clear();
        settings.net.servers = {"127.0.0.1:" + std::to_string(port)};
        settings.hostLink.cams = {SMhCam{"Gate cam", "ComMoniker:gate", "Gate"}};
        // Ctrl+F1, and the right mouse button: the client opens its hot keys and mouse
        // buttons on the display.
        SKeyBinding hotKey;
        hotKey.key = 0x70;
        hotKey.mod = 2;
        settings.hotKeys = {hotKey};
        SButtonBinding button;
        button.ofs = 13;
        settings.mouse.buttons = {button};
        ASSERT_TRUE(SerializeConfig(settings, TRUE, SettingsLocation::Default(Config())));
    }
    std::string Config() const { return m_env.Path() + "/client.xml"; }

    // One try: the client up with the busy dialog open, then ended the given way.
    void EndOnce(Way way)
    {
        const char* when = WayText(way);
        XvfbServer xvfb("1024x768x24");
        ASSERT_FALSE(xvfb.Display().empty()) << when << "Xvfb did not start";
        ScopedEnv display("DISPLAY", xvfb.Display());
        ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        XView view(xvfb.Display());
        ASSERT_TRUE(view.Open()) << when;
        const ::Window host = view.MakeHostWindow();

        ServerProcess client(QVVEYRA_PATH, {"-config", Config()});
        ASSERT_TRUE(client.Started()) << when;
        ASSERT_TRUE(WaitFor([&] { return view.MappedWindows(host, false) > 0; }, kStartMs))
            << when << "no window of the client\n" << client.Stderr();
        // A press in the left cell of the host window, until the password dialog is up: the
        // record writer finds no reader until the client's link has started, and the press
        // steers nothing until the server has announced Gate.
        std::ostringstream id;
        id << "0x" << std::hex << host;
        const bool asked = WaitFor(
            [&] {
                ServerProcess writer(HOSTRECORD_PATH, {"--mk", "ComMoniker:gate", "--window", id.str(), "press", "10",
                                                       "240"});
                (void)writer.WaitExit(5000);
                return WaitFor([&] { return view.MappedWindows(host, true) > 0; }, 1000);
            },
            kStartMs);
        ASSERT_TRUE(asked) << when << "no password dialog after a press\n" << client.Stderr();

        switch (way) {
        case Way::Signal:
            client.Signal(SIGTERM);
            break;
        case Way::ServerEndsWhileRunning:
            ::kill(xvfb.Pid(), SIGTERM);
            break;
        case Way::ServerEndsWhileStopping:
            // The dialog's loop ends first: the client is stopping once it is gone.
            client.Signal(SIGTERM);
            ASSERT_TRUE(WaitFor([&] { return view.MappedWindows(host, true) == 0; }, kStepMs)) << when;
            ::kill(xvfb.Pid(), SIGTERM);
            break;
        case Way::BothAtOnce:
            client.Signal(SIGTERM);
            ::kill(xvfb.Pid(), SIGTERM);
            break;
        }
        const std::optional<int> status = client.WaitExit(kStepMs * 2);
        ASSERT_TRUE(status.has_value()) << when << "the client did not end\n" << client.Stderr();
        const std::string& err = client.Stderr();
        ASSERT_TRUE(WIFEXITED(*status)) << when << "killed by signal " << WTERMSIG(*status) << "\n" << err;
        if (way == Way::Signal) {
            EXPECT_TRUE(ExitedWith(*status, 0)) << when << err;
        } else {
            EXPECT_TRUE(ExitedWith(*status, 0) || ExitedWith(*status, 1)) << when << err;
        }
        for (const char* report : {"STOP:", "ERROR: AddressSanitizer", "runtime error", "XIO:", "I/O error (code"})
            EXPECT_EQ(err.find(report), std::string::npos) << when << report << "\n" << err;
        // An ordered stop leaves nothing behind; the toolkit's own end of a program whose X
        // server went away does (its font cache).
        if (way == Way::Signal) {
            EXPECT_EQ(err.find("LeakSanitizer"), std::string::npos) << when << err;
        }
    }

    ServerEnvironment m_env;
    ScopedEnv m_appData{"QV_APPDATA", m_env.Path() + "/appdata"};
    PtyPair m_line;
    std::unique_ptr<ServerProcess> m_server;
};

// Which of the client's connections sees its server go first varies from run to run: every
// way is tried three times (--gtest_repeat tries more).
TEST_F(ClientStopUnderX, EndsWithoutACrashReportHoweverItsXServerGoes)
{
    for (int round = 0; round < 3; ++round)
        for (const Way way : {Way::Signal, Way::ServerEndsWhileRunning, Way::ServerEndsWhileStopping, Way::BothAtOnce})
            ASSERT_NO_FATAL_FAILURE(EndOnce(way));
}

}  // namespace clientxstoptest
