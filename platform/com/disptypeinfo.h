#pragma once
// Type information built from member tables (dispmembers.h): an ITypeInfo for a dual or
// dispatch-only interface and one for a creatable class.
//
// Served: GetTypeAttr / ReleaseTypeAttr, GetFuncDesc / ReleaseFuncDesc (one function per
// table entry, FUNC_DISPATCH, parameters [in] and [optional] as declared), GetNames (the
// member's name; the tables name no parameters), GetDocumentation (MEMBERID_NIL for the type
// itself), GetIDsOfNames, and for a class GetImplTypeFlags, GetRefTypeOfImplType and
// GetRefTypeInfo over its default interface (index 0, IMPLTYPEFLAG_FDEFAULT) and its default
// source (index 1, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE). Indexes and member ids
// that the table does not have give TYPE_E_ELEMENTNOTFOUND, null out-pointers E_INVALIDARG,
// everything else E_NOTIMPL.
//
// Each call makes a new object, which holds the module; the tables must outlive it (they
// are static data of the module). Thread-safe.

#include "platform/com/dispmembers.h"
#include "platform/com/typeinfo.h"

HRESULT CreateDispTypeInfo(const DispInterface& itf, ITypeInfo** out);
HRESULT CreateCoClassTypeInfo(const DispCoClass& coclass, ITypeInfo** out);
