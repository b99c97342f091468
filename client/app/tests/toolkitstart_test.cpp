// The display check against the toolkit itself: for every platform setting, display and
// way of writing the toolkit's options, the check lets a start go on exactly when the
// toolkit, made as the client makes it in a child program, starts.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <optional>
#include <string>
#include <vector>

#include "client/app/displaycheck.h"
#include "server/app/tests/serverprocess.h"
#include "testsupport/scopedenv.h"
#include "testsupport/xvfb.h"

#ifndef TOOLKIT_START_CHILD_PATH
#error "TOOLKIT_START_CHILD_PATH must name the built child program"
#endif

namespace {

// A member without a value means the variable is not set, which the toolkit can tell from one set
// to an empty text.
struct Setting {
    std::optional<std::string> platform, display, wayland;
};

// Brackets go round each argument so that an empty one still shows: "-display" with an empty value
// ends the text with " [-display] []".
std::string Describe(const Setting& s, const std::vector<std::string>& args)
{
    std::string text = "QT_QPA_PLATFORM=" + s.platform.value_or("(unset)") + " DISPLAY=" +
                       s.display.value_or("(unset)") + " WAYLAND_DISPLAY=" + s.wayland.value_or("(unset)");
    for (const std::string& a : args)
        text += " [" + a + "]";
    return text;
}

}   // namespace

TEST(ToolkitStart, TheDisplayCheckPassesExactlyTheStartsTheToolkitTakes)
{
    XvfbServer xvfb;
    ASSERT_FALSE(xvfb.Display().empty());
    const std::string x = xvfb.Display();
    // A well-formed display name with no server expected behind it, so the X11 platform fails when
    // it connects and not when it reads the name.
    const std::string gone = ":32767";
    const std::optional<std::string> unset;
    // The "xcb;offscreen" row lets the second entry start after the first finds no display.
    const Setting settings[] = {
        {unset, unset, unset},          {unset, x, unset},       {unset, gone, unset},
        {"offscreen", unset, unset},    {"xcb;offscreen", gone, unset}, {"nonsense", x, unset},
        {unset, unset, "wayland-0"},    {"XCB", x, "wayland-0"},
    };
    // Some rows hide an option behind another. After "-geometry", the word "-platform" is only a
    // value while the list begins with "xcb"; under "offscreen" it is an option again. In the
    // "-title" row the first "-platform" makes the list "offscreen", so the second "-title" takes
    // no value and "-platform xcb" has the last word.
    const std::vector<std::vector<std::string>> forms = {
        {},
        {"-platform", "offscreen"},
        {"--platform", "minimal"},
        {"-platform=offscreen"},
        {"--platform=minimal"},
        {"-platform", "xcb"},
        {"-platform", "nonsense;offscreen"},
        {"-platform", "nonsense"},
        {"-platform"},
        {"-display", x},
        {"--display", gone},
        {"-display=" + x},
        {"--display=" + gone},
        {"-display", ""},
        {"-geometry", "-platform", "offscreen"},
        {"-title", "x", "-platform", "offscreen", "-title", "-platform", "xcb"},
        {"-name", "-display", gone},
        {"-style", "-platform", "offscreen"},
    };
    // Both are cleared for the whole test: a session type of "wayland" on the developer's machine
    // would put "wayland" into the default list even in rows without WAYLAND_DISPLAY.
    ScopedEnv session("XDG_SESSION_TYPE", std::nullopt);
    ScopedEnv pluginPath("QT_QPA_PLATFORM_PLUGIN_PATH", std::nullopt);
    for (const Setting& s : settings) {
        ScopedEnv platform("QT_QPA_PLATFORM", s.platform);
        ScopedEnv display("DISPLAY", s.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", s.wayland);
        for (const std::vector<std::string>& args : forms) {
            const std::optional<std::string> problem = DisplayProblem(args);
            ServerProcess toolkit(TOOLKIT_START_CHILD_PATH, args);
            ASSERT_TRUE(toolkit.Started());
            const std::optional<int> status = toolkit.WaitExit(30000);
            ASSERT_TRUE(status.has_value()) << Describe(s, args) << ": the toolkit did not end";
            // A refused start ends in an abort, where no exit code exists, so WIFEXITED has to be
            // asked first.
            const bool started = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
            // Compared both ways: a check that is too strict fails here just as one that is too
            // lax.
            EXPECT_EQ(started, !problem.has_value())
                << Describe(s, args) << "\nthe check: " << problem.value_or("none") << "\nthe toolkit: "
                << toolkit.Stdout() << toolkit.Stderr();
        }
    }
}
