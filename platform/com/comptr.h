/*
 * Holds one reference to an interface pointer and gives it back when the holder dies or takes
 * another pointer. Construction from a raw pointer adds a reference, while Attach takes over one
 * the caller already has and Detach hands it out without releasing it. The copying and moving
 * assignments build a temporary and Swap with it, so the new reference is secured before the old
 * one goes.
 */
#pragma once
// Reference-holding interface pointers in the manner of ATL's CComPtr / CComQIPtr.

#include <utility>

#include "platform/com/unknwn.h"

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* q) : p(q) { if (p) p->AddRef(); }
    ComPtr(const ComPtr& o) : ComPtr(o.p) {}
    // Clearing the source moves the reference across without touching the count; otherwise both
    // destructors would release it.
    ComPtr(ComPtr&& o) noexcept : p(o.p) { o.p = nullptr; }
    ~ComPtr() { Release(); }
    ComPtr& operator=(const ComPtr& o) { ComPtr(o).Swap(*this); return *this; }
    ComPtr& operator=(ComPtr&& o) noexcept { ComPtr(std::move(o)).Swap(*this); return *this; }
    ComPtr& operator=(T* q) { ComPtr(q).Swap(*this); return *this; }
    ComPtr& operator=(std::nullptr_t) { Release(); return *this; }

    T* operator->() const { return p; }
    T& operator*() const { return *p; }
    operator T*() const { return p; }
    T** operator&() { return &p; }   // for out-parameters; must be empty first
    T* Get() const { return p; }
    T** GetAddressOf() { return &p; }
    explicit operator bool() const { return p != nullptr; }

    // The member is cleared before the call, so code run by the object's own Release finds this
    // holder already empty.
    void Release() { if (T* q = std::exchange(p, nullptr)) q->Release(); }
    T* Detach() { return std::exchange(p, nullptr); }
    void Attach(T* q) { Release(); p = q; }
    HRESULT CopyTo(T** out) const
    {
        if (!out)
            return E_POINTER;
        *out = p;
        // The copy carries its own reference, which the caller must release; an empty holder
        // yields null and S_OK.
        if (p)
            p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** out) const
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return p ? p->QueryInterface(IIDOf<Q>(), reinterpret_cast<void**>(out)) : E_POINTER;
    }
    // Queries another interface into this pointer.
    template <class Q>
    HRESULT From(Q* other)
    {
        Release();
        return other ? other->QueryInterface(IIDOf<T>(), reinterpret_cast<void**>(&p)) : E_POINTER;
    }
    void Swap(ComPtr& o) noexcept { std::swap(p, o.p); }

    T* p = nullptr;
};

template <class T>
using CComPtr = ComPtr<T>;

// Two interface pointers name one object when their IUnknowns are equal.
bool IsSameObject(IUnknown* a, IUnknown* b);
