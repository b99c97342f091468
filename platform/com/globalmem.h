#pragma once
// Global-memory blocks: the fixed, zero-filled blocks in which the socket protocol
// component hands messages to the transport and the transport builds its call buffers.
// A block's handle is its address (GMEM_FIXED); GlobalLock and GlobalUnlock exist for
// callers written against movable blocks and change nothing.
//
// Blocks come from the process heap, so a block allocated by one module (a component's own
// copy of this code) may be sized and freed by another. Any thread may call.

#include "platform/base/wintypes.h"

using HGLOBAL = void*;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A block of `bytes` bytes, zero-filled with GMEM_ZEROINIT (GPTR, GHND). Without it the
// contents are undefined: only for a caller that writes every byte before anyone reads
// (the protocol component receiving a message). A zero size gives a valid, unique block of
// size 0. nullptr when out of memory (last error ERROR_NOT_ENOUGH_MEMORY) or for a size no
// block can have.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// nullptr on success, as the system's call answers; the handle back, with last error
// ERROR_INVALID_HANDLE, when it carries no block header. nullptr is accepted and ignored.
HGLOBAL GlobalFree(HGLOBAL block);
// The size asked for at allocation; 0 for nullptr.
SIZE_T GlobalSize(HGLOBAL block);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
