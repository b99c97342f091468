#pragma once
// CAnnouncementPacer: how often one sender's device announcements reach the device list.
//
// A sender has its announcement merged at most once per kAnnouncementPaceMs. A datagram
// sender is its host (family and IPv4 address): a peer that sends from a new source port
// every time is paced as one that keeps its port. A configured server's connection is
// paced on its own, apart from datagrams of the same host. One that comes sooner is held, a later one from the same sender on
// the same socket replacing it (an announcement lists all of the sender's devices, so only the latest
// counts), and is merged when the sender's time comes. A server answers a poll every 5 s
// and is never held; a peer that announces as fast as it can send costs the list one merge
// per pace instead of one per datagram, while every datagram still counts as heard.
//
// Held announcements are bounded in number and bytes; past either bound an announcement is
// merged at once (nothing is lost, it is only not paced). Sender records are dropped once
// their pace has passed.
//
// Threads: the main window's thread.

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/net/qvn2reply.h"

class CClientSocket;

inline constexpr std::int64_t kAnnouncementPaceMs = 250;
inline constexpr std::size_t kMaxHeldAnnouncements = 64;
inline constexpr std::size_t kMaxHeldAnnouncementBytes = 4 * 1024 * 1024;

// An announcement kept until its sender's time: the reply's fields, owned.
struct SHeldAnnouncement {
    CClientSocket* socket = nullptr;
    sockaddr_in from{};
    bool fromStream = false;
    std::string identity;
    std::string computer;
    std::string names;                    // the device names one after another
    std::vector<std::uint32_t> nameEnds;  // where each name ends in `names`
    std::vector<int> capabilities;
    std::int64_t dueMs = 0;

    std::size_t Bytes() const;
    // The devices as the reply reader gives them (views into this announcement).
    std::vector<Qvn2Device> Devices() const;
    // One of the held devices is `name` of `computer`.
    bool Lists(std::string_view computer, std::string_view name) const;
};

class CAnnouncementPacer {
public:
    // 0 merges every announcement as it comes.
    void SetPace(std::int64_t paceMs) { m_paceMs = paceMs; }

    // The announcement is held (true) when its sender was merged less than the pace ago or
    // has one held already (the later one from that sender and socket replacing it); false:
    // merge it now, then call Merged.
    bool Hold(CClientSocket* socket, const sockaddr_in& from, bool fromStream, std::string_view identity,
              std::string_view computer, const std::vector<Qvn2Device>& devices, std::int64_t nowMs);
    // An announcement of that sender was merged now.
    void Merged(const sockaddr_in& from, bool fromStream, std::int64_t nowMs);

    // The held announcement whose time came first, taken out; nothing when none is due.
    std::optional<SHeldAnnouncement> TakeDue(std::int64_t nowMs);
    // The held announcement read on that socket from that address and port; null when none.
    const SHeldAnnouncement* Held(const CClientSocket* socket, const sockaddr_in& from);
    // The same, taken out.
    std::optional<SHeldAnnouncement> TakeFrom(const CClientSocket* socket, const sockaddr_in& from);
    // A merged held announcement back, so its buffers serve the next one.
    void Recycle(SHeldAnnouncement&& announcement);
    // When the next held announcement is due; nothing when none is held.
    std::optional<std::int64_t> NextDueMs() const;
    // The sender's held announcements are no more (it withdrew its devices); only those read
    // on datagram sockets when datagramsOnly.
    void DropFrom(const sockaddr_in& from, bool datagramsOnly = false);
    // Held announcements read on a socket that closed.
    void DropSocket(const CClientSocket* socket);
    void Clear();

    std::size_t HeldCount() const { return m_held.size(); }
    std::size_t SenderCount() const { return m_senders.size(); }
    // Sender records whose pace has passed go.
    void Forget(std::int64_t nowMs);

private:
    using Key = std::array<std::uint8_t, 16>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    // The sender: the host of a datagram, the address and port of a stream (marked apart).
    static Key SenderKey(const sockaddr_in& from, bool fromStream);
    std::vector<SHeldAnnouncement>::iterator Find(const CClientSocket* socket, const Key& key);
    std::vector<SHeldAnnouncement>::iterator FindExact(const CClientSocket* socket, const sockaddr_in& from);
    // Takes that held announcement out.
    SHeldAnnouncement Take(std::vector<SHeldAnnouncement>::iterator held);
    template <typename Predicate>
    void DropIf(Predicate&& drop);

    std::unordered_map<Key, std::int64_t, KeyHash> m_senders;   // last merge per sender
    std::vector<SHeldAnnouncement> m_held;                      // at most one per sender and socket
    std::vector<SHeldAnnouncement> m_spare;                     // kept for their capacity
    std::size_t m_heldBytes = 0;
    std::int64_t m_paceMs = kAnnouncementPaceMs;
    static constexpr std::size_t kFirstForget = 4096;
    static constexpr std::size_t kSpares = 16;
    std::size_t m_forgetAt = kFirstForget;
};
