/*
 * Implements the life cycle of a VARIANT and the owning CComVariant on top of it. Just three types
 * own something: VT_BSTR owns its string, VT_UNKNOWN and VT_DISPATCH one reference; by-reference
 * values borrow their storage. Copy and conversion build the new value aside, clear the
 * destination and then store the bits, so a failure leaves the destination as it was. CComVariant
 * adds no data to VARIANT, which lets moves copy the raw bytes. Its constructors and copy
 * assignment cannot return an HRESULT, so they record failure as a VT_ERROR value.
 */
#include "platform/com/variant.h"

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variantconv.h"

namespace {

// VT_VARIANT is absent because it is valid solely together with VT_BYREF. Types outside this list,
// arrays among them, are refused with DISP_E_BADVARTYPE.
bool IsBaseType(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN:
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// Types that may carry VT_BYREF: the base types with storage, and VT_VARIANT.
bool IsByRefType(VARTYPE vt)
{
    if (!(vt & VT_BYREF))
        return false;
    // Removes just the reference bit: VT_BYREF | VT_I4 leaves VT_I4, while a further flag bit
    // stays in and fails the test below.
    const VARTYPE base = vt & ~VARTYPE(VT_BYREF);
    return base == VT_VARIANT || (IsBaseType(base) && base != VT_EMPTY && base != VT_NULL);
}

bool IsValid(VARTYPE vt)
{
    return IsBaseType(vt) || IsByRefType(vt);
}

// Copies by byte length, so embedded nulls and an odd last byte survive. Null comes back both for
// a null source and for a failed allocation; callers tell them apart by looking at the source.
BSTR CopyBstr(BSTR s)
{
    if (!s)
        return nullptr;
    return SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
}

}   // namespace

// Overwrites without releasing, so it is meant for raw memory or for a value whose ownership has
// moved elsewhere. On a value that still owns something it would leak.
void VariantInit(VARIANT* v)
{
    if (!v)
        return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v)
{
    if (!v)
        return E_INVALIDARG;
    // A value with an unknown type is left untouched, since there is no telling what its bits own.
    if (!IsValid(v->vt))
        return DISP_E_BADVARTYPE;
    switch (v->vt) {
    case VT_BSTR:
        SysFreeString(v->bstrVal);
        break;
    case VT_UNKNOWN:
        if (v->punkVal)
            v->punkVal->Release();
        break;
    case VT_DISPATCH:
        if (v->pdispVal)
            v->pdispVal->Release();
        break;
    default:
        break;   // scalars and references own nothing
    }
    // Becoming empty makes a second clear harmless.
    v->vt = VT_EMPTY;
    v->llVal = 0;
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src)
{
    if (!dest || !src)
        return E_INVALIDARG;
    // Nothing to copy, but an invalid type is still reported.
    if (dest == src)
        return IsValid(src->vt) ? S_OK : DISP_E_BADVARTYPE;
    if (!IsValid(src->vt))
        return DISP_E_BADVARTYPE;
    // The bitwise copy is complete for scalars and references; the switch gives the owning types a
    // string or reference of their own.
    VARIANT copy = *src;
    switch (src->vt) {
    case VT_BSTR:
        copy.bstrVal = CopyBstr(src->bstrVal);
        if (src->bstrVal && !copy.bstrVal)
            return E_OUTOFMEMORY;
        break;
    case VT_UNKNOWN:
        if (copy.punkVal)
            copy.punkVal->AddRef();
        break;
    case VT_DISPATCH:
        if (copy.pdispVal)
            copy.pdispVal->AddRef();
        break;
    default:
        break;
    }
    // Clearing dest may release the last reference to an object that holds src, so the copy is
    // finished first and src is not read again.
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        // dest had an invalid type and was not changed; the new string or reference must not leak.
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT /*flags*/, VARTYPE vt)
{
    if (!dest || !src)
        return E_INVALIDARG;
    if (!IsValid(src->vt))
        return DISP_E_BADVARTYPE;
    // Stricter than the source check: a by-reference type cannot be a conversion target.
    if (!IsBaseType(vt))
        return DISP_E_BADVARTYPE;

    VARIANT result;
    VariantInit(&result);
    HRESULT hr = variantconv::Convert(*src, vt, result);
    if (FAILED(hr))
        return hr;
    if (dest != src) {
        hr = VariantClear(dest);
        if (FAILED(hr)) {
            VariantClear(&result);
            return hr;
        }
    } else {
        // Cannot fail, because the type was validated above.
        VariantClear(dest);
    }
    *dest = result;
    return S_OK;
}

CComVariant::CComVariant(const VARIANT& other)
{
    VariantInit(this);
    if (FAILED(VariantCopy(this, &other))) {
        vt = VT_ERROR;
        scode = E_OUTOFMEMORY;
    }
}

CComVariant::CComVariant(const CComVariant& other) : CComVariant(static_cast<const VARIANT&>(other)) {}

CComVariant::CComVariant(CComVariant&& other) noexcept
{
    // Ownership moves with the bits. Emptying the source keeps its destructor from releasing the
    // same string or object again.
    std::memcpy(static_cast<VARIANT*>(this), static_cast<const VARIANT*>(&other), sizeof(VARIANT));
    VariantInit(&other);
}

CComVariant::CComVariant(LONG v)
{
    VariantInit(this);
    vt = VT_I4;
    lVal = v;
}

CComVariant::CComVariant(INT v, VARTYPE type)
{
    VariantInit(this);
    // The casts keep the low bits without a range check: 300 as VT_UI1 is stored as 44.
    switch (type) {
    case VT_I1: vt = VT_I1; cVal = static_cast<CHAR>(v); break;
    case VT_UI1: vt = VT_UI1; bVal = static_cast<BYTE>(v); break;
    case VT_I2: vt = VT_I2; iVal = static_cast<SHORT>(v); break;
    case VT_UI2: vt = VT_UI2; uiVal = static_cast<USHORT>(v); break;
    case VT_I4: vt = VT_I4; lVal = v; break;
    case VT_UI4: vt = VT_UI4; ulVal = static_cast<ULONG>(v); break;
    case VT_INT: vt = VT_INT; intVal = v; break;
    case VT_UINT: vt = VT_UINT; uintVal = static_cast<UINT>(v); break;
    case VT_ERROR: vt = VT_ERROR; scode = v; break;
    case VT_BOOL: vt = VT_BOOL; boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: vt = VT_ERROR; scode = E_INVALIDARG; break;
    }
}

CComVariant::CComVariant(double v)
{
    VariantInit(this);
    vt = VT_R8;
    dblVal = v;
}

CComVariant::CComVariant(bool v)
{
    VariantInit(this);
    vt = VT_BOOL;
    boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
}

CComVariant::CComVariant(const OLECHAR* text)
{
    VariantInit(this);
    vt = VT_BSTR;
    bstrVal = SysAllocString(text);
    // Null text is a valid VT_BSTR with a null pointer; only non-null text with no result is an
    // allocation failure.
    if (text && !bstrVal) {
        vt = VT_ERROR;
        scode = E_OUTOFMEMORY;
    }
}

CComVariant::CComVariant(std::u16string_view text)
{
    VariantInit(this);
    vt = VT_BSTR;
    bstrVal = SysAllocStringFrom(text);
    if (!bstrVal) {
        vt = VT_ERROR;
        scode = E_OUTOFMEMORY;
    }
}

CComVariant::CComVariant(IUnknown* unk)
{
    VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = unk;
    if (unk)
        unk->AddRef();
}

CComVariant::CComVariant(IDispatch* disp)
{
    VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = disp;
    if (disp)
        disp->AddRef();
}

CComVariant& CComVariant::operator=(const CComVariant& other)
{
    // A failed copy leaves the old value in place, so it is released before the error value
    // replaces it.
    if (this != &other && FAILED(VariantCopy(this, &other))) {
        VariantClear(this);
        vt = VT_ERROR;
        scode = E_OUTOFMEMORY;
    }
    return *this;
}

CComVariant& CComVariant::operator=(CComVariant&& other) noexcept
{
    // Without this test a self-move would clear the value and then copy the emptied bits.
    if (this != &other) {
        VariantClear(this);
        std::memcpy(static_cast<VARIANT*>(this), static_cast<const VARIANT*>(&other), sizeof(VARIANT));
        VariantInit(&other);
    }
    return *this;
}

HRESULT CComVariant::ChangeType(VARTYPE type, const VARIANT* src)
{
    // Without a source the value is converted in place, which VariantChangeType allows.
    return VariantChangeType(this, src ? src : this, 0, type);
}

HRESULT CComVariant::CopyTo(BSTR* out) const
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Other types are not converted to text. A null BSTR succeeds with a null result.
    if (vt != VT_BSTR)
        return DISP_E_TYPEMISMATCH;
    *out = CopyBstr(bstrVal);
    return (bstrVal && !*out) ? E_OUTOFMEMORY : S_OK;
}

HRESULT CComVariant::Detach(VARIANT* dest)
{
    if (!dest)
        return E_POINTER;
    // Clearing dest would destroy the very value to be moved.
    if (dest == this)
        return S_OK;
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr))
        return hr;
    std::memcpy(dest, static_cast<const VARIANT*>(this), sizeof(VARIANT));
    // A plain reset, not a clear, because dest now owns the contents.
    VariantInit(this);
    return S_OK;
}
