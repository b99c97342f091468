#include "platform/com/globalmem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/hresult.h"

namespace {

// The size sits in a header before the block; the header keeps the block aligned for any
// type the transport lays over it.
struct alignas(std::max_align_t) GlobalBlockHeader {
    SIZE_T size;
    std::uint32_t magic;
};
constexpr std::uint32_t kGlobalBlockMagic = 0x4D424C47;   // "GLBM"

GlobalBlockHeader* HeaderOf(HGLOBAL block)
{
    return reinterpret_cast<GlobalBlockHeader*>(static_cast<char*>(block) - sizeof(GlobalBlockHeader));
}

}   // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    if (bytes > SIZE_MAX - sizeof(GlobalBlockHeader)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // calloc: large blocks come as fresh zero pages, so filling costs nothing extra.
    const std::size_t total = sizeof(GlobalBlockHeader) + bytes;
    void* raw = (flags & GMEM_ZEROINIT) ? std::calloc(1, total) : std::malloc(total);
    if (!raw) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* header = static_cast<GlobalBlockHeader*>(raw);
    header->size = bytes;
    header->magic = kGlobalBlockMagic;
    return header + 1;
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    if (!block)
        return nullptr;
    GlobalBlockHeader* header = HeaderOf(block);
    if (header->magic != kGlobalBlockMagic) {
        SetLastError(ERROR_INVALID_HANDLE);
        return block;
    }
    header->magic = 0;
    std::free(header);
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL block)
{
    if (!block)
        return 0;
    const GlobalBlockHeader* header = HeaderOf(block);
    return header->magic == kGlobalBlockMagic ? header->size : 0;
}

LPVOID GlobalLock(HGLOBAL block)
{
    return block;
}

BOOL GlobalUnlock(HGLOBAL /*block*/)
{
    return FALSE;   // a fixed block has no lock count left
}
