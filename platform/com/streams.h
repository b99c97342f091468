#pragma once
// IStream implementations over memory and over files, and IEnumUnknown over a list.
//
// Memory streams behave like streams on a global memory block: Read returns S_OK also
// when fewer bytes than asked remain (0 at the end); Write grows the block, filling a
// gap before the position with zeros; positions are limited to 32 bits; Clone shares the
// bytes and copies the position; LockRegion is STG_E_INVALIDFUNCTION; Stat gives no name.
//
// File streams behave like streams on a file opened by path: Read returns S_FALSE when
// fewer bytes than asked were read; Stat names the file (STATFLAG_NONAME leaves it out);
// Clone shares the open file and copies the position.
//
// Both: Seek with an unknown origin or to a negative position is STG_E_INVALIDFUNCTION
// and leaves the position; seeking past the end is allowed; null buffers are
// STG_E_INVALIDPOINTER. Objects are free-threaded; clones lock the shared bytes.

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/objidl.h"

// An empty, growable read/write memory stream.
HRESULT CreateMemoryStream(IStream** out);
// An empty, growable memory stream with room for capacity bytes before it first grows
// (a hint: a stream that cannot get the room is still made).
HRESULT CreateMemoryStreamWithCapacity(SIZE_T capacity, IStream** out);
// A read/write memory stream holding a copy of the given bytes, positioned at 0.
HRESULT CreateMemoryStreamOnBytes(const void* data, SIZE_T size, IStream** out);

// A stream on the file at path (UTF-8). grfMode: STGM_READ, STGM_WRITE or STGM_READWRITE,
// with STGM_CREATE to create or truncate the file (without it the file must exist).
// Share flags are accepted and not enforced. Failures: HRESULT_FROM_WIN32 of
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or ERROR_ACCESS_DENIED (also for a folder),
// STG_E_INVALIDFLAG for an unknown access mode, E_INVALIDARG for an empty path.
HRESULT CreateFileStream(std::string_view path, DWORD grfMode, IStream** out);
HRESULT CreateFileStream(std::u16string_view path, DWORD grfMode, IStream** out);

// The whole content of a stream from position 0, leaving the position at the end.
HRESULT ReadAllFromStream(IStream* stream, std::vector<BYTE>& bytes);
// The same without a copy for a memory stream made here: its bytes move into `bytes` and
// it is left empty at position 0 (its clones with it). Other streams are read as above.
HRESULT TakeAllFromStream(IStream* stream, std::vector<BYTE>& bytes);

// An enumerator over the given objects; each is AddRef'd and held until the enumerator
// and its clones are gone. Next asking for more than remain returns S_FALSE with the
// number fetched; a null fetched count is allowed only when asking for one item.
HRESULT CreateEnumUnknown(const std::vector<IUnknown*>& items, IEnumUnknown** out);
