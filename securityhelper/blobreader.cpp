/*
 * Turns a credential blob back into two texts: it checks size and header, deciphers into a local
 * buffer, cuts each field at its terminator and only then touches the outputs. The overload
 * without a key fetches the machine's key and passes everything on to the other one. The
 * deciphered buffer is zeroed before the fields are judged, so success and failure share that
 * step.
 */
#include "securityhelper/blobreader.h"

#include <array>
#include <optional>

#include "platform/base/rc4.h"
#include "securityhelper/credentialblob.h"
#include "securityhelper/credentialkey.h"

namespace {

// The text of one deciphered field up to its terminator; nothing when the field has none.
std::optional<std::u16string> BlobFieldText(const BYTE* field)
{
    std::u16string text;
    // p runs from 0 to 58, which is 30 units: at most 29 characters and the terminator. The low
    // byte comes first, so 0x41 0x00 gives U+0041.
    for (std::size_t p = 0; p + 1 < kCredentialFieldSize; p += 2) {
        const char16_t c = char16_t(field[p] | (field[p + 1] << 8));
        if (c == 0)
            return text;
        text.push_back(c);
    }
    SecureZeroMemory(text.data(), text.size() * sizeof(char16_t));
    return std::nullopt;
}

void ClearText(std::u16string& text)
{
    // Zeroed before clear, which only resets the length and leaves the characters in the buffer.
    SecureZeroMemory(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

}   // namespace

HRESULT ReadAuthenticationBlob(const BYTE* pbAuth, DWORD cbAuth, const CredentialBlobKey& key, std::u16string& name,
                               std::u16string& password)
{
    if (!pbAuth)
        return E_POINTER;
    // The exact size is settled before any byte of the blob is read.
    if (cbAuth != kCredentialBlobSize)
        return E_INVALIDARG;
    if (pbAuth[0] != kCredentialSignature0 || pbAuth[1] != kCredentialSignature1 || pbAuth[2] != kCredentialVersion)
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

    std::array<BYTE, kCredentialBlobSize> plain{};
    {
        // The keystream starts at byte 8 and runs unbroken over both fields, 120 bytes in one
        // call. Starting at byte 0 or restarting for the password would garble the text.
        Rc4 rc4(key.Bytes());
        rc4.Process(std::span<const BYTE>(pbAuth + kCredentialNameOffset, kCredentialBlobSize - kCredentialNameOffset),
                    std::span<BYTE>(plain.data() + kCredentialNameOffset, kCredentialBlobSize - kCredentialNameOffset));
    }
    std::optional<std::u16string> readName = BlobFieldText(plain.data() + kCredentialNameOffset);
    std::optional<std::u16string> readPassword = BlobFieldText(plain.data() + kCredentialPasswordOffset);
    SecureZeroMemory(plain.data(), plain.size());
    if (!readName || !readPassword) {
        if (readName)
            ClearText(*readName);
        if (readPassword)
            ClearText(*readPassword);
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    // Swapped, not moved: a move of a short text copies its characters and leaves them behind.
    ClearText(name);
    ClearText(password);
    name.swap(*readName);
    password.swap(*readPassword);
    return S_OK;
}

HRESULT ReadAuthenticationBlob(const BYTE* pbAuth, DWORD cbAuth, std::u16string& name, std::u16string& password)
{
    // The key is read before the arguments are checked, so its failure is returned even when
    // pbAuth is null.
    CredentialBlobKey key;
    const HRESULT hr = ReadCredentialBlobKey(key);
    if (FAILED(hr))
        return hr;
    return ReadAuthenticationBlob(pbAuth, cbAuth, key, name, password);
}

