#include "securityhelper/credentialblob.h"

#include "trace/trace.h"
#include "platform/base/rc4.h"
#include "securityhelper/credentialkey.h"

namespace {

// The length in code units, reading no further than one unit past the limit: a text that long
// is refused whatever follows, and a caller's unterminated buffer is not read to its end.
std::size_t BlobTextUnits(LPCOLESTR text)
{
    std::size_t n = 0;
    if (text) {
        while (n <= kCredentialMaxUnits && text[n] != 0)
            ++n;
    }
    return n;
}

// Writes one field at `offset`: the text with its terminator, then the filler, each byte
// enciphered with the next keystream byte.
void WriteBlobField(BYTE* blob, std::size_t offset, LPCOLESTR text, std::size_t units, Rc4& rc4) noexcept
{
    std::size_t p = offset;
    for (std::size_t u = 0; u <= units; ++u) {
        const char16_t c = u < units ? text[u] : char16_t(0);
        blob[p] = BYTE(BYTE(c & 0xFF) ^ rc4.NextByte());
        ++p;
        blob[p] = BYTE(BYTE(c >> 8) ^ rc4.NextByte());
        ++p;
    }
    // k < p always holds, so blob[k] is final when it is copied.
    for (std::size_t k = 0; p < offset + kCredentialFieldSize; ++k, ++p)
        blob[p] = BYTE(blob[k] ^ rc4.NextByte());
}

[[nodiscard]] HRESULT CheckBlobArguments(LPCOLESTR pszName, LPCOLESTR pszPassword, const BYTE* pbAuth,
                                         const DWORD* pcbAuth) noexcept
{
    if (!pbAuth || !pcbAuth)
        return TRACE_FAILED_CHECK(pbAuth && pcbAuth, E_POINTER);
    // Only the lengths are traced: a name or password never reaches a trace.
    if (BlobTextUnits(pszName) > kCredentialMaxUnits) {
        TRACE_MESSAGE("error", "credential blob: the user name is longer than %zu UTF-16 units\n",
                      kCredentialMaxUnits);
        return E_INVALIDARG;
    }
    if (BlobTextUnits(pszPassword) > kCredentialMaxUnits) {
        TRACE_MESSAGE("error", "credential blob: the password is longer than %zu UTF-16 units\n",
                      kCredentialMaxUnits);
        return E_INVALIDARG;
    }
    return S_OK;
}

}   // namespace

HRESULT BuildAuthenticationBlob(LPCOLESTR pszName, LPCOLESTR pszPassword, const CredentialBlobKey& key, BYTE* pbAuth,
                                DWORD* pcbAuth) noexcept
{
    const HRESULT hr = CheckBlobArguments(pszName, pszPassword, pbAuth, pcbAuth);
    if (FAILED(hr))
        return hr;

    pbAuth[0] = kCredentialSignature0;
    pbAuth[1] = kCredentialSignature1;
    pbAuth[2] = kCredentialVersion;
    for (std::size_t n = 3; n < kCredentialHeaderSize; ++n)
        pbAuth[n] = 0;

    Rc4 rc4(key.Bytes());   // wiped when it goes
    WriteBlobField(pbAuth, kCredentialNameOffset, pszName, BlobTextUnits(pszName), rc4);
    WriteBlobField(pbAuth, kCredentialPasswordOffset, pszPassword, BlobTextUnits(pszPassword), rc4);
    *pcbAuth = kCredentialBlobSize;
    return S_OK;
}

HRESULT BuildAuthenticationBlob(LPCOLESTR pszName, LPCOLESTR pszPassword, BYTE* pbAuth, DWORD* pcbAuth) noexcept
{
    // Bad arguments fail before the setting is read, so they never depend on it.
    HRESULT hr = CheckBlobArguments(pszName, pszPassword, pbAuth, pcbAuth);
    if (FAILED(hr))
        return hr;
    CredentialBlobKey key;   // cleared when it goes
    hr = ReadCredentialBlobKey(key);
    if (FAILED(hr))
        return hr;
    return BuildAuthenticationBlob(pszName, pszPassword, key, pbAuth, pcbAuth);
}
