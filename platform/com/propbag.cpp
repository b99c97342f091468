/*
 * Finds, converts and replaces named values in a property bag that is held as one block of bytes.
 * Both reading and writing first run Parse, which checks the whole block through a bounded Reader
 * and turns it into a list of properties. A read then searches that list, while a write encodes it
 * again with the one value changed and swaps the new block in. No parsed state survives a call,
 * and Guarded turns exceptions into result codes on the way out.
 */
#include "platform/com/propbag.h"

#include <cstring>
#include <iterator>
#include <string>

#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/storage.h"

namespace propbag_detail {

constexpr BYTE kMagic[4] = {'Q', 'V', 'P', 'B'};
constexpr WORD kVersion = 1;
// An entry of this size has a one-unit name and a VT_EMPTY value, which stores no bytes. Parse
// divides by it to bound the property count.
constexpr std::size_t kMinEntrySize = 2 + 2 + 2;   // name length, one code unit, type

struct Property {
    std::u16string name;
    CComVariant value;
};

// Bytes of a stored value of an integer or boolean type; 0 for a type the bag does not keep.
std::size_t FixedSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT: return 4;
    case VT_I8:
    case VT_UI8: return 8;
    default: return 0;
    }
}

bool IsKept(VARTYPE vt) { return vt == VT_EMPTY || vt == VT_BSTR || FixedSize(vt) != 0; }

// A forward cursor over the bytes. It keeps a reference to the vector, which must outlive it
// unchanged. Bytes is the one place that moves m_pos, and never past the end, so Left() cannot
// wrap below zero.
class Reader {
public:
    explicit Reader(const std::vector<BYTE>& b) : m_b(b) {}
    std::size_t Left() const { return m_b.size() - m_pos; }
    bool Bytes(void* out, std::size_t n)
    {
        if (n > Left())
            return false;
        if (n)
            std::memcpy(out, m_b.data() + m_pos, n);
        m_pos += n;
        return true;
    }
    bool U16(WORD& v)
    {
        BYTE b[2];
        if (!Bytes(b, 2))
            return false;
        // The value is put together byte by byte, so the host's byte order and alignment do not
        // matter: 0x34, 0x12 gives 0x1234.
        v = WORD(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(DWORD& v)
    {
        BYTE b[4];
        if (!Bytes(b, 4))
            return false;
        v = DWORD(b[0]) | (DWORD(b[1]) << 8) | (DWORD(b[2]) << 16) | (DWORD(b[3]) << 24);
        return true;
    }
    bool Text(std::size_t units, std::u16string& out)
    {
        // Dividing what is left avoids the overflow that units * 2 could have, and it rejects an
        // over-long text before the resize allocates. After this test the U16 calls below cannot
        // fail, so their results are not looked at.
        if (units > Left() / 2)
            return false;
        out.resize(units);
        for (auto& c : out) {
            WORD w = 0;
            U16(w);
            c = char16_t(w);
        }
        return true;
    }

private:
    const std::vector<BYTE>& m_b;
    std::size_t m_pos = 0;
};

void PutU16(std::vector<BYTE>& out, WORD v)
{
    out.push_back(BYTE(v));
    out.push_back(BYTE(v >> 8));
}
void PutU32(std::vector<BYTE>& out, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(BYTE(v >> (8 * i)));
}
void PutText(std::vector<BYTE>& out, std::u16string_view text)
{
    for (char16_t c : text)
        PutU16(out, WORD(c));
}

HRESULT ReadValue(Reader& r, VARTYPE vt, CComVariant& value)
{
    if (vt == VT_EMPTY)
        return S_OK;
    if (vt == VT_BSTR) {
        DWORD bytes = 0;
        // The length is in bytes, so an odd one cannot be UTF-16. As it is also held against
        // Left(), the Text call below has enough data and its result needs no test.
        if (!r.U32(bytes) || bytes % 2 != 0 || bytes > r.Left())
            return STG_E_DOCFILECORRUPT;
        std::u16string text;
        r.Text(bytes / 2, text);
        value = CComVariant(std::u16string_view(text));
        return value.vt == VT_BSTR ? S_OK : E_OUTOFMEMORY;
    }
    const std::size_t size = FixedSize(vt);
    if (size == 0)
        return STG_E_DOCFILECORRUPT;
    BYTE raw[8]{};
    if (!r.Bytes(raw, size))
        return STG_E_DOCFILECORRUPT;
    ULONGLONG bits = 0;
    // The bytes go into the low end without sign extension. A VT_I2 stored as 0xFE, 0xFF gives
    // 0xFFFE, which the same storage read as a signed 16-bit value shows as -2.
    for (std::size_t i = 0; i < size; ++i)
        bits |= ULONGLONG(raw[i]) << (8 * i);
    value.vt = vt;
    switch (size) {
    case 1: value.bVal = BYTE(bits); break;
    case 2: value.uiVal = USHORT(bits); break;
    case 4: value.ulVal = ULONG(bits); break;
    default: value.ullVal = bits; break;
    }
    return S_OK;
}

// The type must have passed IsKept, because there is no way to report another one. The layout has
// to stay the mirror image of ReadValue.
void WriteValue(std::vector<BYTE>& out, const VARIANT& v)
{
    if (v.vt == VT_EMPTY)
        return;
    if (v.vt == VT_BSTR) {
        // The length comes from the BSTR itself, so embedded null characters are kept. "ab" is
        // written as the count 4 followed by 0x61, 0x00, 0x62, 0x00.
        const std::u16string_view text(v.bstrVal ? v.bstrVal : u"", v.bstrVal ? SysStringLen(v.bstrVal) : 0);
        PutU32(out, DWORD(text.size() * 2));
        PutText(out, text);
        return;
    }
    const std::size_t size = FixedSize(v.vt);
    ULONGLONG bits = 0;
    switch (size) {
    case 1: bits = v.bVal; break;
    case 2: bits = v.uiVal; break;
    case 4: bits = v.ulVal; break;
    default: bits = v.ullVal; break;
    }
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(BYTE(bits >> (8 * i)));
}

HRESULT Parse(const std::vector<BYTE>& bag, std::vector<Property>& props)
{
    props.clear();
    if (bag.empty())
        return S_OK;
    Reader r(bag);
    BYTE magic[4];
    WORD version = 0, reserved = 0;
    DWORD count = 0;
    if (!r.Bytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0)
        return STG_E_INVALIDHEADER;
    if (!r.U16(version) || !r.U16(reserved) || !r.U32(count))
        return STG_E_DOCFILECORRUPT;
    if (version != kVersion)
        return STG_E_INVALIDHEADER;
    // With 20 bytes left at most 3 entries can follow (20 / 6). The test comes before reserve, so
    // a damaged count cannot ask for memory that the data does not justify.
    if (count > r.Left() / kMinEntrySize)
        return STG_E_DOCFILECORRUPT;
    if (count > kPropertyBagMaxCount)
        return STG_E_DOCFILETOOLARGE;
    props.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        WORD length = 0;
        Property p;
        if (!r.U16(length) || length == 0 || length > kPropertyNameMaxLength || !r.Text(length, p.name))
            return STG_E_DOCFILECORRUPT;
        // PropertyBagRead stops at the first match, so a second entry of the same name could never
        // be reached.
        for (const Property& other : props)
            if (other.name == p.name)
                return STG_E_DOCFILECORRUPT;
        WORD vt = 0;
        if (!r.U16(vt) || !IsKept(vt))
            return STG_E_DOCFILECORRUPT;
        if (HRESULT hr = ReadValue(r, vt, p.value); FAILED(hr))
            return hr;
        props.push_back(std::move(p));
    }
    // Bytes after the last counted entry make the bag corrupt; a rewrite would otherwise drop them
    // silently.
    return r.Left() == 0 ? S_OK : STG_E_DOCFILECORRUPT;
}

// On success view points into the caller's string, which must stay alive as long as the view is
// used.
HRESULT CheckName(LPCOLESTR name, std::u16string_view& view)
{
    if (!name)
        return E_POINTER;
    view = WideView(name);
    if (view.empty() || view.size() > kPropertyNameMaxLength)
        return E_INVALIDARG;
    return S_OK;
}

void LogError(IErrorLog* log, LPCOLESTR name, HRESULT hr)
{
    if (!log)
        return;
    EXCEPINFO info{};
    info.scode = hr;
    log->AddError(name, &info);
}

template <class F>
HRESULT Guarded(F&& f) noexcept
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}   // namespace propbag_detail

HRESULT PropertyBagCheck(const std::vector<BYTE>& bag)
{
    return propbag_detail::Guarded([&] {
        std::vector<propbag_detail::Property> props;
        return propbag_detail::Parse(bag, props);
    });
}

HRESULT PropertyBagRead(const std::vector<BYTE>& bag, LPCOLESTR name, VARIANT* var, IErrorLog* log)
{
    using namespace propbag_detail;
    std::u16string_view key;
    if (HRESULT hr = CheckName(name, key); FAILED(hr))
        return hr;
    if (!var)
        return E_POINTER;
    const HRESULT hr = Guarded([&] {
        std::vector<Property> props;
        if (HRESULT parsed = Parse(bag, props); FAILED(parsed))
            return parsed;
        for (Property& p : props) {
            if (p.name != key)
                continue;
            CComVariant result;
            if (var->vt == VT_EMPTY) {
                result = p.value;
            } else if (HRESULT changed = VariantChangeType(&result, &p.value, 0, var->vt); FAILED(changed)) {
                return changed;
            }
            // var is cleared only now, when the conversion into result has succeeded. Clearing it
            // earlier would lose the caller's value on a type mismatch.
            VariantClear(var);
            return result.Detach(var);
        }
        return E_INVALIDARG;
    });
    // Failures of the argument checks above have already returned, so they are not logged; a
    // missing property, a bad bag or a failed conversion is.
    if (FAILED(hr))
        LogError(log, name, hr);
    return hr;
}

HRESULT PropertyBagWrite(std::vector<BYTE>& bag, LPCOLESTR name, const VARIANT* var)
{
    using namespace propbag_detail;
    std::u16string_view key;
    if (HRESULT hr = CheckName(name, key); FAILED(hr))
        return hr;
    if (!var)
        return E_POINTER;
    // A by-reference type carries the VT_BYREF bit, matches no case in FixedSize and is refused
    // here.
    if (!IsKept(var->vt))
        return E_INVALIDARG;
    return Guarded([&] {
        std::vector<Property> props;
        if (HRESULT parsed = Parse(bag, props); FAILED(parsed))
            return parsed;
        std::vector<BYTE> out(std::begin(kMagic), std::end(kMagic));
        PutU16(out, kVersion);
        PutU16(out, 0);
        bool replaced = false;
        // The count is written ahead of the entries, so whether the name exists must be known
        // first. With 3 properties, a known name writes 3 and a new one writes 4.
        for (const Property& p : props)
            replaced = replaced || p.name == key;
        if (!replaced && props.size() >= kPropertyBagMaxCount)
            return STG_E_MEDIUMFULL;
        PutU32(out, DWORD(props.size() + (replaced ? 0 : 1)));
        auto put = [&](std::u16string_view n, const VARIANT& v) {
            PutU16(out, WORD(n.size()));
            PutText(out, n);
            PutU16(out, v.vt);
            WriteValue(out, v);
        };
        // Entries keep their order: a known name gets its new value in place, and a new one goes
        // to the end.
        for (const Property& p : props)
            put(p.name, p.name == key ? *var : p.value);
        if (!replaced)
            put(key, *var);
        // The swap comes last, so a failure or exception before it leaves the caller's bag as it
        // was.
        bag.swap(out);
        return S_OK;
    });
}
