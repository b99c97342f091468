/*
 * Declares the binary contracts for byte streams and for objects that save their state to them.
 * IPersist identifies the class, and the two interfaces derived from it load and save through an
 * IStream. The order of the methods fixes their vtable slots, so inserting or moving one breaks
 * components that are already built.
 */
#pragma once
// Stream and persistence interfaces: ISequentialStream, IStream, IPersist, IPersistStream
// and IPersistStreamInit, with their structures and flags. Implementations over memory
// and files are in platform/com/streams.h.

#include "platform/com/unknwn.h"

// Storage access modes (grfMode).
inline constexpr DWORD STGM_DIRECT = 0x00000000;
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;
inline constexpr DWORD STGM_SIMPLE = 0x08000000;
// The access modes are values, not separate bits: READ is 0 and cannot be tested with &, and
// READWRITE (2) is not READ | WRITE (1). Mask the low bits and compare.
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
// The sharing modes are one field as well: DENY_READ (0x30) contains the bits of both EXCLUSIVE
// (0x10) and DENY_WRITE (0x20), so compare the value under mask 0x70. READWRITE with EXCLUSIVE
// gives 0x12.
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_PRIORITY = 0x00040000;
inline constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;
inline constexpr DWORD STGM_NOSCRATCH = 0x00100000;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_CONVERT = 0x00020000;
// Zero, so it is simply the absence of STGM_CREATE and cannot be tested as a bit.
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
inline constexpr DWORD STGM_NOSNAPSHOT = 0x00200000;

// Seek origins.
enum STREAM_SEEK : DWORD {
    STREAM_SEEK_SET = 0,
    STREAM_SEEK_CUR = 1,
    STREAM_SEEK_END = 2,
};

// Stat flags.
enum STATFLAG : DWORD {
    STATFLAG_DEFAULT = 0,    // pwcsName is filled (CoTaskMem; the caller frees it)
    STATFLAG_NONAME = 1,
    STATFLAG_NOOPEN = 2,
};

enum STGTY : DWORD {
    STGTY_STORAGE = 1,
    STGTY_STREAM = 2,
    STGTY_LOCKBYTES = 3,
    STGTY_PROPERTY = 4,
};

// Apart from the default these are separate bits and can be combined.
enum STGC : DWORD {
    STGC_DEFAULT = 0,
    STGC_OVERWRITE = 1,
    STGC_ONLYIFCURRENT = 2,
    STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4,
    STGC_CONSOLIDATE = 8,
};

// glibc's <fcntl.h> names its obsolete mandatory-lock flags alike; those are never used here.
#undef LOCK_WRITE
// The enumerator can be declared only after the macro is gone, or the preprocessor would replace
// its name.
enum LOCKTYPE : DWORD {
    LOCK_WRITE = 1,
    LOCK_EXCLUSIVE = 2,
    LOCK_ONLYONCE = 4,
};

struct STATSTG {
    // Null when Stat was asked with STATFLAG_NONAME, which leaves the caller nothing to free.
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

struct ISequentialStream : IUnknown {
    // The end of the stream may show only as a count below cb with a success code, so judge by
    // pcbRead and not by the HRESULT alone.
    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};
PTZ_DECLARE_IID(ISequentialStream, "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");
inline constexpr GUID IID_ISequentialStream = IIDOf<ISequentialStream>();

struct IStream : ISequentialStream {
    // The move is signed and the resulting position unsigned; a move of 0 from STREAM_SEEK_CUR
    // just reports the position.
    STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
    STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) = 0;
    STDMETHOD(CopyTo)(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) = 0;
    STDMETHOD(Commit)(DWORD grfCommitFlags) = 0;
    STDMETHOD(Revert)() = 0;
    STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    // The clone shares the bytes but has its own seek position.
    STDMETHOD(Clone)(IStream** ppstm) = 0;
};
PTZ_DECLARE_IID(IStream, "{0000000C-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IStream = IIDOf<IStream>();
using LPSTREAM = IStream*;

struct IPersist : IUnknown {
    STDMETHOD(GetClassID)(CLSID* pClassID) = 0;
};
PTZ_DECLARE_IID(IPersist, "{0000010C-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IPersist = IIDOf<IPersist>();

struct IPersistStream : IPersist {
    // S_OK means changed and S_FALSE unchanged; SUCCEEDED is true for both, so compare with S_OK.
    STDMETHOD(IsDirty)() = 0;
    STDMETHOD(Load)(IStream* pStm) = 0;
    STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) = 0;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) = 0;
};
PTZ_DECLARE_IID(IPersistStream, "{00000109-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IPersistStream = IIDOf<IPersistStream>();

// Derives from IPersist and not from IPersistStream, so a pointer to one must not be cast to the
// other, although the first four methods match. InitNew takes the place of Load for an object that
// starts without saved state.
struct IPersistStreamInit : IPersist {
    STDMETHOD(IsDirty)() = 0;
    STDMETHOD(Load)(IStream* pStm) = 0;
    STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) = 0;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) = 0;
    STDMETHOD(InitNew)() = 0;
};
PTZ_DECLARE_IID(IPersistStreamInit, "{7FD52380-4E07-101B-AE2D-08002B2EC713}");
inline constexpr GUID IID_IPersistStreamInit = IIDOf<IPersistStreamInit>();
