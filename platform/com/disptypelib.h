#pragma once
// A type library built from a component's member tables (disptypeinfo.h): its identity
// and its types in a fixed order, each type information knowing its library
// (GetContainingTypeLib gives the library and the type's index).
//
// Served: GetTypeInfoCount, GetTypeInfo, GetTypeInfoType, GetTypeInfoOfGuid, GetLibAttr /
// ReleaseTLibAttr (SYS_WIN32, lcid 0, no flags), GetDocumentation (-1 for the library
// itself), IsName and FindName over type names (case-insensitive, as the originals
// compare). Unknown indexes and GUIDs give TYPE_E_ELEMENTNOTFOUND, null out-pointers
// E_INVALIDARG; GetTypeComp is E_NOTIMPL.
//
// The description and its tables are static data of the module that must outlive every
// object made. Thread-safe.

#include <span>

#include "platform/com/disptypeinfo.h"

struct DispTypeLibEntry {
    const DispCoClass* coclass;   // exactly one of the two is set
    const DispInterface* itf;
};

struct DispTypeLib {
    const GUID* libid;
    WORD majorVersion;
    WORD minorVersion;
    const char16_t* name;   // such as "VEYCTL2Lib"
    const char16_t* doc;    // such as "VeyCtl2 1.0 Type Library"
    std::span<const DispTypeLibEntry> types;
};

HRESULT CreateDispTypeLib(const DispTypeLib& lib, ITypeLib** out);
