// Children of a test, programs and forked test code: their output read through pipes, their
// end bounded, their signal state clean, and none left once the test process is gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "testsupport/tiedprocess.h"
#include "testsupport/waitfor.h"

namespace {

using namespace std::chrono_literals;

// The test thread's signal state while it lives: SIGTERM blocked, SIGINT ignored and a
// handler on SIGUSR2, as a server under test sets them up.
class UnusualSignals {
public:
    UnusualSignals()
    {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &term, &m_mask);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGINT, &ignore, &m_int);
        struct sigaction handle {};
        handle.sa_handler = [](int) {};
        ::sigaction(SIGUSR2, &handle, &m_usr2);
    }
    ~UnusualSignals()
    {
        ::sigaction(SIGUSR2, &m_usr2, nullptr);
        ::sigaction(SIGINT, &m_int, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }
    UnusualSignals(const UnusualSignals&) = delete;
    UnusualSignals& operator=(const UnusualSignals&) = delete;

private:
    sigset_t m_mask{};
    struct sigaction m_int {};
    struct sigaction m_usr2 {};
};

// The value of a "Name:\t..." line of /proc/<pid>/status text.
std::string StatusField(const std::string& status, const std::string& name)
{
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    return "missing";
}

// True once `pid` (no child of this process) has ended: gone, or a zombie left to a reaper.
bool Ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(TiedProcess, ReadsAProgramsOutputsAndExitCode)
{
    const ProgramRun run = RunTiedProgram({"sh", "-c", "printf out; printf err >&2; exit 3"}, 20000);
    EXPECT_EQ(DescribeStatus(run.status), "exit 3");
    EXPECT_EQ(ExitCodeOf(run.status), 3);
    EXPECT_EQ(run.out, "out");
    EXPECT_EQ(run.err, "err");

    // More than a pipe holds, on both streams at once: read while it is written.
    const ProgramRun big =
        RunTiedProgram({"sh", "-c", "head -c 3000000 /dev/zero; head -c 200000 /dev/zero >&2"}, 20000);
    EXPECT_EQ(ExitCodeOf(big.status), 0) << DescribeStatus(big.status);
    EXPECT_EQ(big.out.size(), 3000000u);
    EXPECT_EQ(big.err.size(), 200000u);

    // A discarded stream reaches no pipe; the other one still does.
    const ProgramRun half = RunTiedProgram({"sh", "-c", "echo gone; echo kept >&2"}, 20000,
                                           {ChildOutput::Discard, ChildOutput::Read});
    EXPECT_EQ(half.out, "");
    EXPECT_EQ(half.err, "kept\n");
}

TEST(TiedProcess, StartsInItsFolderWithItsEnvironmentAndNoOtherDescriptor)
{
    TempDir dir;
    TiedProcessOptions options{ChildOutput::Read, ChildOutput::Read};
    options.workingFolder = dir.Path();
    ScopedEnv home("HOME", "/nowhere");
    ScopedEnv path("PATH", "/usr/local/bin:/usr/bin:/bin");
    options.environment = EnvironmentWith({"PTZ_ONLY=1", "PATH=/usr/bin:/bin"}, {"HOME"});
    const int leaked = ::open("/dev/null", O_RDONLY);   // no close-on-exec
    ASSERT_GE(leaked, 0);
    const std::string script = "pwd; env; test -e /proc/self/fd/" + std::to_string(leaked) + " && echo leaked; true";
    const ProgramRun run = RunTiedProgram({"sh", "-c", script}, 20000, options);
    ::close(leaked);
    EXPECT_EQ(ExitCodeOf(run.status), 0) << run.err;
    EXPECT_EQ(run.out.rfind(dir.Path() + "\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nPTZ_ONLY=1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nPATH=/usr/bin:/bin\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\nPATH=/usr/local"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\nHOME="), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("leaked"), std::string::npos) << run.out;

    const ProgramRun missing = RunTiedProgram({"ptz-no-such-program"}, 20000);
    EXPECT_FALSE(missing.status);
    EXPECT_NE(missing.err.find("cannot run ptz-no-such-program: No such file"), std::string::npos) << missing.err;
    options.workingFolder = dir.File("absent");
    const ProgramRun nowhere = RunTiedProgram({"true"}, 20000, options);
    EXPECT_NE(nowhere.err.find("cannot run true in " + dir.File("absent")), std::string::npos) << nowhere.err;
}

// Whatever the test did to its signals, a program starts with none blocked or ignored, and
// forked test code with its tie signal at the default action (its other handlers stay).
TEST(TiedProcess, ChildrenStartWithTheirTieSignalDeliverable)
{
    const UnusualSignals unusual;
    for (const bool otherThread : {false, true}) {
        const char* where = otherThread ? "started from another thread: " : "started from the main thread: ";
        ProgramRun program;
        const auto runProgram = [&] {
            program = RunTiedProgram({"cat", "/proc/self/status"}, 20000, {ChildOutput::Read, ChildOutput::Read});
        };
        std::optional<int> forked;
        const auto runForked = [&] {
            TiedProcessOptions options;
            options.tieSignal = SIGTERM;
            TiedProcess child(
                [] {
                    sigset_t mask;
                    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
                    struct sigaction term {};
                    struct sigaction usr2 {};
                    ::sigaction(SIGTERM, nullptr, &term);
                    ::sigaction(SIGUSR2, nullptr, &usr2);
                    return (sigismember(&mask, SIGTERM) ? 1 : 0) | (term.sa_handler != SIG_DFL ? 2 : 0) |
                           (usr2.sa_handler == SIG_DFL ? 4 : 0);
                },
                options);
            forked = child.Wait(20000);
        };
        if (otherThread) {
            std::jthread(runProgram).join();
            std::jthread(runForked).join();
        } else {
            runProgram();
            runForked();
        }
        ASSERT_EQ(ExitCodeOf(program.status), 0) << where << program.err;
        EXPECT_EQ(StatusField(program.out, "SigBlk"), "0000000000000000") << where;
        EXPECT_EQ(StatusField(program.out, "SigIgn"), "0000000000000000") << where;
        EXPECT_EQ(DescribeStatus(forked), "exit 0")
            << where << "1 SIGTERM blocked, 2 SIGTERM not at its default, 4 the SIGUSR2 handler lost";
    }
}

TEST(TiedProcess, ForkedTestCodeReportsThroughItsExitCodeAndOutput)
{
    TiedProcess child(
        [] {
            std::printf("from the child\n");
            std::fprintf(stderr, "to its stderr\n");
            return 5;
        },
        {ChildOutput::Read, ChildOutput::Read});
    ASSERT_TRUE(child.Started()) << child.Error();
    EXPECT_EQ(DescribeStatus(child.Wait(20000)), "exit 5");
    EXPECT_EQ(child.Out(), "from the child\n");
    EXPECT_EQ(child.Err(), "to its stderr\n");

    TiedProcess aborts([]() -> int { std::abort(); }, {ChildOutput::Discard, ChildOutput::Discard});
    EXPECT_EQ(DescribeStatus(aborts.Wait(20000)), "signal 6 (Aborted)");
}

// A child that ignores the stop signal is killed once its grace is over; every wait is
// bounded and says when the child still runs.
TEST(TiedProcess, WaitsAreBoundedAndTheDestructorEndsAStubbornChild)
{
    pid_t pid = -1;
    {
        TiedProcessOptions options{ChildOutput::Read, ChildOutput::Discard};
        options.stopGraceMs = 200;
        TiedProcess stubborn({"sh", "-c", "trap '' TERM; echo up; exec sleep 60"}, options);
        ASSERT_TRUE(stubborn.Started()) << stubborn.Error();
        pid = stubborn.Pid();
        ASSERT_TRUE(stubborn.WaitForOutput([&] { return stubborn.Out() == "up\n"; }, 20000)) << stubborn.Out();
        EXPECT_EQ(DescribeStatus(stubborn.Wait(50)), "still running");
        EXPECT_FALSE(stubborn.WaitForOutput([] { return false; }, 50));
    }
    errno = 0;
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "the child was not reaped";
    EXPECT_EQ(errno, ECHILD);

    TiedProcess body([] {
        ::signal(SIGTERM, SIG_IGN);
        ::pause();
        return 0;
    });
    ASSERT_TRUE(body.Started());
    EXPECT_FALSE(body.Wait(50));
    EXPECT_TRUE(body.Signal(SIGKILL));
    EXPECT_EQ(DescribeStatus(body.Wait(20000)), "signal 9 (Killed)");
}

// The process between the test and a program dies (the test's stand-in, SIGKILL or a
// sanitizer's SIGABRT) after blocking and ignoring SIGTERM, the program's tie signal: the
// program ends with it.
TEST(TiedProcess, AProgramEndsWithTheProcessThatStartedItWhateverItsSignals)
{
    for (const int death : {SIGKILL, SIGABRT}) {
        for (const bool otherThread : {false, true}) {
            const std::string what = std::string(otherThread ? "started from another thread, " : "started from the main thread, ") +
                                     "its parent ended by " + ::strsignal(death);
            TiedProcess middle(
                [otherThread] {
                    const UnusualSignals unusual;
                    struct sigaction ignore {};
                    ignore.sa_handler = SIG_IGN;
                    ::sigaction(SIGTERM, &ignore, nullptr);
                    const auto start = [] {
                        TiedProcessOptions options{ChildOutput::Discard, ChildOutput::Discard};
                        options.tieSignal = SIGTERM;
                        auto* program = new TiedProcess({"sleep", "60"}, options);   // ends with this process
                        std::printf("%d\n", static_cast<int>(program->Pid()));
                    };
                    if (otherThread)
                        std::jthread(start).join();   // the thread ends before the process
                    else
                        start();
                    std::fflush(stdout);
                    for (;;)
                        ::pause();
                    return 0;
                },
                {ChildOutput::Read, ChildOutput::Inherit});
            ASSERT_TRUE(middle.WaitForOutput([&] { return middle.Out().find('\n') != std::string::npos; }, 20000))
                << what;
            const pid_t program = static_cast<pid_t>(std::stol(middle.Out()));
            ASSERT_GT(program, 0) << what;
            ASSERT_FALSE(Ended(program)) << what;
            ASSERT_TRUE(middle.Signal(death));
            EXPECT_TRUE(middle.Wait(20000)) << what;
            EXPECT_TRUE(WaitFor([&] { return Ended(program); }, 20000)) << what << ": the program outlived it";
            if (!Ended(program))
                ::kill(program, SIGKILL);
        }
    }
}

}   // namespace
