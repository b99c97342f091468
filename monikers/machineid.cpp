/*
 * Turns adapter addresses into one text and keeps it for the life of the process.
 * GetLocalMachineId fetches the list from the test source or the system, formats it with
 * FormatMachineId and stores the result; g_lock guards the cache and the source together.
 */
#include "monikers/machineid.h"

#include <mutex>
#include <optional>

#include "platform/base/hresult.h"
#include "platform/net/interfaces.h"

namespace machineid_detail {

std::mutex g_lock;
// No value means not yet computed; a held empty string is a finished result, so a failed read
// isn't tried again.
std::optional<std::u16string> g_cached;
MachineAddressSource g_source;

bool SystemAdapters(std::vector<std::vector<BYTE>>& adapters)
{
    std::vector<LocalHardwareAddress> list;
    if (GetLocalHardwareAddresses(list) != ERROR_SUCCESS)
        return false;
    for (LocalHardwareAddress& item : list)
        adapters.push_back(std::move(item.address));
    return true;
}

}   // namespace machineid_detail

std::u16string FormatMachineId(const std::vector<std::vector<BYTE>>& adapters)
{
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    for (const std::vector<BYTE>& address : adapters) {
        if (address.empty())
            continue;
        std::u16string id = u"{";
        for (std::size_t i = 0; i < address.size(); ++i) {
            if (i)
                id += u'-';
            // High digit first: 0x1A gives 1, then A.
            id += kHex[address[i] >> 4];
            id += kHex[address[i] & 0xF];
        }
        id += u'}';
        return id;
    }
    return {};
}

std::u16string GetLocalMachineId()
{
    // The source runs under this non-recursive lock, so it must not call GetLocalMachineId itself.
    std::lock_guard lock(machineid_detail::g_lock);
    if (!machineid_detail::g_cached) {
        std::vector<std::vector<BYTE>> adapters;
        const bool read = machineid_detail::g_source ? machineid_detail::g_source(adapters)
                                                     : machineid_detail::SystemAdapters(adapters);
        machineid_detail::g_cached = read ? FormatMachineId(adapters) : std::u16string();
    }
    return *machineid_detail::g_cached;
}

void SetMachineAddressSourceForTesting(MachineAddressSource source)
{
    std::lock_guard lock(machineid_detail::g_lock);
    machineid_detail::g_source = std::move(source);
    machineid_detail::g_cached.reset();
}
