#pragma once
// The search settings in the option tree, with their types and defaults, and the network
// settings as the search-location page moves them between the tree and its fields.
//
//   NetworkOptions/ConnectionPort      VT_UI4   3107 (also for 0)
//   NetworkOptions/UseProxy            VT_BOOL  false
//   NetworkOptions/ProxyType           VT_I4    210 (208 SOCKS4, 209 SOCKS5, 210 HTTPS)
//   NetworkOptions/<kind>ProxyAddress  VT_BSTR  ""      kind: HTTPS, SOCKS4, SOCKS5
//   NetworkOptions/<kind>ProxyPort     VT_UI4   8080 (HTTPS), 1080 (SOCKS4, SOCKS5)
//   NetworkOptions/SOCKS5User          VT_BSTR  ""
//   NetworkOptions/SOCKS5Password      VT_BSTR  ""      stored form: proxypassword.h
//   NetworkOptions/SearchSpeed         VT_I4    2
//   NetworkOptions/IPList              children "a.b.c.d-e.f.g.h" with Begin and End (VT_UI4,
//                                      host order); one range 192.168.1.1-192.168.1.255
//                                      when it has none
//   ComputerHistory                    children named by the text, VT_BSTR; at most 10
//
// A proxy port is read from its node only when the matching address node has a value;
// otherwise it is the default, whatever the port node holds.
//
// Values of an unexpected type (a hand-edited or foreign file) are converted to the wanted
// type; a value that cannot be converted reads as the default.
//
// Not thread-safe, as the tree.

#include <string>
#include <vector>

#include "platform/base/hresult.h"
#include "serversearch/options/optiontree.h"

namespace NSServerSearch {

inline constexpr DWORD kDefaultConnectionPort = 3107;
inline constexpr LONG kProxyTypeSocks4 = 208;
inline constexpr LONG kProxyTypeSocks5 = 209;
inline constexpr LONG kProxyTypeHttps = 210;
inline constexpr DWORD kDefaultHttpsProxyPort = 8080;
inline constexpr DWORD kDefaultSocksProxyPort = 1080;
inline constexpr LONG kDefaultSearchSpeed = 2;
inline constexpr std::size_t kMaxComputerHistory = 10;

// The page's network fields.
struct SNetworkOptions {
    DWORD connectionPort = kDefaultConnectionPort;
    bool useProxy = false;
    LONG proxyType = kProxyTypeHttps;
    std::u16string httpsAddress;
    DWORD httpsPort = kDefaultHttpsProxyPort;
    std::u16string socks4Address;
    DWORD socks4Port = kDefaultSocksProxyPort;
    std::u16string socks5Address;
    DWORD socks5Port = kDefaultSocksProxyPort;
    std::u16string socks5User;
    std::u16string socks5Password;

    friend bool operator==(const SNetworkOptions&, const SNetworkOptions&) = default;
};

// Reads the fields (creating the nodes as lookups do); a stored port of 0 reads as 3107. A
// protected password that cannot be read (another user's key, a damaged value) reads as
// empty.
SNetworkOptions LoadNetworkOptions(CGenericOptionTree& tree);
// Writes every field, replacing the nodes' values; a port of 0 becomes 3107 (also in
// options, as the page shows it). The password is written in the protected form; when that
// fails, the values written before it stay and the reason comes back.
HRESULT SaveNetworkOptions(CGenericOptionTree& tree, SNetworkOptions& options);

LONG ReadSearchSpeed(CGenericOptionTree& tree);

struct SAddressRange {
    DWORD begin = 0;   // IPv4, host order
    DWORD end = 0;
    friend bool operator==(const SAddressRange&, const SAddressRange&) = default;
};
// The ranges in order; the default range when IPList has no child.
std::vector<SAddressRange> ReadAddressRanges(CGenericOptionTree& tree);
// Replaces IPList's children with the ranges.
void WriteAddressRanges(CGenericOptionTree& tree, const std::vector<SAddressRange>& ranges);
// "a.b.c.d-e.f.g.h", most significant byte first.
std::string AddressRangeName(const SAddressRange& range);

// The computer names typed before, oldest first.
std::vector<std::u16string> ReadComputerHistory(CGenericOptionTree& tree);
// Adds a name (a name already there stays where it is); beyond ten, the oldest goes.
void AddComputerHistory(CGenericOptionTree& tree, const std::u16string& name);

}   // namespace NSServerSearch
