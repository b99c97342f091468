#pragma once
// Error texts of the search component's HTTP client, and the component's string table.
//
// Every failure of a request ends in one SSearchError (CServerCommunicator::SError) whose
// only content is the finished text shown to the user, for example
//     Address 192.168.0.5 is not available: Not modified (304)
// The address in every such text is the display form of a connection bar (no SOCKS5
// password); callers never put a full bar into one.
//
// Strings live in the resource table of the module "mhcns" (English; the component's
// localisation helper may choose another language once other tables are added). The table
// is registered at its first use by this copy of the library. Thread-safe.

#include <string>
#include <string_view>

#include "platform/base/wintypes.h"
#include "platform/ui/resources.h"

namespace NSServerSearch {

struct SSearchError {
    std::u16string m_text;
};

inline constexpr UINT IDS_ADDRESS_NOT_AVAILABLE = 1110;   // "Address %s is not available: %s (%s)"

// The module "mhcns" with the strings of this file; never null.
HMODULE SearchResourceModule();
// A string of that module; empty when it has none.
std::u16string LoadSearchString(UINT id);

// The system's text for a code (Win32, Winsock or HRESULT), cut at its first CR and then at
// its first LF; empty when there is none.
std::u16string SystemErrorText(DWORD code);
// String 1110 with the address, the reason and the code: "0x%X" when hex (failed calls),
// "%d" otherwise (HTTP statuses).
std::u16string FormatAddressError(std::u16string_view address, std::u16string_view reason, DWORD code, bool hex);
// The table text of an HTTP status, else defaultText.
std::u16string HttpStatusText(int status, std::u16string_view defaultText);

// An SSearchError for a failed call: the system's text for hr with hr in hex.
[[noreturn]] void ThrowCallError(std::u16string_view address, HRESULT hr);
// An SSearchError with a reason of our own and a code in hex.
[[noreturn]] void ThrowReasonError(std::u16string_view address, std::u16string_view reason, HRESULT hr);

}   // namespace NSServerSearch
