// The client's command line before any window: help, unknown options, a start without a
// display; and the built client under a private X server that goes away.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/app/commandline.h"
#include "client/app/displaycheck.h"
#include "client/settings/settingsfile.h"
#include "platform/com/moduleregister.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "testsupport/scopedenv.h"
#include "testsupport/waitfor.h"
#include "testsupport/xvfb.h"

// Last: X's macros would change the names of the headers above.
#include <X11/Xlib.h>

namespace clientdisplaytest {

TEST(ClientCommandLine, UnknownOptionsAreNamedAndKnownOnesAndTheirValuesAreNot)
{
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> unknown;
    } cases[] = {
        {{"-minimized", "/CONFIG", "-weird.xml", "-id", "-X", "-x", "-5", "-y", "-7"}, {}},
        {{"-run", "-P", "-select", "-Gate by VM", "-stop", "-exit", "-veskon", "-veskoff"}, {}},
        {{"/Regserver", "-regserverperuser", "-Unregserver", "-UNREGISTER", "-UnregisterPerUser", "-Embedding",
          "/automation"},
         {}},
        {{"-platform", "xcb", "--platform", "offscreen", "-style=fusion", "-display", ":1", "-reverse", "--sync"}, {}},
        {{"-bogus", "plain", "/nonsense", "--minimized", "-Run", "P", "-X", "3"}, {"-bogus", "/nonsense", "--minimized", "-Run", "-X"}},
        // The toolkit takes "-name=value" for its style options alone.
        {{"-platform=xcb=1", "-nograb=1", "--", "--display=:1", "-style=fusion", "--stylesheet=a.qss"},
         {"-platform=xcb=1", "-nograb=1", "--", "--display=:1"}},
        {{"-config"}, {}},   // a value that is missing is no option either
    };
    for (const auto& c : cases) {
        std::string text;
        for (const std::string& a : c.args)
            text += a + " ";
        EXPECT_EQ(UnknownOptions(c.args), c.unknown) << text;
    }
    EXPECT_TRUE(WantsHelp({"-h"}));
    EXPECT_TRUE(WantsHelp({"-minimized", "--help"}));
    EXPECT_TRUE(WantsHelp({"/?"}));
    EXPECT_FALSE(WantsHelp({"-config", "x"}));
    EXPECT_EQ(UnknownOptions({"-h", "--help", "-help", "/?"}), std::vector<std::string>{});
}

// The toolkit's platforms here: the X11 one and two that need no display server.
TEST(ClientDisplay, TheDisplayProblemFollowsThePlatformTheDisplayAndTheirOptions)
{
    XvfbServer xvfb;
    ASSERT_FALSE(xvfb.Display().empty());
    const std::string x = xvfb.Display();
    const std::set<std::string> installed = {"xcb", "offscreen", "minimal"};
    const std::optional<std::string> unset;
    const std::string none = "DISPLAY and WAYLAND_DISPLAY are empty";
    const struct {
        std::optional<std::string> platform, display, wayland, session;
        std::vector<std::string> args;
        std::optional<std::string> problem;
    } cases[] = {
        {unset, unset, unset, unset, {}, none},
        {"", "", unset, unset, {}, none},
        {"xcb", unset, "wayland-0", unset, {}, "DISPLAY is empty"},
        {unset, ":32767", unset, unset, {}, "the display :32767 cannot be opened"},
        {unset, x, unset, unset, {}, std::nullopt},
        // The X11 platform's -display, with one dash or two; "=" makes no option of it.
        {unset, x, unset, unset, {"-display", ":32767"}, "the display :32767 cannot be opened"},
        {unset, ":32767", unset, unset, {"--display", x}, std::nullopt},
        {unset, x, unset, unset, {"-display=:32767"}, std::nullopt},
        {unset, ":32767", unset, unset, {"--display=" + x}, "the display :32767 cannot be opened"},
        {unset, x, unset, unset, {"-display"}, std::nullopt},
        {unset, x, unset, unset, {"-display", ""}, std::nullopt},   // an empty name: DISPLAY
        {unset, x, unset, unset, {"-name", "-display", ":32767"}, std::nullopt},
        // -platform, with one dash or two, replaces QT_QPA_PLATFORM; "=" makes no option.
        {"offscreen", unset, unset, unset, {}, std::nullopt},
        {unset, unset, unset, unset, {"-platform", "minimal"}, std::nullopt},
        {unset, unset, unset, unset, {"--platform", "offscreen"}, std::nullopt},
        {unset, unset, unset, unset, {"-platform=offscreen"}, none},
        {"xcb", unset, unset, unset, {"--platform=minimal"}, "DISPLAY is empty"},
        {"offscreen", unset, unset, unset, {"-platform", "xcb"}, "DISPLAY is empty"},
        {unset, unset, unset, unset, {"-platform"}, none},
        {unset, unset, unset, unset, {"-platform", ""}, "the platform \"\" names none"},
        {unset, unset, unset, unset, {"-platform", "offscreen", "-display", ":32767"}, std::nullopt},
        // While the platform is the X11 one, -geometry takes the next argument, whatever it is.
        {unset, unset, unset, unset, {"-geometry", "-platform", "offscreen"}, none},
        {"offscreen", unset, unset, unset, {"-title", "-platform", "xcb"}, "DISPLAY is empty"},
        {unset, unset, unset, unset, {"-style", "-platform", "offscreen"}, std::nullopt},
        // A list is tried in order; names have no case; a platform without a plugin is passed over.
        {"xcb:nograb;offscreen", ":32767", unset, unset, {}, std::nullopt},
        {"NONSENSE;Minimal", unset, unset, unset, {}, std::nullopt},
        {"xcb;nonsense", ":32767", unset, unset, {},
         "the display :32767 cannot be opened; the toolkit has no platform \"nonsense\""},
        {unset, unset, unset, unset, {"-platform", "nonsense"}, "the toolkit has no platform \"nonsense\""},
        {"nonsense", x, unset, unset, {}, "the toolkit has no platform \"nonsense\""},
        // Wayland comes first when its display is named or the session is one; no plugin here.
        {unset, unset, "wayland-0", unset, {}, "the toolkit has no platform \"wayland\"; DISPLAY is empty"},
        {unset, unset, "", unset, {}, none},
        {unset, x, "wayland-0", unset, {}, std::nullopt},
        {unset, x, unset, "wayland", {}, std::nullopt},
        {"wayland", x, "wayland-0", unset, {}, "the toolkit has no platform \"wayland\""},
    };
    for (const auto& c : cases) {
        SToolkitEnvironment env;
        env.platform = c.platform;
        env.display = c.display;
        env.waylandDisplay = c.wayland;
        env.sessionType = c.session;
        std::string text = "QT_QPA_PLATFORM=" + c.platform.value_or("(unset)") + " DISPLAY=" +
                           c.display.value_or("(unset)") + " WAYLAND_DISPLAY=" + c.wayland.value_or("(unset)") +
                           " XDG_SESSION_TYPE=" + c.session.value_or("(unset)");
        for (const std::string& a : c.args)
            text += " [" + a + "]";
        EXPECT_EQ(DisplayProblem(c.args, env, installed), c.problem) << text;
    }
}

#ifdef QVVEYRA_PATH

// The built program with the environment of a shell without a display.
class ClientWithoutDisplay : public ::testing::Test {
protected:
    struct Run {
        int status = -1;
        std::string out;
        std::string err;
    };
    Run Start(const std::vector<std::string>& args)
    {
        ServerProcess client(QVVEYRA_PATH, args);
        Run run;
        if (!client.Started())
            return run;
        const std::optional<int> status = client.WaitExit(30000);
        run.status = status ? *status : -1;
        run.out = client.Stdout();
        run.err = client.Stderr();
        return run;
    }

    ServerEnvironment m_env;
    ScopedEnv m_appData{"QV_APPDATA", m_env.Path() + "/appdata"};
    ScopedEnv m_display{"DISPLAY", std::nullopt};
    ScopedEnv m_wayland{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv m_platform{"QT_QPA_PLATFORM", std::nullopt};
    ScopedEnv m_session{"XDG_SESSION_TYPE", std::nullopt};
};

bool ExitedWith(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

TEST_F(ClientWithoutDisplay, SaysItNeedsOneAndEndsWithOneWithoutACrash)
{
    const Run none = Start({});
    EXPECT_TRUE(ExitedWith(none.status, 1)) << none.status << "\n" << none.err;
    EXPECT_NE(none.err.find("QVVeyra: needs a display: DISPLAY and WAYLAND_DISPLAY are empty\n"), std::string::npos)
        << none.err;
    EXPECT_EQ(none.err.find("STOP:"), std::string::npos) << none.err;

    ScopedEnv gone("DISPLAY", ":32767");
    const Run unreachable = Start({"-bogus"});
    EXPECT_TRUE(ExitedWith(unreachable.status, 1)) << unreachable.status << "\n" << unreachable.err;
    EXPECT_NE(unreachable.err.find("QVVeyra: unknown option \"-bogus\" ignored\n"), std::string::npos)
        << unreachable.err;
    EXPECT_NE(unreachable.err.find("needs a display: the display :32767 cannot be opened"), std::string::npos)
        << unreachable.err;
    EXPECT_EQ(unreachable.err.find("STOP:"), std::string::npos) << unreachable.err;
}

// A platform the toolkit has no plugin for, an option form the toolkit passes over, and a
// Wayland display without the toolkit's Wayland platform: one line, status 1, no crash.
TEST_F(ClientWithoutDisplay, NamesThePlatformOrDisplayItLacksAndEndsWithOneWithoutACrash)
{
    const bool noWayland = InstalledPlatforms("").count("wayland") == 0;
    const struct {
        std::optional<std::string> platform, wayland;
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {std::nullopt, std::nullopt, {"-platform", "nonsense"}, "the toolkit has no platform \"nonsense\""},
        {"nonsense", std::nullopt, {}, "the toolkit has no platform \"nonsense\""},
        {"Nonsense;Other", std::nullopt, {},
         "the toolkit has no platform \"nonsense\"; the toolkit has no platform \"other\""},
        {std::nullopt, std::nullopt, {"-platform=offscreen"}, "DISPLAY and WAYLAND_DISPLAY are empty"},
        {"xcb", std::nullopt, {"--platform=minimal"}, "DISPLAY is empty"},
        {std::nullopt, "wayland-0", {}, "the toolkit has no platform \"wayland\"; DISPLAY is empty"},
    };
    for (const auto& c : cases) {
        if (c.wayland && !noWayland)
            continue;   // this machine's toolkit has a Wayland platform
        ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        std::string text = "QT_QPA_PLATFORM=" + c.platform.value_or("(unset)") +
                           " WAYLAND_DISPLAY=" + c.wayland.value_or("(unset)");
        for (const std::string& a : c.args)
            text += " [" + a + "]";
        const Run run = Start(c.args);
        EXPECT_TRUE(ExitedWith(run.status, 1)) << text << ": " << run.status << "\n" << run.err;
        EXPECT_NE(run.err.find("QVVeyra: needs a display: " + c.line + "\n"), std::string::npos) << text << "\n"
                                                                                                 << run.err;
        EXPECT_EQ(run.err.find("STOP:"), std::string::npos) << text << "\n" << run.err;
        // A form the toolkit passes over is named as the option it is not.
        if (!c.args.empty() && c.args[0].find('=') != std::string::npos) {
            EXPECT_NE(run.err.find("QVVeyra: unknown option \"" + c.args[0] + "\" ignored\n"), std::string::npos)
                << text << "\n" << run.err;
        }
    }
}

TEST_F(ClientWithoutDisplay, HelpNamesTheOptionsAndEndsWithZero)
{
    for (const char* help : {"--help", "-h"}) {
        const Run run = Start({help});
        EXPECT_TRUE(ExitedWith(run.status, 0)) << help << ": " << run.status << "\n" << run.err;
        for (const char* option : {"-minimized", "-config <file>", "-id <identifier>", "-run <program>", "-select",
                                   "-Regserver"})
            EXPECT_NE(run.out.find(option), std::string::npos) << help << " lacks " << option << "\n" << run.out;
        EXPECT_EQ(run.err.find("STOP:"), std::string::npos) << run.err;
    }
}

// The built client on a private X server that ends under it.
class ClientUnderX : public ClientWithoutDisplay {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(RegisterComponentModule(std::string(PTZ_COMPONENT_DIR) + "/mhcfg.so", error)) << error;
        CClientSettings settings;
        settings.net.bindings.clear();
        settings.net.servers.clear();
        ASSERT_TRUE(SerializeConfig(settings, TRUE, SettingsLocation::Default(Config())));
    }
    std::string Config() const { return m_env.Path() + "/client.xml"; }

    // True once a top-level window is mapped on `display` (the client's start-up is done).
    static bool WindowMapped(const std::string& display, int timeoutMs)
    {
        Display* x = XOpenDisplay(display.c_str());
        if (!x)
            return false;
        const bool mapped = WaitFor(
            [x] {
                ::Window root = 0;
                ::Window parent = 0;
                ::Window* children = nullptr;
                unsigned count = 0;
                bool any = false;
                if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
                    for (unsigned i = 0; i < count && !any; ++i) {
                        XWindowAttributes attributes{};
                        any = XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable;
                    }
                    XFree(children);
                }
                return any;
            },
            timeoutMs);
        XCloseDisplay(x);
        return mapped;
    }
};

TEST_F(ClientUnderX, EndsWithoutACrashReportWhenItsXServerEnds)
{
    // Which of the client's connections sees the server go first varies: the stop is tried
    // more than once.
    for (const bool stopping : {false, true, true, true}) {
        const char* when = stopping ? "X server ended while the client stops: " : "X server ended while it runs: ";
        XvfbServer xvfb("1024x768x24");
        ASSERT_FALSE(xvfb.Display().empty());
        ScopedEnv display("DISPLAY", xvfb.Display());
        ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        ServerProcess client(QVVEYRA_PATH, {"-config", Config()});
        ASSERT_TRUE(client.Started());
        // The first start registers the components under the sanitizers: slow. Four starts
        // at 60 s and four ends at 30 s stay inside the program's CTest time-out.
        ASSERT_TRUE(WindowMapped(xvfb.Display(), 60000)) << when << "no window after 60 s\n" << client.Stderr();
        if (stopping)
            client.Signal(SIGTERM);
        ::kill(xvfb.Pid(), SIGTERM);
        const std::optional<int> status = client.WaitExit(30000);
        ASSERT_TRUE(status.has_value()) << when << "the client did not end\n" << client.Stderr();
        EXPECT_TRUE(WIFEXITED(*status)) << when << "killed by signal " << WTERMSIG(*status) << "\n" << client.Stderr();
        EXPECT_FALSE(ExitedWith(*status, 255)) << when << client.Stderr();
        EXPECT_EQ(client.Stderr().find("STOP:"), std::string::npos) << when << client.Stderr();
        EXPECT_EQ(client.Stderr().find("ERROR: AddressSanitizer"), std::string::npos) << when << client.Stderr();
        // Xlib's handler of a lost connection (the toolkit's, then Xlib's exit) is for the
        // toolkit's connection alone; ours are only marked lost.
        EXPECT_EQ(client.Stderr().find("XIO:"), std::string::npos) << when << client.Stderr();
        EXPECT_EQ(client.Stderr().find("I/O error (code"), std::string::npos) << when << client.Stderr();
    }
}

#endif

}  // namespace clientdisplaytest
