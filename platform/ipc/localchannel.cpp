/*
 * Carries requests and replies between processes over Unix stream sockets. LocalEndpoint::Create
 * claims a path, binds it and listens; Serve or ServePending then takes peers one after another,
 * checks each one's user, reads a frame, runs the handler and writes its answer. RequestPath is
 * the sending side, and Request and SendToAll reach it with paths built from the same folder and
 * name rules, so both sides meet without a registry. The sockets are non-blocking, and waits for a
 * peer's bytes or buffer space go through WaitReady with an absolute deadline. Seams() holds the
 * process-wide state under one mutex.
 */
#include "platform/ipc/localchannel.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/base/paths.h"
#include "platform/sync/event.h"
#include "platform/sync/wait.h"

namespace {

struct ChannelSeams {
    std::mutex lock;
    std::function<void(const std::string&)> trace;
    std::function<uid_t(int, uid_t)> peerUid;
    // Holds full socket paths. Create adds one before it touches the file; a failed Create or the
    // destructor takes it out again.
    std::set<std::string> openNames;   // one endpoint per name and process
};

ChannelSeams& Seams()
{
    static ChannelSeams seams;
    return seams;
}

// The callback is copied under the lock and called outside it, so it may itself trace or replace
// the trace without deadlocking on the mutex, which is not recursive.
void ChannelTrace(const std::string& text)
{
    std::function<void(const std::string&)> trace;
    {
        std::lock_guard guard(Seams().lock);
        trace = Seams().trace;
    }
    if (trace)
        trace(text);
    else
        std::fprintf(stderr, "local channel: %s\n", text.c_str());
}

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

// Replacing '/' keeps a name from leading out of the channel folder. Different names can end up
// the same: "a/b" and "a_b" both give "a_b" and so share an endpoint name.
std::string SafeEndpointName(std::string_view name)
{
    std::string safe(name);
    for (char& c : safe) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        if (!keep)
            c = '_';
    }
    return safe;
}

// The steady clock keeps deadlines unaffected when the wall clock is set.
std::int64_t MonoMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until fd is ready for `events`; false on the deadline, the stop event or an error.
bool WaitReady(int fd, short events, std::int64_t deadline, Event* stop)
{
    for (;;) {
        // Recomputed on each call from the absolute deadline, so a peer that trickles bytes gets
        // no extra time from its many short waits.
        const std::int64_t left = deadline - MonoMs();
        if (left <= 0)
            return false;
        WaitItem items[2];
        std::size_t count = 0;
        // The stop event goes first, which makes index 0 mean "stop" when there is one. Without it
        // the descriptor itself has index 0, hence the null check on the result below.
        if (stop != nullptr)
            items[count++] = WaitItem::ForEvent(*stop);
        items[count++] = WaitItem::ForFd(fd, events);
        const int fired = WaitAny(std::span(items, count), left);
        if (fired == kWaitTimeout || fired == kWaitFailed)
            return false;
        if (stop != nullptr && fired == 0)
            return false;
        return true;
    }
}

// Sends until the whole buffer is out. The deadline and stop event are looked at only when the
// socket's buffer is full; data that fits goes out without a wait.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes, std::int64_t deadline, Event* stop)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error; without it, SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitReady(fd, POLLOUT, deadline, stop))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// One frame; nothing on a refused length, a closed peer, the deadline or the stop event.
std::optional<std::vector<std::uint8_t>> ReadFrame(int fd, std::size_t limit, std::int64_t deadline, Event* stop,
                                                   const std::string& what)
{
    LocalMessageReader reader(limit);
    std::uint8_t buffer[16384];
    while (reader.GetState() == LocalMessageReader::State::NeedMore) {
        // Asking for no more than Wanted() means Feed consumes everything received, so its result
        // needs no check. A 20000-byte body takes at least three reads: 4 header bytes, then
        // 16384, then 3616.
        const std::size_t want = std::min(reader.Wanted(), sizeof buffer);
        const ssize_t n = ::recv(fd, buffer, want, MSG_DONTWAIT);
        if (n > 0) {
            reader.Feed(std::span(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        // The peer closed before its frame was whole. This comes before the errno checks because
        // recv sets no errno when it returns 0.
        if (n == 0)
            return std::nullopt;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return std::nullopt;
        if (!WaitReady(fd, POLLIN, deadline, stop))
            return std::nullopt;
    }
    if (reader.GetState() == LocalMessageReader::State::TooLarge) {
        ChannelTrace(what + ": refused a message of " + std::to_string(reader.Length()) + " bytes (limit " +
                     std::to_string(limit) + ")");
        return std::nullopt;
    }
    // A frame of length zero yields an empty vector here, which callers can tell apart from the
    // nullopt of a failure.
    return reader.Take();
}

// SO_PEERCRED: the peer must run as our user.
bool PeerIsOurs(int fd, const std::string& what)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        ChannelTrace(what + ": peer credentials unavailable: " + ErrnoText(errno));
        return false;
    }
    uid_t uid = cred.uid;
    std::function<uid_t(int, uid_t)> seam;
    {
        std::lock_guard guard(Seams().lock);
        seam = Seams().peerUid;
    }
    // The seam gets the real uid and its answer replaces it for the comparison. It runs outside
    // the lock, like the trace.
    if (seam)
        uid = seam(fd, uid);
    if (uid == ::geteuid())
        return true;
    ChannelTrace(what + ": refused a peer of user " + std::to_string(uid) + " (pid " + std::to_string(cred.pid) +
                 ")");
    return false;
}

bool ProcessAlive(pid_t pid)
{
    // Signal 0 only probes and delivers nothing. EPERM still means the process exists, under
    // another user. Zero and negative pids are ruled out first because kill would take them as
    // process groups.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The comparison keeps one byte for the terminating zero: with the 108-byte sun_path of Linux,
    // 107 characters fit and 108 are refused.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A folder that is ours and closed to others.
bool FolderIsPrivate(const std::string& path, bool fixMode, std::string* why)
{
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails the folder test below even when it
    // points to a folder of ours.
    if (::lstat(path.c_str(), &st) != 0) {
        *why = path + ": " + ErrnoText(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = path + " is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *why = path + " belongs to user " + std::to_string(st.st_uid);
        return false;
    }
    // Any group or other bit counts: 0755 & 077 is 055, so that folder is open, while 0700 gives
    // 0. With fixMode the mode is tightened instead of refused, which works because ownership was
    // established above.
    if ((st.st_mode & 077) != 0) {
        if (!fixMode || ::chmod(path.c_str(), 0700) != 0) {
            *why = path + " is open to other users";
            return false;
        }
    }
    return true;
}

}   // namespace

// Name "a b" in process 42 gives "a_b.42.sock". SendToAll takes this form apart again, so the two
// must change together.
std::string LocalEndpointFileName(std::string_view name, pid_t pid)
{
    return SafeEndpointName(name) + "." + std::to_string(pid) + ".sock";
}

std::string LocalChannelFolder(std::string* error)
{
    std::string why;
    const std::string runtime = RuntimeFolder();
    if (!EnsureFolder(runtime)) {
        if (error)
            *error = "cannot make " + runtime;
        return {};
    }
    // The runtime folder is only judged, not changed, since it may be shared by design. With /tmp
    // and uid 1000 the result becomes /tmp/qv-1000.
    if (FolderIsPrivate(runtime, false, &why))
        return runtime;
    // A shared runtime folder (/tmp): a private folder of ours inside it. mkdir does not
    // follow a link planted under the name, and the check below refuses whatever else
    // another user may have put there.
    const std::string own = JoinPath(runtime, "qv-" + std::to_string(::geteuid()));
    // An existing entry is fine at this point; whether it can be used is decided by the check that
    // follows.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = "cannot make " + own + ": " + ErrnoText(errno);
        return {};
    }
    if (!FolderIsPrivate(own, true, &why)) {
        if (error)
            *error = why;
        ChannelTrace("unsafe endpoint folder: " + why);
        return {};
    }
    return own;
}

std::unique_ptr<LocalEndpoint> LocalEndpoint::Create(std::string_view name, Handler handler, std::string* error,
                                                     std::size_t limit)
{
    auto fail = [&](std::string text) -> std::unique_ptr<LocalEndpoint> {
        if (error)
            *error = std::move(text);
        return nullptr;
    };
    std::string why;
    const std::string folder = LocalChannelFolder(&why);
    if (folder.empty())
        return fail(why);
    const std::string path = JoinPath(folder, LocalEndpointFileName(name, ::getpid()));
    {
        std::lock_guard guard(Seams().lock);
        // The claim must come before the unlink below: otherwise a second Create of the same name
        // would delete the socket file of the endpoint already serving here.
        if (!Seams().openNames.insert(path).second)
            return fail("endpoint " + std::string(name) + " is open in this process already");
    }
    // Every failure after the claim has to call this, or the name would stay taken for the life of
    // the process.
    auto release = [&] {
        std::lock_guard guard(Seams().lock);
        Seams().openNames.erase(path);
    };
    sockaddr_un address{};
    if (!FillAddress(path, address)) {
        release();
        return fail(path + ": path too long for a socket");
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        release();
        return fail("socket: " + ErrnoText(errno));
    }
    // A file left by an earlier process with our pid (the pid came round again) is ours.
    ::unlink(path.c_str());
    // The mode is narrowed before listen. Connections are refused until then, so no peer gets in
    // while the file still has the mode that bind gave it.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        // The text is built first because close and unlink may overwrite errno.
        const std::string text = path + ": " + ErrnoText(errno);
        ::close(fd);
        ::unlink(path.c_str());
        release();
        return fail(text);
    }
    return std::unique_ptr<LocalEndpoint>(new LocalEndpoint(path, fd, std::move(handler), limit));
}

LocalEndpoint::LocalEndpoint(std::string path, int fd, Handler handler, std::size_t limit)
    : m_path(std::move(path)), m_fd(fd), m_handler(std::move(handler)), m_limit(limit)
{
}

LocalEndpoint::~LocalEndpoint()
{
    ::close(m_fd);
    ::unlink(m_path.c_str());
    // The path is given up only after the file is gone. In the other order, a new endpoint of the
    // same name could bind in between and lose its file to this unlink.
    std::lock_guard guard(Seams().lock);
    Seams().openNames.erase(m_path);
}

// Peers are served in turn, so a slow one delays those behind it. The listening socket is
// non-blocking, and accept4 ends the loop with EAGAIN once the queue is empty.
int LocalEndpoint::ServePending(Event* stop)
{
    int handled = 0;
    for (;;) {
        if (stop != nullptr && stop->IsSet())
            break;
        const int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;   // EAGAIN: nobody waits
        }
        ServeConnection(peer, stop, handled);
        ::close(peer);
    }
    return handled;
}

void LocalEndpoint::ServeConnection(int fd, Event* stop, int& handled)
{
    if (!PeerIsOurs(fd, m_path))
        return;
    // One deadline spans the read, the handler and the reply, so time spent in the handler
    // shortens any wait for buffer space when replying.
    const std::int64_t deadline = MonoMs() + kPeerDeadlineMs;
    const auto message = ReadFrame(fd, m_limit, deadline, stop, m_path);
    if (!message)
        return;
    // Counted as soon as a whole message is in, whether or not the reply gets through.
    ++handled;
    // Without a handler an empty reply still goes out as a frame, and the sender takes that as
    // delivery.
    const LocalBytes reply = m_handler ? m_handler(*message) : LocalBytes{};
    (void)WriteAll(fd, MakeLocalFrame(reply), deadline, stop);
}

void LocalEndpoint::Serve(Event& stop)
{
    for (;;) {
        WaitItem items[2] = {WaitItem::ForEvent(stop), WaitItem::ForFd(m_fd, POLLIN)};
        const int fired = WaitAny(items, -1);
        // Index 1 is the listening socket. The stop event and a failed wait both end serving.
        if (fired != 1)
            return;
        ServePending(&stop);
    }
}

std::optional<LocalBytes> RequestPath(const std::string& socketPath, const LocalBytes& message, int timeoutMs,
                                      Event* stop, std::size_t replyLimit)
{
    sockaddr_un address{};
    if (!FillAddress(socketPath, address))
        return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;   // a full backlog (EAGAIN) counts as not delivered
    // Checked before anything is written, so the message does not reach a process of another user.
    if (!PeerIsOurs(fd, socketPath))
        return std::nullopt;
    // Starts after the connection is made and covers both sending the message and waiting for the
    // reply.
    const std::int64_t deadline = MonoMs() + timeoutMs;
    if (!WriteAll(fd, MakeLocalFrame(message), deadline, stop))
        return std::nullopt;
    return ReadFrame(fd, replyLimit, deadline, stop, socketPath);
}

std::optional<LocalBytes> Request(std::string_view name, pid_t pid, const LocalBytes& message, int timeoutMs,
                                  Event* stop, std::size_t replyLimit)
{
    const std::string folder = LocalChannelFolder();
    if (folder.empty() || !ProcessAlive(pid))
        return std::nullopt;
    return RequestPath(JoinPath(folder, LocalEndpointFileName(name, pid)), message, timeoutMs, stop, replyLimit);
}

int SendToAll(std::string_view name, const LocalBytes& message, int timeoutMs, Event* stop,
              const std::function<bool(const LocalBytes& reply)>& counts)
{
    const std::string folder = LocalChannelFolder();
    if (folder.empty())
        return 0;
    const std::string prefix = SafeEndpointName(name) + ".";
    // The list is completed and the folder closed before the first request, as each request may
    // last up to timeoutMs.
    std::vector<std::pair<std::string, pid_t>> peers;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string file = entry->d_name;
            if (file.size() <= prefix.size() + 5 || file.compare(0, prefix.size(), prefix) != 0 ||
                file.compare(file.size() - 5, 5, ".sock") != 0)
                continue;
            const std::string digits = file.substr(prefix.size(), file.size() - prefix.size() - 5);
            // Names may contain dots, so a search for "a" also meets "a.b.12.sock"; its middle
            // part "b.12" is not a number and is skipped. At most 9 digits keeps the value within
            // pid_t, as 999999999 is below 2^31.
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
                continue;
            peers.emplace_back(JoinPath(folder, file), static_cast<pid_t>(std::stol(digits)));
        }
        ::closedir(dir);
    }
    int delivered = 0;
    for (const auto& [path, pid] : peers) {
        if (stop != nullptr && stop->IsSet())
            break;
        // A request to ourselves from the serving thread would wait for a reply that this same
        // thread has to give.
        if (pid == ::getpid())
            continue;
        if (!ProcessAlive(pid)) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid())
                ::unlink(path.c_str());
            continue;
        }
        if (const std::optional<LocalBytes> reply = RequestPath(path, message, timeoutMs, stop))
            if (!counts || counts(*reply))
                ++delivered;
    }
    return delivered;
}

bool LocalPeerIsOurs(int fd, const std::string& what)
{
    return PeerIsOurs(fd, what);
}

// Another thread may have copied the old callback just before the swap, so it can still run once
// after this returns; what it refers to must outlive that.
void SetLocalChannelTrace(std::function<void(const std::string&)> trace)
{
    std::lock_guard guard(Seams().lock);
    Seams().trace = std::move(trace);
}

void SetPeerUidForTesting(std::function<uid_t(int fd, uid_t reported)> seam)
{
    std::lock_guard guard(Seams().lock);
    Seams().peerUid = std::move(seam);
}
