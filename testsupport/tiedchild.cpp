#include "testsupport/tiedchild.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// In the child, before its own code: async-signal-safe calls only.
void ResetSignals(int tieSignal, TiedFork kind)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    if (kind == TiedFork::TestCode) {
        ::sigaction(tieSignal, &byDefault, nullptr);
        return;
    }
    // The signals the C library keeps for itself refuse the call; that is harmless.
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            ::sigaction(s, &byDefault, nullptr);
}

pid_t ForkNow(const std::function<void()>& child, int signal, TiedFork kind)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!TieToParent(parent, signal))
            ::_exit(127);
        ResetSignals(signal, kind);
        child();
        ::_exit(127);
    }
    return pid;
}

bool OnMainThread()
{
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

// A thread that forks for callers on other threads, whose children would otherwise get
// their signal when the caller's thread ends. It lives until the process ends, and is never
// destroyed: a forked child holds a copy of its parent's object without the thread.
class ForkThread {
public:
    explicit ForkThread(ForkThread* inherited) : m_inherited(inherited), m_thread([this] { Run(); }) {}

    pid_t Fork(const std::function<void()>& child, int signal, TiedFork kind)
    {
        std::unique_lock hold(m_lock);
        m_done.wait(hold, [this] { return !m_job; });
        Job job{&child, signal, kind};
        m_job = &job;
        m_ready.notify_all();
        m_done.wait(hold, [&job] { return job.finished; });
        return job.pid;
    }

private:
    struct Job {
        const std::function<void()>* child;
        int signal;
        TiedFork kind;
        pid_t pid = -1;
        bool finished = false;
    };

    [[noreturn]] void Run()
    {
        std::unique_lock hold(m_lock);
        for (;;) {
            m_ready.wait(hold, [this] { return m_job != nullptr; });
            m_job->pid = ForkNow(*m_job->child, m_job->signal, m_job->kind);
            m_job->finished = true;
            m_job = nullptr;
            m_done.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_ready;
    std::condition_variable m_done;
    Job* m_job = nullptr;
    [[maybe_unused]] ForkThread* m_inherited;   // the parent's copy, kept reachable for the leak checker
    std::thread m_thread;
};

// The fork thread of this process. A child forked without exec that forks in turn from one
// of its threads gets a thread of its own; the copy of its parent's has no thread behind it.
ForkThread& ForkThreadOfThisProcess()
{
    static std::mutex lock;
    static ForkThread* thread = nullptr;
    static pid_t owner = 0;
    std::lock_guard hold(lock);
    if (!thread || owner != ::getpid()) {
        thread = new ForkThread(thread);   // lives as long as the process
        owner = ::getpid();
    }
    return *thread;
}

}   // namespace

bool TieToParent(pid_t parent, int signal)
{
    if (::prctl(PR_SET_PDEATHSIG, signal) != 0)
        return false;
    return ::getppid() == parent;
}

pid_t ForkTiedChild(const std::function<void()>& child, int signal, TiedFork kind)
{
    if (OnMainThread())
        return ForkNow(child, signal, kind);
    return ForkThreadOfThisProcess().Fork(child, signal, kind);
}

std::optional<int> WaitForChild(pid_t pid, int timeoutMs)
{
    if (pid <= 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::optional<int> EndChild(pid_t pid, int signal, int graceMs)
{
    if (pid <= 0)
        return std::nullopt;
    if (signal != SIGKILL && ::kill(pid, signal) == 0) {
        if (auto status = WaitForChild(pid, graceMs))
            return status;
    }
    ::kill(pid, SIGKILL);
    // A killed child ends at once; the bound only keeps a test from hanging on a child
    // stuck in the kernel.
    return WaitForChild(pid, 10000);
}
