#pragma once
// Connection strings of the message side: "{MHOLT|<connection bar>}". The protocol name
// compares without regard to case; the bar's "host" names the peer's listener.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/hresult.h"

// The name of our protocol in connection strings.
inline constexpr std::u16string_view kMhpProtocolName = u"MHOLT";

// Another protocol's name: "protocol not supported".
inline constexpr DWORD kWsaProtocolNotSupported = 10043;   // WSAEPROTONOSUPPORT
inline const HRESULT MHP_E_UNKNOWN_PROTOCOL = HRESULT_FROM_WIN32(kWsaProtocolNotSupported);

// The bar of a connection string. E_INVALIDARG when the text is not "{name|bar}",
// MHP_E_UNKNOWN_PROTOCOL when the name is not ours.
HRESULT ParseConnectionString(std::u16string_view text, std::u16string& bar);

// "{MHOLT|host{http://<address>:<port>}}".
std::u16string FormatConnectionString(std::string_view address, std::uint16_t port);
