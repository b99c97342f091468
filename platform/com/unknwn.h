#pragma once
// The base COM interfaces. Interfaces are pure abstract classes without virtual
// destructors: an object dies through Release, never through delete on an interface.

#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

#define MIDL_INTERFACE(x) struct
#define DECLSPEC_UUID(x)

// Associates an interface type with its IID so templates (ComPtr, QueryInterface helpers)
// can find it: PTZ_DECLARE_IID(IFoo, "{...}") right after the interface, in the interface's
// own namespace (any namespace works, anonymous ones too). The IID is found by
// argument-dependent lookup on an exact tag, so an interface without its own declaration
// fails to compile instead of inheriting its base's IID.
template <class T>
struct IidTag {};
#define PTZ_DECLARE_IID(Itf, text) \
    [[maybe_unused]] constexpr GUID PtzIidOf(::IidTag<Itf>) { return MakeGuid(text); }
template <class T>
struct InterfaceId {
    static constexpr GUID value = PtzIidOf(IidTag<T>{});
};
template <class T>
constexpr const GUID& IIDOf()
{
    return InterfaceId<T>::value;
}
#define __uuidof(T) IIDOf<T>()

struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) = 0;
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;

    template <class Q>
    HRESULT QueryInterface(Q** pp)
    {
        return QueryInterface(IIDOf<Q>(), reinterpret_cast<void**>(pp));
    }
};
using LPUNKNOWN = IUnknown*;
PTZ_DECLARE_IID(IUnknown, "{00000000-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IUnknown = IIDOf<IUnknown>();

struct IClassFactory : IUnknown {
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) = 0;
    STDMETHOD(LockServer)(BOOL lock) = 0;
};
PTZ_DECLARE_IID(IClassFactory, "{00000001-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IClassFactory = IIDOf<IClassFactory>();

struct IEnumUnknown : IUnknown {
    STDMETHOD(Next)(ULONG celt, IUnknown** rgelt, ULONG* fetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumUnknown** ppenum) = 0;
};
PTZ_DECLARE_IID(IEnumUnknown, "{00000100-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IEnumUnknown = IIDOf<IEnumUnknown>();

// Entry points every component module exports.
extern "C" {
using PfnDllGetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
using PfnDllCanUnloadNow = HRESULT (*)();
using PfnDllRegisterServer = HRESULT (*)();
using PfnDllUnregisterServer = HRESULT (*)();
}
#define PTZ_COM_EXPORT extern "C" __attribute__((visibility("default")))
