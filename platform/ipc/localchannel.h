#pragma once
// Local channels: messages between processes of one user on one machine, over Unix stream
// sockets in the runtime folder.
//
// Endpoints. A process opens at most one endpoint per name; its socket is
// <folder>/<name>.<pid>.sock. The folder is RuntimeFolder() when that is the user's own and
// closed to others (mode 0700 or tighter), else the private folder "qv-<uid>" inside it,
// made 0700 and checked to be a real folder of ours with no access for others. The socket
// itself is owner-only. Names keep letters, digits, '.', '_' and '-'; others become '_'.
//
// Exchange. Each connection carries one request frame and one reply frame
// (localmessage.h): a sender counts a message as delivered when the reply came. Frames
// above the limit are refused unread (the connection is closed without a reply). A peer
// gets kPeerDeadlineMs for its frame; a slower one is dropped.
//
// Peers. Both ends check the other with SO_PEERCRED: a process of another user is refused,
// its connection closed, and the refusal traced (uid and pid). A dead process's endpoint
// (its pid no longer exists) is skipped; its socket file is removed only when it is ours.
//
// Threads: an endpoint is served by one thread at a time (its owner's, or the GUI thread
// through a socket notifier). Sends may come from any thread; every wait of a send also
// watches the caller's stop event and ends at its deadline.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc/localmessage.h"

class Event;

using LocalBytes = std::vector<std::uint8_t>;

inline constexpr int kPeerDeadlineMs = 2000;

// The folder the endpoints of this user live in, made when missing; empty (with the reason
// in *error) when it cannot be made safe.
std::string LocalChannelFolder(std::string* error = nullptr);
// "<name>.<pid>.sock" with the name's characters made safe.
std::string LocalEndpointFileName(std::string_view name, pid_t pid);

class LocalEndpoint {
public:
    // Gets one message, returns the reply (may be empty). Runs on the serving thread.
    using Handler = std::function<LocalBytes(const LocalBytes& message)>;

    // Null (with the reason in *error) when the folder is unsafe, the endpoint exists in
    // this process already, or the socket cannot be made.
    static std::unique_ptr<LocalEndpoint> Create(std::string_view name, Handler handler, std::string* error = nullptr,
                                                 std::size_t limit = kLocalMessageLimit);
    ~LocalEndpoint();   // closes the socket and removes its file
    LocalEndpoint(const LocalEndpoint&) = delete;
    LocalEndpoint& operator=(const LocalEndpoint&) = delete;

    const std::string& Path() const { return m_path; }
    // The listening socket: readable while a peer waits to be served.
    int Fd() const { return m_fd; }

    // Serves every peer waiting now, without waiting for new ones. Returns how many
    // messages were handled.
    int ServePending(Event* stop = nullptr);
    // Serves until the stop event is set.
    void Serve(Event& stop);

private:
    LocalEndpoint(std::string path, int fd, Handler handler, std::size_t limit);
    void ServeConnection(int fd, Event* stop, int& handled);

    std::string m_path;
    int m_fd;
    Handler m_handler;
    std::size_t m_limit;
};

// Sends the message to every live endpoint of the name except this process's own and
// returns how many replied (with `counts`: how many replies it accepts). Each peer gets
// timeoutMs.
int SendToAll(std::string_view name, const LocalBytes& message, int timeoutMs, Event* stop = nullptr,
              const std::function<bool(const LocalBytes& reply)>& counts = {});

// One request to the endpoint of the name in process pid; the reply, or nothing when the
// peer is gone, refused, silent until the deadline or stopped.
std::optional<LocalBytes> Request(std::string_view name, pid_t pid, const LocalBytes& message, int timeoutMs,
                                  Event* stop = nullptr, std::size_t replyLimit = kLocalMessageLimit);
// The same to a socket path.
std::optional<LocalBytes> RequestPath(const std::string& socketPath, const LocalBytes& message, int timeoutMs,
                                      Event* stop = nullptr, std::size_t replyLimit = kLocalMessageLimit);

// SO_PEERCRED on a connected socket: true when the peer runs as our user (the test seam
// below applies); a refusal is traced with `what`.
bool LocalPeerIsOurs(int fd, const std::string& what);

// Where refusals are traced (default: standard error). Empty: the default again.
void SetLocalChannelTrace(std::function<void(const std::string&)> trace);

// Test seam: the uid a peer check sees, from the connection and the uid SO_PEERCRED gave
// (null: the real one). Not thread-safe against channels in use.
void SetPeerUidForTesting(std::function<uid_t(int fd, uid_t reported)> seam);
