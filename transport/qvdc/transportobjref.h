#pragma once
// The transport's object references: custom records of the class QVDCOM.ProxyManager whose
// data starts with SIpData (16 bytes, little-endian) and the owner's address text:
//
//   0  BYTE  bInProcess            0 on the wire; 1 only in a reply this process rewrote
//                                  for itself (hObject then names a pre-unmarshalled entry)
//   4  DWORD hObject               a handle of the owner's reference table; 0 names nothing
//   8  BYTE  nAdditionalDataSize   L, the address bytes after the head (0..255)
//   12 DWORD nBufferSize           the whole custom data, head included
//
// A reader refuses nBufferSize below 16 or above kMaxIpDataSize (this transport never
// writes more: a rewritten standard record holds at most 2 x 65535 + 20 bytes), and L beyond
// nBufferSize - 16, with E_UNEXPECTED before it reads further.

#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

namespace qvdc {

inline constexpr DWORD kIpDataHeaderSize = 16;
inline constexpr DWORD kMaxAddressData = 255;
inline constexpr DWORD kMaxIpDataSize = 2 * 65535 + 20;

struct SIpData {
    BYTE bInProcess = 0;
    DWORD hObject = 0;
    BYTE nAdditionalDataSize = 0;
    DWORD nBufferSize = 0;
};

void WriteIpData(BYTE* at, bool inProcess, DWORD handle, BYTE addressSize, DWORD bufferSize);
SIpData ReadIpData(const BYTE* at);

// Whether an address text from a reference may be connected to: "{MHOLT|host{...}}" (the
// protocol name in any case) whose connection bar holds the one key "host" with a value.
// A proxy, any other key, another protocol or a bar that does not parse is refused before
// any connection is tried.
bool IsTransportAddress(std::string_view address);

// The address as traces show it: without any password a proxy URL in it may carry.
std::string TransportAddressDisplayForm(std::string_view address);

}  // namespace qvdc
