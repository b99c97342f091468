#pragma once
// IDispatch by a member table (dispmembers.h): name lookup, argument checks and coercion,
// and the call. The callers are outside input (automation controllers in other processes,
// event sources): every count and type is checked against the table before a member runs,
// and nothing is read past cArgs or cNamedArgs.
//
// Thread-safe as far as the members are: the table is constant.

#include <string_view>

#include "platform/com/dispmembers.h"

// GetIDsOfNames over a table. names[0] is a member name, matched without regard to ASCII
// case; the table names no parameters, so names[1..] are unknown. Every unknown name gets
// DISPID_UNKNOWN and the result is DISP_E_UNKNOWNNAME. E_INVALIDARG for null arrays.
HRESULT DispTableGetIDsOfNames(const DispInterface& itf, LPOLESTR* names, UINT count, DISPID* ids);

// Invoke over a table, on self (the object the table's methods belong to).
// - riid must be IID_NULL (DISP_E_UNKNOWNINTERFACE); a null pDispParams, rgvarg or
//   rgdispidNamedArgs where counts say there are entries, or more named than all
//   arguments, is E_INVALIDARG.
// - Members: a put (DISPATCH_PROPERTYPUT) reaches a put entry, a DISPATCH_PROPERTYPUTREF a
//   put-ref entry or else a put entry; otherwise DISPATCH_METHOD reaches a method and
//   DISPATCH_PROPERTYGET a get, so METHOD | PROPERTYGET reaches either. No entry of that
//   dispid and kind: DISP_E_MEMBERNOTFOUND.
// - A put takes exactly one argument, its value, named DISPID_PROPERTYPUT
//   (DISP_E_PARAMNOTFOUND with *puArgErr 0 when the name is missing, DISP_E_BADPARAMCOUNT
//   for another count); other calls take no named arguments (DISP_E_NONAMEDARGS) and a
//   positional count within the declared range (DISP_E_BADPARAMCOUNT).
// - Arguments (in reverse order in rgvarg) are read through references and coerced to the
//   declared types with VariantChangeType; colours take the 32 bits of any integer as they
//   are. A failure is DISP_E_TYPEMISMATCH (or DISP_E_OVERFLOW, E_OUTOFMEMORY) with
//   *puArgErr the argument's index in rgvarg. A left-out argument (VT_ERROR,
//   DISP_E_PARAMNOTFOUND) for a parameter that is not optional is
//   DISP_E_PARAMNOTOPTIONAL, with *puArgErr likewise.
// - A member that fails or throws gives DISP_E_EXCEPTION; *pExcepInfo (when given) gets
//   the member's code in scode, the interface name as source and a description.
// pVarResult, when given, is set to VT_EMPTY first and receives the result of a get or
// of a method that declares one.
HRESULT DispTableInvoke(const DispInterface& itf, void* self, DISPID dispid, REFIID riid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

// Coerces the positional arguments of an event or method with `count` parameters into
// out[0..count) in declared order: rgvarg holds cArgs arguments in reverse order, the
// caller has checked that required <= cArgs <= count. Parameters past cArgs are left out
// (VT_ERROR, DISP_E_PARAMNOTFOUND). On failure out is cleared and *argErr names the
// argument as above. On success the caller clears out.
HRESULT DispCoerceArguments(const DispType* types, UINT count, const VARIANTARG* rgvarg, UINT cArgs, VARIANT* out,
                            UINT* argErr);

// One argument to its declared type (into an empty out). Results as above, without argErr.
HRESULT DispCoerceArgument(const VARIANT& arg, DispType type, VARIANT& out);

// Fills an EXCEPINFO the caller owns; nothing for nullptr. The description defaults to the
// system's text for code.
void DispFillExcepInfo(EXCEPINFO* info, HRESULT code, std::u16string_view source, std::u16string_view description);
