#pragma once
// Table-driven proxies and stubs. One InterfaceDesc per interface lists its methods (from
// slot 3) with a parameter description each; the generic engine marshals a call's arguments
// with the wire codec, sends it through the proxy's channel, and the generic stub unmarshals
// it, calls the object and marshals the reply (the out parameters, then the HRESULT).
//
// Parameter descriptions are space-separated tokens, one per argument, in order:
//   L / oL          LONG in / LONG* out               G / oG     REFIID in / GUID* out
//   S / uS / oS     wide string in (ref / unique) / LPOLESTR* out (unique, callee allocates)
//   B#n / oB#n      BYTE array in (unique, size_is argument n) / BYTE** out sized by out n
//   D#n / oD#n      4-byte elements, the same way
//   oQ#n#m          8-byte elements into the caller's array of size argument n; argument m
//                   (ULONG* out) says how many are transmitted
//   I / oI          interface of the method's fixed IID in / out
//   oP#n            out void** typed by the GUID of argument n (iid_is)
//   V / bV          VARIANT* in / in-and-out
//   Uk / oUk        user-marshal type k of the interface's table, in (by value) / out
// A stub's Invoke answers RPC_E_SERVERFAULT when the served object's code throws, and
// RPC_S_PROCNUM_OUT_OF_RANGE for a method number outside the table.
// A proxy checks its out pointers (RPC_X_NULL_REF_POINTER) and nulls them before a call;
// after a failed call every out pointer is null again. A stub rejects bytes that do not
// add up with RPC_X_BAD_STUB_DATA; the caller's array of oQ may hold at most
// kMaxCallerArray elements.
//
// Proxies aggregate into the caller's outer unknown: the interface pointer from CreateProxy
// counts on the outer object, and the proxy buffer (the inner unknown) owns the interface
// part. The outer object releases the proxy buffer once, when it dies. A proxy buffer whose
// interface has an asynchronous form also answers ICallFactory; its call objects carry the
// Begin_/Finish_ methods, ISynchronize and ICancelMethodCalls.
//
// Everything is free-threaded; one call object serves one call at a time.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

#include "platform/com/rpcproxy.h"
#include "platform/com/wirecodec.h"

using ArgSlot = std::uintptr_t;
inline constexpr ULONG kMaxCallerArray = 65536;
inline constexpr int kMaxCallArgs = 8;

struct UserMarshalRoutines {
    // mem points to the memory value (a pointer or an 8-byte value).
    HRESULT (*marshal)(WireWriter& w, const void* mem);
    HRESULT (*unmarshal)(WireReader& r, void* mem);
    void (*free)(void* mem);
};

enum class WireKind : BYTE { Long, Guid, String, UniqueString, Bytes, Dwords, Qwords, Interface, IidIs, Variant, User };

struct ParamDesc {
    WireKind kind = WireKind::Long;
    bool in = false;
    bool out = false;
    int link = -1;     // size_is / iid_is argument
    int length = -1;   // transmitted-count argument of Qwords
    int user = 0;
};

class ProxyCore;
class CallCore;
using StubThunk = HRESULT (*)(void* object, const ArgSlot* args);

struct MethodDesc {
    const char* name;
    const char* params;
    const IID* iid = nullptr;   // the fixed IID of I / oI
    StubThunk stub = nullptr;
};

struct InterfaceDesc {
    InterfaceDesc(const IID& i, const char16_t* n, ULONG s, std::span<const MethodDesc> m,
                  std::span<const UserMarshalRoutines> u, void* (*mp)(ProxyCore*), void (*dp)(void*),
                  const IID& ai = IID{}, void* (*mc)(CallCore*) = nullptr, void (*dc)(void*) = nullptr)
        : iid(i), name(n), slots(s), methods(m), userTypes(u), makeProxy(mp), deleteProxy(dp), asyncIid(ai),
          makeCall(mc), deleteCall(dc)
    {
    }
    IID iid{};
    const char16_t* name = u"";
    ULONG slots = 3;
    std::span<const MethodDesc> methods;
    std::span<const UserMarshalRoutines> userTypes;
    void* (*makeProxy)(ProxyCore* core) = nullptr;   // the typed interface part
    void (*deleteProxy)(void* itf) = nullptr;
    IID asyncIid{};
    void* (*makeCall)(CallCore* core) = nullptr;      // the typed asynchronous part
    void (*deleteCall)(void* itf) = nullptr;

    // Parsed once, on first use.
    const std::vector<ParamDesc>& Params(ULONG method) const;
    mutable std::once_flag parseOnce;
    mutable std::vector<std::vector<ParamDesc>> parsed;
};

// Parses one description (for tests and the table checks); false on a bad token.
bool ParseParamDescs(const char* text, std::vector<ParamDesc>& out);

// ---- argument slots ----
template <class T>
ArgSlot ToSlot(const T& v)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<ArgSlot>(v);
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return static_cast<ArgSlot>(v);
    else
        return reinterpret_cast<ArgSlot>(&v);   // GUIDs by reference
}

template <class T>
T FromSlot(ArgSlot s)
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_reference_v<T>)
        return *reinterpret_cast<const U*>(s);
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(s);
    else
        return static_cast<T>(s);
}

template <class I, class... A, std::size_t... N>
HRESULT InvokeMemberAt(HRESULT (I::*m)(A...), void* object, const ArgSlot* s, std::index_sequence<N...>)
{
    return (static_cast<I*>(object)->*m)(FromSlot<A>(s[N])...);
}

template <auto M>
HRESULT StubCall(void* object, const ArgSlot* s)
{
    return []<class I, class... A>(HRESULT (I::*m)(A...), void* o, const ArgSlot* a) {
        return InvokeMemberAt(m, o, a, std::index_sequence_for<A...>{});
    }(M, object, s);
}

// ---- proxy side ----
class ProxyCore final : public IRpcProxyBuffer, public ICallFactory {
public:
    ProxyCore(const InterfaceDesc& desc, IUnknown* outer);

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(Connect)(IRpcChannelBuffer* pChannel) override;
    STDMETHOD_(void, Disconnect)() override;
    STDMETHOD(CreateCall)(REFIID riid, IUnknown* pCtrlUnk, REFIID riid2, IUnknown** ppv) override;

    IUnknown* Outer() const { return m_outer; }
    void* Interface() const { return m_itf; }
    const InterfaceDesc& Desc() const { return m_desc; }
    // One synchronous call of method (index from slot 3) with every argument.
    HRESULT Call(ULONG method, const ArgSlot* args, int count);
    IRpcChannelBuffer* Channel();

private:
    ~ProxyCore();
    const InterfaceDesc& m_desc;
    IUnknown* m_outer;
    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    IRpcChannelBuffer* m_channel = nullptr;
    void* m_itf = nullptr;
};

// Base of the typed interface parts: IUnknown goes to the outer object.
struct ProxyPart {
    ProxyCore* m_core = nullptr;
    struct Caller {
        ProxyCore* core;
        ULONG method;
        template <class... A>
        HRESULT operator()(const A&... a) const
        {
            const ArgSlot s[] = {ToSlot(a)..., 0};
            return core->Call(method, s, int(sizeof...(A)));
        }
    };
};

#define PTZ_PROXY_UNKNOWN()                                                                              \
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return m_core->Outer()->QueryInterface(riid, ppv); } \
    STDMETHOD_(ULONG, AddRef)() override { return m_core->Outer()->AddRef(); }                          \
    STDMETHOD_(ULONG, Release)() override { return m_core->Outer()->Release(); }

// ---- asynchronous call objects ----
class CallCore final : public ISynchronize, public ICancelMethodCalls {
public:
    CallCore(ProxyCore* proxy, IUnknown* outer);

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(Wait)(DWORD dwFlags, DWORD dwMilliseconds) override;
    STDMETHOD(Signal)() override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Cancel)(ULONG ulSeconds) override;
    STDMETHOD(TestCancel)() override;

    IUnknown* Controlling() { return m_outer ? m_outer : static_cast<ISynchronize*>(this); }
    // Begin_: the in arguments in order. Finish_: the out arguments in order.
    HRESULT Begin(ULONG method, const ArgSlot* inArgs, int count);
    HRESULT Finish(ULONG method, const ArgSlot* outArgs, int count);

private:
    ~CallCore();
    struct Impl;
    Impl* m;
    IUnknown* m_outer;
    std::atomic<ULONG> m_refs{1};
};

struct CallPart {
    CallCore* m_core = nullptr;
    struct Beginner {
        CallCore* core;
        ULONG method;
        template <class... A>
        HRESULT operator()(const A&... a) const
        {
            const ArgSlot s[] = {ToSlot(a)..., 0};
            return core->Begin(method, s, int(sizeof...(A)));
        }
    };
    struct Finisher {
        CallCore* core;
        ULONG method;
        template <class... A>
        HRESULT operator()(const A&... a) const
        {
            const ArgSlot s[] = {ToSlot(a)..., 0};
            return core->Finish(method, s, int(sizeof...(A)));
        }
    };
};

#define PTZ_CALL_UNKNOWN()                                                                               \
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return m_core->Controlling()->QueryInterface(riid, ppv); } \
    STDMETHOD_(ULONG, AddRef)() override { return m_core->Controlling()->AddRef(); }                   \
    STDMETHOD_(ULONG, Release)() override { return m_core->Controlling()->Release(); }

// ---- stubs and the factory ----
// A stub for desc, connected to server when it is not null.
HRESULT CreateTableStub(const InterfaceDesc& desc, IUnknown* server, IRpcStubBuffer** ppStub);
// A proxy for desc aggregated into outer (which must not be null).
HRESULT CreateTableProxy(const InterfaceDesc& desc, IUnknown* outer, IRpcProxyBuffer** ppProxy, void** ppv);
// A proxy/stub factory over the given descriptions (which outlive it).
HRESULT CreateTablePSFactory(std::span<const InterfaceDesc* const> descs, IPSFactoryBuffer** ppFactory);
