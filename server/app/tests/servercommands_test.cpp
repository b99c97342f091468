// The built QVVeyraSrv's two commands for a server without a tray: --scramble (a password
// from standard input to the form the file holds, without echo on a terminal, and pasted
// into iNetPass it logs an HTTP camera in) and --options (refused while a server runs,
// refused without a display, and its sheet on a private X server without a notification
// area).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "server/app/tests/xwindows.h"
#include "server/devices/ptzbits.h"
#include "server/shared/passwordscrambler.h"
#include "testsupport/ptypair.h"
#include "testsupport/scopedenv.h"
#include "testsupport/waitfor.h"
#include "testsupport/xvfb.h"
#include "tools/httpcam/httpauth.h"
#include "tools/httpcam/httpcam.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace {

// The exit status of a finished command, or -1.
int ExitStatus(ServerProcess& process, int timeoutMs = 20000)
{
    const auto status = process.WaitExit(timeoutMs);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::string Scramble(const std::string& input)
{
    ServerProcessOptions options;
    options.input = input;
    ServerProcess command(QVVEYRASRV_PATH, {"--scramble"}, options);
    EXPECT_EQ(ExitStatus(command), 0) << command.Stderr();
    std::string out = command.Stdout();
    EXPECT_TRUE(!out.empty() && out.back() == '\n') << out;
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class ServerCommands : public ::testing::Test {
protected:
    ServerEnvironment m_env;
};

// One line of standard input, whatever its end, comes out as the scrambled form that
// unscrambles to it; nothing of it reaches standard error.
TEST_F(ServerCommands, ScrambleTurnsOneLineIntoTheFormTheFileHolds)
{
    const struct {
        const char* what;
        std::string input;
        std::string password;
    } cases[] = {
        {"a line", "pw:1\n", "pw:1"},
        {"a line ended by CR LF", "Пароль мой\r\n", "Пароль мой"},
        {"the end of the input", "no line end", "no line end"},
        {"the longest password", std::string(255, 'k') + "\n", std::string(255, 'k')},
        {"only the first line", "first\nsecond\n", "first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcessOptions options;
        options.input = c.input;
        ServerProcess command(QVVEYRASRV_PATH, {"--scramble"}, options);
        ASSERT_EQ(ExitStatus(command), 0) << command.Stderr();
        std::string scrambled = command.Stdout();
        ASSERT_FALSE(scrambled.empty());
        scrambled.pop_back();
        std::string clear;
        ASSERT_TRUE(UnscramblePassword(scrambled, kPasswordScrambleRounds, clear)) << scrambled;
        EXPECT_EQ(clear, c.password);
        EXPECT_EQ(command.Stderr().find(c.password.substr(0, 4)), std::string::npos) << command.Stderr();
    }
}

TEST_F(ServerCommands, ScrambleRefusesWhatTheFormCannotHold)
{
    const struct {
        const char* what;
        std::string input;
        const char* line;
    } cases[] = {
        {"256 bytes", std::string(256, 'k') + "\n",
         "QVVeyraSrv: --scramble: the password is longer than 255 bytes, the most the file's form holds; nothing is "
         "printed\n"},
        {"a megabyte without a line end", std::string(60000, 'k'),
         "QVVeyraSrv: --scramble: the password is longer than 255 bytes, the most the file's form holds; nothing is "
         "printed\n"},
        {"a zero byte", std::string("ab\0cd\n", 6),
         "QVVeyraSrv: --scramble: the password holds a zero byte, which the file's form ends at; nothing is "
         "printed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcessOptions options;
        options.input = c.input;
        ServerProcess command(QVVEYRASRV_PATH, {"--scramble"}, options);
        EXPECT_EQ(ExitStatus(command), 1);
        EXPECT_EQ(command.Stderr(), c.line);
        EXPECT_TRUE(command.Stdout().empty()) << command.Stdout();
    }
    // The empty password is the empty text, as the file holds it.
    ServerProcessOptions empty;
    empty.input = "\n";
    ServerProcess command(QVVEYRASRV_PATH, {"--scramble"}, empty);
    EXPECT_EQ(ExitStatus(command), 0);
    EXPECT_EQ(command.Stdout(), "\n");
}

// On a terminal the typed password is not echoed; the line end is, so the prompt's line
// ends.
TEST_F(ServerCommands, ScrambleDoesNotEchoOnATerminal)
{
    PtyPair terminal;
    ServerProcessOptions options;
    options.inputPath = terminal.SlavePath();
    ServerProcess command(QVVEYRASRV_PATH, {"--scramble"}, options);
    ASSERT_TRUE(command.WaitForStderr("Password (not shown): ", 20000)) << command.Stderr();
    ASSERT_TRUE(terminal.WriteAll("hidden-word\n"));
    ASSERT_EQ(ExitStatus(command), 0) << command.Stderr();
    const std::vector<std::uint8_t> echoed = terminal.ReadAvailable(200);
    const std::string seen(echoed.begin(), echoed.end());
    EXPECT_EQ(seen.find("hidden"), std::string::npos) << seen;
    std::string scrambled = command.Stdout();
    ASSERT_FALSE(scrambled.empty());
    scrambled.pop_back();
    std::string clear;
    ASSERT_TRUE(UnscramblePassword(scrambled, kPasswordScrambleRounds, clear));
    EXPECT_EQ(clear, "hidden-word");
}

// The scrambled form pasted into iNetPass is the password the server logs the camera in
// with.
TEST_F(ServerCommands, AScrambledPasswordInTheFileLogsACameraIn)
{
    const std::string password = "cam:Pa55 wörd";
    const std::string scrambled = Scramble(password + "\n");
    HttpCamResponder camera;
    camera.SetAuth(HttpCamAuth::Basic, "operator", password);
    camera.SetDefaultReply(HttpCamReply::Text(""));
    std::ofstream(m_env.DataFolder() + "/QVVeyraSrvCfg.xml")
        << "<?xml version='1.0' encoding='utf-8'?>\n<config><cams>"
           "<item type='cam' camType='12' connection='2' name='Roof' addrINet='" << camera.HostPort()
        << "' iNetUser='operator' iNetPass='" << scrambled
        << "' userPass='' adminPass=''/></cams>"
           "<net><item type='interface' address='127.0.0.1' port='0'/></net></config>\n";
    ServerProcess server(QVVEYRASRV_PATH);
    const int port = server.WaitListening();
    ASSERT_NE(port, 0) << server.Stderr();
    Qvn2TestClient client(static_cast<std::uint16_t>(port));
    ASSERT_TRUE(client.Send(MoveFrame("Roof", PTZ_RIGHT, 50, 0)));
    auto loggedIn = [&] {
        for (const HttpCamRequest& request : camera.Requests()) {
            const auto credentials = DecodeBasic(request.Header("Authorization"));
            if (request.authorized && credentials && credentials->second == password)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(WaitFor(loggedIn, 10000)) << server.Stderr();
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(ExitStatus(server), 0);
    EXPECT_EQ(server.Stderr().find("Pa55"), std::string::npos);
}

TEST_F(ServerCommands, OptionsIsRefusedWhileAServerRunsAndWithoutADisplay)
{
    {
        ServerProcess server(QVVEYRASRV_PATH);
        ASSERT_NE(server.WaitListening(), 0) << server.Stderr();
        ServerProcess options(QVVEYRASRV_PATH, {"--options"});
        EXPECT_EQ(ExitStatus(options), 1);
        EXPECT_EQ(options.Stderr(), "QVVeyraSrv: --options: a server is running, and its next save would undo the "
                                    "change; stop it, edit, and start it again\n");
        ASSERT_TRUE(server.Signal(SIGTERM));
        EXPECT_EQ(ExitStatus(server), 0);
    }
    ScopedEnv display("DISPLAY", std::nullopt);
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    ServerProcess options(QVVEYRASRV_PATH, {"--options"});
    EXPECT_EQ(ExitStatus(options), 1);
    EXPECT_EQ(options.Stderr(), "QVVeyraSrv: --options needs a display (DISPLAY or WAYLAND_DISPLAY); without one, "
                                "edit the file QVVeyraSrv --help names, with passwords from QVVeyraSrv --scramble\n");
}

// On an X server without a notification area (nor a window manager) the sheet opens; its
// window closed, the command ends as after Cancel and leaves the file as it is.
TEST_F(ServerCommands, OptionsOpensTheSheetOnADisplayWithoutATray)
{
    const std::string file = m_env.DataFolder() + "/QVVeyraSrvCfg.xml";
    const std::string text = "<config><cams><item type='cam' camType='13' connection='6' name='Gate' userPass='' "
                             "adminPass='' iNetPass=''/></cams></config>\n";
    std::ofstream(file) << text;
    XvfbServer xvfb;
    ASSERT_FALSE(xvfb.Display().empty());
    ScopedEnv display("DISPLAY", xvfb.Display());
    ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    // The private X server comes without a session bus (Qt's attempt to reach one would
    // leave libdbus's buffers behind).
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    ServerProcess options(QVVEYRASRV_PATH, {"--options"});
    EXPECT_TRUE(CloseWindowWhenShown(xvfb.Display(), "Options", 20000)) << options.Stderr();
    EXPECT_EQ(ExitStatus(options), 0) << options.Stderr();
    EXPECT_NE(options.Stderr().find("QVVeyraSrv: --options: cancelled; " + file + " is left as it is\n"),
              std::string::npos)
        << options.Stderr();
    std::ifstream after(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), text);
}

}   // namespace
