/*
 * Carries datagrams between processes of one user over Unix sockets that are found by name.
 * Opening a reader takes a lock file, checks that nobody answers on the socket, clears a leftover
 * file and binds; the lock is then held for the reader's lifetime. Run waits for data or the stop
 * event and drains the socket through ReadPending, which drops datagrams of other users or above
 * the size limit before the handler sees them. Senders derive the same path from the name and use
 * a new socket for each datagram.
 */
#include "platform/ipc/datagramchannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/paths.h"
#include "platform/ipc/localchannel.h"
#include "platform/sync/event.h"
#include "platform/sync/wait.h"

namespace {

// The lock guards the trace function, which can be replaced while another thread is reporting.
struct DatagramSeams {
    std::mutex lock;
    std::function<void(const std::string&)> trace;
};

DatagramSeams& DgSeams()
{
    static DatagramSeams seams;
    return seams;
}

void DgTrace(const std::string& text)
{
    // The function is copied under the lock and called after its release, so a trace that itself
    // calls SetDatagramChannelTrace does not deadlock.
    std::function<void(const std::string&)> trace;
    {
        std::lock_guard guard(DgSeams().lock);
        trace = DgSeams().trace;
    }
    if (trace)
        trace(text);
    else
        std::fprintf(stderr, "datagram channel: %s\n", text.c_str());
}

std::string DgErrno(int error)
{
    return std::strerror(error);
}

std::string SafeDatagramName(std::string_view name)
{
    // The name becomes one file name in the channel folder, so a slash must not survive: "a/b c"
    // turns into "a_b_c". Empty and the two dot names get a leading underscore, as they would not
    // name a file.
    std::string out;
    for (char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        out += keep ? c : '_';
    }
    if (out.empty() || out == "." || out == "..")
        out = "_" + out;
    return out;
}

bool DgFillAddress(const std::string& path, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so a length equal to the array size is already
    // too long. Cutting it short would address a different socket.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True when a reader answers on the socket file (a datagram connect succeeds only while
// a socket is bound to it).
bool SocketAnswers(const std::string& path)
{
    sockaddr_un address{};
    if (!DgFillAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Connecting a datagram socket sends nothing, so a living reader does not notice the probe.
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

}   // namespace

void SetDatagramChannelTrace(std::function<void(const std::string&)> trace)
{
    std::lock_guard guard(DgSeams().lock);
    DgSeams().trace = std::move(trace);
}

std::string DatagramSocketPath(std::string_view name, std::string* error)
{
    const std::string folder = LocalChannelFolder(error);
    if (folder.empty())
        return {};
    return JoinPath(folder, SafeDatagramName(name));
}

bool DatagramSenderAllowed(const msghdr& message, uid_t own)
{
    // Without room for even one control header there are no credentials, and the datagram counts
    // as not allowed.
    if (message.msg_control == nullptr || message.msg_controllen < sizeof(cmsghdr))
        return false;
    // The first credentials record decides. The user id must match exactly, so even a datagram
    // from root is refused by a reader running as another user.
    for (const cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
         c = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(c))) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS)
            continue;
        if (c->cmsg_len < CMSG_LEN(sizeof(ucred)))
            return false;
        ucred cred{};
        // Copied out because the control data is raw bytes with no promise of alignment for the
        // structure.
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        return cred.uid == own;
    }
    return false;
}

DatagramReader::DatagramReader(std::string path, std::string lockPath, int fd, int lockFd, std::size_t limit)
    : m_path(std::move(path)), m_lockPath(std::move(lockPath)), m_fd(fd), m_lockFd(lockFd), m_limit(limit)
{
}

// The socket file is removed while the lock is still held. Were the lock released first, a new
// reader could bind in between and have its fresh socket file deleted.
DatagramReader::~DatagramReader()
{
    ::close(m_fd);
    ::unlink(m_path.c_str());
    // The lock file stays: removing it while another process waits to take it would let
    // two readers believe they own the name.
    ::close(m_lockFd);
}

std::unique_ptr<DatagramReader> DatagramReader::Open(std::string_view name, DatagramOpen* result,
                                                     std::string* error, std::size_t limit)
{
    // Callers may pass null for the result, so the outcome always has somewhere to go. Idle means
    // another reader has the name; Failed means a real error, with its text in error when given.
    DatagramOpen dummy{};
    DatagramOpen& outcome = result ? *result : dummy;
    auto fail = [&](std::string text) -> std::unique_ptr<DatagramReader> {
        outcome = DatagramOpen::Failed;
        if (error)
            *error = std::move(text);
        return nullptr;
    };
    std::string why;
    const std::string path = DatagramSocketPath(name, &why);
    if (path.empty())
        return fail(why);
    sockaddr_un address{};
    if (!DgFillAddress(path, address))
        return fail(path + ": path too long for a socket");

    const std::string lockPath = path + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return fail(lockPath + ": " + DgErrno(errno));
    // The lock is tried without waiting, so a second reader learns at once that the name is taken.
    // The kernel drops it when its holder dies, so a leftover lock file blocks nobody.
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first because close may change it.
        const int e = errno;
        ::close(lockFd);
        if (e == EWOULDBLOCK) {
            outcome = DatagramOpen::Idle;
            if (error)
                *error = path + " is read by another process";
            return nullptr;
        }
        return fail(lockPath + ": " + DgErrno(e));
    }
    // A reader that holds no lock (or another program on the name) still owns it.
    if (SocketAnswers(path)) {
        ::close(lockFd);
        outcome = DatagramOpen::Idle;
        if (error)
            *error = path + " is read by another process";
        return nullptr;
    }
    // What is left at the path belongs to a reader that died.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const int e = errno;
        ::close(lockFd);
        return fail("cannot remove the stale " + path + ": " + DgErrno(e));
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        const int e = errno;
        ::close(lockFd);
        return fail("socket: " + DgErrno(e));
    }
    const int on = 1;
    // bind creates the socket file with the rights the umask leaves, so the mask keeps other users
    // out from the first moment. It belongs to the whole process and is put back right after.
    const mode_t old = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int bindError = errno;
    ::umask(old);
    // SO_PASSCRED makes the kernel attach the sender's credentials; without it ReadPending would
    // refuse every datagram.
    if (!bound || ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        const int e = bound ? errno : bindError;
        ::close(fd);
        // Only a successful bind created the file, so only then is it removed.
        if (bound)
            ::unlink(path.c_str());
        ::close(lockFd);
        return fail(path + ": " + DgErrno(e));
    }
    (void)::chmod(path.c_str(), 0600);
    outcome = DatagramOpen::Owned;
    return std::unique_ptr<DatagramReader>(new DatagramReader(path, lockPath, fd, lockFd, limit));
}

int DatagramReader::ReadPending(const Handler& handler)
{
    int handed = 0;
    // The buffer has at least one byte even with a limit of 0, where only empty datagrams pass.
    std::vector<std::uint8_t> buffer(m_limit == 0 ? 1 : m_limit);
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(ucred)) + 64> control{};
    for (;;) {
        iovec io{buffer.data(), buffer.size()};
        // The header is rebuilt on each turn because recvmsg overwrites the control length and the
        // flags.
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        // MSG_TRUNC: the true length of the datagram, whatever the buffer took.
        const ssize_t n = ::recvmsg(m_fd, &message, MSG_TRUNC | MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Normally the queue is empty here; any other receive error ends the loop the same
            // way, and the count so far is returned.
            return handed;
        }
        if (!DatagramSenderAllowed(message, ::geteuid())) {
            ++m_foreign;
            DgTrace(m_path + ": refused a datagram of another user or without credentials");
            continue;
        }
        const auto length = static_cast<std::size_t>(n);
        // With a limit of 1024, a datagram of 3000 bytes reports length 3000 although only 1024
        // were stored, so it is dropped whole and never handed on cut short.
        if (length > m_limit || (message.msg_flags & MSG_TRUNC) != 0) {
            ++m_oversize;
            DgTrace(m_path + ": dropped a datagram of " + std::to_string(length) + " bytes (limit " +
                    std::to_string(m_limit) + ")");
            continue;
        }
        if (handler)
            handler(buffer.data(), length);
        ++handed;
    }
}

void DatagramReader::Run(Event& stop, const Handler& handler)
{
    // The stop event is item 0, which is the index tested below.
    const WaitItem items[] = {WaitItem::ForEvent(stop), WaitItem::ForFd(m_fd, POLLIN)};
    for (;;) {
        const int which = WaitAny(items, -1);
        if (which == 0 || which == kWaitFailed)
            return;
        (void)ReadPending(handler);
    }
}

bool SendDatagramToPath(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error)
{
    sockaddr_un address{};
    if (!DgFillAddress(path, address)) {
        if (error)
            *error = path + ": path too long for a socket";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = "socket: " + DgErrno(errno);
        return false;
    }
    ssize_t n;
    do {
        // MSG_DONTWAIT makes a full reader queue an error instead of a wait, so a slow reader
        // cannot hold up the sender. Only an interrupted call is repeated.
        n = ::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (n < 0 && errno == EINTR);
    // Saved before close, which may change errno; it is used only when the send failed.
    const int e = errno;
    ::close(fd);
    if (n < 0 || static_cast<std::size_t>(n) != bytes.size()) {
        if (error)
            *error = path + ": " + (n < 0 ? DgErrno(e) : std::string("short send"));
        return false;
    }
    return true;
}

bool SendDatagram(std::string_view name, std::span<const std::uint8_t> bytes, std::string* error)
{
    const std::string path = DatagramSocketPath(name, error);
    if (path.empty())
        return false;
    return SendDatagramToPath(path, bytes, error);
}
