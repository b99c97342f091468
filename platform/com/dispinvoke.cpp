/*
 * Runs late-bound calls against a constant member table. An invoke picks the entry by dispid and
 * flags, checks the argument count and names, coerces the arguments into a local array in declared
 * order, calls the entry's thunk and clears the array again. Failures before the call return their
 * own code; a failure or exception from the member itself becomes DISP_E_EXCEPTION with the
 * details in EXCEPINFO. Name lookup searches the same table, and no state is kept between calls.
 */
#include "platform/com/dispinvoke.h"

#include <exception>
#include <new>
#include <string>

#include "platform/base/errortext.h"
#include "platform/base/textconv.h"

namespace {

bool IsLeftOut(const VARIANT& v)
{
    // Both fields count: VT_ERROR with another scode is an ordinary error value.
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

// A copy of arg that is no longer by reference.
HRESULT CopyThroughReferences(const VARIANT& arg, VARIANT& out, int depth = 0)
{
    if (arg.vt == (VT_VARIANT | VT_BYREF)) {
        // The depth limit ends a VARIANT that refers to itself: five nested references are
        // followed, a sixth is refused.
        if (!arg.pvarVal || depth > 4)
            return E_INVALIDARG;
        return CopyThroughReferences(*arg.pvarVal, out, depth + 1);
    }
    // Converting to the same type without VT_BYREF reads the value through its pointer, for
    // example VT_I4 | VT_BYREF to VT_I4.
    if (arg.vt & VT_BYREF)
        return VariantChangeType(&out, &arg, 0, VARTYPE(arg.vt & ~VT_BYREF));
    return VariantCopy(&out, &arg);
}

// The colour's 32 bits: OLE colours above 0x7FFFFFFF (system colours 0x8000000C, "none" -1)
// arrive as VT_I4 from some callers and as VT_UI4 from others; a conversion by value would
// overflow on one of the two.
HRESULT ColourBits(const VARIANT& value, ULONG& bits)
{
    switch (value.vt) {
    case VT_I4: bits = static_cast<ULONG>(value.lVal); return S_OK;
    case VT_UI4: bits = value.ulVal; return S_OK;
    case VT_INT: bits = static_cast<ULONG>(value.intVal); return S_OK;
    case VT_UINT: bits = value.uintVal; return S_OK;
    // Signed types widen through LONG to keep the sign: -1 as VT_I2 gives 0xFFFFFFFF, while 0xFFFF
    // as VT_UI2 stays 0x0000FFFF.
    case VT_I2: bits = static_cast<ULONG>(static_cast<LONG>(value.iVal)); return S_OK;
    case VT_UI2: bits = value.uiVal; return S_OK;
    case VT_I1: bits = static_cast<ULONG>(static_cast<LONG>(value.cVal)); return S_OK;
    case VT_UI1: bits = value.bVal; return S_OK;
    default: break;
    }
    VARIANT n;
    VariantInit(&n);
    HRESULT hr = VariantChangeType(&n, &value, 0, VT_UI4);
    if (SUCCEEDED(hr)) {
        bits = n.ulVal;
        return S_OK;
    }
    if (hr != DISP_E_OVERFLOW)
        return hr;
    // Negative values in other types, such as -1.0 in a VT_R8, overflow VT_UI4 but fit VT_I4,
    // which gives 0xFFFFFFFF.
    hr = VariantChangeType(&n, &value, 0, VT_I4);
    if (FAILED(hr))
        return hr;
    bits = static_cast<ULONG>(n.lVal);
    return S_OK;
}

// Narrows conversion failures to the codes Invoke reports for an argument; a colour nested too
// deeply, E_INVALIDARG, ends up as a type mismatch.
HRESULT CoercionResult(HRESULT hr)
{
    if (hr == E_OUTOFMEMORY || hr == DISP_E_OVERFLOW)
        return hr;
    return DISP_E_TYPEMISMATCH;
}

// Each entry must have been initialised, since VariantClear acts on whatever vt says.
void ClearCoercedArgs(VARIANT* args, UINT count)
{
    for (UINT i = 0; i < count; ++i)
        VariantClear(&args[i]);
}

bool KindAnswersFlags(DispKind kind, WORD flags)
{
    switch (kind) {
    case DispKind::Method: return flags & DISPATCH_METHOD;
    case DispKind::PropGet: return flags & DISPATCH_PROPERTYGET;
    case DispKind::PropPut: return flags & DISPATCH_PROPERTYPUT;
    case DispKind::PropPutRef: return flags & DISPATCH_PROPERTYPUTREF;
    }
    return false;
}

const DispMember* FindMemberOfKind(const DispInterface& itf, DISPID dispid, DispKind kind)
{
    for (UINT i = 0; i < itf.count; ++i)
        if (itf.members[i].dispid == dispid && itf.members[i].kind == kind)
            return &itf.members[i];
    return nullptr;
}

const DispMember* FindInvokedMember(const DispInterface& itf, DISPID dispid, WORD flags)
{
    // Tested before the plain put, so flags with both put bits (0xC) prefer a put-ref entry and
    // fall back to a put.
    if (flags & DISPATCH_PROPERTYPUTREF) {
        if (const DispMember* m = FindMemberOfKind(itf, dispid, DispKind::PropPutRef))
            return m;
        return FindMemberOfKind(itf, dispid, DispKind::PropPut);
    }
    if (flags & DISPATCH_PROPERTYPUT)
        return FindMemberOfKind(itf, dispid, DispKind::PropPut);
    // Table order decides when a method and a getter share a dispid and the flags allow both.
    for (UINT i = 0; i < itf.count; ++i) {
        const DispMember& m = itf.members[i];
        if (m.dispid == dispid && KindAnswersFlags(m.kind, flags))
            return &m;
    }
    return nullptr;
}

}   // namespace

HRESULT DispCoerceArgument(const VARIANT& arg, DispType type, VARIANT& out)
{
    // The value keeps the type the caller sent; only references are resolved.
    if (type.vt == VT_VARIANT)
        return CopyThroughReferences(arg, out);
    // Must precede the general conversion: a colour is declared VT_UI4 too, and a VT_I4 of -1
    // would overflow there.
    if (type.flags & kDispFlagColor) {
        VARIANT value;
        VariantInit(&value);
        HRESULT hr = CopyThroughReferences(arg, value);
        ULONG bits = 0;
        if (SUCCEEDED(hr))
            hr = ColourBits(value, bits);
        VariantClear(&value);
        if (FAILED(hr))
            return CoercionResult(hr);
        out.vt = VT_UI4;
        out.ulVal = bits;
        return S_OK;
    }
    if (arg.vt == type.vt)
        return VariantCopy(&out, &arg);   // the common case of events and property puts
    const HRESULT hr = VariantChangeType(&out, &arg, 0, type.vt);
    return SUCCEEDED(hr) ? S_OK : CoercionResult(hr);
}

HRESULT DispCoerceArguments(const DispType* types, UINT count, const VARIANTARG* rgvarg, UINT cArgs, VARIANT* out,
                            UINT* argErr)
{
    // Initialising all slots first lets a failure at any position clear the whole array.
    for (UINT i = 0; i < count; ++i)
        VariantInit(&out[i]);
    for (UINT i = 0; i < count; ++i) {
        const bool optional = types[i].flags & kDispFlagOptional;
        if (i >= cArgs) {
            // Only optional parameters may be missing; the caller checked the count.
            out[i].vt = VT_ERROR;
            out[i].scode = DISP_E_PARAMNOTFOUND;
            continue;
        }
        // With cArgs 3, parameter 0 is rgvarg[2] and parameter 2 is rgvarg[0]. This index, not i,
        // is what argErr reports.
        const UINT index = cArgs - 1 - i;
        const VARIANT& arg = rgvarg[index];
        // The left-out marker is also recognised behind one VARIANT reference.
        const bool leftOut =
            IsLeftOut(arg) || (arg.vt == (VT_VARIANT | VT_BYREF) && arg.pvarVal && IsLeftOut(*arg.pvarVal));
        HRESULT hr = S_OK;
        if (leftOut)
            hr = optional ? S_OK : DISP_E_PARAMNOTOPTIONAL;
        if (SUCCEEDED(hr)) {
            if (leftOut) {
                out[i].vt = VT_ERROR;
                out[i].scode = DISP_E_PARAMNOTFOUND;
            } else {
                hr = DispCoerceArgument(arg, types[i], out[i]);
            }
        }
        if (FAILED(hr)) {
            ClearCoercedArgs(out, count);
            if (argErr)
                *argErr = index;
            return hr;
        }
    }
    return S_OK;
}

void DispFillExcepInfo(EXCEPINFO* info, HRESULT code, std::u16string_view source, std::u16string_view description)
{
    if (!info)
        return;
    // Old contents are overwritten without being freed, so info must not hold strings on entry.
    info->wCode = 0;
    info->wReserved = 0;
    info->bstrSource = SysAllocStringFrom(source);
    std::u16string text(description);
    if (text.empty()) {
        // A failed text lookup must not hide the original error; the description then stays empty.
        try {
            text = SystemErrorText(static_cast<DWORD>(code));
        } catch (...) {
            text.clear();
        }
    }
    info->bstrDescription = SysAllocStringFrom(text);
    info->bstrHelpFile = nullptr;
    info->dwHelpContext = 0;
    info->pvReserved = nullptr;
    info->pfnDeferredFillIn = nullptr;
    info->scode = code;
}

HRESULT DispTableGetIDsOfNames(const DispInterface& itf, LPOLESTR* names, UINT count, DISPID* ids)
{
    if (count == 0)
        return S_OK;
    if (!names || !ids)
        return E_INVALIDARG;
    // Set before any lookup so that each early return leaves defined ids. Asking for a known name
    // plus one more gives its dispid, then DISPID_UNKNOWN.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    if (!names[0])
        return DISP_E_UNKNOWNNAME;
    const std::u16string_view wanted = WideView(names[0]);
    for (UINT i = 0; i < itf.count; ++i) {
        if (EqualsNoCase(wanted, itf.members[i].name)) {
            ids[0] = itf.members[i].dispid;
            return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT DispTableInvoke(const DispInterface& itf, void* self, DISPID dispid, REFIID riid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!params || (params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    // VariantInit rather than VariantClear, because the caller's VARIANT may be uninitialised.
    // Later error returns leave it VT_EMPTY.
    if (result)
        VariantInit(result);

    const DispMember* member = FindInvokedMember(itf, dispid, flags);
    if (!member || !member->call)
        return DISP_E_MEMBERNOTFOUND;

    const bool put = member->kind == DispKind::PropPut || member->kind == DispKind::PropPutRef;
    const UINT cArgs = params->cArgs;
    const UINT required = DispRequiredParams(*member);
    // Still uninitialised, so returns before the coercion must not clear it.
    VARIANT args[kDispMaxParams];
    HRESULT hr = S_OK;
    if (put) {
        // The value alone, named DISPID_PROPERTYPUT (the tables have no indexed properties).
        if (cArgs == 0)
            return DISP_E_BADPARAMCOUNT;
        if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
            if (argErr)
                *argErr = 0;
            return DISP_E_PARAMNOTFOUND;
        }
        // Reached with the name already checked: an indexed put, with cArgs 2 and one named value,
        // fails here.
        if (cArgs != 1 || member->paramCount != 1)
            return DISP_E_BADPARAMCOUNT;
        VariantInit(&args[0]);
        hr = DispCoerceArgument(params->rgvarg[0], member->params[0], args[0]);
        if (FAILED(hr)) {
            if (argErr)
                *argErr = 0;
            return hr;
        }
    } else {
        if (params->cNamedArgs != 0)
            return DISP_E_NONAMEDARGS;
        // With three parameters of which the last is optional, two or three arguments pass.
        if (cArgs < required || cArgs > member->paramCount)
            return DISP_E_BADPARAMCOUNT;
        // Takes paramCount, not cArgs, so that omitted trailing parameters are filled in as well.
        hr = DispCoerceArguments(member->params, member->paramCount, params->rgvarg, cArgs, args, argErr);
        if (FAILED(hr))
            return hr;
    }

    std::u16string what;
    // No exception may leave Invoke, because COM callers understand only an HRESULT.
    try {
        hr = member->call(self, args, put ? nullptr : result);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        hr = E_FAIL;
        try {
            what = Utf8ToUtf16(e.what());
        } catch (...) {
            what.clear();
        }
    } catch (...) {
        hr = E_FAIL;
    }
    // Runs after success, failure and exceptions alike, and ends the life of the strings and
    // interfaces lent to the member.
    ClearCoercedArgs(args, member->paramCount);
    if (FAILED(hr)) {
        if (result)
            VariantClear(result);
        DispFillExcepInfo(excepInfo, hr, itf.name ? std::u16string_view(itf.name) : std::u16string_view(), what);
        return DISP_E_EXCEPTION;
    }
    // Success codes other than S_OK, such as S_FALSE, reach the caller unchanged.
    return hr;
}
