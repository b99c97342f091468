// The toolkit's own Xlib connection whose X server ends (a child program on the real
// toolkit): a request Xlib can no longer make ends the program with its line and status 1,
// not with a fault; the toolkit's close at the end gets through quietly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/tempdir.h"
#include "testsupport/tiedchild.h"
#include "testsupport/xvfb.h"

#ifndef TOOLKIT_LOSS_CHILD_PATH
#error "TOOLKIT_LOSS_CHILD_PATH must name the built child program"
#endif

extern char** environ;

namespace {

struct ChildRun {
    std::optional<int> status;   // none: still running at the deadline (then killed)
    std::string err;
};

// Runs the child program on `display` against the server `server`, its stderr in a file.
ChildRun RunChild(const std::string& mode, const std::string& display, pid_t server)
{
    TempDir dir;
    const std::string errPath = dir.File("stderr");
    const std::string serverText = std::to_string(server);
    std::string program = TOOLKIT_LOSS_CHILD_PATH;
    std::string modeText = mode;
    std::string serverArg = serverText;
    char* argv[] = {program.data(), modeText.data(), serverArg.data(), nullptr};
    std::string displayEnv = "DISPLAY=" + display;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.push_back(*e);
    std::string platformEnv = "QT_QPA_PLATFORM=xcb";
    env.push_back(displayEnv.data());
    env.push_back(platformEnv.data());
    env.push_back(nullptr);
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ChildRun run;
    if (errFd < 0)
        return run;
    const pid_t pid = ForkTiedChild([&] {
        ::dup2(errFd, STDERR_FILENO);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), argv, env.data());
        ::_exit(127);
    }, SIGKILL);
    ::close(errFd);
    if (pid <= 0)
        return run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (status != -1)
        run.status = status;
    std::ifstream in(errPath);
    std::stringstream text;
    text << in.rdbuf();
    run.err = text.str();
    return run;
}

std::string Describe(const ChildRun& run)
{
    if (!run.status)
        return "still running after 40 s\n" + run.err;
    if (WIFSIGNALED(*run.status))
        return "killed by signal " + std::to_string(WTERMSIG(*run.status)) + "\n" + run.err;
    return "status " + std::to_string(WEXITSTATUS(*run.status)) + "\n" + run.err;
}

}   // namespace

TEST(ToolkitDisplay, ARequestAfterTheLossEndsTheProgramWithItsLineAndTheCloseGetsThrough)
{
    const struct {
        const char* mode;
        int status;
        bool line;
    } cases[] = {
        {"request", 1, true},   // a new window's title: Xlib has no room for it
        {"close", 0, false},    // the toolkit's close at the program's end
    };
    for (const auto& c : cases) {
        XvfbServer xvfb;
        ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
        const ChildRun run = RunChild(c.mode, xvfb.Display(), xvfb.Pid());
        ASSERT_TRUE(run.status && WIFEXITED(*run.status)) << c.mode << ": " << Describe(run);
        EXPECT_EQ(WEXITSTATUS(*run.status), c.status) << c.mode << ": " << Describe(run);
        const std::string line = "toolkitlosschild: the X server of display " + xvfb.Display() + " went away\n";
        EXPECT_EQ(run.err.find(line) != std::string::npos, c.line) << c.mode << ": " << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << c.mode << ": " << run.err;
        // The toolkit's own handler (its line, then Xlib's exit) does not run.
        EXPECT_EQ(run.err.find("XIO:"), std::string::npos) << c.mode << ": " << run.err;
        EXPECT_EQ(run.err.find("The X11 connection broke"), std::string::npos) << c.mode << ": " << run.err;
    }
}
