#pragma once
// An owning VARIANT (CComVariant) over the VARIANT type and its functions of variantdef.h.

#include <string_view>

#include "platform/com/variantdef.h"

// An owning VARIANT in the manner of ATL's CComVariant.
class CComVariant : public VARIANT {
public:
    CComVariant() { VariantInit(this); }
    CComVariant(const VARIANT& other);
    CComVariant(const CComVariant& other);
    CComVariant(CComVariant&& other) noexcept;
    CComVariant(LONG v);
    CComVariant(INT v, VARTYPE type);
    CComVariant(double v);
    CComVariant(bool v);
    CComVariant(const OLECHAR* text);
    explicit CComVariant(std::u16string_view text);
    CComVariant(IUnknown* unk);   // AddRefs
    CComVariant(IDispatch* disp); // VT_DISPATCH; AddRefs
    ~CComVariant() { VariantClear(this); }
    CComVariant& operator=(const CComVariant& other);
    CComVariant& operator=(CComVariant&& other) noexcept;
    HRESULT Clear() { return VariantClear(this); }
    HRESULT ChangeType(VARTYPE type, const VARIANT* src = nullptr);
    HRESULT CopyTo(BSTR* out) const;   // only for VT_BSTR
    HRESULT Detach(VARIANT* dest);     // moves into dest (cleared first)
};
