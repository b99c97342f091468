/*
 * Reads the key from the registry straight into the caller's object and falls back to the built-in
 * one only when the registry key or the value is absent. Any other outcome is an error that leaves
 * the object zeroed.
 */
#include "securityhelper/credentialkey.h"

#include "trace/trace.h"
#include "platform/base/rc4.h"
#include "platform/registry/registry.h"

namespace {

// The default of this suite's installations. Sites that want a key of their own set the
// value on every machine of the installation, hosts included.
constexpr std::array<BYTE, kCredentialKeySize> kDefaultCredentialKey{
    0xA7, 0x4C, 0x84, 0x1E, 0x81, 0x49, 0xF1, 0x2B, 0x19, 0x32, 0x56, 0xE3, 0xE7, 0x7C, 0x38, 0xA5};

}   // namespace

CredentialBlobKey::~CredentialBlobKey()
{
    // SecureZeroMemory is not optimised away, as a plain memset on a dying object may be. Each
    // copy wipes its own bytes.
    SecureZeroMemory(m_bytes.data(), m_bytes.size());
}

CredentialBlobKey CredentialBlobKey::Default()
{
    return CredentialBlobKey(kDefaultCredentialKey);
}

HRESULT ReadCredentialBlobKey(CredentialBlobKey& key) noexcept
{
    std::array<BYTE, kCredentialKeySize>& bytes = key.Bytes();
    // The failure return after opening the key has no clearing of its own and relies on this one.
    SecureZeroMemory(bytes.data(), bytes.size());

    HKEY hKey = nullptr;
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kCredentialKeyPath, 0, KEY_READ, &hKey);
    // Only absence selects the default. Falling back on, say, a denied access would hide a key
    // that the other machines use.
    if (rc == LONG(ERROR_FILE_NOT_FOUND)) {
        bytes = kDefaultCredentialKey;
        return S_OK;
    }
    if (rc != LONG(ERROR_SUCCESS)) {
        TRACE_MESSAGE("error",
                      "credential blob key: HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvel\\Marnholt cannot be opened "
                      "(error %ld)\n",
                      static_cast<long>(rc));
        return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    }

    DWORD type = REG_NONE;
    // Goes in as the buffer's capacity and comes back as the value's length, so a longer value
    // yields ERROR_MORE_DATA instead of an overrun.
    DWORD size = DWORD(bytes.size());
    rc = RegQueryValueEx(hKey, kCredentialKeyValueName, nullptr, &type, bytes.data(), &size);
    // Closed before the result is examined, so none of the returns below has to do it.
    RegCloseKey(hKey);
    if (rc == LONG(ERROR_FILE_NOT_FOUND)) {
        bytes = kDefaultCredentialKey;
        return S_OK;
    }
    // Success alone is not enough: a 10-byte binary value or a 16-byte string also reads without
    // error.
    if (rc == LONG(ERROR_SUCCESS) && type == REG_BINARY && size == kCredentialKeySize)
        return S_OK;

    SecureZeroMemory(bytes.data(), bytes.size());
    // ERROR_MORE_DATA means the value exists but is too long, for example 20 bytes, so it counts
    // as an invalid setting rather than a read failure.
    if (rc != LONG(ERROR_SUCCESS) && rc != LONG(ERROR_MORE_DATA)) {
        TRACE_MESSAGE("error",
                      "credential blob key: HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvel\\Marnholt\\CredentialBlobKey "
                      "cannot be read (error %ld)\n",
                      static_cast<long>(rc));
        return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    }
    TRACE_MESSAGE("error",
                  "credential blob key: HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvel\\Marnholt\\CredentialBlobKey must be "
                  "a REG_BINARY value of 16 bytes, not type %lu with %lu bytes\n",
                  static_cast<unsigned long>(type), static_cast<unsigned long>(size));
    return kCredentialKeyInvalid;
}
