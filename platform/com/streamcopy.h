#pragma once
// Private to ptz_com: IStream::CopyTo for any stream.

#include "platform/com/objidl.h"

// Reads up to cb bytes from `from` and writes them to `to`, in chunks; reports the bytes
// read and written. STG_E_INVALIDPOINTER for a null target.
HRESULT CopyStreamBytes(ISequentialStream* from, ISequentialStream* to, ULONGLONG cb, ULARGE_INTEGER* pcbRead,
                        ULARGE_INTEGER* pcbWritten);
