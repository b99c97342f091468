#pragma once
// A file-backed registry with the roots the system uses. Keys are addressed by
// backslash-separated paths and compared case-insensitively; values are typed.
// Every call reads the root's file under a shared flock; every change rewrites it
// under an exclusive flock through a temporary file and a rename, so several processes
// may use one registry and an interrupted write leaves the previous file intact.
// Calls return Win32 error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA,
// ERROR_NO_MORE_ITEMS, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER,
// ERROR_KEY_DELETED for a handle whose key was deleted, even if a key of the same path
// exists again, and ERROR_REGISTRY_CORRUPT for a root file that does not parse; such a
// file is never written over). Any thread may call; a handle may be shared between
// threads but not closed while another thread uses it.

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"
#include "platform/registry/regtypes.h"

struct RegKeyHandle;
using HKEY = RegKeyHandle*;

// Predefined roots. HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE live in the machine folder,
// HKEY_CURRENT_USER in the user's folder ($QV_REGISTRY_DIR moves all three).
HKEY RegRootClasses();
HKEY RegRootLocalMachine();
HKEY RegRootCurrentUser();
#define HKEY_CLASSES_ROOT (RegRootClasses())
#define HKEY_LOCAL_MACHINE (RegRootLocalMachine())
#define HKEY_CURRENT_USER (RegRootCurrentUser())

using REGSAM = DWORD;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key; ERROR_FILE_NOT_FOUND when it does not exist. A key opened
// without KEY_SET_VALUE/KEY_CREATE_SUB_KEY refuses changes with ERROR_ACCESS_DENIED.
LONG RegOpenKeyEx(HKEY key, const char16_t* subKey, DWORD options, REGSAM sam, HKEY* result);
// Opens or creates the key and its missing parents. disposition may be nullptr.
LONG RegCreateKeyEx(HKEY key, const char16_t* subKey, DWORD reserved, char16_t* cls, DWORD options, REGSAM sam,
                    void* security, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);   // roots may be closed; that does nothing

// Values. name nullptr or "" is the key's default value. String data (REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ) is UTF-16 with its terminator(s) counted in the byte size.
// With data nullptr, *size receives the size needed; a too-small buffer gives
// ERROR_MORE_DATA and the size needed. Strings are stored cut at their first terminator
// (a REG_MULTI_SZ list at its empty string) and always read back terminated. REG_DWORD
// data must be 4 bytes and REG_QWORD 8 (ERROR_INVALID_PARAMETER otherwise).
LONG RegQueryValueEx(HKEY key, const char16_t* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueEx(HKEY key, const char16_t* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValue(HKEY key, const char16_t* name);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKey(HKEY key, const char16_t* subKey);
// Deletes subKey (or, with nullptr, every subkey and value of key) recursively.
LONG RegDeleteTree(HKEY key, const char16_t* subKey);
// Enumeration by index; ERROR_NO_MORE_ITEMS past the end. *nameLen is in characters
// without the terminator on return, buffer size including it on entry; a name that does
// not fit gives ERROR_MORE_DATA with its length in *nameLen. Subkeys come in
// case-insensitive name order, values in the order they were first set. Keys have no
// class; lastWrite receives the time the root's file was last written.
LONG RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* nameLen, DWORD* reserved, char16_t* cls,
                  DWORD* clsLen, FILETIME* lastWrite);
LONG RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLen, DWORD* reserved, DWORD* type, BYTE* data,
                  DWORD* dataSize);

// A small owning wrapper in the manner of the registry helpers the system's code uses.
class CRegKey {
public:
    CRegKey() = default;
    ~CRegKey() { Close(); }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    CRegKey(CRegKey&& other) noexcept : m_hKey(other.m_hKey) { other.m_hKey = nullptr; }
    CRegKey& operator=(CRegKey&& other) noexcept;

    LONG Open(HKEY parent, std::u16string_view subKey, REGSAM sam = KEY_READ | KEY_WRITE);
    LONG Create(HKEY parent, std::u16string_view subKey, REGSAM sam = KEY_READ | KEY_WRITE);
    LONG Close();
    HKEY Handle() const { return m_hKey; }
    operator HKEY() const { return m_hKey; }

    // Queries fail with ERROR_INVALID_DATA when the value has another type.
    LONG QueryStringValue(const char16_t* name, std::u16string& value) const;   // REG_SZ, REG_EXPAND_SZ
    LONG QueryDWORDValue(const char16_t* name, DWORD& value) const;
    LONG QueryBinaryValue(const char16_t* name, std::vector<BYTE>& value) const;
    LONG QueryMultiStringValue(const char16_t* name, std::vector<std::u16string>& value) const;
    LONG SetStringValue(const char16_t* name, std::u16string_view value, DWORD type = REG_SZ);
    LONG SetDWORDValue(const char16_t* name, DWORD value);
    LONG SetBinaryValue(const char16_t* name, const void* data, DWORD size);
    // Empty strings cannot be stored inside a list and are left out.
    LONG SetMultiStringValue(const char16_t* name, const std::vector<std::u16string>& value);
    LONG DeleteValue(const char16_t* name);
    LONG DeleteSubKey(const char16_t* subKey);     // without subkeys
    LONG RecurseDeleteKey(const char16_t* subKey); // with everything below it
    // Empty on any failure.
    std::vector<std::u16string> SubKeyNames() const;
    std::vector<std::u16string> ValueNames() const;

private:
    HKEY m_hKey = nullptr;
};
