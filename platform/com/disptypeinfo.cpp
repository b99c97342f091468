/*
 * Presents static member tables as ITypeInfo objects, one kind of object serving both interfaces
 * and classes. The two public functions choose which table pointer is set, and the methods branch
 * on that: function and name queries read the interface table, implemented-type queries read the
 * class table. The object never changes after creation and copies no table, it only points into
 * it. Descriptions handed out are separate heap blocks that the caller gives back through the
 * matching Release method.
 */
#include "platform/com/disptypeinfo.h"

#include <new>

#include "platform/com/comobject.h"
#include "platform/com/dispinvoke.h"

namespace {

// A FUNCDESC with room for its parameters in the same block, so ReleaseFuncDesc frees one
// allocation. desc is the first member: the FUNCDESC* handed out is the block's address.
struct FuncDescBlock {
    FUNCDESC desc;
    ELEMDESC params[kDispMaxParams];
};
// ReleaseFuncDesc casts the FUNCDESC pointer back to the whole block, which is only valid while
// desc sits at offset 0.
static_assert(offsetof(FuncDescBlock, desc) == 0);

INVOKEKIND InvokeKindOf(DispKind kind)
{
    switch (kind) {
    case DispKind::Method: return INVOKE_FUNC;
    case DispKind::PropGet: return INVOKE_PROPERTYGET;
    case DispKind::PropPut: return INVOKE_PROPERTYPUT;
    case DispKind::PropPutRef: return INVOKE_PROPERTYPUTREF;
    }
    // Reached only by a value outside the enumeration, which is then treated as a method.
    return INVOKE_FUNC;
}

class DispTypeInfo : public ComObjectRoot, public ITypeInfo {
public:
    BEGIN_COM_MAP(DispTypeInfo)
        COM_INTERFACE_ENTRY(ITypeInfo)
    END_COM_MAP()

    // Exactly one of the two is set.
    const DispInterface* m_itf = nullptr;
    // Set by CreateTypeInfoObject before the object is handed out. Methods test one pointer and
    // use the other without a further check, so a state with both null would crash them.
    const DispCoClass* m_coclass = nullptr;

    STDMETHODIMP GetTypeAttr(TYPEATTR** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        // The braces zero the structure, so fields not set below, such as cVars and the version
        // numbers, read as 0.
        auto* attr = new (std::nothrow) TYPEATTR{};
        if (!attr)
            return E_OUTOFMEMORY;
        attr->lcid = 0;
        attr->memidConstructor = MEMBERID_NIL;
        attr->memidDestructor = MEMBERID_NIL;
        attr->cbSizeInstance = sizeof(void*);
        attr->cbAlignment = alignof(void*);
        attr->tdescAlias.vt = VT_EMPTY;
        if (m_itf) {
            attr->guid = *m_itf->iid;
            attr->typekind = TKIND_DISPATCH;
            attr->cFuncs = static_cast<WORD>(m_itf->count);
            // Seven slots are three for IUnknown and four for IDispatch: 56 bytes with 8-byte
            // pointers, 28 with 4-byte ones. The members of the table are not counted, even for a
            // dual interface.
            attr->cbSizeVft = static_cast<WORD>(7 * sizeof(void*));   // IUnknown and IDispatch
            attr->wTypeFlags = m_itf->dual ? WORD(TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE)
                                           : WORD(TYPEFLAG_FDISPATCHABLE);
        } else {
            attr->guid = *m_coclass->clsid;
            attr->typekind = TKIND_COCLASS;
            attr->cImplTypes = static_cast<WORD>(ImplTypeCount());
            attr->wTypeFlags = TYPEFLAG_FCANCREATE;
        }
        *out = attr;
        return S_OK;
    }
    STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }

    STDMETHODIMP GetFuncDesc(UINT index, FUNCDESC** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        // A class has no functions of its own, so it has no valid index here.
        if (!m_itf || index >= m_itf->count)
            return TYPE_E_ELEMENTNOTFOUND;
        const DispMember& m = m_itf->members[index];
        auto* block = new (std::nothrow) FuncDescBlock{};
        if (!block)
            return E_OUTOFMEMORY;
        FUNCDESC& d = block->desc;
        d.memid = m.dispid;
        d.funckind = FUNC_DISPATCH;
        d.invkind = InvokeKindOf(m.kind);
        d.callconv = CC_STDCALL;
        d.cParams = static_cast<SHORT>(m.paramCount);
        // With three parameters of which DispRequiredParams counts two, cParams is 3 and
        // cParamsOpt is 1.
        d.cParamsOpt = static_cast<SHORT>(m.paramCount - DispRequiredParams(m));
        // Points into the same block, so the parameter array lives exactly as long as the FUNCDESC
        // and must not be freed separately.
        d.lprgelemdescParam = m.paramCount ? block->params : nullptr;
        for (UINT i = 0; i < m.paramCount; ++i) {
            block->params[i].tdesc.vt = m.params[i].vt;
            block->params[i].paramdesc.wParamFlags =
                PARAMFLAG_FIN | ((m.params[i].flags & kDispFlagOptional) ? PARAMFLAG_FOPT : PARAMFLAG_NONE);
        }
        // The tables mark a member without a result as VT_EMPTY, while a function description
        // expresses that as VT_VOID.
        d.elemdescFunc.tdesc.vt = m.result.vt == VT_EMPTY ? VT_VOID : m.result.vt;
        *out = &block->desc;
        return S_OK;
    }
    // Takes only pointers from GetFuncDesc: the block was allocated as a FuncDescBlock and has to
    // be deleted as one. Null is harmless, since delete ignores it.
    STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC* desc) override
    {
        delete reinterpret_cast<FuncDescBlock*>(desc);
    }

    STDMETHODIMP GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) override
    {
        if (!names || !count)
            return E_INVALIDARG;
        *count = 0;
        const DispMember* m = FindMember(memid);
        if (!m)
            return TYPE_E_ELEMENTNOTFOUND;
        // A caller without room for names still learns that the member exists: S_OK with a count
        // of 0.
        if (maxNames == 0)
            return S_OK;
        // At most one name is returned however large maxNames is, and the caller frees the string.
        names[0] = SysAllocString(m->name);
        if (!names[0])
            return E_OUTOFMEMORY;
        *count = 1;
        return S_OK;
    }

    STDMETHODIMP GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext,
                                  BSTR* helpFile) override
    {
        const char16_t* nameText = nullptr;
        const char16_t* docText = nullptr;
        // MEMBERID_NIL asks about the type itself; another id needs an entry in the interface
        // table, so on a class it is not found.
        if (memid == MEMBERID_NIL) {
            nameText = m_itf ? m_itf->name : m_coclass->name;
            docText = m_itf ? m_itf->doc : m_coclass->doc;
        } else {
            const DispMember* m = FindMember(memid);
            if (!m)
                return TYPE_E_ELEMENTNOTFOUND;
            nameText = m->name;
        }
        if (name)
            *name = SysAllocString(nameText);
        // Members leave docText null. SysAllocString returns null for a null text, so the caller
        // gets a null string and S_OK.
        if (doc)
            *doc = SysAllocString(docText);
        if (helpContext)
            *helpContext = 0;
        if (helpFile)
            *helpFile = nullptr;
        return S_OK;
    }

    STDMETHODIMP GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override
    {
        // Interface names are resolved by the shared table lookup. A class has no member names:
        // each id becomes MEMBERID_NIL and the call fails, except that asking for zero names
        // succeeds.
        if (m_itf)
            return DispTableGetIDsOfNames(*m_itf, names, count, ids);
        if (count && (!names || !ids))
            return E_INVALIDARG;
        for (UINT i = 0; i < count; ++i)
            ids[i] = MEMBERID_NIL;
        return count ? DISP_E_UNKNOWNNAME : S_OK;
    }

    // The reference handed out is simply the index, which GetRefTypeInfo takes back: 0 for the
    // default interface, 1 for the default source. On an interface object the count is 0, so each
    // index is refused.
    STDMETHODIMP GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override
    {
        if (!ref)
            return E_INVALIDARG;
        *ref = 0;
        if (index >= ImplTypeCount())
            return TYPE_E_ELEMENTNOTFOUND;
        *ref = index;
        return S_OK;
    }

    STDMETHODIMP GetImplTypeFlags(UINT index, INT* flags) override
    {
        if (!flags)
            return E_INVALIDARG;
        *flags = 0;
        if (index >= ImplTypeCount())
            return TYPE_E_ELEMENTNOTFOUND;
        *flags = index == 0 ? IMPLTYPEFLAG_FDEFAULT : IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
        return S_OK;
    }

    STDMETHODIMP GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        if (ref >= ImplTypeCount())
            return TYPE_E_ELEMENTNOTFOUND;
        // The range check makes both dereferences valid: a ref below the count implies a class,
        // and ref 1 passes only if defaultSource is set. The default interface was checked in
        // CreateCoClassTypeInfo.
        return CreateDispTypeInfo(ref == 0 ? *m_coclass->defaultInterface : *m_coclass->defaultSource, out);
    }

    // The unsupported methods from here on null their outputs before failing, so a caller that
    // ignores the HRESULT does not use a stale pointer.
    STDMETHODIMP GetTypeComp(ITypeComp** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetVarDesc(UINT, VARDESC** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    // Nothing to free, because GetVarDesc never hands out a VARDESC.
    STDMETHODIMP_(void) ReleaseVarDesc(VARDESC*) override {}
    STDMETHODIMP Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dll, BSTR* name, WORD* ordinal) override
    {
        if (dll)
            *dll = nullptr;
        if (name)
            *name = nullptr;
        if (ordinal)
            *ordinal = 0;
        return E_NOTIMPL;
    }
    STDMETHODIMP AddressOfMember(MEMBERID, INVOKEKIND, PVOID* out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, PVOID* out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetMops(MEMBERID, BSTR* mops) override
    {
        if (mops)
            *mops = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainingTypeLib(ITypeLib** lib, UINT* index) override
    {
        if (lib)
            *lib = nullptr;
        if (index)
            *index = 0;
        return E_NOTIMPL;
    }

private:
    // Bounds the indexes and references of the implemented-type methods: 0 for an interface, 1 for
    // a class without an event source, 2 for a class with one.
    UINT ImplTypeCount() const
    {
        if (!m_coclass)
            return 0;
        return m_coclass->defaultSource ? 2 : 1;
    }

    // Linear search by dispid. If several entries share one, as the get and put of a property can,
    // the first in table order answers.
    const DispMember* FindMember(MEMBERID memid) const
    {
        if (!m_itf)
            return nullptr;
        for (UINT i = 0; i < m_itf->count; ++i)
            if (m_itf->members[i].dispid == memid)
                return &m_itf->members[i];
        return nullptr;
    }
};

HRESULT CreateTypeInfoObject(const DispInterface* itf, const DispCoClass* coclass, ITypeInfo** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComObject<DispTypeInfo>* info = nullptr;
    const HRESULT hr = CreateComObject(&info);
    if (FAILED(hr))
        return hr;
    info->m_itf = itf;
    info->m_coclass = coclass;
    *out = info;   // the creation reference
    return S_OK;
}

}   // namespace

HRESULT CreateDispTypeInfo(const DispInterface& itf, ITypeInfo** out)
{
    return CreateTypeInfoObject(&itf, nullptr, out);
}

HRESULT CreateCoClassTypeInfo(const DispCoClass& coclass, ITypeInfo** out)
{
    // GetRefTypeInfo dereferences the default interface for reference 0 unchecked, so a class
    // without one is refused here.
    if (!coclass.defaultInterface) {
        if (out)
            *out = nullptr;
        return E_INVALIDARG;
    }
    return CreateTypeInfoObject(nullptr, &coclass, out);
}
