/*
 * Enciphers and deciphers the stored proxy password. The prefix of a stored value picks the way
 * back: without it the text goes through the lenient Base64 decoder and RC4, with it through
 * strict Base64 and AES-256-GCM under the key from LoadKey. Both ways share one plaintext layout,
 * made by PasswordPlaintext and read by PasswordFromPlaintext. Only EncipherProxyPassword lets
 * LoadKey create the key file; deciphering without one fails.
 */
#include "connectionbar/proxypassword.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/base/base64.h"
#include "platform/base/paths.h"
#include "platform/base/rc4.h"
#include "platform/base/textconv.h"
#include "platform/registry/registry.h"
#include "connectionbar/searchtext.h"

namespace NSServerSearch {

namespace {

// The key, nonce and tag sizes of AES-256-GCM. A sealed value is laid out as nonce, cipher text,
// tag, so another nonce or tag size would make stored values unreadable.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

// Writes the low byte first whatever the machine's byte order: "Op" gives 4F 00 70 00 00 00. The
// reservation covers the terminator too, so the vector never reallocates and leaves no copy of the
// password in freed memory.
std::vector<BYTE> PasswordPlaintext(std::u16string_view password)
{
    std::vector<BYTE> bytes;
    bytes.reserve((password.size() + 1) * 2);
    for (const char16_t c : password) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

std::u16string PasswordFromPlaintext(const std::vector<BYTE>& bytes)
{
    std::u16string password;
    // Comparing i + 1 with the size, not i with size - 1, keeps an empty vector from wrapping the
    // unsigned bound.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0)
            break;
        password += c;
    }
    return password;
}

// The legacy cipher: RC4 keyed with the first byte of the key's 8-bit form only.
void LegacyRc4(std::vector<BYTE>& bytes, std::u16string_view key)
{
    // RC4 is its own inverse, so this one function serves both directions. The key byte is the
    // first of the UTF-8 form: 54 for the default key, but the lead byte C3 for a key that starts
    // with U+00E9.
    const std::string narrow = Utf16ToUtf8(key.empty() ? std::u16string_view(kDefaultProxyPasswordKey) : key);
    const BYTE first = static_cast<BYTE>(narrow[0]);
    Rc4 rc4(std::span<const BYTE>(&first, 1));
    rc4.Process(bytes);
}

// Reads the per-user key, creating it when create is set and it does not exist.
HRESULT LoadKey(bool create, BYTE (&key)[kKeyBytes])
{
    const std::string path = ProxyPasswordKeyFile();
    // The first round may create the file; the second reads back whichever key was linked. A
    // process that lost the race therefore uses the winner's key and not its own, which nobody
    // could read later.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NOFOLLOW makes a symbolic link at this name fail with an error other than ENOENT, so
        // it does not lead to creation either.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            struct stat st {};
            // The checks run on the open descriptor, so they hold for the very file that is read.
            // Mode 0640 leaves 040 after the mask and is refused, 0600 leaves 0. A refused file
            // stays in place, as a new key could not open values sealed under the old one.
            const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
                            ::read(fd, key, kKeyBytes) == static_cast<ssize_t>(kKeyBytes);
            ::close(fd);
            return ok ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        }
        if (errno != ENOENT || !create)
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        // The error code is not looked at: without the folder, mkstemp fails next and reports it.
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        // A temporary file, filled and then linked into place: a reader never sees a
        // half-written key, and of two processes creating it at once the first one wins.
        std::string temp = path + ".XXXXXX";
        // The temporary file lies in the key's own folder because a hard link cannot cross file
        // systems.
        const int out = ::mkstemp(temp.data());
        if (out < 0)
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        BYTE fresh[kKeyBytes];
        // Content and mode are settled and flushed before the file gets its final name.
        bool ok = RAND_bytes(fresh, static_cast<int>(kKeyBytes)) == 1 && ::fchmod(out, 0600) == 0 &&
                  ::write(out, fresh, kKeyBytes) == static_cast<ssize_t>(kKeyBytes) && ::fsync(out) == 0;
        SecureZeroMemory(fresh, sizeof(fresh));
        // close stands first so that it also runs after an earlier step failed.
        ok = ::close(out) == 0 && ok;
        // link refuses an existing name, where rename would replace a key already in use. EEXIST
        // means another process was first and counts as success.
        if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
            ok = false;
        ::unlink(temp.c_str());
        if (!ok)
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

// Releases the context, and the key state inside it, on every way out of the functions below.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

}   // namespace

std::string ProxyPasswordKeyFile()
{
    return AppDataFolder() + "/Quorvel/Marnholt/ProxyPassword.key";
}

std::u16string ProxyPasswordKeySetting()
{
    CRegKey key;
    std::u16string value;
    if (key.Open(HKEY_CURRENT_USER, u"Software\\Quorvel\\Marnholt\\NetworkSearch", KEY_READ) == ERROR_SUCCESS &&
        key.QueryStringValue(u"ProxyPasswordKey", value) == ERROR_SUCCESS && !value.empty())
        return value;
    return kDefaultProxyPasswordKey;
}

std::u16string EncipherLegacyProxyPassword(std::u16string_view password, std::u16string_view key)
{
    std::vector<BYTE> bytes = PasswordPlaintext(password);
    LegacyRc4(bytes, key);
    return Utf8ToUtf16(Base64Encode(bytes.data(), bytes.size()));
}

bool DecipherProxyPassword(std::u16string_view stored, std::u16string& password)
{
    password.clear();
    const std::u16string_view prefix(kProtectedPasswordPrefix);
    // substr clamps, so a value shorter than the prefix, even an empty one, simply counts as
    // legacy. That path has no integrity check and returns true whatever the bytes give.
    if (stored.substr(0, prefix.size()) != prefix) {
        std::vector<BYTE> bytes = Base64Decode(Utf16ToUtf8(stored));
        LegacyRc4(bytes, ProxyPasswordKeySetting());
        password = PasswordFromPlaintext(bytes);
        SecureZeroMemory(bytes.data(), bytes.size());
        return true;
    }
    // The protected form is ours alone: strict Base64, so a damaged value is refused, not guessed.
    std::string sealedText;
    if (!DecodeBase64(Utf16ToUtf8(stored.substr(prefix.size())), sealedText))
        return false;
    const std::vector<BYTE> sealed(sealedText.begin(), sealedText.end());
    // Keeps the subtraction for cipherBytes from wrapping.
    if (sealed.size() < kNonceBytes + kTagBytes)
        return false;
    BYTE key[kKeyBytes];
    if (FAILED(LoadKey(false, key)))
        return false;
    const std::size_t cipherBytes = sealed.size() - kNonceBytes - kTagBytes;
    // GCM gives as many bytes as it takes; the spare block also keeps the buffer non-empty when
    // there is no cipher text.
    std::vector<BYTE> plain(cipherBytes + 16);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int n = 0, tail = 0;
    // The order matters: the nonce length must be set before the nonce is read, and the tag before
    // the final call, which compares it.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) == 1 &&
                    EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, sealed.data()) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), plain.data(), &n, sealed.data() + kNonceBytes,
                                      static_cast<int>(cipherBytes)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                                        const_cast<BYTE*>(sealed.data() + kNonceBytes + cipherBytes)) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), plain.data() + n, &tail) == 1;
    SecureZeroMemory(key, sizeof(key));
    // DecryptUpdate has already written text that was not yet authenticated, so plain is used only
    // after the final call succeeded.
    if (ok) {
        plain.resize(static_cast<std::size_t>(n + tail));
        password = PasswordFromPlaintext(plain);
    }
    SecureZeroMemory(plain.data(), plain.size());
    return ok;
}

HRESULT EncipherProxyPassword(std::u16string_view password, std::u16string& stored)
{
    BYTE key[kKeyBytes];
    if (const HRESULT hr = LoadKey(true, key); FAILED(hr))
        return hr;
    std::vector<BYTE> plain = PasswordPlaintext(password);
    std::vector<BYTE> sealed(kNonceBytes + plain.size() + 16 + kTagBytes);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int n = 0, tail = 0;
    // Each call draws a new nonce, because GCM loses its protection when one repeats under the
    // same key. Storing the same password twice thus gives different texts.
    const bool ok = RAND_bytes(sealed.data(), static_cast<int>(kNonceBytes)) == 1 && ctx &&
                    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) == 1 &&
                    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, sealed.data()) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), sealed.data() + kNonceBytes, &n, plain.data(),
                                      static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), sealed.data() + kNonceBytes + n, &tail) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                                        sealed.data() + kNonceBytes + n + tail) == 1;
    SecureZeroMemory(key, sizeof(key));
    SecureZeroMemory(plain.data(), plain.size());
    if (!ok)
        return E_FAIL;
    // Cuts off the spare block; the tag was written directly behind the cipher text. "abc" has 8
    // plaintext bytes, so 12 + 8 + 16 = 36 are kept, which makes 48 Base64 characters after the
    // prefix.
    sealed.resize(kNonceBytes + static_cast<std::size_t>(n + tail) + kTagBytes);
    stored = std::u16string(kProtectedPasswordPrefix) +
             Utf8ToUtf16(EncodeBase64(std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size()),
                                      Base64Padding::Pad));
    return S_OK;
}

}   // namespace NSServerSearch
