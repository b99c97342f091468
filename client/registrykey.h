#pragma once
// CRegistryKey: one registry key (platform/registry) whose value names may carry a sub-key
// path: "Sub\Value" addresses the value "Value" of the sub-key "Sub" of the open key (split
// at the last backslash). A query opens the sub-key for reading and closes it again; a set
// opens it for setting values or creates it. A name without backslash is a value of the
// open key itself.
//
// Every call on a closed key fails. QueryString reads at most 1024 bytes (a longer value
// fails) and cuts the text at its first terminator; QueryDWORD needs a 4-byte value.
//
// Threads: one thread at a time per object.

#include <string>

#include "platform/base/wintypes.h"
#include "platform/registry/registry.h"

class CRegistryKey {
public:
    static constexpr DWORD kMaxStringBytes = 1024;

    CRegistryKey() = default;
    ~CRegistryKey() { Close(); }
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // Closes an open key, then opens parent\path with the access (0: all access); when that
    // fails and create is set, creates it.
    bool Open(HKEY parent, const std::u16string& path, bool create, REGSAM access = 0);
    void Close();
    bool IsOpen() const { return m_key != nullptr; }
    HKEY Handle() const { return m_key; }

    bool QueryDWORD(const std::u16string& name, DWORD& value) const;
    bool QueryString(const std::u16string& name, std::u16string& value) const;
    // Exactly into the buffer: false when the value does not fit.
    bool QueryValue(const std::u16string& name, void* buffer, DWORD size) const;
    // size: the buffer's size in, the value's size out.
    bool Query(const std::u16string& name, void* buffer, DWORD& size, DWORD& type) const;
    bool SetValue(const std::u16string& name, const void* data, DWORD size, DWORD type);

private:
    HKEY m_key = nullptr;
};
