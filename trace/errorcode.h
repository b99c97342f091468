#pragma once
// Readable error codes for trace texts: "0x80004005:'Unspecified error'".

#include <string>

#include "trace/sharedtext.h"
#include "platform/base/wintypes.h"

// The system's English message for a Win32 code or an HRESULT, trailing line ends and blanks
// cut (the first character is never cut); a null text when the system has none. Inserts such
// as "%1" stay as written. Message tables of modules do not exist on this platform, so a
// module name adds nothing: the system's table is the only source.
CSharedText GetErrorMessageText(DWORD messageId, const char16_t* moduleName);

// "0x" and the code in lower-case hexadecimal without leading zeros, then ":'" text "'"
// when the system has a message for the code.
std::u16string FormatErrorCode(DWORD code);

// Appends "0x" and `value` in lower-case hexadecimal without leading zeros.
void AppendHex(std::u16string& text, DWORD value);

// Cuts carriage returns, line feeds and blanks from the end, never the first character.
void TrimMessageEnd(std::u16string& text);
