#pragma once
// Helpers of the credential blob tests: hex text, a keystream of the tests' own (written
// apart from platform/base's RC4, so a shared slip cannot hide), the deciphered plain bytes of
// a blob, and the machine setting of the key in a test's registry.

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/registry/registry.h"
#include "securityhelper/credentialblob.h"
#include "securityhelper/credentialkey.h"

namespace blobtest {

using Blob = std::array<BYTE, kCredentialBlobSize>;

inline std::string Hex(const BYTE* bytes, std::size_t size)
{
    std::string out;
    char digits[3];
    for (std::size_t n = 0; n < size; ++n) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[n]);
        out += digits;
    }
    return out;
}

inline std::string Hex(const Blob& blob)
{
    return Hex(blob.data(), blob.size());
}

inline std::vector<BYTE> Keystream(const std::array<BYTE, kCredentialKeySize>& key, std::size_t count)
{
    int s[256];
    for (int n = 0; n < 256; ++n)
        s[n] = n;
    for (int n = 0, j = 0; n < 256; ++n) {
        j = (j + s[n] + key[std::size_t(n) % key.size()]) % 256;
        std::swap(s[n], s[j]);
    }
    std::vector<BYTE> out;
    for (int i = 0, j = 0; out.size() < count;) {
        i = (i + 1) % 256;
        j = (j + s[i]) % 256;
        std::swap(s[i], s[j]);
        out.push_back(BYTE(s[(s[i] + s[j]) % 256]));
    }
    return out;
}

// Bytes 8..127 deciphered; bytes 0..7 as they are.
inline Blob Plain(const Blob& blob, const CredentialBlobKey& key)
{
    const std::vector<BYTE> ks = Keystream(key.Bytes(), kCredentialBlobSize - kCredentialNameOffset);
    Blob plain = blob;
    for (std::size_t p = kCredentialNameOffset; p < kCredentialBlobSize; ++p)
        plain[p] = BYTE(blob[p] ^ ks[p - kCredentialNameOffset]);
    return plain;
}

// A key of the tests' own, unlike the default.
inline CredentialBlobKey TestKey()
{
    return CredentialBlobKey({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD,
                              0xEE, 0xFF});
}

// Writes the setting's value with the given type and bytes; true on success.
inline bool SetKeySetting(DWORD type, const std::vector<BYTE>& data)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kCredentialKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        LONG(ERROR_SUCCESS))
        return false;
    const LONG rc = RegSetValueEx(key, kCredentialKeyValueName, 0, type, data.data(), DWORD(data.size()));
    RegCloseKey(key);
    return rc == LONG(ERROR_SUCCESS);
}

inline bool SetKeySetting(const CredentialBlobKey& key)
{
    return SetKeySetting(REG_BINARY, std::vector<BYTE>(key.Bytes().begin(), key.Bytes().end()));
}

}   // namespace blobtest
