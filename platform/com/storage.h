#pragma once
// Structured storage: IStorage and IEnumSTATSTG, in memory or kept in one file of our own
// format. Streams of a storage are IStream objects that also answer IPropertyBag
// (platform/com/propbag.h), whose properties live in the stream's bytes.
//
// Elements:
// - names are 1 to kStorageMaxNameLength UTF-16 code units, compared exactly (case
//   matters); streams and storages share one name space per storage;
// - storages nest at most kStorageMaxDepth levels below the root, and one hierarchy
//   holds at most kStorageMaxElements elements (the root included);
// - every storage and stream object of one hierarchy works on the same elements, so a
//   change through one object shows in all others at once; an element destroyed while an
//   object holds it makes that object answer STG_E_REVERTED.
//
// Open modes (grfMode): the access bits STGM_READ, STGM_WRITE or STGM_READWRITE (3 is
// STG_E_INVALIDFLAG); STGM_CREATE replaces an element of the same name, without it
// creating an existing name is STG_E_FILEALREADYEXISTS. Share, transaction and priority
// bits are accepted and not enforced (every storage works in direct mode: Revert has
// nothing to undo). An element opened for writing from a read-only storage, and any
// change through a read-only object, is STG_E_ACCESSDENIED.
//
// Results besides the system's usual ones: STG_E_INVALIDPOINTER (null name or out
// pointer), STG_E_INVALIDNAME (empty or over-long name), STG_E_FILENOTFOUND (no element
// of that name and kind), STG_E_INVALIDPARAMETER (reserved arguments not zero, nesting
// beyond the limit), STG_E_MEDIUMFULL (a stream or file beyond kStorageMaxFileBytes, an
// element beyond kStorageMaxElements).
// CopyTo and MoveElementTo are STG_E_UNIMPLEMENTEDFUNCTION.
//
// File storages keep the whole hierarchy in memory. Commit (of any storage of the file)
// and the release of the hierarchy's last object with changes not yet committed write the
// file: to a temporary file in the same folder, flushed and renamed over the old one, so a
// reader finds the old file or the new one, never a mix; a failure leaves the old file
// whole. A failure at the last release cannot be reported: callers that must know call
// Commit first. Two processes that write the same file at once: the last commit wins.
//
// A file is refused when it is not one of ours (STG_E_INVALIDHEADER), larger than
// kStorageMaxFileBytes or with more than kStorageMaxElements elements
// (STG_E_DOCFILETOOLARGE), or cut short, corrupted, with an
// over-long or repeated name or nested too deep (STG_E_DOCFILECORRUPT).
//
// Everything here is free-threaded; the objects of one hierarchy share one lock.

#include <string_view>

#include "platform/com/storagedef.h"

// An empty read/write storage in memory.
HRESULT StgCreateMemoryStorage(IStorage** ppstg);

// The root storage of the file at path (UTF-8 or UTF-16). With STGM_CREATE the storage
// starts empty and the file is written (replacing any old one) at the first commit or
// release; without it the file must exist (STG_E_FILENOTFOUND) and is read whole. With
// STGM_READ access the storage is read-only and never writes the file. Also
// STG_E_INVALIDNAME for an empty path, STG_E_ACCESSDENIED for a file that cannot be
// read, STG_E_INVALIDFLAG for STGM_CREATE with read-only access.
HRESULT StgOpenStorageFile(std::string_view path, DWORD grfMode, IStorage** ppstg);
HRESULT StgOpenStorageFile(std::u16string_view path, DWORD grfMode, IStorage** ppstg);
// Opens the file when it exists, else starts an empty one as STGM_CREATE does.
HRESULT StgOpenOrCreateStorageFile(std::string_view path, DWORD grfMode, IStorage** ppstg);

// A read-only storage over a file image held in memory (the bytes are copied), checked as
// a file is. For tools and tests.
HRESULT StgOpenStorageOnImage(const BYTE* data, SIZE_T size, IStorage** ppstg);

// Test seam: while set to a failure, every file write fails with it after all bytes
// reached the temporary file and before the rename. S_OK switches it off.
void SetStorageFileWriteFaultForTest(HRESULT hr);
