/*
 * Moves data between two sequential streams through a fixed 16384-byte stack buffer, ending at cb
 * bytes, a short read or the first failure.
 */
#include "platform/com/streamcopy.h"

#include <algorithm>

HRESULT CopyStreamBytes(ISequentialStream* from, ISequentialStream* to, ULONGLONG cb, ULARGE_INTEGER* pcbRead,
                        ULARGE_INTEGER* pcbWritten)
{
    if (pcbRead)
        pcbRead->QuadPart = 0;
    if (pcbWritten)
        pcbWritten->QuadPart = 0;
    if (!to)
        return STG_E_INVALIDPOINTER;
    BYTE chunk[16384];
    ULONGLONG totalRead = 0;
    ULONGLONG totalWritten = 0;
    HRESULT hr = S_OK;
    while (totalRead < cb) {
        const ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(sizeof chunk, cb - totalRead));
        ULONG got = 0;
        hr = from->Read(chunk, want, &got);
        if (FAILED(hr))
            break;
        totalRead += got;
        ULONG put = 0;
        if (got) {
            hr = to->Write(chunk, got, &put);
            totalWritten += put;
            if (FAILED(hr))
                break;
            // A write that succeeds but takes fewer bytes than offered counts as a full target.
            if (put < got) {
                hr = STG_E_MEDIUMFULL;
                break;
            }
        }
        // A short read means the source has ended, which is success even if Read said S_FALSE.
        if (got < want) {
            hr = S_OK;
            break;
        }
    }
    // The totals are reported after a failure too.
    if (pcbRead)
        pcbRead->QuadPart = totalRead;
    if (pcbWritten)
        pcbWritten->QuadPart = totalWritten;
    return hr;
}
