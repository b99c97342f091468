/*
 * Carries strings and 8-byte values over the wire under RC4, with size, marshal and unmarshal
 * steps for each. The size step returns the offset that marshal will reach from the same start, so
 * both must keep to one alignment and length rule. Marshal builds the plaintext in the wire buffer
 * and enciphers it in place, while unmarshal deciphers into memory of its own. Both directions use
 * one key, read at first use and shared by the process.
 */
#include "proxystub/cipherwire.h"

#include <cstring>
#include <mutex>

#include "trace/trace.h"
#include "platform/base/rc4.h"
#include "platform/com/taskmem.h"
#include "platform/registry/registry.h"

namespace cipherwire_detail {

// The default of this suite's installations; sites set their own on every machine.
constexpr std::array<BYTE, 16> kDefaultWireKey{0x5B, 0x13, 0xC8, 0x7E, 0x22, 0x9A, 0x41, 0xF0,
                                               0x6D, 0xB7, 0x0E, 0x93, 0x38, 0xE5, 0x7C, 0x14};

struct CachedKey {
    std::once_flag once;
    std::array<BYTE, 16> key{};
    HRESULT hr = S_OK;
};

// Concurrent first callers wait for a single registry read. A failed result is kept too, so a
// changed setting takes effect only in a new process.
CachedKey& Cached()
{
    static CachedKey k;
    std::call_once(k.once, [] { k.hr = ReadWireKey(k.key); });
    return k;
}

// Rounds text plus terminator up to 16 bytes: 7 characters need 16 and stay there, 8 need 18 and
// become 32.
ULONG CipherLength(std::size_t chars)
{
    const std::size_t bytes = 2 * (chars + 1);
    const std::size_t l = (bytes + 15) / 16 * 16;
    return ULONG(l < 16 ? 16 : l);
}

}   // namespace cipherwire_detail

using namespace cipherwire_detail;

HRESULT ReadWireKey(std::array<BYTE, 16>& key) noexcept
{
    // Set first, so a registry key that cannot be opened or a value that is absent leaves the
    // default in place.
    key = kDefaultWireKey;
    HKEY hKey = nullptr;
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Marnholt", 0, KEY_READ, &hKey);
    if (rc != LONG(ERROR_SUCCESS))
        return S_OK;
    DWORD type = REG_NONE;
    std::array<BYTE, 16> value{};
    DWORD size = DWORD(value.size());
    rc = RegQueryValueEx(hKey, kWireKeyValueName, nullptr, &type, value.data(), &size);
    RegCloseKey(hKey);
    if (rc == LONG(ERROR_FILE_NOT_FOUND))
        return S_OK;
    if (rc == LONG(ERROR_SUCCESS) && type == REG_BINARY && size == 16) {
        key = value;
        SecureZeroMemory(value.data(), value.size());
        return S_OK;
    }
    // A wrong type, a wrong size or another query error ends here. Wiping the key keeps the
    // default from standing in for a setting that is present but unusable.
    SecureZeroMemory(value.data(), value.size());
    SecureZeroMemory(key.data(), key.size());
    TRACE_MESSAGE("error",
                  "proxy/stub wire key: HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvel\\Marnholt\\ProxyStubWireKey must be "
                  "a REG_BINARY value of 16 bytes\n");
    return kWireKeyInvalid;
}

// Returns an end offset, not a length: start 6 with 5 characters gives 8 + 4 + 16 = 28. Null is
// sized like an empty string.
ULONG CipheredString_UserSize(ULONG start, LPCOLESTR text)
{
    std::size_t n = 0;
    while (text && text[n])
        ++n;
    return (start + 3) / 4 * 4 + 4 + CipherLength(n);
}

HRESULT CipheredString_UserMarshal(WireWriter& w, LPCOLESTR text)
{
    if (!text)
        return RPC_X_NULL_REF_POINTER;
    // Checked before the first write, so a key failure leaves the writer where it was.
    const CachedKey& k = Cached();
    if (FAILED(k.hr))
        return k.hr;
    std::size_t n = 0;
    while (text[n])
        ++n;
    if (n >= kMaxWireElements)
        return RPC_X_BAD_STUB_DATA;
    const ULONG l = CipherLength(n);
    w.Align(4);
    w.PutU32(l);
    BYTE* d = w.Reserve(l);
    if (!d)
        return w.Error();
    // Supplies the terminator and the padding, since the loop below stores only the n characters.
    std::memset(d, 0, l);
    for (std::size_t i = 0; i < n; ++i) {
        d[2 * i] = BYTE(text[i]);
        d[2 * i + 1] = BYTE(text[i] >> 8);
    }
    Rc4 rc4(k.key);
    rc4.Process(std::span<BYTE>(d, l));
    return S_OK;
}

HRESULT CipheredString_UserUnmarshal(WireReader& r, LPOLESTR* text)
{
    *text = nullptr;
    r.Align(4);
    const DWORD l = r.GetU32();
    if (!r.Ok())
        return r.Error();
    if (l == 0 || l % 2 != 0 || l > r.Left()) {
        r.Fail();
        return RPC_X_BAD_STUB_DATA;
    }
    const BYTE* p = r.Take(l);
    const CachedKey& k = Cached();
    if (FAILED(k.hr))
        return k.hr;
    auto* plain = static_cast<BYTE*>(CoTaskMemAlloc(l));
    if (!plain)
        return E_OUTOFMEMORY;
    Rc4 rc4(k.key);
    rc4.Process(std::span<const BYTE>(p, l), std::span<BYTE>(plain, l));
    bool terminated = false;
    // Steps by whole units, so zero bytes of two neighbouring characters do not count: 41 00 00 01
    // holds no terminator.
    for (DWORD i = 0; i + 1 < l; i += 2)
        if (plain[i] == 0 && plain[i + 1] == 0) {
            terminated = true;
            break;
        }
    if (!terminated) {
        SecureZeroMemory(plain, l);
        CoTaskMemFree(plain);
        r.Fail();
        return RPC_X_BAD_STUB_DATA;
    }
    auto* s = reinterpret_cast<LPOLESTR>(plain);
    // Works in place, as both bytes of a unit are read before they are overwritten. The buffer
    // becomes the caller's string, to be released with CipheredString_UserFree.
    for (DWORD i = 0; i < l / 2; ++i) {   // little-endian units into host order
        const OLECHAR c = OLECHAR(plain[2 * i] | (plain[2 * i + 1] << 8));
        std::memcpy(&s[i], &c, sizeof c);
    }
    *text = s;
    return S_OK;
}

void CipheredString_UserFree(LPOLESTR* text)
{
    CoTaskMemFree(*text);
    *text = nullptr;
}

ULONG CipheredId_UserSize(ULONG start)
{
    return (start + 3) / 4 * 4 + 20;
}

HRESULT CipheredId_UserMarshal(WireWriter& w, ULONGLONG value)
{
    const CachedKey& k = Cached();
    if (FAILED(k.hr))
        return k.hr;
    w.Align(4);
    w.PutU32(16);
    BYTE* d = w.Reserve(16);
    if (!d)
        return w.Error();
    std::memset(d, 0, 16);
    std::memcpy(d, &value, 8);   // as the value lies in memory
    Rc4 rc4(k.key);
    rc4.Process(std::span<BYTE>(d, 16));
    return S_OK;
}

HRESULT CipheredId_UserUnmarshal(WireReader& r, ULONGLONG* value)
{
    *value = 0;
    r.Align(4);
    const DWORD n = r.GetU32();
    if (!r.Ok())
        return r.Error();
    if (n < 8 || n > r.Left()) {
        r.Fail();
        return RPC_X_BAD_STUB_DATA;
    }
    const BYTE* p = r.Take(n);
    const CachedKey& k = Cached();
    if (FAILED(k.hr))
        return k.hr;
    BYTE plain[8];
    Rc4 rc4(k.key);
    // A stream cipher deciphers a prefix by itself, so the padding is left alone; Take has already
    // passed over all n bytes.
    rc4.Process(std::span<const BYTE>(p, 8), std::span<BYTE>(plain, 8));
    std::memcpy(value, plain, 8);
    return S_OK;
}
