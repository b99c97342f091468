#pragma once
// Reference counting and interface maps for COM classes.
//
// A class derives from ComObjectRoot and from its interfaces, leaves IUnknown's methods
// pure and lists its interfaces in a map:
//
//     class CThing : public ComObjectRoot, public IThing, public IOther {
//     public:
//         BEGIN_COM_MAP(CThing)
//             COM_INTERFACE_ENTRY(IThing)            // first entry: the object's identity
//             COM_INTERFACE_ENTRY(IOther)
//             COM_INTERFACE_ENTRY_DELEGATE(IID_IDispatch, m_spInner)   // one IID to a member
//             COM_INTERFACE_ENTRY_DELEGATE_BLIND(m_spNode)             // every other IID
//         END_COM_MAP()
//         HRESULT FinalConstruct();   // optional; a failure ends the creation
//         void FinalRelease();        // optional; runs when the object dies
//     };
//
// ComObject<CThing> is the concrete, most-derived class that implements IUnknown. Create
// objects only through CreateComObject<T> (one reference, for the module's own use) or
// CreateComInstance<T> (the class-factory path, with aggregation); both are free
// functions so that no interface method name can collide with them.
//
// Map rules:
// - The first entry must be a plain interface entry; its pointer is the object's IUnknown.
// - Entries are tried in order. An interface entry answers its IID. A delegate entry passes
//   its IID to the member's QueryInterface and returns that result as it is (a null member
//   is skipped). A blind delegate entry passes any IID; a null member or a refusal goes on
//   to the next entry. A function entry calls Class::func(riid, ppv): S_OK answers, S_FALSE
//   goes on, a failure ends the search with that code (a blind function entry goes on).
// - IID_IUnknown is always answered by the object itself, never delegated.
//
// Counting is atomic (free-threaded). Each live object holds one module lock (module.h)
// unless the class declares PTZ_DECLARE_NO_MODULE_LOCK().
//
// Aggregation: when created with an outer unknown, the object's interfaces forward
// AddRef, Release and QueryInterface to the outer object; the outer object holds the
// inner, non-delegating IUnknown that CreateInstance hands out. Classes are aggregatable
// unless they declare DECLARE_NOT_AGGREGATABLE(Class).
//
// Methods called on objects never throw: the creation paths catch every exception and
// map std::bad_alloc to E_OUTOFMEMORY and anything else to E_FAIL.

#include <atomic>
#include <climits>
#include <new>
#include <utility>

#include "platform/com/module.h"
#include "platform/com/unknwn.h"

enum class ComMapKind : BYTE { Interface, Delegate, BlindDelegate, Func, BlindFunc, End };

struct ComMapEntry {
    const IID* iid;                                       // nullptr for blind entries
    ComMapKind kind;
    void* (*get)(void* self);                             // interface, or the member's IUnknown
    HRESULT (*func)(void* self, REFIID riid, void** ppv); // function entries
};

class ComObjectRoot {
public:
    static constexpr bool kModuleLock = true;
    static constexpr bool kAggregatable = true;

    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}

    ULONG InternalAddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG InternalRelease() { return m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    // The outer object when this one is aggregated, else nullptr.
    IUnknown* OuterUnknown() const { return m_outer; }

    // Walks a map; self is the map's class as void*. On success *ppv holds one reference.
    static HRESULT InternalQueryInterface(void* self, const ComMapEntry* entries, REFIID riid, void** ppv);

protected:
    ComObjectRoot() = default;
    ~ComObjectRoot() = default;
    ComObjectRoot(const ComObjectRoot&) = delete;
    ComObjectRoot& operator=(const ComObjectRoot&) = delete;

    std::atomic<ULONG> m_refs{0};
    IUnknown* m_outer = nullptr;

    template <class T>
    friend class ComObject;
};

// Threading-model names of the system's class declarations; every object is free-threaded.
struct CComMultiThreadModel {};
struct CComSingleThreadModel {};
template <class ThreadModel>
using CComObjectRootEx = ComObjectRoot;

// Marks a class that has a CLSID of its own, and names it.
template <class T, const CLSID* pclsid>
class CComCoClass {
public:
    static const CLSID& GetObjectCLSID() { return *pclsid; }
};

#define PTZ_COM_MAP_GET_(expr) [](void* self_) -> void* { return (expr); }

#define BEGIN_COM_MAP(Class)                                                                \
public:                                                                                     \
    using ComMapClass_ = Class;                                                             \
    static const ComMapEntry* ComMapEntries()                                               \
    {                                                                                       \
        static const ComMapEntry kEntries_[] = {

#define COM_INTERFACE_ENTRY_IID(iidValue, Itf)                                              \
    {&(iidValue), ComMapKind::Interface,                                                    \
     PTZ_COM_MAP_GET_(static_cast<Itf*>(static_cast<ComMapClass_*>(self_))), nullptr},
#define COM_INTERFACE_ENTRY(Itf) COM_INTERFACE_ENTRY_IID(IIDOf<Itf>(), Itf)
// Itf reached through the base Via, for interfaces inherited along several paths.
#define COM_INTERFACE_ENTRY2(Itf, Via)                                                      \
    {&IIDOf<Itf>(), ComMapKind::Interface,                                                  \
     PTZ_COM_MAP_GET_(static_cast<Itf*>(static_cast<Via*>(static_cast<ComMapClass_*>(self_)))), nullptr},
#define COM_INTERFACE_ENTRY2_IID(iidValue, Itf, Via)                                        \
    {&(iidValue), ComMapKind::Interface,                                                    \
     PTZ_COM_MAP_GET_(static_cast<Itf*>(static_cast<Via*>(static_cast<ComMapClass_*>(self_)))), nullptr},
// member: an interface pointer or ComPtr member of the class.
#define COM_INTERFACE_ENTRY_DELEGATE(iidValue, member)                                      \
    {&(iidValue), ComMapKind::Delegate,                                                     \
     PTZ_COM_MAP_GET_(static_cast<IUnknown*>(static_cast<ComMapClass_*>(self_)->member)), nullptr},
#define COM_INTERFACE_ENTRY_DELEGATE_BLIND(member)                                          \
    {nullptr, ComMapKind::BlindDelegate,                                                    \
     PTZ_COM_MAP_GET_(static_cast<IUnknown*>(static_cast<ComMapClass_*>(self_)->member)), nullptr},
#define COM_INTERFACE_ENTRY_AGGREGATE(iidValue, member) COM_INTERFACE_ENTRY_DELEGATE(iidValue, member)
#define COM_INTERFACE_ENTRY_AGGREGATE_BLIND(member) COM_INTERFACE_ENTRY_DELEGATE_BLIND(member)
// func: a member HRESULT func(REFIID riid, void** ppv).
#define COM_INTERFACE_ENTRY_FUNC(iidValue, func)                                            \
    {&(iidValue), ComMapKind::Func, nullptr,                                                \
     [](void* self_, REFIID riid_, void** ppv_) -> HRESULT {                                \
         return static_cast<ComMapClass_*>(self_)->func(riid_, ppv_);                       \
     }},
#define COM_INTERFACE_ENTRY_FUNC_BLIND(func)                                                \
    {nullptr, ComMapKind::BlindFunc, nullptr,                                               \
     [](void* self_, REFIID riid_, void** ppv_) -> HRESULT {                                \
         return static_cast<ComMapClass_*>(self_)->func(riid_, ppv_);                       \
     }},

#define END_COM_MAP()                                                                       \
            {nullptr, ComMapKind::End, nullptr, nullptr}};                                  \
        return kEntries_;                                                                   \
    }                                                                                       \
    HRESULT InternalQueryInterface(REFIID riid_, void** ppv_)                              \
    {                                                                                       \
        return ComObjectRoot::InternalQueryInterface(static_cast<void*>(this), ComMapEntries(), \
                                                     riid_, ppv_);                          \
    }                                                                                       \
    /* The object's own IUnknown (the first map entry); no reference is added. */          \
    IUnknown* GetUnknown()                                                                  \
    {                                                                                       \
        return static_cast<IUnknown*>(ComMapEntries()[0].get(static_cast<void*>(this)));    \
    }                                                                                       \
    /* The outer object when aggregated, else the object's own IUnknown. */                \
    IUnknown* GetControllingUnknown() { return this->m_outer ? this->m_outer : GetUnknown(); }

#define DECLARE_NOT_AGGREGATABLE(Class) [[maybe_unused]] static constexpr bool kAggregatable = false;
#define DECLARE_AGGREGATABLE(Class) [[maybe_unused]] static constexpr bool kAggregatable = true;
#define PTZ_DECLARE_NO_MODULE_LOCK() static constexpr bool kModuleLock = false;

namespace com_detail {
// Runs f and maps an escaping exception to an HRESULT.
template <class F>
HRESULT Guard(F&& f) noexcept
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
}   // namespace com_detail

template <class T>
class ComObject final : public T {
public:
    template <class... Args>
    explicit ComObject(IUnknown* outer, Args&&... args) : T(std::forward<Args>(args)...)
    {
        this->m_outer = outer;
        m_inner.m_owner = this;
        if constexpr (T::kModuleLock)
            ModuleLock();
    }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    ~ComObject()
    {
        // FinalRelease may hand out and drop references; the large count keeps those
        // from destroying the object a second time.
        this->m_refs.store(ULONG(LONG_MAX / 2), std::memory_order_relaxed);
        this->FinalRelease();
        if constexpr (T::kModuleLock)
            ModuleUnlock();
    }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (this->m_outer)
            return this->m_outer->QueryInterface(riid, ppv);
        return this->InternalQueryInterface(riid, ppv);
    }
    STDMETHOD_(ULONG, AddRef)() override
    {
        return this->m_outer ? this->m_outer->AddRef() : this->InternalAddRef();
    }
    STDMETHOD_(ULONG, Release)() override
    {
        return this->m_outer ? this->m_outer->Release() : ReleaseSelf();
    }

    // The non-delegating IUnknown: the object itself, or its inner unknown when aggregated.
    IUnknown* NonDelegatingUnknown() { return this->m_outer ? &m_inner : this->GetUnknown(); }

private:
    template <class U, class... Args>
    friend HRESULT CreateComObject(ComObject<U>** out, Args&&... args) noexcept;
    template <class U>
    friend HRESULT CreateComInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept;

    ULONG ReleaseSelf()
    {
        ULONG n = this->InternalRelease();
        if (n == 0)
            delete this;
        return n;
    }

    struct InnerUnknown final : IUnknown {
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
        {
            if (!ppv)
                return E_POINTER;
            if (riid == IID_IUnknown) {
                *ppv = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            return Owner()->InternalQueryInterface(riid, ppv);
        }
        STDMETHOD_(ULONG, AddRef)() override { return Owner()->InternalAddRef(); }
        STDMETHOD_(ULONG, Release)() override { return Owner()->ReleaseSelf(); }
        ComObject* Owner() const { return m_owner; }
        ComObject* m_owner = nullptr;
    };
    InnerUnknown m_inner;
};

// A new object with one reference in *out (FinalConstruct has run). Not aggregated.
template <class T, class... Args>
HRESULT CreateComObject(ComObject<T>** out, Args&&... args) noexcept
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComObject<T>* p = nullptr;
    HRESULT hr = com_detail::Guard([&] {
        p = new ComObject<T>(nullptr, std::forward<Args>(args)...);
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    p->InternalAddRef();
    hr = com_detail::Guard([&] { return p->FinalConstruct(); });
    if (FAILED(hr)) {
        p->ReleaseSelf();
        return hr;
    }
    *out = p;
    return S_OK;
}

// The class-factory path. With an outer unknown the class must be aggregatable and riid
// must be IID_IUnknown (CLASS_E_NOAGGREGATION otherwise); *ppv then receives the inner
// unknown that the outer object keeps.
template <class T>
HRESULT CreateComInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer && (!T::kAggregatable || riid != IID_IUnknown))
        return CLASS_E_NOAGGREGATION;
    ComObject<T>* p = nullptr;
    HRESULT hr = com_detail::Guard([&] {
        p = new ComObject<T>(outer);
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    p->InternalAddRef();   // the creation reference, dropped below
    hr = com_detail::Guard([&] { return p->FinalConstruct(); });
    if (SUCCEEDED(hr)) {
        if (outer) {
            *ppv = &p->m_inner;
            p->InternalAddRef();
        } else {
            hr = p->InternalQueryInterface(riid, ppv);
        }
    }
    p->ReleaseSelf();
    return hr;
}

template <class T>
using CComObject = ComObject<T>;
