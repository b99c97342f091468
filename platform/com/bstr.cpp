#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/base/hresult.h"
#include "platform/base/textconv.h"

namespace {

// A BSTR block: the 32-bit byte length, the text, then two zero bytes. The prefix sits
// right before the text, so the text pointer is 4 bytes into the block.
constexpr std::size_t kPrefix = sizeof(DWORD);
constexpr std::size_t kMaxByteLength = 0x7FFFFFF0u;   // keeps block sizes within 32 bits

DWORD* PrefixOf(BSTR text)
{
    return reinterpret_cast<DWORD*>(reinterpret_cast<char*>(text) - kPrefix);
}

// Allocates a block for byteLength bytes of text. The two terminator bytes and any byte
// left over by an odd length are zero.
BSTR AllocBlock(std::size_t byteLength)
{
    if (byteLength > kMaxByteLength)
        return nullptr;
    // Room for the prefix, the text, a padding byte for odd lengths and a terminator.
    std::size_t total = kPrefix + byteLength + 1 + sizeof(OLECHAR);
    auto* block = static_cast<char*>(std::malloc(total));
    if (!block)
        return nullptr;
    const DWORD len = static_cast<DWORD>(byteLength);
    std::memcpy(block, &len, kPrefix);
    std::memset(block + kPrefix + byteLength, 0, total - kPrefix - byteLength);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

}   // namespace

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    const std::size_t n = WideLength(text);
    if (n > kMaxByteLength / 2)
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(n));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    const std::size_t bytes = std::size_t(length) * sizeof(OLECHAR);
    BSTR s = AllocBlock(bytes);
    if (!s)
        return nullptr;
    if (text)
        std::memmove(s, text, bytes);
    else
        std::memset(s, 0, bytes);
    return s;
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength)
{
    BSTR s = AllocBlock(byteLength);
    if (!s)
        return nullptr;
    if (bytes)
        std::memmove(s, bytes, byteLength);
    else
        std::memset(s, 0, byteLength);
    return s;
}

UINT SysStringByteLen(BSTR text)
{
    if (!text)
        return 0;
    DWORD len;
    std::memcpy(&len, PrefixOf(text), sizeof len);
    return len;
}

UINT SysStringLen(BSTR text)
{
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(PrefixOf(text));
}

INT SysReAllocString(BSTR* text, const OLECHAR* newText)
{
    if (!text)
        return FALSE;
    // The new text may lie inside the old string: copy before freeing.
    BSTR s = SysAllocString(newText);
    if (!s && newText)
        return FALSE;
    SysFreeString(*text);
    *text = s;
    return TRUE;
}

INT SysReAllocStringLen(BSTR* text, const OLECHAR* newText, UINT length)
{
    if (!text)
        return FALSE;
    BSTR s = SysAllocStringLen(newText, length);
    if (!s)
        return FALSE;
    SysFreeString(*text);
    *text = s;
    return TRUE;
}

BSTR SysAllocStringFrom(std::u16string_view text)
{
    if (text.size() > kMaxByteLength / 2)
        return nullptr;
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

BSTR SysAllocStringUtf8(std::string_view utf8)
{
    return SysAllocStringFrom(Utf8ToUtf16(utf8));
}

std::string BstrToUtf8(BSTR text)
{
    return Utf16ToUtf8(BstrView(text));
}

CComBSTR& CComBSTR::operator=(const CComBSTR& other)
{
    if (this != std::addressof(other)) {
        BSTR s = other.Copy();
        SysFreeString(m_str);
        m_str = s;
    }
    return *this;
}

CComBSTR& CComBSTR::operator=(CComBSTR&& other) noexcept
{
    if (this != std::addressof(other)) {
        SysFreeString(m_str);
        m_str = other.m_str;
        other.m_str = nullptr;
    }
    return *this;
}

CComBSTR& CComBSTR::operator=(const OLECHAR* text)
{
    if (text != m_str) {
        BSTR s = SysAllocString(text);
        SysFreeString(m_str);
        m_str = s;
    }
    return *this;
}

BSTR CComBSTR::Copy() const
{
    if (!m_str)
        return nullptr;
    // By bytes, so an odd byte length survives the copy.
    return SysAllocStringByteLen(reinterpret_cast<const char*>(m_str), SysStringByteLen(m_str));
}

HRESULT CComBSTR::CopyTo(BSTR* out) const
{
    if (!out)
        return E_POINTER;
    *out = Copy();
    if (m_str && !*out)
        return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT CComBSTR::Append(std::u16string_view text)
{
    if (text.empty())
        return S_OK;
    const UINT oldLen = Length();
    if (text.size() > kMaxByteLength / 2 - oldLen)
        return E_OUTOFMEMORY;
    BSTR s = SysAllocStringLen(nullptr, oldLen + static_cast<UINT>(text.size()));
    if (!s)
        return E_OUTOFMEMORY;
    if (oldLen)
        std::memcpy(s, m_str, oldLen * sizeof(OLECHAR));
    std::memcpy(s + oldLen, text.data(), text.size() * sizeof(OLECHAR));
    SysFreeString(m_str);
    m_str = s;
    return S_OK;
}
