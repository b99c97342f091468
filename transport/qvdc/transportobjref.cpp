#include "transport/qvdc/transportobjref.h"

#include <string>

#include "platform/base/textconv.h"
#include "connectionbar/barurl.h"
#include "connectionbar/connectionbar.h"
#include "transport/qvdc/transportmessages.h"

namespace qvdc {

void WriteIpData(BYTE* at, bool inProcess, DWORD handle, BYTE addressSize, DWORD bufferSize)
{
    at[0] = inProcess ? 1 : 0;
    StoreLE32(at + 4, handle);
    at[8] = addressSize;
    StoreLE32(at + 12, bufferSize);
}

SIpData ReadIpData(const BYTE* at)
{
    SIpData d;
    d.bInProcess = at[0];
    d.hObject = LoadLE32(at + 4);
    d.nAdditionalDataSize = at[8];
    d.nBufferSize = LoadLE32(at + 12);
    return d;
}

bool IsTransportAddress(std::string_view address)
{
    constexpr std::string_view kProtocol = "MHOLT";
    if (address.size() < 3 || address.front() != '{' || address.back() != '}' ||
        address.find('\0') != std::string_view::npos)
        return false;
    const std::string_view inner = address.substr(1, address.size() - 2);
    const std::size_t sep = inner.find('|');
    if (sep != kProtocol.size() || !EqualsNoCase(inner.substr(0, sep), kProtocol))
        return false;
    // The bar must name the owner's listener and nothing else: a "proxy" (or any key the
    // protocol component may learn later) would make this process connect where the peer
    // says, through a host of the peer's choosing.
    CConnectionBarA bar;
    if (!bar.Parse(inner.substr(sep + 1)))
        return false;
    const auto& keys = bar.GetChildren();
    if (keys.size() != 1 || keys.begin()->first != "host")
        return false;
    return !keys.begin()->second.Value().empty();
}

std::string TransportAddressDisplayForm(std::string_view address)
{
    return ConnectionBarDisplayForm<char>(std::string(address));
}

}  // namespace qvdc
