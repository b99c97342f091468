/*
 * Builds BSTRs from joined pieces or from UTF-8 bytes, and replaces substrings in place. The BSTR
 * makers turn bad_alloc into E_OUTOFMEMORY, and the caller owns the result.
 */
#include "configuration/configtextutil.h"

#include <new>

#include "platform/base/textconv.h"
#include "platform/com/bstr.h"

namespace configtext {

HRESULT JoinToBstr(std::initializer_list<std::u16string_view> pieces, BSTR* out) noexcept
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    try {
        std::u16string text;
        for (std::u16string_view piece : pieces)
            text += piece;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT Utf8BytesToBstr(BSTR text, BSTR* out) noexcept
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    try {
        // Takes the length in bytes, not characters, so an odd number of bytes or a zero byte
        // inside the text is not cut off.
        const std::string_view bytes(reinterpret_cast<const char*>(text), text ? SysStringByteLen(text) : 0);
        const std::u16string wide = Utf8ToUtf16(bytes);
        *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return *out ? S_OK : E_OUTOFMEMORY;
}

void ReplaceEvery(std::u16string& text, std::u16string_view find, std::u16string_view insert)
{
    // An empty search text matches at every position, so the loop would not end.
    if (find.empty())
        return;
    std::u16string::size_type pos = 0;
    while ((pos = text.find(find, pos)) != std::u16string::npos) {
        text.replace(pos, find.size(), insert);
        // Steps over the inserted text, so replacing & with &amp; does not find the new & again.
        pos += insert.size();
    }
}

}   // namespace configtext
