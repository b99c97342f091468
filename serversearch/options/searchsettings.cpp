/*
 * Converts typed search settings to VARIANT values in the option tree and back, supplying defaults
 * for absent values. Access to single settings goes through ValueAt, which creates missing nodes,
 * so even a read can change the tree. Address ranges and the computer history are lists of child
 * nodes whose names act as keys against duplicates. The SOCKS5 password is enciphered on its way
 * into the tree and deciphered on its way out. Nothing here touches storage; the caller has to
 * save the tree itself.
 */
#include "serversearch/options/searchsettings.h"

#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "connectionbar/proxypassword.h"

namespace NSServerSearch {

namespace {

// The reference points into the node, so it stays valid when later lookups add other nodes, and
// ends when the node is removed or the tree is overwritten by CopyFrom.
VARIANT& ValueAt(CGenericOptionTree& tree, const char* path)
{
    return tree.FindNode(path, false)->Value();   // a relative path of names always resolves
}

// Looks at the type alone: an empty string or a zero that was stored counts as set, and only a
// node never given a value does not.
bool IsSet(const VARIANT& v)
{
    return v.vt != VT_EMPTY;
}

// The conversion goes into a copy, so the node keeps its stored type. A value that does not
// convert is treated like one never written and gives the default.
DWORD ReadUnsigned(CGenericOptionTree& tree, const char* path, DWORD defaultValue)
{
    const VARIANT& v = ValueAt(tree, path);
    if (!IsSet(v))
        return defaultValue;
    CComVariant converted;
    if (FAILED(VariantChangeType(&converted, &v, 0, VT_UI4)))
        return defaultValue;
    return converted.ulVal;
}

LONG ReadSigned(CGenericOptionTree& tree, const char* path, LONG defaultValue)
{
    const VARIANT& v = ValueAt(tree, path);
    if (!IsSet(v))
        return defaultValue;
    CComVariant converted;
    if (FAILED(VariantChangeType(&converted, &v, 0, VT_I4)))
        return defaultValue;
    return converted.lVal;
}

bool ReadFlag(CGenericOptionTree& tree, const char* path)
{
    const VARIANT& v = ValueAt(tree, path);
    if (!IsSet(v))
        return false;
    CComVariant converted;
    if (FAILED(VariantChangeType(&converted, &v, 0, VT_BOOL)))
        return false;
    // VARIANT_TRUE is -1, not 1, so the test is against zero.
    return converted.boolVal != 0;
}

std::u16string TextOf(const VARIANT& v)
{
    if (!IsSet(v))
        return {};
    CComVariant converted;
    if (FAILED(VariantChangeType(&converted, &v, 0, VT_BSTR)) || !converted.bstrVal)
        return {};
    // The length comes from the BSTR itself, so text with embedded nulls is kept whole.
    return std::u16string(converted.bstrVal, SysStringLen(converted.bstrVal));
}

std::u16string ReadText(CGenericOptionTree& tree, const char* path)
{
    return TextOf(ValueAt(tree, path));
}

// The port follows the address: read from its node only when the address has a value.
DWORD ReadProxyPort(CGenericOptionTree& tree, const char* addressPath, const char* portPath, DWORD defaultPort)
{
    const VARIANT& v = ValueAt(tree, portPath);   // looked up (and created) in any case
    // An address saved as empty text is still set, so after one SaveNetworkOptions the port comes
    // from its own node. The default applies before that, or when the stored port does not
    // convert.
    if (!IsSet(ValueAt(tree, addressPath)))
        return defaultPort;
    CComVariant converted;
    if (!IsSet(v))
        return 0;   // the node's own (empty) 32-bit value
    if (FAILED(VariantChangeType(&converted, &v, 0, VT_UI4)))
        return defaultPort;
    return converted.ulVal;
}

void WriteUnsigned(CGenericOptionTree& tree, const char* path, DWORD value)
{
    CComVariant v;
    // Setting the type by hand fixes the stored form as VT_UI4, the type the unsigned readers ask
    // for.
    v.vt = VT_UI4;
    v.ulVal = value;
    VariantCopy(&ValueAt(tree, path), &v);
}

void WriteSigned(CGenericOptionTree& tree, const char* path, LONG value)
{
    CComVariant v(value);
    VariantCopy(&ValueAt(tree, path), &v);
}

void WriteText(CGenericOptionTree& tree, const char* path, const std::u16string& text)
{
    CComVariant v{std::u16string_view(text)};
    VariantCopy(&ValueAt(tree, path), &v);
}

// The highest byte comes first: 0xC0A80101 splits into C0, A8, 01 and 01 and gives 192.168.1.1.
std::string Dotted(DWORD address)
{
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

constexpr SAddressRange kDefaultRange{0xC0A80101, 0xC0A801FF};   // 192.168.1.1-192.168.1.255

}   // namespace

SNetworkOptions LoadNetworkOptions(CGenericOptionTree& tree)
{
    SNetworkOptions o;
    o.connectionPort = ReadUnsigned(tree, "NetworkOptions/ConnectionPort", kDefaultConnectionPort);
    if (o.connectionPort == 0)
        o.connectionPort = kDefaultConnectionPort;   // a stored 0 (a file from elsewhere) searches the default
    o.useProxy = ReadFlag(tree, "NetworkOptions/UseProxy");
    o.proxyType = ReadSigned(tree, "NetworkOptions/ProxyType", kProxyTypeHttps);
    o.httpsAddress = ReadText(tree, "NetworkOptions/HTTPSProxyAddress");
    o.httpsPort = ReadProxyPort(tree, "NetworkOptions/HTTPSProxyAddress", "NetworkOptions/HTTPSProxyPort",
                                kDefaultHttpsProxyPort);
    o.socks4Address = ReadText(tree, "NetworkOptions/SOCKS4ProxyAddress");
    o.socks4Port = ReadProxyPort(tree, "NetworkOptions/SOCKS4ProxyAddress", "NetworkOptions/SOCKS4ProxyPort",
                                 kDefaultSocksProxyPort);
    o.socks5Address = ReadText(tree, "NetworkOptions/SOCKS5ProxyAddress");
    o.socks5Port = ReadProxyPort(tree, "NetworkOptions/SOCKS5ProxyAddress", "NetworkOptions/SOCKS5ProxyPort",
                                 kDefaultSocksProxyPort);
    o.socks5User = ReadText(tree, "NetworkOptions/SOCKS5User");
    const VARIANT& stored = ValueAt(tree, "NetworkOptions/SOCKS5Password");
    // A password never stored skips deciphering. The result is dropped on purpose, so a text that
    // cannot be deciphered does not stop the other options from loading.
    if (IsSet(stored))
        (void)DecipherProxyPassword(TextOf(stored), o.socks5Password);
    return o;
}

// The options are taken by non-const reference because a zero connection port is corrected in the
// caller's copy too, which keeps it equal to what is stored.
HRESULT SaveNetworkOptions(CGenericOptionTree& tree, SNetworkOptions& o)
{
    if (o.connectionPort == 0)
        o.connectionPort = kDefaultConnectionPort;
    WriteUnsigned(tree, "NetworkOptions/ConnectionPort", o.connectionPort);
    {
        CComVariant flag(o.useProxy);
        VariantCopy(&ValueAt(tree, "NetworkOptions/UseProxy"), &flag);
    }
    WriteSigned(tree, "NetworkOptions/ProxyType", o.proxyType);
    WriteText(tree, "NetworkOptions/HTTPSProxyAddress", o.httpsAddress);
    WriteUnsigned(tree, "NetworkOptions/HTTPSProxyPort", o.httpsPort);
    WriteText(tree, "NetworkOptions/SOCKS4ProxyAddress", o.socks4Address);
    WriteUnsigned(tree, "NetworkOptions/SOCKS4ProxyPort", o.socks4Port);
    WriteText(tree, "NetworkOptions/SOCKS5ProxyAddress", o.socks5Address);
    WriteUnsigned(tree, "NetworkOptions/SOCKS5ProxyPort", o.socks5Port);
    WriteText(tree, "NetworkOptions/SOCKS5User", o.socks5User);
    std::u16string stored;
    // The password comes last because it is the one step whose failure is reported. By then the
    // other settings are in the tree, and the password node keeps its earlier value.
    if (const HRESULT hr = EncipherProxyPassword(o.socks5Password, stored); FAILED(hr))
        return hr;
    WriteText(tree, "NetworkOptions/SOCKS5Password", stored);
    return S_OK;
}

// The speed is not among the values that SaveNetworkOptions writes, so saving those leaves it as
// it was.
LONG ReadSearchSpeed(CGenericOptionTree& tree)
{
    return ReadSigned(tree, "NetworkOptions/SearchSpeed", kDefaultSearchSpeed);
}

std::string AddressRangeName(const SAddressRange& range)
{
    return Dotted(range.begin) + "-" + Dotted(range.end);
}

std::vector<SAddressRange> ReadAddressRanges(CGenericOptionTree& tree)
{
    COptionNode* list = tree.FindNode("NetworkOptions/IPList", false);
    std::vector<SAddressRange> ranges;
    for (const auto& child : list->GetChildren()) {
        // Requiring the nodes to exist keeps a read from adding empty Begin and End nodes to a
        // damaged entry.
        COptionNode* begin = child->FindNode("Begin", true);
        COptionNode* end = child->FindNode("End", true);
        CComVariant b, e;
        if (!begin || !end || FAILED(VariantChangeType(&b, &begin->Value(), 0, VT_UI4)) ||
            FAILED(VariantChangeType(&e, &end->Value(), 0, VT_UI4)))
            continue;   // a damaged range is left out, not guessed
        ranges.push_back({b.ulVal, e.ulVal});
    }
    // The test is on the stored list, not on the result: if entries exist but all of them are
    // damaged, the caller gets an empty vector and not the default range.
    if (list->GetChildren().empty())
        ranges.push_back(kDefaultRange);
    return ranges;
}

void WriteAddressRanges(CGenericOptionTree& tree, const std::vector<SAddressRange>& ranges)
{
    COptionNode* list = tree.FindNode("NetworkOptions/IPList", false);
    // Clearing first makes the stored list match ranges exactly. With an empty vector the list
    // stays empty, and the next ReadAddressRanges answers with the default range.
    list->RemoveChildren();
    for (const SAddressRange& r : ranges) {
        COptionNode& node = list->GetChild(AddressRangeName(r));
        CComVariant b, e;
        b.vt = e.vt = VT_UI4;
        b.ulVal = r.begin;
        e.ulVal = r.end;
        VariantCopy(&node.GetChild("Begin").Value(), &b);
        VariantCopy(&node.GetChild("End").Value(), &e);
    }
}

std::vector<std::u16string> ReadComputerHistory(CGenericOptionTree& tree)
{
    std::vector<std::u16string> names;
    for (const auto& child : tree.FindNode("ComputerHistory", false)->GetChildren())
        names.push_back(TextOf(child->Value()));
    return names;
}

void AddComputerHistory(CGenericOptionTree& tree, const std::u16string& name)
{
    COptionNode* history = tree.FindNode("ComputerHistory", false);
    const std::string key = Utf16ToUtf8(name);
    // A known name keeps its place, so age counts from when a name was first added, not from its
    // last use.
    if (history->HasChild(key))
        return;
    CComVariant text{std::u16string_view(name)};
    // GetChild takes the key as one name, so a slash in it is not read as a path separator.
    VariantCopy(&history->GetChild(key).Value(), &text);
    // New names are appended at the back, so the front child is the oldest. The loop, unlike a
    // single removal, also trims a loaded history that was longer than the limit.
    while (history->GetChildren().size() > kMaxComputerHistory)
        history->RemoveChild(history->GetChildren().front().get());
}

}   // namespace NSServerSearch
