#include "testsupport/tiedchild.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

pid_t ForkNow(const std::function<void()>& child, int signal)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!TieToParent(parent, signal))
            ::_exit(127);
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
// their signal when the caller's thread ends. It lives until the process ends.
class ForkThread {
public:
    ForkThread() : m_thread([this](std::stop_token stop) { Run(stop); }) {}

    pid_t Fork(const std::function<void()>& child, int signal)
    {
        std::unique_lock hold(m_lock);
        m_done.wait(hold, [this] { return !m_job; });
        Job job{&child, signal};
        m_job = &job;
        m_ready.notify_all();
        m_done.wait(hold, [&job] { return job.finished; });
        return job.pid;
    }

private:
    struct Job {
        const std::function<void()>* child;
        int signal;
        pid_t pid = -1;
        bool finished = false;
    };

    void Run(std::stop_token stop)
    {
        std::unique_lock hold(m_lock);
        while (m_ready.wait(hold, stop, [this] { return m_job != nullptr; })) {
            m_job->pid = ForkNow(*m_job->child, m_job->signal);
            m_job->finished = true;
            m_job = nullptr;
            m_done.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable_any m_ready;
    std::condition_variable m_done;
    Job* m_job = nullptr;
    std::jthread m_thread;
};

}   // namespace

bool TieToParent(pid_t parent, int signal)
{
    if (::prctl(PR_SET_PDEATHSIG, signal) != 0)
        return false;
    return ::getppid() == parent;
}

pid_t ForkTiedChild(const std::function<void()>& child, int signal)
{
    if (OnMainThread())
        return ForkNow(child, signal);
    static ForkThread thread;
    return thread.Fork(child, signal);
}
