#include "transport/qvdc/exportquota.h"

#include <map>
#include <mutex>

#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "trace/trace.h"
#include "transport/protocol/mhpinterfaces.h"

namespace qvdc {

namespace {

std::atomic<std::size_t> g_inProcess{0};

// Takes one of `limit` places of `counter`; false (nothing taken) when none is left. `held`
// (may be null) gets the count before the place was taken.
bool TakeOne(std::atomic<std::size_t>& counter, std::size_t limit, std::size_t* held = nullptr)
{
    std::size_t now = counter.load();
    do {
        if (now >= limit)
            return false;
    } while (!counter.compare_exchange_weak(now, now + 1));
    if (held)
        *held = now;
    return true;
}

struct SAddressTable {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<CExportQuota::SAddress>> addresses;
};

SAddressTable& Addresses()
{
    // Never destroyed: connections may end while statics go away.
    static SAddressTable* table = new SAddressTable;
    return *table;
}

}  // namespace

std::shared_ptr<CExportQuota> CExportQuota::ForPeer(const std::string& peer)
{
    SAddressTable& table = Addresses();
    std::shared_ptr<SAddress> address;
    {
        std::lock_guard guard(table.lock);
        auto& slot = table.addresses[peer];
        address = slot.lock();
        if (!address) {
            address = std::make_shared<SAddress>();
            slot = address;
        }
        // Addresses whose connections have all ended go now and then, so a peer that comes
        // from many addresses leaves nothing behind.
        if (table.addresses.size() > 1024)
            std::erase_if(table.addresses, [](const auto& e) { return e.second.expired(); });
    }
    return std::make_shared<CExportQuota>(std::move(address));
}

std::shared_ptr<CExportQuota> CExportQuota::ForConnection(IConnectionEx* connection)
{
    std::string peer;
    ComPtr<IConnectionPeer> info;
    if (connection &&
        SUCCEEDED(connection->QueryInterface(IIDOf<IConnectionPeer>(), reinterpret_cast<void**>(&info))) && info) {
        CComBSTR text;
        if (SUCCEEDED(info->GetPeerAddress(&text)) && text)
            peer = Utf16ToUtf8(std::u16string_view(text));
    }
    return ForPeer(peer);
}

HRESULT CExportQuota::Take()
{
    if (!TakeOne(m_count, kMaxUnconnectedPerConnection))
        return kExportQuotaExceeded;
    std::size_t held = 0;
    if (!TakeOne(m_address->count, kMaxUnconnectedPerAddress, &held)) {
        --m_count;
        return kExportQuotaExceeded;
    }
    // The reserved places only for an address that holds few.
    const std::size_t room =
        held < kFewUnconnected ? kMaxUnconnectedInProcess : kMaxUnconnectedInProcess - kReservedForFew;
    if (!TakeOne(g_inProcess, room)) {
        --m_address->count;
        --m_count;
        return kExportQuotaExceeded;
    }
    return S_OK;
}

void CExportQuota::Give()
{
    --g_inProcess;
    --m_address->count;
    --m_count;
}

std::size_t CExportQuota::ProcessCount()
{
    return g_inProcess.load();
}

}  // namespace qvdc
