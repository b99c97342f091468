#include "platform/crash/crashhandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/base/paths.h"
#include "platform/crash/crashreport.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kTextMax = 4096;

// Copies of the options in fixed storage: the handler may neither allocate nor follow a
// std::string that another thread could be replacing.
struct HandlerState {
    char program[256];
    char reportPath[kTextMax];
    char message[kTextMax];
    CrashSettings settings;
};
HandlerState g_state;
std::atomic<bool> g_entered{false};

alignas(16) char g_altStack[64 * 1024];

bool CopyText(char* target, std::size_t size, const std::string& text)
{
    if (text.size() >= size)
        return false;
    std::memcpy(target, text.c_str(), text.size() + 1);
    return true;
}

void TakeDefaultCourse(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // The signal is blocked while its handler runs: raised now, it is delivered with the
    // default action as soon as the handler returns. A fault raised by an instruction
    // would also recur on return, but one sent by kill would not.
    ::raise(signal);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
    if (g_entered.exchange(true)) {
        for (;;)
            ::pause();
    }
    const int savedErrno = errno;
    if (!CrashReportWanted(g_state.settings, signal)) {
        g_entered.store(false);
        TakeDefaultCourse(signal);
        errno = savedErrno;
        return;
    }
    const int fd = ::open(g_state.reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        g_entered.store(false);
        TakeDefaultCourse(signal);
        errno = savedErrno;
        return;
    }
    CrashReportInput input;
    input.program = g_state.program;
    input.signal = signal;
    input.info = info;
    input.context = context;
    input.level = g_state.settings.dump;
    WriteCrashReport(fd, input);
    ::fsync(fd);
    ::close(fd);

    CrashWrite(STDERR_FILENO, "STOP: ");
    CrashWrite(STDERR_FILENO, g_state.message);
    CrashWrite(STDERR_FILENO, "\n");
    // Where the report is, for whoever reads standard error of a program started elsewhere.
    CrashWrite(STDERR_FILENO, g_state.reportPath);
    CrashWrite(STDERR_FILENO, "\n");
    ::_exit(255);
}

}   // namespace

bool InstallCrashHandler(const CrashHandlerOptions& options)
{
    // Block the signals while the copies change, so a fault on another thread cannot see
    // half of them.
    sigset_t fatal, old;
    sigemptyset(&fatal);
    for (int s : kSignals)
        sigaddset(&fatal, s);
    // The report's full path: the working folder may change before a crash.
    std::string reportPath = options.reportPath;
    if (!reportPath.empty() && reportPath.front() != '/') {
        char cwd[kTextMax];
        if (::getcwd(cwd, sizeof cwd))
            reportPath = JoinPath(cwd, reportPath);
    }
    pthread_sigmask(SIG_BLOCK, &fatal, &old);
    const bool copied = CopyText(g_state.program, sizeof g_state.program, options.programName) &&
                        CopyText(g_state.reportPath, sizeof g_state.reportPath, reportPath) &&
                        CopyText(g_state.message, sizeof g_state.message, options.message);
    g_state.settings = options.settings;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!copied)
        return false;

    // backtrace loads its unwinder on first use; doing that here keeps the allocation
    // out of the handler.
    void* warmUp[4];
    (void)::backtrace(warmUp, 4);

    stack_t stack {};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    stack.ss_flags = 0;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);
    for (int s : kSignals)
        if (::sigaction(s, &action, nullptr) != 0)
            return false;
    return true;
}

std::string CrashMessageText(const std::string& dumpFileName)
{
    return "Во время выполнения программы произошла ошибка.\nСоздан файл " + dumpFileName;
}

bool InstallProgramCrashHandler()
{
    const std::string folder = ProgramFolder();
    const std::string name = ProgramName();
    CrashHandlerOptions options;
    options.programName = name;
    options.reportPath = JoinPath(folder, name + ".dmp");
    options.message = CrashMessageText(name + ".dmp");
    options.settings = ReadCrashSettings(JoinPath(folder, name + ".ini"));
    return InstallCrashHandler(options);
}

void RemoveCrashHandler()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
}
