// A connection of ours whose X server ends: the process lives on, whatever the process-wide
// handler (the toolkit's ends the program), and a server that ends while the connection
// closes costs nothing either.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/x11/x11connection.h"
#include "testsupport/tiedprocess.h"
#include "testsupport/xvfb.h"

// Last: X's macros would change the names of the headers above.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

constexpr int kToolkitHandlerRan = 99;

// What the toolkit's handler does: ends the program.
int ToolkitIoHandler(Display*)
{
    ::_exit(kToolkitHandlerRan);
}

// True once `pid` has died (gone, or a zombie: its sockets are closed by then).
bool Died(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' || text[close + 2] == 'X';
}

void EndServer(pid_t server)
{
    ::kill(server, SIGKILL);
    // The server is the parent's child: wait until it has died.
    for (int i = 0; i < 500 && !Died(server); ++i)
        std::this_thread::sleep_for(10ms);
}

enum class When { Running, Closing, ToolkitClosing };

// Runs in a child: the connection loses its server while in use or at its close; 0 when the
// process got through with the toolkit's handler untouched.
[[noreturn]] void LoseServer(const std::string& display, pid_t server, When when)
{
    XSetIOErrorHandler(&ToolkitIoHandler);
    Display* toolkit = XOpenDisplay(display.c_str());   // a connection that is not ours
    std::unique_ptr<X11Connection> connection = X11Connection::Open(display);
    if (!toolkit || !connection)
        ::_exit(2);
    XSync(connection->Get(), False);
    if (when == When::ToolkitClosing) {
        WatchToolkitDisplay(toolkit, "x11_tests");
        QuietenToolkitDisplay();
    }
    EndServer(server);
    if (when == When::ToolkitClosing) {
        // The toolkit closes its own connection during the program's stop.
        XNoOp(toolkit);
        XCloseDisplay(toolkit);
        ::_exit(0);
    }
    if (when == When::Running) {
        XSync(connection->Get(), False);
        XNoOp(connection->Get());
        XFlush(connection->Get());
        if (XPending(connection->Get()) != 0)
            ::_exit(3);
        if (!connection->Lost())
            ::_exit(4);
    } else {
        // Requests queued, not yet sent: the close must sync them against a dead server.
        XNoOp(connection->Get());
    }
    connection.reset();
    ::_exit(0);
}

}   // namespace

TEST(X11Connection, ALostServerMarksTheConnectionLostAndEndsNothing)
{
    for (const When when : {When::Running, When::Closing, When::ToolkitClosing}) {
        XvfbServer xvfb;
        ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
        TiedProcess child([&]() -> int { LoseServer(xvfb.Display(), xvfb.Pid(), when); });
        ASSERT_TRUE(child.Started()) << child.Error();
        const std::optional<int> status = child.Wait(30000);
        ASSERT_TRUE(status && WIFEXITED(*status)) << "the child: " << DescribeStatus(status);
        EXPECT_EQ(WEXITSTATUS(*status), 0)
            << (when == When::Running   ? "while running: "
                : when == When::Closing ? "while closing: "
                                        : "the toolkit's connection while it closes: ")
            << "99 the toolkit's handler ran, 2 no connection, 3 events from a dead server, 4 not marked lost";
    }
}

TEST(X11Connection, OpensOnlyAServerThatIsThere)
{
    XvfbServer xvfb;
    ASSERT_FALSE(xvfb.Display().empty());
    std::string reason;
    EXPECT_TRUE(CanOpenX11Display(xvfb.Display(), &reason));
    auto connection = X11Connection::Open(xvfb.Display());
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(connection->Lost());
    EXPECT_FALSE(CanOpenX11Display(":32767", &reason));
    EXPECT_NE(reason.find(":32767"), std::string::npos) << reason;
    EXPECT_EQ(X11Connection::Open(":32767"), nullptr);
}
