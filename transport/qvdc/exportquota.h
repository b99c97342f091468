#pragma once
// Bounds on the exports that nobody has connected to yet. Each holds an entry of the
// reference table, whose kMaxReferences entries every create of the process needs too, so a
// peer that takes references and never connects could otherwise fill the table and refuse
// every other client. One connection may hold kMaxUnconnectedPerConnection of them, the
// connections of one peer address together kMaxUnconnectedPerAddress, and the process as a
// whole kMaxUnconnectedInProcess, which leaves half the table to creates and connected
// objects. Past a bound the export is refused with kExportQuotaExceeded and the call whose
// reply (or request) would carry it fails with that result; other connections and
// addresses keep their own room.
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

inline constexpr std::size_t kMaxUnconnectedPerConnection = 4096;
inline constexpr std::size_t kMaxUnconnectedPerAddress = kMaxReferences / 4;
inline constexpr std::size_t kMaxUnconnectedInProcess = kMaxReferences / 2;
inline constexpr HRESULT kExportQuotaExceeded = HR(0x80070718);  // ERROR_NOT_ENOUGH_QUOTA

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
