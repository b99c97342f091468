#pragma once
// The host video system's storage classes, as the search component opens its settings
// file with them: the file class's class object opens a storage file, the storage class's
// class object gives a named storage inside it. Our stand-in serves them from mh/qvdss.so
// (platform/host/qvdss.cpp) over the structured storage of platform/com/storage.h, so
// every stream also answers IPropertyBag.
//
// The caller knows only the class ids and calls slot 3 of each class object:
//
//     CoGetClassObject(CLSID_HostStorageFile, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
//                      nullptr, IIDOf<IHostStorageFileClass>(), &fileClass);
//     fileClass->OpenFile(path, 0, IIDOf<IHostStorageFile>(), &file);
//     CoGetClassObject(CLSID_HostStorage, ..., IIDOf<IHostStorageClass>(), &storageClass);
//     storageClass->OpenStorage(file, 0, u"MarnholtSondrel", IID_IStorage, &storage);
//
// The file is read when it is opened and written when the last storage, stream or file
// object of it is released (or a storage of it commits): see platform/com/storage.h.
// Threads: every object is free-threaded.

#include "platform/com/storage.h"
#include "platform/com/unknwn.h"

inline constexpr CLSID CLSID_HostStorageFile = MakeGuid("{0B3EF7B6-295D-11D8-823E-0008C7B3416D}");
inline constexpr CLSID CLSID_HostStorage = MakeGuid("{0B3EF7B5-295D-11D8-823E-0008C7B3416D}");
// The class the operator client probes to learn whether the host's storage module is
// registered; it has no work of its own.
inline constexpr CLSID CLSID_HostStorageModule = MakeGuid("{4B07E500-F1FE-49BC-AFE3-BD442B9D3130}");

// The storage file: one open file.
struct IHostStorageFile : IUnknown {
    // Slot 3: the file's top storage (read/write).
    STDMETHOD(GetTopStorage)(IStorage** ppstg) = 0;
};
PTZ_DECLARE_IID(IHostStorageFile, "{0B3EF636-295D-11D8-823E-0008C7B3416D}");

// The class object of CLSID_HostStorageFile.
struct IHostStorageFileClass : IUnknown {
    // Slot 3: opens the file at path (UTF-16), or starts a new one when there is none; it
    // is read whole and checked (the storage errors of platform/com/storage.h). flags must
    // be 0 (E_INVALIDARG otherwise). *ppv answers riid, normally IHostStorageFile.
    STDMETHOD(OpenFile)(LPCOLESTR path, DWORD flags, REFIID riid, void** ppv) = 0;
};
PTZ_DECLARE_IID(IHostStorageFileClass, "{0B3EF637-295D-11D8-823E-0008C7B3416D}");

// The class object of CLSID_HostStorage.
struct IHostStorageClass : IUnknown {
    // Slot 3: the storage named rootName in the file's top storage, created when it is not
    // there, opened read/write and asked for riid. E_INVALIDARG for a file object that is
    // not one of IHostStorageFileClass's, or flags other than 0.
    STDMETHOD(OpenStorage)(IUnknown* file, DWORD flags, LPCOLESTR rootName, REFIID riid, void** ppv) = 0;
};
PTZ_DECLARE_IID(IHostStorageClass, "{0B3EF638-295D-11D8-823E-0008C7B3416D}");
