#pragma once
// Bounds on the exports that nobody has connected to yet. Each holds an entry of the
// reference table, whose kMaxReferences entries every create of the process needs too, so a
// peer that takes references and never connects could otherwise fill the table and refuse
// every other client. The process as a whole may hold kMaxUnconnectedInProcess of them
// (half the table, the other half left to creates and connected objects), and room is kept
// for everyone:
// - one connection holds at most kMaxUnconnectedPerConnection, and the connections of one
//   peer address together at most kMaxUnconnectedPerAddress, an eighth of the process's;
// - the last kReservedForFew places are kept for addresses that hold fewer than
//   kFewUnconnected: as many as MhpMaxConnections' default of 256 connections can use at
//   kFewUnconnected each, so a client that exports little (a reply now and then, connected
//   to at once) always finds a place, however many addresses fill the rest.
// Past a bound the export is refused with kExportQuotaExceeded and the call whose reply (or
// request) would carry it fails with that result; other connections and addresses keep
// their own room.
//
// A place is taken when the rewrite enters an export and given back once, when the export
// gets its first stub or its entry goes. Thread-safe; Take and Give touch only atomics, so
// the reference table may call them under its lock.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/com/unknwn.h"
#include "transport/qvdc/referencelimit.h"

struct IConnectionEx;

namespace qvdc {

inline constexpr std::size_t kMaxUnconnectedInProcess = kMaxReferences / 2;
inline constexpr std::size_t kMaxUnconnectedPerAddress = kMaxUnconnectedInProcess / 8;
inline constexpr std::size_t kMaxUnconnectedPerConnection = kMaxUnconnectedPerAddress;
inline constexpr std::size_t kFewUnconnected = 32;
inline constexpr std::size_t kReservedForFew = kMaxUnconnectedInProcess / 4;
inline constexpr HRESULT kExportQuotaExceeded = HR(0x80070718);  // ERROR_NOT_ENOUGH_QUOTA

// The exports a connection, its address and the process hold before one more is taken.
struct SExportCounts {
    std::size_t connection = 0;
    std::size_t address = 0;
    std::size_t process = 0;
};
// The rule above: whether one more export may be taken.
constexpr bool MayExport(const SExportCounts& held)
{
    if (held.connection >= kMaxUnconnectedPerConnection || held.address >= kMaxUnconnectedPerAddress)
        return false;
    const std::size_t room =
        held.address < kFewUnconnected ? kMaxUnconnectedInProcess : kMaxUnconnectedInProcess - kReservedForFew;
    return held.process < room;
}

class CExportQuota {
public:
    // The quota of a new connection to or from `peer` (an address text; empty when unknown).
    static std::shared_ptr<CExportQuota> ForPeer(const std::string& peer);
    // The same with the peer the connection names (IConnectionPeer), else unknown.
    static std::shared_ptr<CExportQuota> ForConnection(IConnectionEx* connection);

    // One place: S_OK, or kExportQuotaExceeded (nothing taken) past any bound.
    HRESULT Take();
    void Give();
    std::size_t Count() const { return m_count.load(); }
    static std::size_t ProcessCount();

    struct SAddress {
        std::atomic<std::size_t> count{0};
    };
    explicit CExportQuota(std::shared_ptr<SAddress> address) : m_address(std::move(address)) {}

private:
    std::atomic<std::size_t> m_count{0};
    std::shared_ptr<SAddress> m_address;
};

}  // namespace qvdc
