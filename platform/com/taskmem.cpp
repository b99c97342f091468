/*
 * Wraps malloc, realloc and free, settling the zero-size cases itself.
 */
#include "platform/com/taskmem.h"

#include <cstdlib>
#include <cstring>

LPVOID CoTaskMemAlloc(SIZE_T size)
{
    // malloc(0) may return null, which would look like running out of memory.
    return std::malloc(size ? size : 1);
}

LPVOID CoTaskMemRealloc(LPVOID p, SIZE_T size)
{
    if (!p)
        return CoTaskMemAlloc(size);
    if (size == 0) {
        std::free(p);
        return nullptr;
    }
    return std::realloc(p, size);
}

void CoTaskMemFree(LPVOID p)
{
    std::free(p);
}

LPOLESTR CoTaskMemStrDup(std::u16string_view text)
{
    // One extra character holds the terminator: "abc" takes 8 bytes.
    auto* s = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!s)
        return nullptr;
    if (!text.empty())
        std::memcpy(s, text.data(), text.size() * sizeof(OLECHAR));
    s[text.size()] = 0;
    return s;
}
