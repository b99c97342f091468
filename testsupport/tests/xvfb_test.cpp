// A private X server ends with the process that started it, however that process ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "testsupport/tiedchild.h"
#include "testsupport/xvfb.h"

// Last: the macros of X would change the names of the headers above.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for `pid`, a child of this process; its exit status, or -1 when it
// was still running at the deadline (then it is killed and reaped).
int WaitChild(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done < 0)
            return -2;
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
}

enum ReaperExit { kXvfbEnded = 0, kNoXvfb = 2, kChildHung = 3, kChildNotAborted = 4, kXvfbLeft = 5 };

// Runs in a forked reaper: orphans of its own children come to it, so it can see whether
// the X server of an aborting child ends. That child may block SIGTERM, the server's tie
// signal, as a server under test does to read it from a descriptor.
[[noreturn]] void ReapAfterAbortingChild(bool fromOtherThread, bool blockTerm)
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        ::_exit(kNoXvfb);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (blockTerm) {
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            ::sigprocmask(SIG_BLOCK, &term, nullptr);
        }
        pid_t xvfb = -1;
        const auto start = [&xvfb] {
            static XvfbServer* server = new XvfbServer();   // never destroyed: the abort ends it
            xvfb = server->Display().empty() ? -1 : server->Pid();
        };
        if (fromOtherThread)
            std::thread(start).join();   // the thread ends before the process does
        else
            start();
        (void)!::write(pipeFds[1], &xvfb, sizeof xvfb);
        std::abort();
    }
    ::close(pipeFds[1]);
    pid_t xvfb = -1;
    if (::read(pipeFds[0], &xvfb, sizeof xvfb) != static_cast<ssize_t>(sizeof xvfb) || xvfb <= 0)
        ::_exit(kNoXvfb);
    const int status = WaitChild(child, 10s);
    if (status == -1)
        ::_exit(kChildHung);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGABRT)
        ::_exit(kChildNotAborted);
    ::_exit(WaitChild(xvfb, 5s) == -1 ? kXvfbLeft : kXvfbEnded);
}

}   // namespace

TEST(XvfbServer, EndsWhenTheProcessThatStartedItAborts)
{
    for (const bool blockTerm : {false, true}) {
        for (const bool fromOtherThread : {false, true}) {
            const pid_t reaper = ::fork();
            ASSERT_GE(reaper, 0);
            if (reaper == 0)
                ReapAfterAbortingChild(fromOtherThread, blockTerm);
            const int status = WaitChild(reaper, 30s);
            ASSERT_TRUE(WIFEXITED(status)) << "the reaper did not end; status " << status;
            EXPECT_EQ(WEXITSTATUS(status), kXvfbEnded)
                << (fromOtherThread ? "started from a thread that ended first" : "started from the main thread")
                << (blockTerm ? " with SIGTERM blocked: " : ": ")
                << "2 no X server, 3 the child hung, 4 the child did not abort, 5 the X server outlived it";
        }
    }
}

// The server stays up between clients: a display closed by its last client opens again at
// once, however slowly the machine runs.
TEST(XvfbServer, OpensAgainRightAfterItsLastClientLeft)
{
    XvfbServer xvfb;
    ASSERT_FALSE(xvfb.Display().empty());
    for (int round = 0; round < 50; ++round) {
        Display* x = XOpenDisplay(xvfb.Display().c_str());
        ASSERT_NE(x, nullptr) << "round " << round;
        XCloseDisplay(x);
    }
}
