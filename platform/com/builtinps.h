#pragma once
// Proxies and stubs of the standard interfaces that travel between processes here: the
// platform ships them, so no component registers them. CoGetPSClsid names
// CLSID_BuiltinPS for these interfaces when the registry names no other class, and
// CoGetClassObject serves that class's factory in every module.
//
// IEnumMoniker: Next travels one moniker per call (the proxy loops for a larger count and
// releases what it fetched when a call fails), Skip, Reset and Clone as they are.

#include "platform/base/guid.h"
#include "platform/com/unknwn.h"

inline constexpr CLSID CLSID_BuiltinPS = MakeGuid("{36ECD626-A268-4638-87DB-F0ABF3C4BAD4}");

// True for the interfaces the built-in class serves.
bool IsBuiltinPSInterface(REFIID riid);

// The built-in class's factory (IPSFactoryBuffer), asked for riid.
HRESULT GetBuiltinPSFactory(REFIID riid, void** ppv);
