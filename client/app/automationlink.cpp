/*
 * Carries automation requests between processes over a Unix stream socket, with both the serving
 * and the calling end. Start listens on a socket named after the process, Accept gives each
 * connection its own object, Read answers complete frames through RunAutomationRequest, and Drop
 * ends a connection. On the other end NewestAutomationSocket finds a running client, Connect opens
 * it, and Call sends one request and waits for its reply. The serving end runs from socket
 * notifiers and does not wait on a peer, while the caller waits under a deadline.
 */
#include "client/app/automationlink.h"

#include <QObject>
#include <QSocketNotifier>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>

#include "platform/ipc/localchannel.h"
#include "platform/ipc/localmessage.h"

namespace {

// The path must leave room for its closing zero: where sun_path has 108 bytes, 107 characters
// still fit.
bool FillSocketAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The steady clock keeps deadlines right when the system time is changed.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until the descriptor is ready or the deadline passes.
bool WaitFd(int fd, short events, std::int64_t deadline)
{
    for (;;) {
        // Worked out anew each round, so signals that interrupt poll do not lengthen the wait.
        const std::int64_t left = deadline - NowMs();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        // Also true for an error or a hang-up; the send or recv that follows reports it.
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// Must match the names LocalEndpointFileName gives, or the search below finds no socket.
const std::string kSocketSuffix = ".sock";

}  // namespace

// Lives on the heap behind a unique_ptr, so its address stays the same while the list grows; the
// notifier's handler keeps that address.
struct CAutomationLink::Connection {
    // Has no owner that closes it by itself; Drop does.
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    // Keeps a partly received request between calls of Read.
    LocalMessageReader reader{kAutomationRequestLimit};
    ComPtr<IDispatch> object;
};

std::unique_ptr<CAutomationLink> CAutomationLink::Start(Factory factory, std::string* error)
{
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return nullptr;
    };
    std::string folderError;
    const std::string folder = LocalChannelFolder(&folderError);
    if (folder.empty())
        return fail(folderError);
    // The pid lets several clients run side by side and lets the search test whether the owner
    // still lives.
    const std::string path = folder + "/" + LocalEndpointFileName(kAutomationChannelName, ::getpid());
    sockaddr_un address{};
    if (!FillSocketAddress(path, address))
        return fail("the socket path is too long: " + path);
    // Non-blocking, because Accept calls accept4 until nothing is waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    ::unlink(path.c_str());   // a file of an earlier process with our pid
    // bind creates the socket file under the umask, so group and others get no access. The umask
    // belongs to the whole process and is put back at once.
    const mode_t old = ::umask(077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(old);
    if (bound != 0 || ::listen(fd, 16) != 0) {
        // The text is made before close, which may change errno.
        const std::string why = std::string("cannot listen on ") + path + ": " + std::strerror(errno);
        ::close(fd);
        return fail(why);
    }
    std::unique_ptr<CAutomationLink> link(new CAutomationLink);
    link->m_factory = std::move(factory);
    link->m_path = path;
    // From here on the link's destructor closes the descriptor and removes the file.
    link->m_fd = fd;
    // Parent of the listening notifier and receiver of the handlers. They hold plain pointers to
    // the link, so this object must go before the link does.
    link->m_context = std::make_unique<QObject>();
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, link->m_context.get());
    CAutomationLink* self = link.get();
    QObject::connect(notifier, &QSocketNotifier::activated, link->m_context.get(), [self] { self->Accept(); });
    return link;
}

CAutomationLink::~CAutomationLink()
{
    // Objects go while the link is whole: one marked by Exit may ask the window to close.
    while (!m_connections.empty())
        Drop(m_connections.back().get());
    m_context.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
}

void CAutomationLink::Accept()
{
    // One notification may stand for several waiting connections.
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (!LocalPeerIsOurs(fd, "automation")) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        // The object is created with the connection, before any request. Without a factory or an
        // object the connection is closed at once.
        connection->object = m_factory ? m_factory() : ComPtr<IDispatch>();
        if (!connection->object) {
            ::close(fd);
            continue;
        }
        // Taken before the unique_ptr moves into the list; the move does not change the address.
        Connection* raw = connection.get();
        connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, m_context.get(),
                         [this, raw] { Read(raw); });
        m_connections.push_back(std::move(connection));
    }
}

void CAutomationLink::Read(Connection* connection)
{
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(connection->fd, buffer, sizeof buffer, 0);
        // Zero is the peer's orderly end. Errors other than "nothing there yet" and an
        // interruption end the connection too.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            Drop(connection);
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // All waiting bytes are read; the notifier calls again when more arrive.
            return;
        }
        std::span<const std::uint8_t> data(buffer, static_cast<std::size_t>(n));
        // One recv may bring part of a frame or several frames. Feed tells how many bytes it took,
        // and the rest goes round again.
        while (!data.empty()) {
            data = data.subspan(connection->reader.Feed(data));
            if (connection->reader.GetState() == LocalMessageReader::State::TooLarge) {
                Drop(connection);
                return;
            }
            if (connection->reader.GetState() != LocalMessageReader::State::Complete)
                continue;
            const std::vector<std::uint8_t> reply =
                MakeLocalFrame(RunAutomationRequest(connection->object.Get(), connection->reader.Take()));
            // Replies are a few bytes; a controller that lets them pile up unread is dropped
            // rather than stalling the window.
            const ssize_t sent = ::send(connection->fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            // A partly sent reply counts as failed as well: the remainder is not kept, and a later
            // frame would start in the middle of this one.
            if (sent != static_cast<ssize_t>(reply.size())) {
                Drop(connection);
                return;
            }
            // A request may have closed the link's owner: stop when this connection went.
            if (std::none_of(m_connections.begin(), m_connections.end(),
                             [connection](const auto& c) { return c.get() == connection; }))
                return;
        }
    }
}

void CAutomationLink::Drop(Connection* connection)
{
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [connection](const auto& c) { return c.get() == connection; });
    // A connection that has already gone is ignored.
    if (it == m_connections.end())
        return;
    // Taken out of the list before it is torn down, so code that runs during the release no longer
    // finds it there.
    std::unique_ptr<Connection> owned = std::move(*it);
    m_connections.erase(it);
    // Switched off before the descriptor closes, as its number may soon be used again. Deletion
    // waits for the event loop because Drop can run inside this notifier's own signal.
    owned->notifier->setEnabled(false);
    owned->notifier.release()->deleteLater();
    ::close(owned->fd);
    owned->object.Release();   // the object's release may close the window: last
}

// Returns the path of the latest socket with a living owner, or an empty string when there is
// none.
std::string NewestAutomationSocket()
{
    const std::string folder = LocalChannelFolder();
    if (folder.empty())
        return {};
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    const std::string prefix = std::string(kAutomationChannelName) + ".";
    std::string newest;
    timespec newestTime{};
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The length test demands at least one character for the pid and keeps prefix and suffix
        // from overlapping.
        if (name.rfind(prefix, 0) != 0 || name.size() <= prefix.size() + kSocketSuffix.size() ||
            name.compare(name.size() - kSocketSuffix.size(), kSocketSuffix.size(), kSocketSuffix) != 0)
            continue;
        const std::string pidText = name.substr(prefix.size(), name.size() - prefix.size() - kSocketSuffix.size());
        // Digits only, nine at most: std::stol cannot throw, and 999999999 still fits a 32-bit
        // pid.
        if (pidText.find_first_not_of("0123456789") != std::string::npos || pidText.size() > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(pidText));
        // Signal 0 only asks whether the process exists; EPERM means it does but belongs to
        // someone else. Zero is excluded because kill would take it as the caller's own process
        // group. This skips sockets left by a process that has ended.
        if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM))
            continue;
        struct stat st {};
        const std::string path = folder + "/" + name;
        // lstat does not follow a symbolic link, so only a real socket owned by this user counts.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // Nanoseconds decide within the same second; on a full tie the first one found stays.
        if (newest.empty() || st.st_mtim.tv_sec > newestTime.tv_sec ||
            (st.st_mtim.tv_sec == newestTime.tv_sec && st.st_mtim.tv_nsec > newestTime.tv_nsec)) {
            newest = path;
            newestTime = st.st_mtim;
        }
    }
    ::closedir(dir);
    return newest;
}

std::unique_ptr<CAutomationClient> CAutomationClient::Connect(const std::string& socketPath, std::string* error)
{
    sockaddr_un address{};
    if (!FillSocketAddress(socketPath, address)) {
        if (error)
            *error = "the socket path is too long";
        return nullptr;
    }
    // A blocking socket, so connect may wait; Call asks for non-blocking transfers one by one
    // instead.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (error)
            *error = std::string("cannot connect to ") + socketPath + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    // Checked before the first request goes out.
    if (!LocalPeerIsOurs(fd, "automation client")) {
        ::close(fd);
        if (error)
            *error = "the client at " + socketPath + " runs as another user";
        return nullptr;
    }
    return std::unique_ptr<CAutomationClient>(new CAutomationClient(fd));
}

// Closing the connection makes the server drop its object, and that is when an earlier Exit takes
// effect.
CAutomationClient::~CAutomationClient()
{
    ::close(m_fd);
}

std::optional<SAutomationReply> CAutomationClient::Call(DISPID dispid, const std::optional<std::string>& argument,
                                                        int timeoutMs)
{
    // The margin of 16 covers the five bytes that stand before the argument.
    if (argument && argument->size() > kAutomationRequestLimit - 16)
        return std::nullopt;
    // One deadline for sending and receiving together.
    const std::int64_t deadline = NowMs() + timeoutMs;
    const std::vector<std::uint8_t> frame = MakeLocalFrame(EncodeAutomationRequest({dispid, argument}));
    std::size_t done = 0;
    while (done < frame.size()) {
        if (!WaitFd(m_fd, POLLOUT, deadline))
            return std::nullopt;
        // May send only part of the frame; done marks where to go on. MSG_NOSIGNAL turns a closed
        // peer into an error instead of a SIGPIPE.
        const ssize_t n = ::send(m_fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    // A reply has eight bytes, so 64 is ample; a larger frame ends the loop and gives no result.
    LocalMessageReader reader(64);
    while (reader.GetState() == LocalMessageReader::State::NeedMore) {
        if (!WaitFd(m_fd, POLLIN, deadline))
            return std::nullopt;
        std::uint8_t buffer[64];
        // Reads no more than the current frame still wants.
        const ssize_t n = ::recv(m_fd, buffer, std::min(sizeof buffer, reader.Wanted()), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // Zero means that the server closed the connection without a full reply.
        if (n <= 0)
            return std::nullopt;
        reader.Feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
    }
    if (reader.GetState() != LocalMessageReader::State::Complete)
        return std::nullopt;
    return DecodeAutomationReply(reader.Take());
}
