/*
 * Answers QueryInterface from a class's static interface map and tells whether two pointers belong
 * to one object. The walk tries entries in order, and each entry's accessor turns the untyped self
 * into the right base pointer. IsSameObject builds on the COM rule that an object returns the same
 * IUnknown pointer whenever asked.
 */
#include "platform/com/comobject.h"

#include "platform/com/comptr.h"

HRESULT ComObjectRoot::InternalQueryInterface(void* self, const ComMapEntry* entries, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!self || !entries || entries[0].kind != ComMapKind::Interface)
        return E_UNEXPECTED;

    if (riid == IID_IUnknown) {
        // The accessor's void* holds an interface pointer. Reading it as IUnknown* works because
        // COM interfaces derive singly from IUnknown, which puts it at the same address.
        auto* unk = static_cast<IUnknown*>(entries[0].get(self));
        unk->AddRef();
        *ppv = unk;
        return S_OK;
    }

    for (const ComMapEntry* e = entries; e->kind != ComMapKind::End; ++e) {
        switch (e->kind) {
        case ComMapKind::Interface:
            if (*e->iid == riid) {
                auto* itf = static_cast<IUnknown*>(e->get(self));
                // Counts through the virtual AddRef, not the object's own counter, so an
                // aggregated object adds the reference to its outer object.
                itf->AddRef();
                *ppv = itf;
                return S_OK;
            }
            break;
        case ComMapKind::Delegate:
            if (*e->iid == riid) {
                if (auto* inner = static_cast<IUnknown*>(e->get(self)))
                    return inner->QueryInterface(riid, ppv);
            }
            break;
        case ComMapKind::BlindDelegate:
            if (auto* inner = static_cast<IUnknown*>(e->get(self))) {
                // Success with a null pointer counts as a refusal, and the search goes on with
                // *ppv cleared.
                if (SUCCEEDED(inner->QueryInterface(riid, ppv)) && *ppv)
                    return S_OK;
                *ppv = nullptr;
            }
            break;
        case ComMapKind::Func:
            if (*e->iid == riid) {
                HRESULT hr = e->func(self, riid, ppv);
                if (hr == S_OK)
                    return S_OK;
                if (FAILED(hr)) {
                    *ppv = nullptr;
                    return hr;
                }
            }
            break;
        case ComMapKind::BlindFunc:
            if (e->func(self, riid, ppv) == S_OK)
                return S_OK;
            *ppv = nullptr;
            break;
        case ComMapKind::End:
            break;
        }
    }
    return E_NOINTERFACE;
}

bool IsSameObject(IUnknown* a, IUnknown* b)
{
    // Also makes two null pointers equal; a single null matches nothing.
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    // Interfaces of one object can have different addresses, so the identities are compared. The
    // holders release both references on every return path.
    ComPtr<IUnknown> ua;
    ComPtr<IUnknown> ub;
    if (FAILED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua))) ||
        FAILED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub))))
        return false;
    return ua.Get() == ub.Get();
}
