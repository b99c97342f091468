/*
 * Reads and writes registry values through one held key, reaching into sub-keys by the value's
 * name. Each access splits the name, borrows the held key or opens a sub-key for the length of the
 * call, and then makes a single registry call. The typed queries all go through Query and differ
 * in how they check the size that comes back.
 */
#include "client/registrykey.h"

namespace {

struct SplitValueName {
    std::u16string subKey;   // empty: the open key itself
    std::u16string value;
};

// "A\B\C" gives the sub-key "A\B" and the value "C". A leading backslash leaves the sub-key empty,
// so "\C" means the value "C" of the open key.
SplitValueName SplitAtLastBackslash(const std::u16string& name)
{
    const auto at = name.rfind(u'\\');
    if (at == std::u16string::npos)
        return {std::u16string(), name};
    return {name.substr(0, at), name.substr(at + 1)};
}

// Closes a key opened for one call.
struct OneCallKey {
    HKEY key = nullptr;
    bool owned = false;
    // Runs on every return path, and leaves a borrowed m_key open because owned is false for it.
    ~OneCallKey()
    {
        if (owned)
            RegCloseKey(key);
    }
};

}   // namespace

// The old key is closed first, so a failed Open leaves the object closed. For the same reason
// parent must not be this object's own handle.
bool CRegistryKey::Open(HKEY parent, const std::u16string& path, bool create, REGSAM access)
{
    Close();
    const REGSAM sam = access == 0 ? KEY_ALL_ACCESS : access;
    HKEY key = nullptr;
    if (RegOpenKeyEx(parent, path.c_str(), 0, sam, &key) != ERROR_SUCCESS) {
        if (!create || RegCreateKeyEx(parent, path.c_str(), 0, nullptr, 0, sam, nullptr, &key, nullptr) !=
                           ERROR_SUCCESS)
            return false;
    }
    m_key = key;
    return true;
}

void CRegistryKey::Close()
{
    if (m_key != nullptr) {
        RegCloseKey(m_key);
        // Cleared so that a second Close, or the destructor after it, does not close the handle
        // twice.
        m_key = nullptr;
    }
}

bool CRegistryKey::Query(const std::u16string& name, void* buffer, DWORD& size, DWORD& type) const
{
    if (m_key == nullptr)
        return false;
    const SplitValueName split = SplitAtLastBackslash(name);
    OneCallKey key{m_key, false};
    if (!split.subKey.empty()) {
        if (RegOpenKeyEx(m_key, split.subKey.c_str(), 0, KEY_QUERY_VALUE, &key.key) != ERROR_SUCCESS)
            return false;
        // Set only once the open has succeeded; until then there is nothing to close.
        key.owned = true;
    }
    return RegQueryValueEx(key.key, split.value.c_str(), nullptr, &type, static_cast<BYTE*>(buffer), &size) ==
           ERROR_SUCCESS;
}

// The size is a copy, so a caller does not learn that a shorter value filled only part of the
// buffer.
bool CRegistryKey::QueryValue(const std::u16string& name, void* buffer, DWORD size) const
{
    DWORD type = 0;
    return Query(name, buffer, size, type);
}

bool CRegistryKey::QueryDWORD(const std::u16string& name, DWORD& value) const
{
    DWORD data = 0;
    DWORD size = sizeof data;
    DWORD type = 0;
    // A 2-byte value passes Query but is refused here. The type is not checked, so any 4-byte
    // value is accepted, and value is left unchanged on failure.
    if (!Query(name, &data, size, type) || size != sizeof data)
        return false;
    value = data;
    return true;
}

bool CRegistryKey::QueryString(const std::u16string& name, std::u16string& value) const
{
    char16_t buffer[kMaxStringBytes / sizeof(char16_t)] = {};
    DWORD size = kMaxStringBytes;
    DWORD type = 0;
    if (!Query(name, buffer, size, type))
        return false;
    // Whole characters only: 7 bytes count as 3. The loop is bounded by this number because stored
    // text need not end with a terminator.
    const std::size_t units = size / sizeof(char16_t);
    std::size_t length = 0;
    while (length < units && buffer[length] != u'\0')
        ++length;
    value.assign(buffer, length);
    return true;
}

bool CRegistryKey::SetValue(const std::u16string& name, const void* data, DWORD size, DWORD type)
{
    if (m_key == nullptr)
        return false;
    const SplitValueName split = SplitAtLastBackslash(name);
    OneCallKey key{m_key, false};
    if (!split.subKey.empty()) {
        // Opening comes first because it asks only for the right to set values; creation follows
        // if that fails. A sub-key created here remains even if setting the value then fails.
        if (RegOpenKeyEx(m_key, split.subKey.c_str(), 0, KEY_SET_VALUE, &key.key) != ERROR_SUCCESS &&
            RegCreateKeyEx(m_key, split.subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.key, nullptr) !=
                ERROR_SUCCESS)
            return false;
        key.owned = true;
    }
    return RegSetValueEx(key.key, split.value.c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}
