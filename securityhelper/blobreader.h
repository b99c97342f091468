#pragma once
// Reading a credential blob (credentialblob.h), as the host system's servers do: the same
// keystream over bytes 8..127, then the user name from byte 8 and the password from byte 68,
// each up to its terminator. Nothing in the programs or components reads a blob; the host
// system's simulators and the tests do.
//
//   S_OK                  name and password hold the texts
//   E_POINTER             pbAuth is null
//   E_INVALIDARG          cbAuth is not kCredentialBlobSize
//   HRESULT_FROM_WIN32(ERROR_INVALID_DATA)
//                         no signature "AI" with version 1, or a field without a terminator
//   the key setting's failure (ReadCredentialBlobKey) for the first form
// On failure name and password are left as they were. The callers clear the texts after use.
// Any thread may call.

#include <string>

#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

class CredentialBlobKey;

[[nodiscard]] HRESULT ReadAuthenticationBlob(const BYTE* pbAuth, DWORD cbAuth, std::u16string& name,
                                             std::u16string& password);
[[nodiscard]] HRESULT ReadAuthenticationBlob(const BYTE* pbAuth, DWORD cbAuth, const CredentialBlobKey& key,
                                             std::u16string& name, std::u16string& password);
