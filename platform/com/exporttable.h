#pragma once
// The process's export table: the entries standard object references name (marshal.h).
//
// The program and every component module carry their own copy of the COM runtime, but a
// record written in one module must unmarshal in another (the transport rewrites records
// the proxy/stub library wrote). So the table lives in a small shared library of its own,
// libptz_comexports.so, which the dynamic loader maps once per process whichever modules
// link it. Entries are keyed by random values, never addresses. Everything is free-threaded.

#include "platform/base/guid.h"
#include "platform/com/unknwn.h"

#define PTZ_COM_EXPORTS_API __attribute__((visibility("default")))

namespace com_exports {

// The table's own random identity, written into every record as its oxid.
PTZ_COM_EXPORTS_API ULONGLONG Oxid();

// A new entry holding one reference on itf; ipid and oid receive its random keys.
PTZ_COM_EXPORTS_API HRESULT Add(REFIID iid, IUnknown* itf, IUnknown* identity, DWORD mshlflags, GUID& ipid,
                                ULONGLONG& oid);

// The entry's interface with a reference for the caller in *itf; an entry of normal
// marshalling is consumed by this. CO_E_OBJNOTCONNECTED for another table's or an unknown
// or consumed entry.
PTZ_COM_EXPORTS_API HRESULT Take(ULONGLONG oxid, ULONGLONG oid, const GUID& ipid, REFIID iid, IUnknown** itf);

// Removes the entry and drops its reference; CO_E_OBJNOTCONNECTED when there is none.
PTZ_COM_EXPORTS_API HRESULT Remove(ULONGLONG oxid, ULONGLONG oid, const GUID& ipid, REFIID iid);

// Removes every entry of the object whose IUnknown is identity.
PTZ_COM_EXPORTS_API void RemoveAllOf(IUnknown* identity);

// Live entries.
PTZ_COM_EXPORTS_API ULONG Size();

}   // namespace com_exports
