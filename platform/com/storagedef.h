#pragma once
// IStorage, IEnumSTATSTG, the storage results and the limits of one hierarchy (storage.h
// describes the storages and their files).

#include "platform/com/objidl.h"

inline constexpr HRESULT STG_E_NOMOREFILES = HR(0x80030012);
inline constexpr HRESULT STG_E_INVALIDHEADER = HR(0x800300FB);
inline constexpr HRESULT STG_E_INVALIDNAME = HR(0x800300FC);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = HR(0x80030109);
inline constexpr HRESULT STG_E_DOCFILETOOLARGE = HR(0x80030111);

inline constexpr ULONG kStorageMaxNameLength = 255;
inline constexpr ULONG kStorageMaxDepth = 32;
// A file is read whole into memory, and an element takes several times its few bytes in
// the file: the limits keep a crafted file from taking more than a few hundred megabytes.
inline constexpr ULONGLONG kStorageMaxFileBytes = 64ull << 20;
inline constexpr ULONG kStorageMaxElements = 16384;

using SNB = LPOLESTR*;

struct IEnumSTATSTG : IUnknown {
    // Each pwcsName comes from the task allocator; the caller frees it.
    STDMETHOD(Next)(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumSTATSTG** ppenum) = 0;
};
PTZ_DECLARE_IID(IEnumSTATSTG, "{0000000D-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IEnumSTATSTG = IIDOf<IEnumSTATSTG>();

struct IStorage : IUnknown {
    STDMETHOD(CreateStream)(LPCOLESTR pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2, IStream** ppstm) = 0;
    STDMETHOD(OpenStream)(LPCOLESTR pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2, IStream** ppstm) = 0;
    STDMETHOD(CreateStorage)(LPCOLESTR pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                             IStorage** ppstg) = 0;
    STDMETHOD(OpenStorage)(LPCOLESTR pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude, DWORD reserved,
                           IStorage** ppstg) = 0;
    STDMETHOD(CopyTo)(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* pstgDest) = 0;
    STDMETHOD(MoveElementTo)(LPCOLESTR pwcsName, IStorage* pstgDest, LPCOLESTR pwcsNewName, DWORD grfFlags) = 0;
    STDMETHOD(Commit)(DWORD grfCommitFlags) = 0;
    STDMETHOD(Revert)() = 0;
    STDMETHOD(EnumElements)(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) = 0;
    STDMETHOD(DestroyElement)(LPCOLESTR pwcsName) = 0;
    STDMETHOD(RenameElement)(LPCOLESTR pwcsOldName, LPCOLESTR pwcsNewName) = 0;
    STDMETHOD(SetElementTimes)(LPCOLESTR pwcsName, const FILETIME* pctime, const FILETIME* patime,
                               const FILETIME* pmtime) = 0;
    STDMETHOD(SetClass)(REFCLSID clsid) = 0;
    STDMETHOD(SetStateBits)(DWORD grfStateBits, DWORD grfMask) = 0;
    STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
};
PTZ_DECLARE_IID(IStorage, "{0000000B-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IStorage = IIDOf<IStorage>();
using LPSTORAGE = IStorage*;
