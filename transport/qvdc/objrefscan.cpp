/*
 * Searches a call buffer for embedded object references and passes each one that fits to a sink.
 * ForEachOBJREF finds the signature, has ObjRefRecordSize measure the record, calls the sink and
 * moves past the record. Sinks may call the scan again for nested data, and a per-thread counter
 * held by ScanDepth limits that recursion.
 */
#include "transport/qvdc/objrefscan.h"

#include <cstring>

#include "trace/trace.h"
#include "platform/com/rpcproxy.h"
#include "transport/qvdc/transportmessages.h"

namespace qvdc {

namespace {

constexpr BYTE kMeow[4] = {'M', 'E', 'O', 'W'};

// Scans running on this thread, outermost first: a sink descends by calling the scan again.
thread_local int t_scanDepth = 0;

class ScanDepth {
public:
    ScanDepth() { ++t_scanDepth; }
    ~ScanDepth() { --t_scanDepth; }
    ScanDepth(const ScanDepth&) = delete;
    ScanDepth& operator=(const ScanDepth&) = delete;
};

}  // namespace

bool ObjRefRecordSize(const BYTE* record, SIZE_T available, DWORD* size) noexcept
{
    if (available < 8)
        return false;
    const DWORD flags = LoadLE32(record + 4);
    std::uint64_t total = 0;
    switch (flags) {
    case 0:
    case 3:
        total = 0;
        break;
    case 1:
        if (available < 66)
            return false;
        // A 16-bit count at offset 64 needs 66 readable bytes. With a count of 3 the record takes
        // 68 + 6 = 74 bytes and is refused when only 70 remain.
        total = 68 + 2 * std::uint64_t(LoadLE16(record + 64));
        break;
    case 2:
        if (available < 82)
            return false;
        total = 84 + 2 * std::uint64_t(LoadLE16(record + 80));
        break;
    case 4:
        if (available < 48)
            return false;
        // The sum is 64 bits wide, so two large 32-bit lengths cannot wrap to a small total that
        // would pass the check below.
        total = 48 + std::uint64_t(LoadLE32(record + 44)) + LoadLE32(record + 40);
        break;
    default:
        return false;
    }
    if (total > available)
        return false;
    *size = static_cast<DWORD>(total);
    return true;
}

HRESULT ForEachOBJREF(BYTE* buffer, SIZE_T length, IMEOWSink* sink)
{
    if (length == 0)
        return S_FALSE;
    if (!buffer || !sink)
        return E_POINTER;
    if (t_scanDepth > kMaxObjRefNesting)
        return TRACE_FAILED_CHECK(nDepth <= kMaxObjRefNesting, RPC_X_BAD_STUB_DATA);
    const ScanDepth depth;
    HRESULT last = S_OK;
    SIZE_T offset = 0;
    while (offset + 4 < length) {
        const void* hit = memmem(buffer + offset, length - offset, kMeow, sizeof(kMeow));
        if (!hit)
            break;
        offset = static_cast<SIZE_T>(static_cast<const BYTE*>(hit) - buffer);
        if (offset + 4 >= length)
            break;
        DWORD size = 0;
        if (!ObjRefRecordSize(buffer + offset, length - offset, &size)) {
            // Only the signature is skipped, so a real record inside the refused bytes is still
            // found.
            offset += 4;
            continue;
        }
        last = sink->On_OBJREF(buffer + offset, size);
        // S_FALSE also stops the scan, so a sink that descends into empty data must turn that
        // result into S_OK to continue.
        if (last != S_OK)
            return last;
        offset += size ? size : 4;
    }
    return last;
}

}  // namespace qvdc
