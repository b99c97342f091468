/*
 * Expands the method lists into the proxy classes, the method tables and the interface descriptors
 * of the library. On the client side a generated proxy method hands its method number and
 * arguments to Caller; on the server side the same number indexes kMethods, whose StubCall entry
 * calls the real object. Asynchronous interfaces get no descriptor of their own: their
 * Begin_/Finish_ objects hang off the synchronous descriptor and use its method numbers. The macro
 * expansions depend on order, as the asynchronous parts refer to the synchronous proxies and the
 * descriptors refer to both. IEnumSECID is the exception to the generated pattern, with a
 * hand-written proxy for Next.
 */
#include "proxystub/qvrpstables.h"

#include <cstring>

#include "proxystub/cipherwire.h"
#include "proxystub/qvrpslists.h"

namespace qvrps_tables {

// mem is the address of the argument, not the string: it points to storage that holds an
// LPCOLESTR. The three CS routines share this convention, so that unmarshalling can store a new
// pointer there and freeing can find it.
HRESULT MarshalCS(WireWriter& w, const void* mem)
{
    // Copying the pointer out by bytes makes no assumption about the alignment or declared type of
    // the storage behind mem.
    LPCOLESTR s;
    std::memcpy(&s, mem, sizeof s);
    return CipheredString_UserMarshal(w, s);
}
// Passes the address of the pointer, so the routine can store the string it produces in the
// argument itself.
HRESULT UnmarshalCS(WireReader& r, void* mem) { return CipheredString_UserUnmarshal(r, static_cast<LPOLESTR*>(mem)); }
void FreeCS(void* mem) { CipheredString_UserFree(static_cast<LPOLESTR*>(mem)); }
// Here mem holds the 64-bit id itself rather than a pointer to it, so the value is read straight
// from the storage.
HRESULT MarshalCI(WireWriter& w, const void* mem)
{
    ULONGLONG v;
    std::memcpy(&v, mem, sizeof v);
    return CipheredId_UserMarshal(w, v);
}
HRESULT UnmarshalCI(WireReader& r, void* mem) { return CipheredId_UserUnmarshal(r, static_cast<ULONGLONG*>(mem)); }
// An id lives entirely in its eight bytes of argument storage and owns no memory, so there is
// nothing to release. The routine exists to fill the third column of kUserTypes.
void FreeCI(void*) {}

// 0: CipheredString, 1: CipheredId (the definitions' other names for them share these).
const UserMarshalRoutines kUserTypes[] = {{&MarshalCS, &UnmarshalCS, &FreeCS}, {&MarshalCI, &UnmarshalCI, &FreeCI}};

// Creates the proxy object P for one interface and ties it to the core its methods call through.
// The descriptor stores it as a plain function pointer, which is why the result is an untyped
// pointer.
template <class P, class Itf>
void* MakePart(ProxyCore* core)
{
    // The core has to be set before the interface pointer is handed out, since the generated
    // methods pass m_core to Caller.
    auto* p = new P;
    p->m_core = core;
    // P has two bases, so the pointer is converted to Itf before it becomes void*. Whoever
    // receives the void* can then cast it straight to the interface, which a pointer to P or to
    // ProxyPart would not guarantee.
    return static_cast<Itf*>(p);
}
// Counterpart of MakePart, to be instantiated with the same P and Itf, because it undoes that
// function's conversions in reverse.
template <class P, class Itf>
void DeletePart(void* itf)
{
    // The void* must go back through Itf first, as that is the type it was made from. Deletion
    // then goes through P, since the structs made by QVRPS_DECLARE add no virtual destructor of
    // their own.
    delete static_cast<P*>(static_cast<Itf*>(itf));
}

// Numbers the methods from 0 in list order. These are not slots: the first method is k_ value 0 at
// slot 3.
#define QVRPS_ENUM(N, P, I, S, A) k_##N,
// A is the parenthesised argument list of the entry, so pasting it after the braces calls the
// Caller object. For SetPort the body becomes return Caller{m_core, k_SetPort} (a). The override
// keyword rejects an entry whose signature differs from the interface's.
#define QVRPS_PROXY_METHOD(N, P, I, S, A) STDMETHOD(N) S override { return Caller{m_core, k_##N} A; }
// Puts the description, the fixed IID and the server-side call of one method in one row. Itf is
// the alias that QVRPS_TABLE defines in the surrounding namespace, so this macro works only inside
// it.
#define QVRPS_METHOD_DESC(N, P, I, S, A) MethodDesc{#N, P, I, &StubCall<&Itf::N>},
// Gives each interface its own namespace t_Name, so that Proxy, Itf, kMethods and the k_ numbers
// can have the same names for all of them. The enum and kMethods come from the same list, which
// keeps client numbers and server rows in step. The static_assert compares the list length plus
// the three IUnknown slots with the stated count; it notices a missing entry but not a changed
// order.
#define QVRPS_TABLE(Name, slotCount)                                                  \
    namespace t_##Name {                                                              \
    using Itf = Name;                                                                 \
    class Proxy : public Itf, public ProxyPart {                                      \
    public:                                                                           \
        enum { QVRPS_##Name(QVRPS_ENUM) kCount };                                     \
        virtual ~Proxy() = default;                                                   \
        PTZ_PROXY_UNKNOWN()                                                           \
        QVRPS_##Name(QVRPS_PROXY_METHOD)                                              \
    };                                                                                \
    const MethodDesc kMethods[] = {QVRPS_##Name(QVRPS_METHOD_DESC)};                  \
    static_assert(std::size(kMethods) + 3 == slotCount);                              \
    }

// Four list entries plus three IUnknown slots give the 7 stated here. Adding a method to a list
// means raising the count here, in the descriptor and in QvrpsRegistrations.
QVRPS_TABLE(IObjectContainer, 7)
QVRPS_TABLE(IMediaServerObject, 5)
QVRPS_TABLE(IObjectCreator, 6)
QVRPS_TABLE(IBindInfo, 5)
QVRPS_TABLE(IMonikerInfo, 7)
QVRPS_TABLE(IAuthenticationInfo, 5)
QVRPS_TABLE(IServerInfo, 6)
QVRPS_TABLE(IBindProtocolInfo, 9)
QVRPS_TABLE(IMachineInfo, 5)
QVRPS_TABLE(ICloneable, 4)
QVRPS_TABLE(IAuthInfoParser, 4)
QVRPS_TABLE(IMonikersHelper2, 5)
QVRPS_TABLE(ILocalServerObjectCreator, 4)
QVRPS_TABLE(IServerVersion, 4)
QVRPS_TABLE(IServerSearchConfig, 12)
QVRPS_TABLE(IResourcesProvider, 5)
QVRPS_TABLE(IAsyncEnumMoniker, 5)
QVRPS_TABLE(IAsyncEnumMonikerEvents, 6)
QVRPS_TABLE(IAsyncEnumMonikerEvents2, 7)
QVRPS_TABLE(IEnumSECID, 7)
QVRPS_TABLE(ITrusteeManager, 16)
QVRPS_TABLE(_IResourceManager, 13)
QVRPS_TABLE(IAccessControlManager, 5)
QVRPS_TABLE(_IAccessControl, 5)
QVRPS_TABLE(_IPropertyBag, 5)

// IEnumSECID's Next goes through its client half.
class EnumSecIdProxy final : public t_IEnumSECID::Proxy {
public:
    // Replaces the generated method so that a null pceltFetched is dealt with on the client before
    // anything is sent.
    STDMETHOD(Next)(ULONG celt, ULONGLONG* rgelt, ULONG* pceltFetched) override
    {
        return IEnumSECID_Next_Proxy(this, celt, rgelt, pceltFetched);
    }
    // Sends the call as the generated Next would have done. IEnumSECID_Next_Proxy has to use this
    // and not Next, which would lead back to it without end. pceltFetched must not be null here,
    // because the description of Next takes the returned array's length from it.
    HRESULT RemoteNext(ULONG celt, ULONGLONG* rgelt, ULONG* pceltFetched)
    {
        return Caller{m_core, k_Next}(celt, rgelt, pceltFetched);
    }
};

// The Begin_/Finish_ parts. Methods are numbered as in the synchronous interface.
#define QVRPS_ASYNC_ENUM(N, BS, BA, FS, FA) k_##N,
// Both halves use the same k_ number, that of the synchronous method, although they occupy two
// vtable slots. BA and FA are parenthesised argument lists that call the Beginner or Finisher
// object, and each holds just the arguments for its direction.
#define QVRPS_ASYNC_METHOD(N, BS, BA, FS, FA)                                   \
    STDMETHOD(Begin_##N) BS override { return Beginner{m_core, k_##N} BA; }     \
    STDMETHOD(Finish_##N) FS override { return Finisher{m_core, k_##N} FA; }
// Builds the class Call for one asynchronous interface, with the functions that create and delete
// it. The static_assert compares its number of entries with the synchronous proxy's, as a missing
// entry would shift the numbers after it; equal order is not checked and has to be kept by hand.
// Make and Delete convert through Async for the same reason that MakePart and DeletePart convert
// through Itf.
#define QVRPS_ASYNC_PART(Sync, Async, guid)                                     \
    namespace a_##Sync {                                                        \
    class Call final : public Async, public CallPart {                          \
    public:                                                                     \
        enum { QVRPS_ASYNC_##Sync(QVRPS_ASYNC_ENUM) kCount };                   \
        static_assert(int(kCount) == int(t_##Sync::Proxy::kCount));             \
        PTZ_CALL_UNKNOWN()                                                      \
        QVRPS_ASYNC_##Sync(QVRPS_ASYNC_METHOD)                                  \
    };                                                                          \
    void* Make(CallCore* core)                                                  \
    {                                                                           \
        auto* p = new Call;                                                     \
        p->m_core = core;                                                       \
        return static_cast<Async*>(p);                                          \
    }                                                                           \
    void Delete(void* itf) { delete static_cast<Call*>(static_cast<Async*>(itf)); } \
    }
// Must follow the QVRPS_TABLE lines, because each part refers to t_Sync::Proxy::kCount.
QVRPS_ALL_ASYNC(QVRPS_ASYNC_PART)

#define QVRPS_DESC(Name, slotCount)                                                                        \
    InterfaceDesc d_##Name{IIDOf<Name>(), u"" #Name, slotCount, t_##Name::kMethods, kUserTypes,             \
                           &MakePart<t_##Name::Proxy, Name>, &DeletePart<t_##Name::Proxy, Name>};
#define QVRPS_DESC_ASYNC(Name, slotCount, Async)                                                           \
    InterfaceDesc d_##Name{IIDOf<Name>(), u"" #Name, slotCount, t_##Name::kMethods, kUserTypes,             \
                           &MakePart<t_##Name::Proxy, Name>, &DeletePart<t_##Name::Proxy, Name>,            \
                           IIDOf<Async>(), &a_##Name::Make, &a_##Name::Delete};

QVRPS_DESC_ASYNC(IObjectContainer, 7, AsyncIObjectContainer)
QVRPS_DESC_ASYNC(IMediaServerObject, 5, AsyncIMediaServerObject)
QVRPS_DESC_ASYNC(IObjectCreator, 6, AsyncIObjectCreator)
QVRPS_DESC(IBindInfo, 5)
QVRPS_DESC(IMonikerInfo, 7)
QVRPS_DESC_ASYNC(IAuthenticationInfo, 5, AsyncIAuthenticationInfo)
QVRPS_DESC(IServerInfo, 6)
QVRPS_DESC(IBindProtocolInfo, 9)
QVRPS_DESC(IMachineInfo, 5)
QVRPS_DESC(ICloneable, 4)
QVRPS_DESC(IAuthInfoParser, 4)
QVRPS_DESC(IMonikersHelper2, 5)
QVRPS_DESC(ILocalServerObjectCreator, 4)
QVRPS_DESC_ASYNC(IServerVersion, 4, AsyncIServerVersion)
QVRPS_DESC_ASYNC(IServerSearchConfig, 12, AsyncIServerSearchConfig)
QVRPS_DESC_ASYNC(IResourcesProvider, 5, AsyncIResourcesProvider)
QVRPS_DESC(IAsyncEnumMoniker, 5)
QVRPS_DESC(IAsyncEnumMonikerEvents, 6)
QVRPS_DESC(IAsyncEnumMonikerEvents2, 7)
InterfaceDesc d_IEnumSECID{IIDOf<IEnumSECID>(), u"IEnumSECID", 7, t_IEnumSECID::kMethods, kUserTypes,
                           &MakePart<EnumSecIdProxy, IEnumSECID>, &DeletePart<EnumSecIdProxy, IEnumSECID>};
// The third argument adds the asynchronous IID with its Make and Delete functions to the end of
// the descriptor. QVRPS_DESC leaves those fields out, so they keep their defaults.
QVRPS_DESC_ASYNC(ITrusteeManager, 16, AsyncITrusteeManager)
QVRPS_DESC_ASYNC(_IResourceManager, 13, Async_IResourceManager)
QVRPS_DESC_ASYNC(IAccessControlManager, 5, AsyncIAccessControlManager)
QVRPS_DESC_ASYNC(_IAccessControl, 5, Async_IAccessControl)
QVRPS_DESC_ASYNC(_IPropertyBag, 5, Async_IPropertyBag)

const InterfaceDesc* const kDescs[] = {
    &d_IObjectContainer, &d_IMediaServerObject, &d_IObjectCreator, &d_IBindInfo, &d_IMonikerInfo,
    &d_IAuthenticationInfo, &d_IServerInfo, &d_IBindProtocolInfo, &d_IMachineInfo, &d_ICloneable,
    &d_IAuthInfoParser, &d_IMonikersHelper2, &d_ILocalServerObjectCreator, &d_IServerVersion,
    &d_IServerSearchConfig, &d_IResourcesProvider, &d_IAsyncEnumMoniker, &d_IAsyncEnumMonikerEvents,
    &d_IAsyncEnumMonikerEvents2, &d_IEnumSECID, &d_ITrusteeManager, &d__IResourceManager, &d_IAccessControlManager, &d__IAccessControl,
    &d__IPropertyBag};

}   // namespace qvrps_tables

using namespace qvrps_tables;



// The span covers the 25 synchronous descriptors in kDescs order. It refers to namespace-scope
// storage, so it stays valid and the caller frees nothing.
std::span<const InterfaceDesc* const> QvrpsInterfaces()
{
    return kDescs;
}

// Lists 37 interfaces: the 25 synchronous ones and their 12 asynchronous forms, which
// QvrpsInterfaces does not return separately. The fourth field links the two forms in both
// directions and is empty where there is no asynchronous form. An asynchronous slot count is twice
// the synchronous one minus three, as each method takes two slots: 12 becomes 21 for
// IServerSearchConfig.
std::span<const QvrpsRegistration> QvrpsRegistrations()
{
    // Static, so that the returned span outlives the call. IIDs and counts are written out as
    // literals here, so a change to a declaration or list has to be repeated in this table.
    static const QvrpsRegistration kRegs[] = {
        {MakeGuid(QVRPS_GUID("68C")), u"IObjectContainer", 7, MakeGuid(QVRPS_GUID("6A0"))},
        {MakeGuid(QVRPS_GUID("68D")), u"IMediaServerObject", 5, MakeGuid(QVRPS_GUID("6A1"))},
        {MakeGuid(QVRPS_GUID("691")), u"IObjectCreator", 6, MakeGuid(QVRPS_GUID("6A5"))},
        {MakeGuid(QVRPS_GUID("692")), u"IBindInfo", 5, {}},
        {MakeGuid(QVRPS_GUID("696")), u"IMonikerInfo", 7, {}},
        {MakeGuid(QVRPS_GUID("697")), u"IAuthenticationInfo", 5, MakeGuid(QVRPS_GUID("6AA"))},
        {MakeGuid(QVRPS_GUID("69C")), u"IServerInfo", 6, {}},
        {MakeGuid(QVRPS_GUID("69E")), u"IBindProtocolInfo", 9, {}},
        {MakeGuid(QVRPS_GUID("69F")), u"IMachineInfo", 5, {}},
        {MakeGuid(QVRPS_GUID("6A0")), u"AsyncIObjectContainer", 11, MakeGuid(QVRPS_GUID("68C"))},
        {MakeGuid(QVRPS_GUID("6A1")), u"AsyncIMediaServerObject", 7, MakeGuid(QVRPS_GUID("68D"))},
        {MakeGuid(QVRPS_GUID("6A5")), u"AsyncIObjectCreator", 9, MakeGuid(QVRPS_GUID("691"))},
        {MakeGuid(QVRPS_GUID("6AA")), u"AsyncIAuthenticationInfo", 7, MakeGuid(QVRPS_GUID("697"))},
        {MakeGuid("{507766F0-81F2-49E8-A66D-11A72E9B36E9}"), u"ICloneable", 4, {}},
        {MakeGuid(QVRPS_GUID("617")), u"IAuthInfoParser", 4, {}},
        {MakeGuid(QVRPS_GUID("619")), u"IMonikersHelper2", 5, {}},
        {MakeGuid("{1820DD20-9656-4A0C-8EA0-DB6CACF492AA}"), u"ILocalServerObjectCreator", 4, {}},
        {MakeGuid(QVRPS_GUID("639")), u"AsyncIServerVersion", 5, MakeGuid(QVRPS_GUID("63A"))},
        {MakeGuid(QVRPS_GUID("63A")), u"IServerVersion", 4, MakeGuid(QVRPS_GUID("639"))},
        {MakeGuid(QVRPS_GUID("68F")), u"IServerSearchConfig", 12, MakeGuid(QVRPS_GUID("6A3"))},
        {MakeGuid(QVRPS_GUID("690")), u"IResourcesProvider", 5, MakeGuid(QVRPS_GUID("6A4"))},
        {MakeGuid(QVRPS_GUID("699")), u"IAsyncEnumMoniker", 5, {}},
        {MakeGuid(QVRPS_GUID("69A")), u"IAsyncEnumMonikerEvents", 6, {}},
        {MakeGuid(QVRPS_GUID("69B")), u"IAsyncEnumMonikerEvents2", 7, {}},
        {MakeGuid(QVRPS_GUID("6A3")), u"AsyncIServerSearchConfig", 21, MakeGuid(QVRPS_GUID("68F"))},
        {MakeGuid(QVRPS_GUID("6A4")), u"AsyncIResourcesProvider", 7, MakeGuid(QVRPS_GUID("690"))},
        {MakeGuid(QVRPS_GUID("6B4")), u"IEnumSECID", 7, {}},
        {MakeGuid(QVRPS_GUID("6B5")), u"ITrusteeManager", 16, MakeGuid(QVRPS_GUID("6B6"))},
        {MakeGuid(QVRPS_GUID("6B6")), u"AsyncITrusteeManager", 29, MakeGuid(QVRPS_GUID("6B5"))},
        {MakeGuid(QVRPS_GUID("6B7")), u"_IResourceManager", 13, MakeGuid(QVRPS_GUID("6B8"))},
        {MakeGuid(QVRPS_GUID("6B8")), u"Async_IResourceManager", 23, MakeGuid(QVRPS_GUID("6B7"))},
        {MakeGuid(QVRPS_GUID("6B9")), u"IAccessControlManager", 5, MakeGuid(QVRPS_GUID("6BA"))},
        {MakeGuid(QVRPS_GUID("6BA")), u"AsyncIAccessControlManager", 7, MakeGuid(QVRPS_GUID("6B9"))},
        {MakeGuid(QVRPS_GUID("6BB")), u"_IAccessControl", 5, MakeGuid(QVRPS_GUID("6BC"))},
        {MakeGuid(QVRPS_GUID("6BC")), u"Async_IAccessControl", 7, MakeGuid(QVRPS_GUID("6BB"))},
        {MakeGuid(QVRPS_GUID("5D1")), u"_IPropertyBag", 5, MakeGuid(QVRPS_GUID("5EF"))},
        {MakeGuid(QVRPS_GUID("5EF")), u"Async_IPropertyBag", 7, MakeGuid(QVRPS_GUID("5D1"))},
    };
    return kRegs;
}

// Client half of Next, which supplies the count variable that the wire call needs even when the
// caller passed none. This must be a proxy created from this library's IEnumSECID descriptor, as
// the function casts it to EnumSecIdProxy.
HRESULT IEnumSECID_Next_Proxy(IEnumSECID* This, ULONG celt, ULONGLONG* rgelt, ULONG* pceltFetched)
{
    // Without a count the caller can't tell how many ids arrived, except when asking for one,
    // where the HRESULT is enough. A celt of 0 with a null pointer is therefore refused too.
    if (!pceltFetched && celt != 1)
        return E_INVALIDARG;
    // Starts at 0, so that a call which fails before storing a count reports no elements.
    ULONG fetched = 0;
    const HRESULT hr = static_cast<EnumSecIdProxy*>(This)->RemoteNext(celt, rgelt, &fetched);
    // Runs on failure as well as success, so a caller that passed a pointer gets a defined count
    // either way.
    if (pceltFetched)
        *pceltFetched = fetched;
    // Passed on unchanged, which keeps a success code such as S_FALSE distinct from S_OK for
    // callers that enumerate in a loop.
    return hr;
}

// Server half of Next: the arguments go to the object as they are, and its HRESULT comes back
// unaltered. The null rule for pceltFetched is applied in the client half and not repeated here.
HRESULT IEnumSECID_Next_Stub(IEnumSECID* This, ULONG celt, ULONGLONG* rgelt, ULONG* pceltFetched)
{
    return This->Next(celt, rgelt, pceltFetched);
}
