/*
 * Reads one password line from a descriptor and prints its scrambled form, keeping the prompt on
 * standard error so that the output can be piped. An EchoOff object spans just the reading; it
 * shares g_saved and g_savedFd with the signal handler, so the terminal is restored whether the
 * read ends normally or a signal ends the program.
 */
#include "server/app/scramblecommand.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "server/shared/passwordscrambler.h"
#include "server/shared/serverlines.h"

namespace {

// The terminal's settings while its echo is off, for the signal handler; the handler only
// makes async-signal-safe calls.
struct termios g_saved;
// At or above 0 it says that g_saved is filled and must be put back on that descriptor; -1 means
// nothing to restore.
volatile sig_atomic_t g_savedFd = -1;

// Ends with the shell's status for a signal, 130 for SIGINT (2). _exit is used because exit would
// run handlers and flush streams, which is not allowed here.
extern "C" void RestoreEchoAndEnd(int signal)
{
    if (g_savedFd >= 0)
        ::tcsetattr(g_savedFd, TCSANOW, &g_saved);
    ::_exit(128 + signal);
}

// Echo off on a terminal for as long as the object lives.
class EchoOff {
public:
    explicit EchoOff(int fd)
    {
        // Input from a pipe or file leaves the terminal and the signal handlers untouched.
        if (!::isatty(fd) || ::tcgetattr(fd, &g_saved) != 0)
            return;
        struct sigaction action {};
        action.sa_handler = &RestoreEchoAndEnd;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            ::sigaction(signal, &action, nullptr);
        struct termios quiet = g_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // The Enter key's newline still shows, so the next message starts on its own line.
        quiet.c_lflag |= ECHONL;
        // Set before the echo goes off: a signal between the two steps then restores settings that
        // are still in force, which does no harm.
        g_savedFd = fd;
        if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0)
            g_savedFd = -1;
    }
    ~EchoOff()
    {
        // Restored before the descriptor is forgotten, so a signal in between cannot leave the
        // echo off.
        if (g_savedFd >= 0)
            ::tcsetattr(g_savedFd, TCSAFLUSH, &g_saved);
        g_savedFd = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool Active() const { return g_savedFd >= 0; }
};

enum class ReadResult { Line, TooLong, Failed };

// One line of at most maxBytes (its line end, "\n" or "\r\n", taken off); the end of the
// input ends the line too. Reads no further than one byte past the bound.
ReadResult ReadLine(int fd, std::size_t maxBytes, std::string& line)
{
    line.clear();
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ReadResult::Failed;
        if (n == 0 || c == '\n')
            break;
        // Lets one byte more than maxBytes in, as room for a "\r". With 255, a password of 255
        // bytes and "\r\n" passes; 256 bytes without "\r" are caught by the last check.
        if (line.size() > maxBytes)
            return ReadResult::TooLong;
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line.size() > maxBytes ? ReadResult::TooLong : ReadResult::Line;
}

}   // namespace

int RunScrambleCommand(int inputFd, std::FILE* output)
{
    std::string password;
    ReadResult result;
    {
        // The inner scope brings the echo back before any result is reported.
        EchoOff echo(inputFd);
        if (echo.Active()) {
            std::fputs("Password (not shown): ", stderr);
            std::fflush(stderr);
        }
        result = ReadLine(inputFd, kMaxScrambledPasswordBytes, password);
    }
    switch (result) {
    case ReadResult::Failed:
        ServerLine("error", "--scramble: standard input cannot be read");
        return 1;
    case ReadResult::TooLong:
        password.assign(password.size(), '\0');
        ServerLine("error", "--scramble: the password is longer than " + std::to_string(kMaxScrambledPasswordBytes) +
                                " bytes, the most the file's form holds; nothing is printed");
        return 1;
    case ReadResult::Line:
        break;
    }
    if (password.find('\0') != std::string::npos) {
        password.assign(password.size(), '\0');
        ServerLine("error", "--scramble: the password holds a zero byte, which the file's form ends at; nothing "
                            "is printed");
        return 1;
    }
    std::string scrambled;
    // An empty password skips the scrambler and counts as done; an empty line is printed and the
    // status is 0.
    const bool done = password.empty() || ScramblePassword(password, kPasswordScrambleRounds, scrambled);
    // Overwrites the clear text as soon as it is no longer needed, before either outcome is
    // handled.
    password.assign(password.size(), '\0');
    if (!done) {
        ServerLine("error", "--scramble: the password cannot be scrambled");
        return 1;
    }
    if (scrambled.empty())
        ServerLine("info", "--scramble: an empty password is the empty text (userPass='')");
    std::fprintf(output, "%s\n", scrambled.c_str());
    std::fflush(output);
    return 0;
}
