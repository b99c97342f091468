// Run by the toolkit display test: the toolkit on $DISPLAY with its Xlib connection watched,
// and the X server (the process id of argv[2]) ended under it. Then, as argv[1] says, the
// toolkit asks Xlib for a request (a new window's title: "request") or closes its connection
// at the program's end ("close").
//
// Exit: 0 got through, 1 ended by the watch (its line on stderr), 2 bad arguments or no
// toolkit on xcb, 3 the toolkit did not see the server go within 10 s.
#include <QGuiApplication>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <xcb/xcb.h>

#include "platform/x11/x11connection.h"

// The toolkit leaves a connection whose server is gone unclosed (its Xlib and XCB state stay
// allocated): the libraries' memory, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libX11.so\nleak:libxcb.so\n";
}

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "request") != 0 && std::strcmp(argv[1], "close") != 0))
        return 2;
    const bool request = std::strcmp(argv[1], "request") == 0;
    const pid_t server = static_cast<pid_t>(std::atoi(argv[2]));
    int appArgc = 1;
    auto app = std::make_unique<QGuiApplication>(appArgc, argv);
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display() || !x11->connection() || server <= 0)
        return 2;
    WatchToolkitDisplay(x11->display(), "toolkitlosschild");
    ::kill(server, SIGKILL);
    // The toolkit's reader thread sees the connection close.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (xcb_connection_has_error(x11->connection()) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (request) {
        QWindow window;
        window.setTitle(QStringLiteral("after the server"));
        window.create();
        return 0;
    }
    QuietenToolkitDisplay();
    app.reset();
    return 0;
}
