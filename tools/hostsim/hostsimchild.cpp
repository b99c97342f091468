/*
 * Runs a program with its standard input on a pipe and its output in a file, and fetches and picks
 * apart HTTP replies. Control lines go down the pipe through Send; answers are found by rereading
 * the whole output file under PollUntil until a prefix or a count matches. Command pairs lines
 * with answers purely by counting, so m_answers has to keep step with the lines sent. Stop closes
 * the pipe first and falls back to Kill.
 */
#include "tools/hostsim/hostsimchild.h"


#include "platform/com/moduleregister.h"
#include "testsupport/tiedchild.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>
#include <fstream>
#include <sstream>
#include <thread>

namespace hostsim {

namespace {

// Tests the predicate about every 10 ms and once more after the deadline, so a change landing just
// before the clock is read still counts.
template <class Predicate>
bool PollUntil(Predicate&& predicate, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (predicate())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}   // namespace

HostsimChild::HostsimChild(const std::vector<std::string>& args, std::string outputFile)
    : m_output(std::move(outputFile))
{
    int fds[2];
    // O_CLOEXEC closes the child's own copy of the write end at execv. Otherwise the child would
    // hold its input open itself and never see the end of input that Stop relies on.
    if (args.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return;
    // Built before the fork, so the child allocates nothing before execv. The pointers borrow from
    // args.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Ends with the test that started it, however that ends.
    m_pid = ForkTiedChild(
        [&] {
            const int out = open(m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            dup2(fds[0], 0);
            dup2(out, 1);
            dup2(out, 2);
            execv(argv[0], argv.data());
        },
        SIGKILL);
    close(fds[0]);
    if (m_pid < 0) {
        close(fds[1]);
        return;
    }
    m_stdin = fds[1];
}

HostsimChild::~HostsimChild()
{
    (void)Stop();
}

std::string HostsimChild::Output() const
{
    std::ifstream in(m_output);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string HostsimChild::WaitForLine(const std::string& prefix, int skip, int timeoutMs) const
{
    std::string found;
    PollUntil(
        [&] {
            std::istringstream lines(Output());
            int seen = 0;
            for (std::string line; std::getline(lines, line);) {
                // seen advances only on matching lines, so skip 1 returns the second match. Each
                // poll recounts from the top of the file.
                if (line.rfind(prefix, 0) == 0 && seen++ == skip) {
                    found = line.substr(prefix.size());
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

int HostsimChild::CountLines(const std::string& text) const
{
    std::istringstream lines(Output());
    int seen = 0;
    for (std::string line; std::getline(lines, line);)
        seen += line == text;
    return seen;
}

bool HostsimChild::WaitForLines(const std::string& text, int count, int timeoutMs) const
{
    return PollUntil([&] { return CountLines(text) >= count; }, timeoutMs);
}

bool HostsimChild::Send(const std::string& line)
{
    if (m_stdin < 0)
        return false;
    const std::string text = line + "\n";
    return write(m_stdin, text.data(), text.size()) == ssize_t(text.size());
}

bool HostsimChild::Command(const std::string& line, int timeoutMs)
{
    const int before = CountLines("error");
    if (!Send(line))
        return false;
    // Example: after two answered lines the third makes this 3, and the wait ends once "ok" and
    // "error" lines total 3. A timeout leaves the count raised, so the next call waits for the
    // late answer as well.
    ++m_answers;
    if (!PollUntil([&] { return CountLines("ok") + CountLines("error") >= m_answers; }, timeoutMs))
        return false;
    return CountLines("error") == before;
}

void HostsimChild::Kill()
{
    if (m_pid > 0) {
        (void)EndChild(m_pid, SIGKILL);
        m_pid = -1;
    }
}

bool HostsimChild::Stop(int timeoutMs)
{
    if (m_stdin >= 0) {
        close(m_stdin);
        m_stdin = -1;
    }
    if (m_pid <= 0)
        return true;
    if (PollUntil([&] { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, timeoutMs)) {
        // waitpid has reaped the child and the system may reuse its number, so a later Kill must
        // not find it here.
        m_pid = -1;
        return true;
    }
    Kill();
    return false;
}

std::string HttpGet(const std::string& address, std::uint16_t port, const std::string& path)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127)
        return {};
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    timeval wait{20, 0};
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string reply;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[4096];
        // Reads until the peer closes; an error or the 20 s timeout also ends the loop, keeping
        // what has arrived.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return reply;
}

std::string EnumeratedMoniker(const std::string& reply, const std::string& description)
{
    const std::size_t at = reply.find("<description>" + description + "</description>");
    if (at == std::string::npos)
        return {};
    // The moniker stands before its description, so the search runs backwards to the nearest one.
    // The 9 below is the length of the opening tag.
    const std::size_t end = reply.rfind("</moniker>", at);
    const std::size_t start = end == std::string::npos ? end : reply.rfind("<moniker>", end);
    if (start == std::string::npos)
        return {};
    std::string text = reply.substr(start + 9, end - start - 9);
    static constexpr std::pair<const char*, char> kEscapes[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        // A single pass that never rereads its own output: "&amp;lt;" becomes "&lt;" and stays so.
        for (const auto& [escape, c] : kEscapes) {
            if (text.compare(i, std::strlen(escape), escape) == 0) {
                out += c;
                i += std::strlen(escape);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

ComponentRegistry::ComponentRegistry(const std::vector<std::string>& modules)
{
    for (const std::string& module : modules) {
        std::string error;
        // m_env already names the new folder here, since members are built before this body. The
        // first failure leaves the remaining modules unregistered.
        if (!RegisterComponentModule(module, error)) {
            m_error = module + ": " + error;
            return;
        }
    }
}

}   // namespace hostsim
