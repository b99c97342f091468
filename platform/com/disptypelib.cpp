/*
 * Presents a static table of interfaces and classes as an ITypeLib. Types are found by index, GUID
 * or name, and the searches end in an index that GetTypeInfo turns into a new object. That object
 * wraps the type information built from the member tables and adds the one answer the tables
 * cannot give, the containing library and the index in it. CreateDispTypeLib checks the entries
 * first, since the methods later dereference them without testing.
 */
#include "platform/com/disptypelib.h"

#include <new>

#include "platform/com/bstr.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"

namespace {

// Compares names ignoring the case of A to Z only; other letters must match exactly. A null name
// equals nothing, not even another null.
bool TypeLibNamesEqual(const char16_t* a, const char16_t* b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b) {
        const char16_t x = (*a >= u'A' && *a <= u'Z') ? char16_t(*a + 32) : *a;
        const char16_t y = (*b >= u'A' && *b <= u'Z') ? char16_t(*b + 32) : *b;
        if (x != y)
            return false;
    }
    // The loop stops at the first terminator, so the names are equal only if both ended there. For
    // "Pad" and "PADS" it compares 0 with 'S' and returns false.
    return *a == *b;
}

// A type of the library: the table's own type information, with its library added.
class LibTypeInfo : public ComObjectRoot, public ITypeInfo {
public:
    BEGIN_COM_MAP(LibTypeInfo)
        COM_INTERFACE_ENTRY(ITypeInfo)
    END_COM_MAP()

    ComPtr<ITypeInfo> m_tableInfo;
    // Keeps the library alive while a client holds only the type. This makes no reference cycle,
    // because the library stores no pointer to the type objects it creates.
    ComPtr<ITypeLib> m_lib;
    UINT m_index = 0;

    // The calls that follow pass straight through to the wrapped object, including its E_NOTIMPL
    // answers, except for GetContainingTypeLib.
    STDMETHODIMP GetTypeAttr(TYPEATTR** out) override { return m_tableInfo->GetTypeAttr(out); }
    STDMETHODIMP GetTypeComp(ITypeComp** out) override { return m_tableInfo->GetTypeComp(out); }
    STDMETHODIMP GetFuncDesc(UINT index, FUNCDESC** out) override { return m_tableInfo->GetFuncDesc(index, out); }
    STDMETHODIMP GetVarDesc(UINT index, VARDESC** out) override { return m_tableInfo->GetVarDesc(index, out); }
    STDMETHODIMP GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) override
    {
        return m_tableInfo->GetNames(memid, names, max, count);
    }
    STDMETHODIMP GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override
    {
        return m_tableInfo->GetRefTypeOfImplType(index, ref);
    }
    STDMETHODIMP GetImplTypeFlags(UINT index, INT* flags) override { return m_tableInfo->GetImplTypeFlags(index, flags); }
    STDMETHODIMP GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override
    {
        return m_tableInfo->GetIDsOfNames(names, count, ids);
    }
    STDMETHODIMP Invoke(PVOID instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) override
    {
        return m_tableInfo->Invoke(instance, memid, flags, params, result, excep, argErr);
    }
    STDMETHODIMP GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context, BSTR* file) override
    {
        return m_tableInfo->GetDocumentation(memid, name, doc, context, file);
    }
    STDMETHODIMP GetDllEntry(MEMBERID memid, INVOKEKIND kind, BSTR* dll, BSTR* name, WORD* ordinal) override
    {
        return m_tableInfo->GetDllEntry(memid, kind, dll, name, ordinal);
    }
    STDMETHODIMP GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override { return m_tableInfo->GetRefTypeInfo(ref, out); }
    STDMETHODIMP AddressOfMember(MEMBERID memid, INVOKEKIND kind, PVOID* out) override
    {
        return m_tableInfo->AddressOfMember(memid, kind, out);
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, PVOID* out) override
    {
        return m_tableInfo->CreateInstance(outer, riid, out);
    }
    STDMETHODIMP GetMops(MEMBERID memid, BSTR* mops) override { return m_tableInfo->GetMops(memid, mops); }
    // Answered from the wrapper's own members, since the wrapped object returns E_NOTIMPL here.
    // The library pointer is required and goes out with a reference for the caller to release;
    // index may be null.
    STDMETHODIMP GetContainingTypeLib(ITypeLib** lib, UINT* index) override
    {
        if (!lib)
            return E_INVALIDARG;
        *lib = m_lib.Get();
        (*lib)->AddRef();
        if (index)
            *index = m_index;
        return S_OK;
    }
    // The three Release calls must reach the object that allocated the structure, because only it
    // knows how the block was made: a FUNCDESC, for instance, is part of a larger allocation.
    STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* attr) override { m_tableInfo->ReleaseTypeAttr(attr); }
    STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC* desc) override { m_tableInfo->ReleaseFuncDesc(desc); }
    STDMETHODIMP_(void) ReleaseVarDesc(VARDESC* desc) override { m_tableInfo->ReleaseVarDesc(desc); }
};

// The library object itself. It holds only a pointer to the caller's table, reads it on each call
// and keeps no cache, so asking twice for one type gives two distinct objects.
class DispTypeLibObject : public ComObjectRoot, public ITypeLib {
public:
    BEGIN_COM_MAP(DispTypeLibObject)
        COM_INTERFACE_ENTRY(ITypeLib)
    END_COM_MAP()

    const DispTypeLib* m_lib = nullptr;

    STDMETHODIMP_(UINT) GetTypeInfoCount() override { return UINT(m_lib->types.size()); }

    STDMETHODIMP GetTypeInfo(UINT index, ITypeInfo** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        if (index >= m_lib->types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        const DispTypeLibEntry& entry = m_lib->types[index];
        ComPtr<ITypeInfo> inner;
        // A class entry is described by its coclass table, another one by its interface table.
        // CreateDispTypeLib lets no entry through that has neither, so E_UNEXPECTED is only a
        // guard.
        const HRESULT hr = entry.coclass ? CreateCoClassTypeInfo(*entry.coclass, &inner)
                           : entry.itf   ? CreateDispTypeInfo(*entry.itf, &inner)
                                         : E_UNEXPECTED;
        if (FAILED(hr))
            return hr;
        ComObject<LibTypeInfo>* info = nullptr;
        const HRESULT made = CreateComObject(&info);
        if (FAILED(made))
            return made;
        // Filled in before the pointer is handed out, as the forwarding methods use m_tableInfo
        // without a null check.
        info->m_tableInfo = inner;
        info->m_lib = this;
        info->m_index = index;
        *out = info;   // the creation reference
        return S_OK;
    }

    STDMETHODIMP GetTypeInfoType(UINT index, TYPEKIND* kind) override
    {
        if (!kind)
            return E_INVALIDARG;
        // On a bad index kind is left as the caller had it, unlike the pointer outputs of
        // GetTypeInfo.
        if (index >= m_lib->types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *kind = m_lib->types[index].coclass ? TKIND_COCLASS : TKIND_DISPATCH;
        return S_OK;
    }

    STDMETHODIMP GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        // Compares the CLSID of a class entry and the IID of an interface entry. The first match
        // wins, and GetTypeInfo builds the object and supplies the result code.
        for (UINT i = 0; i < m_lib->types.size(); ++i)
            if (guid == GuidOf(m_lib->types[i]))
                return GetTypeInfo(i, out);
        return TYPE_E_ELEMENTNOTFOUND;
    }

    STDMETHODIMP GetLibAttr(TLIBATTR** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = new (std::nothrow) TLIBATTR{*m_lib->libid, 0, SYS_WIN32, m_lib->majorVersion, m_lib->minorVersion, 0};
        // The caller owns the structure and returns it through ReleaseTLibAttr, whose delete pairs
        // with this new.
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP_(void) ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

    STDMETHODIMP GetTypeComp(ITypeComp** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

    STDMETHODIMP GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* context, BSTR* file) override
    {
        const char16_t* nameText = nullptr;
        const char16_t* docText = nullptr;
        // Index -1 means the library itself. Other negative values are refused before the cast to
        // UINT, which would turn them into huge indexes.
        if (index == -1) {
            nameText = m_lib->name;
            docText = m_lib->doc;
        } else if (index >= 0 && UINT(index) < m_lib->types.size()) {
            const DispTypeLibEntry& e = m_lib->types[UINT(index)];
            nameText = e.coclass ? e.coclass->name : e.itf->name;
            docText = e.coclass ? e.coclass->doc : e.itf->doc;
        } else {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        // Each output is optional. The strings are fresh copies that the caller frees, and a type
        // without a doc text yields a null string.
        if (name)
            *name = SysAllocString(nameText);
        if (doc)
            *doc = SysAllocString(docText);
        if (context)
            *context = 0;
        if (file)
            *file = nullptr;
        return S_OK;
    }

    STDMETHODIMP IsName(LPOLESTR text, ULONG, BOOL* found) override
    {
        if (!text || !found)
            return E_INVALIDARG;
        *found = FindIndex(text) >= 0 ? TRUE : FALSE;
        return S_OK;
    }

    STDMETHODIMP FindName(LPOLESTR text, ULONG, ITypeInfo** infos, MEMBERID* ids, USHORT* count) override
    {
        if (!text || !infos || !ids || !count)
            return E_INVALIDARG;
        // count is the room in the arrays on entry and the number of matches on return. With no
        // room nothing is looked up and it stays 0.
        if (*count == 0)
            return S_OK;
        const int index = FindIndex(text);
        // An unknown name is not an error: the call succeeds with a count of 0, so callers have to
        // test count and not just the HRESULT.
        if (index < 0) {
            *count = 0;
            return S_OK;
        }
        const HRESULT hr = GetTypeInfo(UINT(index), &infos[0]);
        if (FAILED(hr))
            return hr;
        // MEMBERID_NIL says that the name belongs to the type itself and not to one of its
        // members. One match at most is reported, even if there is room for more.
        ids[0] = MEMBERID_NIL;
        *count = 1;
        return S_OK;
    }

private:
    static const GUID& GuidOf(const DispTypeLibEntry& e) { return e.coclass ? *e.coclass->clsid : *e.itf->iid; }

    // Returns the position of the first type with this name, or -1. It serves both IsName and
    // FindName, so the two agree on what counts as a match.
    int FindIndex(const char16_t* text) const
    {
        for (UINT i = 0; i < m_lib->types.size(); ++i) {
            const DispTypeLibEntry& e = m_lib->types[i];
            if (TypeLibNamesEqual(text, e.coclass ? e.coclass->name : e.itf->name))
                return int(i);
        }
        return -1;
    }
};

}  // namespace

HRESULT CreateDispTypeLib(const DispTypeLib& lib, ITypeLib** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The comparison of the two null tests is true when both pointers are set or both are missing,
    // so an entry must name exactly one of class and interface. GuidOf, FindIndex and
    // GetDocumentation depend on that. A class also needs its default interface, which
    // CreateCoClassTypeInfo would otherwise refuse later, at the first GetTypeInfo.
    for (const DispTypeLibEntry& e : lib.types)
        if (!lib.libid || (e.coclass == nullptr) == (e.itf == nullptr) || (e.coclass && !e.coclass->defaultInterface))
            return E_INVALIDARG;
    ComObject<DispTypeLibObject>* object = nullptr;
    const HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return hr;
    // Only the address is kept, so the table and what it points to must outlive the library object
    // and the types obtained from it.
    object->m_lib = &lib;
    *out = object;
    return S_OK;
}
