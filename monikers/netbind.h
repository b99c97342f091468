#pragma once
// Binding a network moniker: the server object it names is created through the server-kind
// table (serverkinds.h) and one of two transports.
//
// The protocols come from the bind-info holder registered under "_MHBI_Holder_": the local
// protocol for a moniker of this computer, the remote protocol for any other, and an extra
// bind text appended to the moniker's own when a protocol entry matches. The name "MSDCOM"
// (any case) and the empty name mean plain DCOM (CoGetClassObject for a local or remote
// server on the bind text's host); any other name is handed to the remote object transport
// (QVDCOMManager) in the connection string "{protocol|bind text}".
//
// Errors: kNoLocalProtocol / kNoRemoteProtocol when no entry of the moniker's protocol list
// matches; E_NOINTERFACE for a public class id not in the table (nothing touched, nothing
// traced); a connection string longer than kMaxConnectionString characters is refused with
// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) and a trace, never cut. Creation failures
// come back unchanged after "warning" traces positioned in
// "NetMonikerImpl<class CNetMoniker>::CreateObject"; a traced bind text shows no URL
// password.

#include <string>
#include <string_view>

#include "platform/com/moniker.h"

inline constexpr HRESULT kNoLocalProtocol = HR(0x80040097);
inline constexpr HRESULT kNoRemoteProtocol = HR(0x80040098);
inline constexpr std::size_t kMaxConnectionString = 511;

struct BindProtocols {
    std::u16string local;
    std::u16string remote;
    std::u16string extra;
};

// The holder's three strings, read in the order local, remote, extra. The bind context's
// error when no holder is registered (E_FAIL when it names nothing), the holder's when it
// lacks IBindProtocolInfo, the first failing getter's otherwise.
[[nodiscard]] HRESULT ReadBindProtocols(IBindCtx* pbc, BindProtocols& protocols);

// The entry of the comma-separated protocol list that the wanted protocol selects: entries
// and the wanted name read "MSDCOM" as empty and compare without regard to case; an empty
// list is one empty entry. S_OK with the entry (as written, "MSDCOM" made empty), or
// `noMatch`.
[[nodiscard]] HRESULT MatchBindProtocol(std::u16string_view protocolList, std::u16string_view wanted,
                                        HRESULT noMatch, std::u16string& entry);

// "{protocol|bindText}"; ERROR_INSUFFICIENT_BUFFER (traced) when it would pass
// kMaxConnectionString characters.
[[nodiscard]] HRESULT FormatConnectionString(std::u16string_view protocol, std::u16string_view bindText,
                                             std::u16string& connection);

// Creates the object of the server kind publicId over protocol (empty: plain DCOM) at the
// server the bind text names, and hands out riid of it.
[[nodiscard]] HRESULT CreateServerObject(const CLSID& publicId, std::u16string_view protocol,
                                         std::u16string_view bindText, REFIID riid, void** ppv);

// The synchronous bind: protocols from the holder, local or remote by isLocal (S_OK: this
// computer), the first matching entry, the extra bind text appended, then the creation.
[[nodiscard]] HRESULT BindNetMoniker(IBindCtx* pbc, const CLSID& publicId, std::u16string_view protocolList,
                                     std::u16string_view bindText, HRESULT isLocal, REFIID riid, void** ppv);
