// Invoke and GetIDsOfNames of a member table with arguments an automation caller in another
// process could send: any dispid and flags, any counts (also counts that do not match the
// arrays, which are exactly as long as the counts say), any types including references and
// invalid ones. A read past an array, a leak or a crash is a finding.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/dispimpl.h"

namespace {

struct IFuzzPad : IDispatch {
    STDMETHOD(get_PushedBtn)(SHORT* value) = 0;
    STDMETHOD(put_PushedBtn)(SHORT value) = 0;
    STDMETHOD(get_Text)(BSTR* value) = 0;
    STDMETHOD(put_Text)(BSTR value) = 0;
    STDMETHOD(put_BackColor)(OLE_COLOR value) = 0;
    STDMETHOD(put_Object)(IDispatch* value) = 0;
    STDMETHOD(Join)(BSTR a, VARIANT b, BSTR* text) = 0;
    STDMETHOD(Mix)(SHORT a, LONG b, DOUBLE c, VARIANT_BOOL d, IUnknown* e, VARIANT* result) = 0;
};
PTZ_DECLARE_IID(IFuzzPad, "{3F7A9C14-2B6D-4E81-9A53-6C0D1E2F3A01}");

// Get and put of one property share a dispid and are told apart by the Invoke flags. In a
// DISP_METHOD line the result type comes before the argument types, which follow the order of the
// C++ signature.
class CFuzzPad : public ComObjectRoot, public DispatchImpl<CFuzzPad, IFuzzPad> {
public:
    BEGIN_COM_MAP(CFuzzPad)
        COM_INTERFACE_ENTRY(IFuzzPad)
        COM_INTERFACE_ENTRY2(IDispatch, IFuzzPad)
    END_COM_MAP()
    BEGIN_DISP_MAP(CFuzzPad, IFuzzPad, u"IFuzzPad Interface", true)
        DISP_PROPGET(u"PushedBtn", 1, get_PushedBtn, kDispI2)
        DISP_PROPPUT(u"PushedBtn", 1, put_PushedBtn, kDispI2)
        DISP_PROPGET(u"Text", 2, get_Text, kDispBstr)
        DISP_PROPPUT(u"Text", 2, put_Text, kDispBstr)
        DISP_PROPPUT(u"BackColor", DISPID_BACKCOLOR, put_BackColor, kDispColor)
        DISP_PROPPUTREF(u"Object", 3, put_Object, kDispDispatch)
        DISP_METHOD(u"Join", 4, Join, kDispBstr, kDispBstr, DispOptional(kDispVariant))
        DISP_METHOD(u"Mix", 5, Mix, kDispVariant, kDispI2, kDispI4, kDispR8, kDispBool, kDispUnknown)
    END_DISP_MAP()

    STDMETHODIMP get_PushedBtn(SHORT* v) override { *v = m_pushed; return S_OK; }
    // Negative values are stored as well, but the failing HRESULT sends Invoke down its path for a
    // method that fails.
    STDMETHODIMP put_PushedBtn(SHORT v) override { m_pushed = v; return v < 0 ? E_INVALIDARG : S_OK; }
    STDMETHODIMP get_Text(BSTR* v) override { *v = m_text.Copy(); return S_OK; }
    STDMETHODIMP put_Text(BSTR v) override { m_text = CComBSTR(BstrView(v)); return S_OK; }
    STDMETHODIMP put_BackColor(OLE_COLOR v) override { m_color = v; return S_OK; }
    STDMETHODIMP put_Object(IDispatch* v) override { m_object = v; return S_OK; }
    // Only a b of type VT_BSTR is appended; with any other type the result is a copy of a.
    STDMETHODIMP Join(BSTR a, VARIANT b, BSTR* text) override
    {
        CComBSTR r(BstrView(a));
        if (b.vt == VT_BSTR)
            (void)r.Append(BstrView(b.bstrVal));
        *text = r.Detach();
        return S_OK;
    }
    // VARIANT_TRUE is -1 and so lowers the sum: 2, 3, 0.5, VARIANT_TRUE and a non-null object give
    // 2 + 3 + 0.5 - 1 + 1 = 5.5.
    STDMETHODIMP Mix(SHORT a, LONG b, DOUBLE c, VARIANT_BOOL d, IUnknown* e, VARIANT* result) override
    {
        result->vt = VT_R8;
        // In double throughout: a LONG near its limit plus a SHORT must not overflow.
        result->dblVal = static_cast<double>(a) + static_cast<double>(b) + c
                         + static_cast<double>(d) + (e ? 1 : 0);
        return S_OK;
    }

private:
    SHORT m_pushed = 0;
    CComBSTR m_text;
    OLE_COLOR m_color = 0;
    ComPtr<IDispatch> m_object;
};

class FuzzReader {
public:
    FuzzReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Past the end it yields 0, so decoding finishes for an input of any length, even an empty
    // one.
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t U32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | Byte();
        return v;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Storage that by-reference arguments point into; lives for one call.
struct FuzzRefs {
    LONG longs[16] = {};
    BSTR texts[16] = {};
    VARIANT variants[16];
    int next = 0;
    FuzzRefs()
    {
        for (VARIANT& v : variants)
            VariantInit(&v);
    }
    ~FuzzRefs()
    {
        // A by-reference variant does not own its target, so clearing these leaves the texts to be
        // freed once, below.
        for (VARIANT& v : variants)
            VariantClear(&v);
        for (BSTR t : texts)
            SysFreeString(t);
    }
};

BSTR FuzzText(FuzzReader& in)
{
    // Zero to 23 characters, each from 0 to 0x1FF, so NUL can occur inside the text.
    const uint8_t length = in.Byte() % 24;
    std::u16string text;
    for (uint8_t i = 0; i < length; ++i)
        text += static_cast<char16_t>(in.Byte() | (in.Byte() & 0x01) << 8);
    return SysAllocStringFrom(text);
}

// A value argument (depth 0) or the target of a VT_VARIANT reference (depth 1).
void FuzzValue(FuzzReader& in, VARIANT& v, FuzzRefs& refs, IUnknown* object, int depth)
{
    VariantInit(&v);
    // A call has at most nine arguments, and a VT_VARIANT reference uses a second value, so up to
    // 18 values share the 16 slots. An older reference into a reused slot stays valid because it
    // points to the slot, and then sees the new content.
    const int slot = refs.next++ % 16;
    switch (in.Byte() % 15) {
    case 0: break;
    case 1: v.vt = VT_NULL; break;
    case 2: v.vt = VT_I2; v.iVal = static_cast<SHORT>(in.U32()); break;
    case 3: v.vt = VT_I4; v.lVal = static_cast<LONG>(in.U32()); break;
    case 4: v.vt = VT_UI4; v.ulVal = in.U32(); break;
    case 5: {
        v.vt = VT_R8;
        const uint64_t bits = (uint64_t(in.U32()) << 32) | in.U32();
        static_assert(sizeof(double) == sizeof(bits));
        __builtin_memcpy(&v.dblVal, &bits, sizeof bits);
        break;
    }
    case 6: v.vt = VT_BOOL; v.boolVal = static_cast<VARIANT_BOOL>(in.U32()); break;
    case 7: v.vt = VT_BSTR; v.bstrVal = FuzzText(in); break;
    // DISP_E_PARAMNOTFOUND is how automation callers mark an omitted optional argument.
    case 8: v.vt = VT_ERROR; v.scode = (in.Byte() & 1) ? DISP_E_PARAMNOTFOUND : static_cast<SCODE>(in.U32()); break;
    case 9: v.vt = VT_UNKNOWN; v.punkVal = object; object->AddRef(); break;
    case 10: v.vt = VT_DISPATCH; v.pdispVal = nullptr; break;
    case 11:
        refs.longs[slot] = static_cast<LONG>(in.U32());
        v.vt = VT_I4 | VT_BYREF;
        // A null target when the low three bits are zero.
        v.plVal = (in.Byte() & 7) ? &refs.longs[slot] : nullptr;
        break;
    case 12:
        SysFreeString(refs.texts[slot]);
        refs.texts[slot] = FuzzText(in);
        v.vt = VT_BSTR | VT_BYREF;
        v.pbstrVal = &refs.texts[slot];
        break;
    case 13:
        // At depth 1 the value stays VT_EMPTY, which limits the recursion to one level.
        if (depth == 0) {
            VariantClear(&refs.variants[slot]);   // slots are reused after sixteen values
            FuzzValue(in, refs.variants[slot], refs, object, depth + 1);
            v.vt = VT_VARIANT | VT_BYREF;
            v.pvarVal = &refs.variants[slot];
        }
        break;
    // With llVal zero, a type that implies a pointer gets a null one.
    case 14: v.vt = static_cast<VARTYPE>(in.U32()) & ~VARTYPE(VT_BYREF); v.llVal = 0; break;   // any type word
    }
}

// The six dispids of the table, then 0 and DISPID_UNKNOWN, which no entry has.
const DISPID kFuzzIds[] = {1, 2, DISPID_BACKCOLOR, 3, 4, 5, 0, DISPID_UNKNOWN};

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ComObject<CFuzzPad>* raw = nullptr;
    if (FAILED(CreateComObject(&raw)))
        return 0;
    ComPtr<IDispatch> pad;
    pad.Attach(static_cast<IFuzzPad*>(raw));
    // Objects passed as arguments: another pad, so the one called never holds itself.
    ComObject<CFuzzPad>* rawOther = nullptr;
    if (FAILED(CreateComObject(&rawOther)))
        return 0;
    ComPtr<IDispatch> other;
    other.Attach(static_cast<IFuzzPad*>(rawOther));

    FuzzReader in(data, size);
    // All four calls use the same pad, so a text or object stored by one is there for the next.
    for (int call = 0; call < 4; ++call) {
        const uint8_t pick = in.Byte();
        // Picks 0 to 239 spread evenly over the eight ids, such as 11 % 8 = 3 for dispid 3; 240 to
        // 255 give an arbitrary 32-bit dispid.
        const DISPID dispid = pick < 240 ? kFuzzIds[pick % std::size(kFuzzIds)] : static_cast<DISPID>(in.U32());
        // Any mix of method, get, put and putref, including none.
        const WORD flags = in.Byte() & 0x0F;
        const UINT cArgs = in.Byte() % 10;
        // Chosen independently of cArgs, so there can be more names than arguments.
        const UINT cNamed = in.Byte() % 3;

        FuzzRefs refs;
        auto args = std::make_unique<VARIANT[]>(cArgs);
        for (UINT i = 0; i < cArgs; ++i)
            FuzzValue(in, args[i], refs, other, 0);
        auto named = std::make_unique<DISPID[]>(cNamed);
        for (UINT i = 0; i < cNamed; ++i)
            named[i] = (in.Byte() & 1) ? DISPID_PROPERTYPUT : static_cast<DISPID>(in.U32());
        DISPPARAMS params{cArgs ? args.get() : nullptr, cNamed ? named.get() : nullptr, cArgs, cNamed};

        VARIANT result;
        VariantInit(&result);
        EXCEPINFO info{};
        UINT argErr = 0;
        pad->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &info, &argErr);
        // The result and the EXCEPINFO strings belong to the caller, and one left unfreed would
        // show up as a leak.
        VariantClear(&result);
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        // The arguments go before refs, whose storage some of them point into.
        for (UINT i = 0; i < cArgs; ++i)
            VariantClear(&args[i]);
    }

    BSTR name = FuzzText(in);
    // With a count of 2 the same text is looked up both as member and as parameter name.
    LPOLESTR names[] = {name, name};
    DISPID ids[2];
    pad->GetIDsOfNames(IID_NULL, names, 1 + (in.Byte() & 1), LOCALE_USER_DEFAULT, ids);
    SysFreeString(name);
    return 0;
}
