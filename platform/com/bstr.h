#pragma once
// BSTR: UTF-16 text preceded by its 32-bit byte length and followed by a terminator,
// laid out as COM does. A null BSTR is an empty string for every reader.

#include <string>
#include <string_view>

#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

BSTR SysAllocString(const OLECHAR* text);                 // nullptr in, nullptr out
BSTR SysAllocStringLen(const OLECHAR* text, UINT length); // text may be nullptr (zeroed)
BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength);
UINT SysStringLen(BSTR text);       // in characters (byte length / 2)
UINT SysStringByteLen(BSTR text);
void SysFreeString(BSTR text);
INT SysReAllocString(BSTR* text, const OLECHAR* newText);
INT SysReAllocStringLen(BSTR* text, const OLECHAR* newText, UINT length);

// Convenience: a BSTR from UTF-16 or UTF-8 text, and views of a BSTR.
BSTR SysAllocStringFrom(std::u16string_view text);
BSTR SysAllocStringUtf8(std::string_view utf8);
inline std::u16string_view BstrView(BSTR text) { return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view(); }
std::string BstrToUtf8(BSTR text);

// An owning BSTR holder in the manner of ATL's CComBSTR.
class CComBSTR {
public:
    CComBSTR() = default;
    CComBSTR(const OLECHAR* text) : m_str(SysAllocString(text)) {}
    CComBSTR(std::u16string_view text) : m_str(SysAllocStringFrom(text)) {}
    explicit CComBSTR(std::string_view utf8) : m_str(SysAllocStringUtf8(utf8)) {}
    CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
    CComBSTR(CComBSTR&& other) noexcept : m_str(other.m_str) { other.m_str = nullptr; }
    ~CComBSTR() { SysFreeString(m_str); }
    CComBSTR& operator=(const CComBSTR& other);
    CComBSTR& operator=(CComBSTR&& other) noexcept;
    CComBSTR& operator=(const OLECHAR* text);

    operator BSTR() const { return m_str; }
    BSTR* operator&() { return &m_str; }   // for out-parameters; must be empty first
    UINT Length() const { return SysStringLen(m_str); }
    bool IsEmpty() const { return Length() == 0; }
    BSTR Copy() const;     // a new BSTR the caller owns (nullptr stays nullptr)
    BSTR Detach() { BSTR s = m_str; m_str = nullptr; return s; }
    void Attach(BSTR s) { SysFreeString(m_str); m_str = s; }
    void Empty() { SysFreeString(m_str); m_str = nullptr; }
    HRESULT CopyTo(BSTR* out) const;   // E_POINTER for nullptr
    HRESULT Append(std::u16string_view text);
    std::u16string_view View() const { return BstrView(m_str); }
    std::u16string Str() const { return std::u16string(View()); }
    std::string Utf8() const { return BstrToUtf8(m_str); }

    BSTR m_str = nullptr;
};
