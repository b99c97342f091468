/*
 * Wraps registry handles and typed value access on top of the Reg* calls. The typed queries go
 * through ReadValue, which checks the stored type and fetches raw bytes; the regdata functions
 * turn string bytes into text, and the setters use them in the other direction. Results are Win32
 * codes, and a failed query leaves the caller's output untouched. The object owns m_hKey, which
 * Open, Create and move assignment replace after closing the handle held before.
 */
#include "platform/registry/registry.h"

#include <cstring>

#include "platform/registry/regdata.h"
#include "platform/registry/reglist.h"

namespace {

// The registry calls return a signed LONG; converting the constants here keeps the comparisons
// free of signed/unsigned mixing.
constexpr LONG KeyCode(DWORD code)
{
    return static_cast<LONG>(code);
}

// Reads a whole value of one of the accepted types. The value may grow between the
// size query and the read (another process writes); then the read is simply repeated.
LONG ReadValue(HKEY key, const char16_t* name, DWORD want1, DWORD want2, std::vector<BYTE>& data, DWORD* type = nullptr)
{
    // The bound stops a constantly growing value from holding the caller forever; after eight
    // tries ERROR_MORE_DATA is returned.
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD t = 0;
        DWORD size = 0;
        LONG rc = RegQueryValueEx(key, name, nullptr, &t, nullptr, &size);
        if (rc != KeyCode(ERROR_SUCCESS))
            return rc;
        if (t != want1 && t != want2)
            return KeyCode(ERROR_INVALID_DATA);
        data.resize(size);
        rc = RegQueryValueEx(key, name, nullptr, &t, data.empty() ? nullptr : data.data(), &size);
        if (rc == KeyCode(ERROR_MORE_DATA))
            continue;
        if (rc != KeyCode(ERROR_SUCCESS))
            return rc;
        // Another process can replace the value between the two calls, so the type from the first
        // call proves nothing about these bytes.
        if (t != want1 && t != want2)
            return KeyCode(ERROR_INVALID_DATA);
        // A value that shrank meanwhile leaves a tail: with 20 bytes announced and 12 read, the
        // last 8 are cut off.
        data.resize(size);
        if (type)
            *type = t;
        return KeyCode(ERROR_SUCCESS);
    }
    return KeyCode(ERROR_MORE_DATA);
}

}   // namespace

// The old handle is closed before the new one is taken, and other is emptied so that one object
// owns the handle. Without the self test, Close would destroy the handle about to be kept.
CRegKey& CRegKey::operator=(CRegKey&& other) noexcept
{
    if (this != &other) {
        Close();
        m_hKey = other.m_hKey;
        other.m_hKey = nullptr;
    }
    return *this;
}

// The view need not be terminated, so it is copied for c_str(). The old key is closed only after
// success: a failed Open keeps it, and parent may be this object's own handle.
LONG CRegKey::Open(HKEY parent, std::u16string_view subKey, REGSAM sam)
{
    const std::u16string path(subKey);
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyEx(parent, path.c_str(), 0, sam, &key);
    if (rc == KeyCode(ERROR_SUCCESS)) {
        Close();
        m_hKey = key;
    }
    return rc;
}

// Replaces the held key under the same rule as Open. No disposition is requested, so the caller
// can't learn whether the key already existed.
LONG CRegKey::Create(HKEY parent, std::u16string_view subKey, REGSAM sam)
{
    const std::u16string path(subKey);
    HKEY key = nullptr;
    const LONG rc = RegCreateKeyEx(parent, path.c_str(), 0, nullptr, 0, sam, nullptr, &key, nullptr);
    if (rc == KeyCode(ERROR_SUCCESS)) {
        Close();
        m_hKey = key;
    }
    return rc;
}

LONG CRegKey::Close()
{
    if (!m_hKey)
        return KeyCode(ERROR_SUCCESS);
    const LONG rc = RegCloseKey(m_hKey);
    // Cleared even when RegCloseKey fails, so a second Close returns success instead of closing
    // the handle again.
    m_hKey = nullptr;
    return rc;
}

LONG CRegKey::QueryStringValue(const char16_t* name, std::u16string& value) const
{
    std::vector<BYTE> data;
    const LONG rc = ReadValue(m_hKey, name, REG_SZ, REG_EXPAND_SZ, data);
    if (rc == KeyCode(ERROR_SUCCESS))
        value = StringFromData(data.data(), data.size());
    return rc;
}

LONG CRegKey::QueryDWORDValue(const char16_t* name, DWORD& value) const
{
    std::vector<BYTE> data;
    const LONG rc = ReadValue(m_hKey, name, REG_DWORD, REG_DWORD, data);
    if (rc != KeyCode(ERROR_SUCCESS))
        return rc;
    // The type doesn't guarantee the length; a shorter value would make memcpy read past the
    // buffer.
    if (data.size() != sizeof(DWORD))
        return KeyCode(ERROR_INVALID_DATA);
    std::memcpy(&value, data.data(), sizeof value);
    return rc;
}

LONG CRegKey::QueryBinaryValue(const char16_t* name, std::vector<BYTE>& value) const
{
    std::vector<BYTE> data;
    const LONG rc = ReadValue(m_hKey, name, REG_BINARY, REG_BINARY, data);
    if (rc == KeyCode(ERROR_SUCCESS))
        value = std::move(data);
    return rc;
}

LONG CRegKey::QueryMultiStringValue(const char16_t* name, std::vector<std::u16string>& value) const
{
    std::vector<BYTE> data;
    const LONG rc = ReadValue(m_hKey, name, REG_MULTI_SZ, REG_MULTI_SZ, data);
    if (rc == KeyCode(ERROR_SUCCESS))
        value = MultiStringFromData(data.data(), data.size());
    return rc;
}

LONG CRegKey::SetStringValue(const char16_t* name, std::u16string_view value, DWORD type)
{
    // The data below is laid out as one terminated string, which fits just these two types.
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return KeyCode(ERROR_INVALID_PARAMETER);
    const std::vector<BYTE> data = StringData(value);
    return RegSetValueEx(m_hKey, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

LONG CRegKey::SetDWORDValue(const char16_t* name, DWORD value)
{
    return RegSetValueEx(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LONG CRegKey::SetBinaryValue(const char16_t* name, const void* data, DWORD size)
{
    return RegSetValueEx(m_hKey, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

LONG CRegKey::SetMultiStringValue(const char16_t* name, const std::vector<std::u16string>& value)
{
    const std::vector<BYTE> data = MultiStringData(value);
    return RegSetValueEx(m_hKey, name, 0, REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size()));
}

LONG CRegKey::DeleteValue(const char16_t* name)
{
    return RegDeleteValue(m_hKey, name);
}

LONG CRegKey::DeleteSubKey(const char16_t* subKey)
{
    return RegDeleteKey(m_hKey, subKey);
}

LONG CRegKey::RecurseDeleteKey(const char16_t* subKey)
{
    return RegDeleteTree(m_hKey, subKey);
}

// A failed listing gives an empty result, which the caller can't tell from a key without subkeys;
// names gathered before the failure are dropped.
std::vector<std::u16string> CRegKey::SubKeyNames() const
{
    std::vector<std::u16string> names;
    if (RegListNames(m_hKey, true, names) != KeyCode(ERROR_SUCCESS))
        names.clear();
    return names;
}

std::vector<std::u16string> CRegKey::ValueNames() const
{
    std::vector<std::u16string> names;
    if (RegListNames(m_hKey, false, names) != KeyCode(ERROR_SUCCESS))
        names.clear();
    return names;
}
