/*
 * Runs a program as a child of a test, with its input on a pipe and its output in a file, and
 * finds out when it is ready. The constructor forks and executes it; Running polls and reaps it,
 * and both CloseInputAndWait and the destructor wait through Running. The text searches reread the
 * output file on each attempt, while the free functions look for ports through /proc or a loopback
 * connection. The child leads its own process group, so the destructor can signal its descendants
 * too.
 */
#include "transport/protocol/tests/childprocess.h"


#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/net/socket.h"
#include "testsupport/waitfor.h"
#include "testsupport/tiedchild.h"

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile)
    : m_outputFile(outputFile)
{
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return;
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The pointers refer to the strings in argv, which outlive the fork. execv needs the closing
    // null and does not search PATH, so the first argument must be a usable path.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Ends with the test that started it, however that ends.
    const pid_t pid = ForkTiedChild(
        [&] {
            setpgid(0, 0);
            // dup2 does not copy the close-on-exec flag, so 0, 1 and 2 stay open in the program
            // although the originals were opened with it.
            dup2(in[0], 0);
            dup2(out, 1);
            dup2(out, 2);
            // Nothing of the test process (listening sockets above all) reaches the program.
            close_range(3, ~0U, 0);
            execv(args[0], args.data());
        },
        SIGKILL);
    // The parent keeps only the write end, and the child's copy of that end is closed too, so
    // closing m_stdin gives the program end of file.
    close(in[0]);
    close(out);
    if (pid < 0) {
        close(in[1]);
        return;
    }
    // Done on both sides of the fork because either may run first; the group must exist before
    // anything signals -m_pid.
    setpgid(pid, pid);
    m_pid = pid;
    m_stdin = in[1];
}

ChildProcess::~ChildProcess()
{
    if (m_stdin >= 0)
        close(m_stdin);
    if (m_pid <= 0 || m_reaped)
        return;
    // A negative id addresses the whole group. Running reaps the child during the wait, and
    // SIGKILL follows only if 3 seconds were not enough.
    kill(-m_pid, SIGTERM);
    if (!WaitFor([&] { return !Running(); }, 3000)) {
        kill(-m_pid, SIGKILL);
        (void)WaitForChild(m_pid, 10000);
    }
    kill(-m_pid, SIGKILL);   // children the daemon forked
}

bool ChildProcess::Running()
{
    if (m_pid <= 0 || m_reaped)
        return false;
    int status = 0;
    // The status can be collected only once, so m_reaped stops later calls from asking about an id
    // the system may have given to another process. Death by a signal leaves m_exitCode unchanged.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        if (WIFEXITED(status))
            m_exitCode = WEXITSTATUS(status);
        return false;
    }
    return true;
}

bool ChildProcess::WriteInput(const std::string& text)
{
    std::size_t done = 0;
    // A pipe may accept less than it was offered, so the rest is sent in further rounds. Once the
    // input is closed, only an empty text succeeds.
    while (m_stdin >= 0 && done < text.size()) {
        const ssize_t n = write(m_stdin, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return done == text.size();
}

bool ChildProcess::CloseInputAndWait(int timeoutMs)
{
    if (m_stdin >= 0) {
        close(m_stdin);
        // Keeps the destructor from closing the same number again, when it might belong to another
        // file.
        m_stdin = -1;
    }
    return WaitFor([&] { return !Running(); }, timeoutMs);
}

std::string ChildProcess::Output() const
{
    std::ifstream f(m_outputFile);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Returns what follows the prefix on the first matching line: "port " finds "8080" in "port 8080".
// An empty result means either a time-out or a line with nothing after the prefix.
std::string ChildProcess::WaitForLine(const std::string& prefix, int timeoutMs) const
{
    std::string found;
    WaitFor(
        [&] {
            std::istringstream lines(Output());
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind(prefix, 0) == 0) {
                    found = line.substr(prefix.size());
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

namespace {

std::vector<std::string> SocketInodes(const std::string& pid)
{
    std::vector<std::string> inodes;
    const std::string dir = "/proc/" + pid + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return inodes;
    while (dirent* e = readdir(d)) {
        char target[256];
        // readlink writes no terminating zero, so one byte of the buffer is held back for it.
        const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof(target) - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        const std::string t(target);
        // A socket's link reads like "socket:[12345]": 8 characters of prefix, and size - 9 also
        // drops the closing bracket, so 14 characters leave the 5 digits.
        if (t.rfind("socket:[", 0) == 0)
            inodes.push_back(t.substr(8, t.size() - 9));
    }
    closedir(d);
    return inodes;
}

}   // namespace

// Joins two views of the kernel by inode: the sockets the process holds and the table of IPv4 TCP
// sockets. The result is 0 if no listening socket turns up in time.
std::uint16_t ListeningPortOf(pid_t pid, int timeoutMs)
{
    std::uint16_t port = 0;
    WaitFor(
        [&] {
            // Between fork and exec the child still holds our own sockets: skip those.
            const std::vector<std::string> ours = SocketInodes("self");
            std::vector<std::string> inodes;
            for (const std::string& i : SocketInodes(std::to_string(pid))) {
                if (std::find(ours.begin(), ours.end(), i) == ours.end())
                    inodes.push_back(i);
            }
            std::ifstream tcp("/proc/net/tcp");
            std::string line;
            std::getline(tcp, line);   // the heading
            while (std::getline(tcp, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
                fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
                if (state != "0A")   // LISTEN
                    continue;
                for (const std::string& i : inodes) {
                    if (i == inode) {
                        // The local address is written in hexadecimal as address:port, so
                        // "0100007F:1F90" gives 0x1F90, port 8080.
                        port = std::uint16_t(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
                        return true;
                    }
                }
            }
            return false;
        },
        timeoutMs);
    return port;
}

// Port 0 lets the kernel pick an unused number. The socket closes on return, which leaves the
// number free for the program under test to bind; 0 means failure.
std::uint16_t FreeLoopbackPort()
{
    UniqueSocket s;
    if (ListenTcp("127.0.0.1", 0, 1, s) != 0)
        return 0;
    return LocalPort(s.Get());
}

bool WaitUntilListening(std::uint16_t port, int timeoutMs)
{
    return WaitFor(
        [&] {
            // Each attempt needs a new socket, as one whose connect failed cannot be relied on for
            // another try. The server sees the successful probe as a connection that closes
            // without sending anything.
            UniqueSocket s;
            if (OpenTcpSocket(AF_INET, s) != 0)
                return false;
            in_addr lo{};
            lo.s_addr = htonl(INADDR_LOOPBACK);
            const sockaddr_in a = MakeIPv4Address(lo, port);
            return connect(s.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
        },
        timeoutMs);
}
