#pragma once
// Moving the server's records to and from the "item" elements of QVVeyraSrvCfg.xml. The
// tree binding (server/shared/xmlconfigtree.h) calls ExchangeCamera and ExchangeInterface
// once per item; CXmlExchange says the direction.
//
// Attribute rules:
// - integers and flags are written as decimal text, flags as "0" or "1"; they are read as
//   C's "%i" reads them ("0x10" is 16, "010" is 8), a flag being 1 when the number is not 0;
//   a missing attribute or an unreadable number leaves the field as it was;
// - texts are stored as they are (UTF-8 in memory);
// - the three passwords are stored scrambled (passwordscrambler.h), the empty password as
//   the empty text; a missing or undecodable password attribute gives the placeholder
//   password (placeholderpassword.h).
// The attributes and their order are those of the attribute table (attributetable.h).
// Reading says nothing about what it finds; the check of the loaded file (configcheck.h)
// names each value that is not what it should be.
//
// Results: S_OK; on reading, the type check's failure (the item is not taken) or E_FAIL
// when no placeholder password can be had; on writing, the first failing attribute (a
// password longer than 255 bytes is refused). Passwords are never traced.

#include "configuration/configinterfaces.h"
#include "server/config/camconfig.h"
#include "server/shared/xmlconfighelpers.h"

class PlaceholderPassword;

// Returned when an item's "type" is not the one asked for.
inline constexpr HRESULT kWrongItemType = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Writing: sets the attribute name to type. Reading: the attribute must exist and equal
// type exactly; kConfigNotFound when missing, kWrongItemType when different.
[[nodiscard]] HRESULT ExchangeTypeAttribute(const OLECHAR* name, const OLECHAR* type,
                                            const XmlConfig::CXmlExchange& exchange);

[[nodiscard]] HRESULT WriteIntAttribute(const OLECHAR* name, const XmlConfig::CXmlExchange& exchange, int value);
[[nodiscard]] HRESULT WriteBoolAttribute(const OLECHAR* name, const XmlConfig::CXmlExchange& exchange, int flag);

// Both directions; reading follows the rules above and returns S_OK also when the
// attribute is missing or unreadable.
[[nodiscard]] HRESULT ExchangeIntAttribute(const OLECHAR* name, const XmlConfig::CXmlExchange& exchange, int& value);
[[nodiscard]] HRESULT ExchangeFlagAttribute(const OLECHAR* name, const XmlConfig::CXmlExchange& exchange, int& flag);
[[nodiscard]] HRESULT ExchangeTextAttribute(const OLECHAR* name, const XmlConfig::CXmlExchange& exchange,
                                            std::string& text);
[[nodiscard]] HRESULT ExchangePasswordAttribute(const OLECHAR* name, const XmlConfig::CXmlExchange& exchange,
                                                std::string& password, PlaceholderPassword& placeholder);

// One camera item: "type" = "cam", then the attributes of CCamConfig in field order. On
// reading only, "boschModel" (when present and not negative) replaces model; it is never
// written. Uses the process's placeholder password.
[[nodiscard]] HRESULT ExchangeCamera(XmlConfig::CXmlExchange& exchange, CCamConfig& record);
[[nodiscard]] HRESULT ExchangeCamera(XmlConfig::CXmlExchange& exchange, CCamConfig& record,
                                     PlaceholderPassword& placeholder);

// One interface item: "type" = "interface", "address", "port". An address that is not a
// dotted IPv4 address is read as it is (the listener skips it).
[[nodiscard]] HRESULT ExchangeInterface(XmlConfig::CXmlExchange& exchange, CInterfaceConfig& record);
