#pragma once
// The object-reference scan run over every call buffer that crosses the transport: finds
// each record that starts with the bytes "MEOW", lies wholly inside the buffer and has
// flags of at most 4, and hands it to a sink that may rewrite it in place.

#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

namespace qvdc {

class IMEOWSink {
public:
    virtual ~IMEOWSink() = default;
    // One record of `size` bytes (0 for the unknown flags 0 and 3). A non-zero result ends
    // the scan and becomes its result.
    virtual HRESULT On_OBJREF(BYTE* record, DWORD size) = 0;
};

// The size of the record at `record` from its flags (standard 68 + 2n, handler 84 + 2n,
// custom 48 + size + cbExtension; 0 for flags 0 and 3). False when the fields the size needs
// lie beyond `available` bytes, the size does not fit in them, or the flags exceed 4.
bool ObjRefRecordSize(const BYTE* record, SIZE_T available, DWORD* size) noexcept;

// How deep sinks may descend into the data of custom records: a scan started from inside
// a sink counts as one level more than the scan that called the sink. Real records nest a
// level or two; a peer's chain of records inside records would otherwise take a stack frame
// per level.
inline constexpr int kMaxObjRefNesting = 16;

// S_FALSE for an empty buffer; otherwise the last sink result, S_OK when nothing was found.
// Never reads outside [buffer, buffer + length). A record of size 0 that the sink accepts is
// stepped over by its signature, so the scan always ends. A scan nested more than
// kMaxObjRefNesting levels below the first one on its thread fails with RPC_X_BAD_STUB_DATA
// before it reads anything, and so does every scan it was nested in, through their sinks.
HRESULT ForEachOBJREF(BYTE* buffer, SIZE_T length, IMEOWSink* sink);

}  // namespace qvdc
