#pragma once
// Message texts for error codes, as a system message lookup gives them.

#include <string>

#include "platform/base/wintypes.h"

// The text for a Win32 code or an HRESULT (FACILITY_WIN32 codes are looked up by their
// Win32 code). Texts end with ".\r\n" as the system's message table writes them.
// Returns an empty string when no text is known.
std::u16string SystemErrorText(DWORD codeOrHResult);
std::string SystemErrorTextUtf8(DWORD codeOrHResult);
