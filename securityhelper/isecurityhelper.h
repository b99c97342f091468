#pragma once
// The class SecurityHelper of the component mhcsh and its interface, as callers (the client
// program) see them.

#include "platform/base/guid.h"
#include "platform/com/unknwn.h"

inline constexpr CLSID CLSID_SecurityHelper = MakeGuid("{780DA0D6-6426-4822-A14D-B6C6F4CF1004}");
inline constexpr char16_t kProgIdSecurityHelper[] = u"Custodex.SecurityHelper";
// The versioned ProgID is registered cut short exactly like this; callers rely on its text.
inline constexpr char16_t kProgIdSecurityHelperVersioned[] = u"Custodex.SecurityHelpe.1";

struct ISecurityHelper : IUnknown {
    // Builds the 128-byte credential blob of the user name and password (either may be null:
    // the empty text; at most 29 UTF-16 units each) in a new block of the task allocator, which
    // the caller clears and frees (CoTaskMemFree).
    //   S_OK           *ppbAuth is the block, *pcbAuth is 128
    //   E_POINTER      pcbAuth or ppbAuth is null
    //   E_INVALIDARG   a text is too long; the outputs are untouched
    //   E_OUTOFMEMORY  *ppbAuth is null; *pcbAuth is not written
    //   the key setting's failure (securityhelper/credentialkey.h); the outputs are untouched
    STDMETHOD(PrepareAuthenticationInfo)(LPCOLESTR pszName, LPCOLESTR pszPassword, ULONG* pcbAuth, BYTE** ppbAuth) = 0;
};
PTZ_DECLARE_IID(ISecurityHelper, "{9D884ADF-C947-4715-8A10-7C3E3F4D84F4}");
inline constexpr IID IID_ISecurityHelper = IIDOf<ISecurityHelper>();
