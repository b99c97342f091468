#pragma once
// The key of the credential blob: one 16-byte value shared by every builder and reader of
// blobs on a machine, because the host system's servers decipher what the client and the
// component mhcsh build.
//
// It is a machine-wide setting: the REG_BINARY value CredentialBlobKey of 16 bytes under
// HKEY_LOCAL_MACHINE\SOFTWARE\Quorvel\Marnholt. Without the value (or the key) the built-in
// default below is used, so client and host agree out of the box. A value of another type or
// length is refused with kCredentialKeyInvalid and one trace line that names the setting; the
// key itself is never traced.
//
// Any thread may call. The key is read at each use, so a changed setting counts from the next
// blob on.

#include <array>
#include <cstddef>

#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

inline constexpr char16_t kCredentialKeyPath[] = u"SOFTWARE\\Quorvel\\Marnholt";
inline constexpr char16_t kCredentialKeyValueName[] = u"CredentialBlobKey";
inline constexpr std::size_t kCredentialKeySize = 16;

// The setting exists but is not a REG_BINARY value of exactly 16 bytes.
inline constexpr HRESULT kCredentialKeyInvalid = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// A copy of the key that clears itself when it goes.
class CredentialBlobKey {
public:
    CredentialBlobKey() = default;
    explicit CredentialBlobKey(const std::array<BYTE, kCredentialKeySize>& bytes) : m_bytes(bytes) {}
    ~CredentialBlobKey();
    CredentialBlobKey(const CredentialBlobKey& other) = default;
    CredentialBlobKey& operator=(const CredentialBlobKey& other) = default;

    // The built-in default.
    static CredentialBlobKey Default();

    const std::array<BYTE, kCredentialKeySize>& Bytes() const { return m_bytes; }
    std::array<BYTE, kCredentialKeySize>& Bytes() { return m_bytes; }

private:
    std::array<BYTE, kCredentialKeySize> m_bytes{};
};

// Reads the setting into key: S_OK with the value, or with the default when the value or its
// key is absent; kCredentialKeyInvalid for a value of another type or length; the registry's
// own failure (HRESULT_FROM_WIN32) when it cannot be read. On failure key is cleared.
[[nodiscard]] HRESULT ReadCredentialBlobKey(CredentialBlobKey& key) noexcept;
