/*
 * Describes COM interfaces as X-macro lists, from which this header generates the abstract structs
 * and the proxy/stub library generates its proxies and method tables. One list entry carries a
 * method's C++ signature beside its wire description, so the two are edited together. Position in
 * a list fixes the method number and the vtable slot, so entries can't be reordered or inserted
 * without changing the binary interface. A second family of lists splits methods into Begin_ and
 * Finish_ halves and must keep the same method order as the synchronous lists. QVRPS_DECLARE and
 * QVRPS_DECLARE_ASYNC then expand a list into a struct and attach its IID.
 */
#pragma once
// Interfaces whose only home in the suite is the proxy/stub library: the host system's
// interfaces that nothing here implements or calls, and the asynchronous form of
// IMediaServerObject. Slots count from 3 (after IUnknown). Method names of the host-system
// interfaces are ours; only their slots and arguments matter on the wire. Out strings and
// blocks are CoTaskMem memory that the caller frees.

#include "platform/com/moniker.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

// Joins three adjacent string literals, so n must be a string literal holding the three hex digits
// that complete the first group: QVRPS_GUID("691") begins with 0B3EF691.
#define QVRPS_GUID(n) "{0B3EF" n "-295D-11D8-823E-0008C7B3416D}"

// IResourcesProvider is declared before IAsyncEnumMoniker and has a method taking a pointer to it,
// so the name must be known first.
struct IAsyncEnumMoniker;
struct IEnumSECID;

// Each list entry: X(name, parameter description, fixed IID, (signature), (argument names)).
#define QVRPS_IObjectCreator(X) \
    X(CreateObject, "I G oP#1", &IIDOf<IMoniker>(), (IMoniker* a, REFIID b, void** c), (a, b, c)) \
    X(CreateObjectEx, "I G oP#1", &IIDOf<IMoniker>(), (IMoniker* a, REFIID b, void** c), (a, b, c)) \
    X(ReleaseObject, "I", &IIDOf<IMoniker>(), (IMoniker* a), (a))
// Refresh and Touch have an empty description: they carry no arguments, and the HRESULT is all the
// caller gets back. The empty () pairs are still needed, because the macros paste them in as a
// parameter list and an argument list.
#define QVRPS_IServerInfo(X) \
    X(Refresh, "", nullptr, (), ()) X(Touch, "", nullptr, (), ()) X(GetState, "oL", nullptr, (LONG* a), (a))
// A # in a description is followed by the zero-based index of another argument. Here oB#2 says
// that the block returned in d has its length in argument 2, which is c, itself an out argument.
// An implementation therefore has to set c and d consistently.
#define QVRPS_IAuthInfoParser(X) \
    X(Parse, "uS uS oL oB#2", nullptr, (LPCOLESTR a, LPCOLESTR b, LONG* c, BYTE** d), (a, b, c, d))
// The leading G is an argument passed by reference in C++ (REFIID) but described as a GUID value,
// so it takes one description item like the others. MakeDisplayName has five items for its five
// arguments.
#define QVRPS_IMonikersHelper2(X) \
    X(GetDisplayName, "G oS", nullptr, (REFIID a, LPOLESTR* b), (a, b)) \
    X(MakeDisplayName, "G uS uS uS oS", nullptr, (REFIID a, LPCOLESTR b, LPCOLESTR c, LPCOLESTR d, LPOLESTR* e), (a, b, c, d, e))
// oP#1 is an out interface pointer whose IID is given at run time by argument 1, here b. That is
// why the fixed IID column is nullptr, in contrast to oI entries, which name their interface in
// that column.
#define QVRPS_ILocalServerObjectCreator(X) \
    X(CreateLocalObject, "G G oP#1", nullptr, (REFCLSID a, REFIID b, void** c), (a, b, c))
#define QVRPS_IServerVersion(X) X(GetVersion, "oS", nullptr, (LPOLESTR* a), (a))
// Nine entries give method numbers 0 to 8 and slots 3 to 11, so the interface has 12 slots.
// GetRanges and SetRanges both tie the DWORD array to argument 0, but in GetRanges that count is
// an out pointer and in SetRanges a plain value.
#define QVRPS_IServerSearchConfig(X) \
    X(GetPort, "oL", nullptr, (LONG* a), (a)) X(SetPort, "L", nullptr, (LONG a), (a)) \
    X(GetRanges, "oL oD#0", nullptr, (LONG* a, DWORD** b), (a, b)) \
    X(SetRanges, "L D#0", nullptr, (LONG a, const DWORD* b), (a, b)) \
    X(GetTimeouts, "oL oL", nullptr, (LONG* a, LONG* b), (a, b)) X(SetTimeouts, "L L", nullptr, (LONG a, LONG b), (a, b)) \
    X(GetHistory, "G oI", &IIDOf<IEnumString>(), (REFGUID a, IEnumString** b), (a, b)) \
    X(AddHistory, "G S", nullptr, (REFGUID a, LPCOLESTR b), (a, b)) \
    X(RemoveHistory, "G S", nullptr, (REFGUID a, LPCOLESTR b), (a, b))
// Both methods use oI, so the returned pointer's type is fixed by the IID in the entry and the
// caller passes no REFIID. The two entries differ only in which enumerator interface they name.
#define QVRPS_IResourcesProvider(X) \
    X(GetResources, "L oI", &IIDOf<IEnumMoniker>(), (LONG a, IEnumMoniker** b), (a, b)) \
    X(GetResourcesAsync, "L oI", &IIDOf<IAsyncEnumMoniker>(), (LONG a, IAsyncEnumMoniker** b), (a, b))
#define QVRPS_IAsyncEnumMoniker(X) X(Start, "", nullptr, (), ()) X(Stop, "", nullptr, (), ())
// OnMoniker passes an interface pointer in, so it needs the fixed IID just as an oI result does.
// The list is also reused as the beginning of the next one, so a change here moves the slots of
// both interfaces.
#define QVRPS_IAsyncEnumMonikerEvents(X) \
    X(OnStart, "", nullptr, (), ()) X(OnMoniker, "I", &IIDOf<IMoniker>(), (IMoniker* a), (a)) X(OnEnd, "", nullptr, (), ())
// Expanding the first events list here keeps its three methods at slots 3 to 5 and puts OnMessage
// at slot 6. Only the layout is shared: the generated struct derives from IUnknown, so there is no
// C++ conversion between the two events interfaces.
#define QVRPS_IAsyncEnumMonikerEvents2(X) QVRPS_IAsyncEnumMonikerEvents(X) \
    X(OnMessage, "L S", nullptr, (LONG a, LPCOLESTR b), (a, b))
// Next's array names two arguments: #0 is the capacity a and #2 the count c of elements returned.
// With a = 5 and *c = 2, the array has room for five ids and two are filled. The description may
// refer to an argument that comes later in the signature, as c does.
#define QVRPS_IEnumSECID(X) \
    X(Next, "L oQ#0#2 oL", nullptr, (ULONG a, ULONGLONG* b, ULONG* c), (a, b, c)) \
    X(Skip, "L", nullptr, (ULONG a), (a)) X(Reset, "", nullptr, (), ()) \
    X(Clone, "oI", &IIDOf<IEnumSECID>(), (IEnumSECID** a), (a))
// U followed by a digit selects a row of the user-marshalled types in qvrpstables.cpp: U0
// arguments are strings and U1 arguments are 64-bit ids, each with its own marshalling routines.
// Writing S in place of U0 would still compile but change the wire format. IsMember has no out
// argument, so its answer has to come back in the HRESULT.
#define QVRPS_ITrusteeManager(X) \
    X(AddUser, "U0 oU1", nullptr, (LPCOLESTR a, ULONGLONG* b), (a, b)) \
    X(AddGroup, "U0 oU1", nullptr, (LPCOLESTR a, ULONGLONG* b), (a, b)) \
    X(RemoveUser, "U1", nullptr, (ULONGLONG a), (a)) X(RemoveGroup, "U1", nullptr, (ULONGLONG a), (a)) \
    X(SetUser, "U1 U1 U0 U0", nullptr, (ULONGLONG a, ULONGLONG b, LPCOLESTR c, LPCOLESTR d), (a, b, c, d)) \
    X(SetUserEx, "U1 U1 U0 U0 U0", nullptr, (ULONGLONG a, ULONGLONG b, LPCOLESTR c, LPCOLESTR d, LPCOLESTR e), (a, b, c, d, e)) \
    X(GetUser, "U1 oU1 oU0 oU0", nullptr, (ULONGLONG a, ULONGLONG* b, LPOLESTR* c, LPOLESTR* d), (a, b, c, d)) \
    X(GetUserEx, "U1 oU1 oU0 oU0 oU0", nullptr, (ULONGLONG a, ULONGLONG* b, LPOLESTR* c, LPOLESTR* d, LPOLESTR* e), (a, b, c, d, e)) \
    X(AddMember, "U1 U1", nullptr, (ULONGLONG a, ULONGLONG b), (a, b)) \
    X(RemoveMember, "U1 U1", nullptr, (ULONGLONG a, ULONGLONG b), (a, b)) \
    X(IsMember, "U1 U1", nullptr, (ULONGLONG a, ULONGLONG b), (a, b)) \
    X(EnumMembers, "U1 oI", &IIDOf<IEnumSECID>(), (ULONGLONG a, IEnumSECID** b), (a, b)) \
    X(EnumGroups, "U1 oI", &IIDOf<IEnumSECID>(), (ULONGLONG a, IEnumSECID** b), (a, b))
// The double underscore comes from pasting QVRPS_ onto an interface name that itself begins with
// an underscore. Dropping one would stop QVRPS_DECLARE(_IResourceManager, ...) from finding the
// list.
#define QVRPS__IResourceManager(X) \
    X(AddResource, "U1 U0 U0 U1 oU1", nullptr, (ULONGLONG a, LPCOLESTR b, LPCOLESTR c, ULONGLONG d, ULONGLONG* e), (a, b, c, d, e)) \
    X(FindResource, "U0 oU1", nullptr, (LPCOLESTR a, ULONGLONG* b), (a, b)) \
    X(GetResourceNames, "U1 oU0 oU0", nullptr, (ULONGLONG a, LPOLESTR* b, LPOLESTR* c), (a, b, c)) \
    X(GetParent, "U1 oU1", nullptr, (ULONGLONG a, ULONGLONG* b), (a, b)) \
    X(RemoveResource, "U1", nullptr, (ULONGLONG a), (a)) \
    X(SetResourceNames, "U1 U0 U0", nullptr, (ULONGLONG a, LPCOLESTR b, LPCOLESTR c), (a, b, c)) \
    X(GetResourceTexts, "U1 oU0 oU0", nullptr, (ULONGLONG a, LPOLESTR* b, LPOLESTR* c), (a, b, c)) \
    X(EnumResources, "oI", &IIDOf<IEnumSECID>(), (IEnumSECID** a), (a)) \
    X(MoveResource, "U1 U1 U1 U0 U0", nullptr, (ULONGLONG a, ULONGLONG b, ULONGLONG c, LPCOLESTR d, LPCOLESTR e), (a, b, c, d, e)) \
    X(CopyResource, "U1 U1 oU1 oU0 oU0", nullptr, (ULONGLONG a, ULONGLONG b, ULONGLONG* c, LPOLESTR* d, LPOLESTR* e), (a, b, c, d, e))
#define QVRPS_IAccessControlManager(X) \
    X(Grant, "U1 U1 U1 L", nullptr, (ULONGLONG a, ULONGLONG b, ULONGLONG c, LONG d), (a, b, c, d)) \
    X(Revoke, "U1 U1 U1 L", nullptr, (ULONGLONG a, ULONGLONG b, ULONGLONG c, LONG d), (a, b, c, d))
// CheckToken takes its block with B#0, so a must hold the length of b. The result c is a U1 id,
// which CheckAccess also takes as input.
#define QVRPS__IAccessControl(X) \
    X(CheckToken, "L B#0 oU1", nullptr, (LONG a, const BYTE* b, ULONGLONG* c), (a, b, c)) \
    X(CheckAccess, "U1 U1 U1 oU1", nullptr, (ULONGLONG a, ULONGLONG b, ULONGLONG c, ULONGLONG* d), (a, b, c, d))
// The b in bV marks the VARIANT of Read as both in and out: the caller must initialise it before
// the call, and it is overwritten by the reply. Write takes the same C++ type but sends it one
// way, which only the description shows.
#define QVRPS__IPropertyBag(X) \
    X(Read, "S bV", nullptr, (LPCOLESTR a, VARIANT* b), (a, b)) \
    X(Write, "S V", nullptr, (LPCOLESTR a, VARIANT* b), (a, b))

// Uses just the name and the signature. The IID expressions in the third column are dropped here,
// so they are not evaluated until the tables are built.
#define QVRPS_DECLARE_METHOD(N, P, I, S, A) STDMETHOD(N) S = 0;
// Pastes the interface name onto QVRPS_ to find its list, so the list has to be defined under
// exactly that name. Unlike QVRPS_DECLARE_ASYNC it leaves off the final semicolon, which the uses
// below supply.
#define QVRPS_DECLARE(Itf, guid) \
    struct Itf : IUnknown {      \
        QVRPS_##Itf(QVRPS_DECLARE_METHOD) \
    };                           \
    PTZ_DECLARE_IID(Itf, guid)

QVRPS_DECLARE(IObjectCreator, QVRPS_GUID("691"));
QVRPS_DECLARE(IServerInfo, QVRPS_GUID("69C"));
QVRPS_DECLARE(IAuthInfoParser, QVRPS_GUID("617"));
QVRPS_DECLARE(IMonikersHelper2, QVRPS_GUID("619"));
QVRPS_DECLARE(ILocalServerObjectCreator, "{1820DD20-9656-4A0C-8EA0-DB6CACF492AA}");
QVRPS_DECLARE(IServerVersion, QVRPS_GUID("63A"));
QVRPS_DECLARE(IServerSearchConfig, QVRPS_GUID("68F"));
QVRPS_DECLARE(IResourcesProvider, QVRPS_GUID("690"));
QVRPS_DECLARE(IAsyncEnumMoniker, QVRPS_GUID("699"));
QVRPS_DECLARE(IAsyncEnumMonikerEvents, QVRPS_GUID("69A"));
QVRPS_DECLARE(IAsyncEnumMonikerEvents2, QVRPS_GUID("69B"));
QVRPS_DECLARE(IEnumSECID, QVRPS_GUID("6B4"));
QVRPS_DECLARE(ITrusteeManager, QVRPS_GUID("6B5"));
QVRPS_DECLARE(_IResourceManager, QVRPS_GUID("6B7"));
QVRPS_DECLARE(IAccessControlManager, QVRPS_GUID("6B9"));
QVRPS_DECLARE(_IAccessControl, QVRPS_GUID("6BB"));
QVRPS_DECLARE(_IPropertyBag, QVRPS_GUID("5D1"));

// The asynchronous forms: per synchronous method a Begin_ with its in (and in/out)
// arguments and a Finish_ with its out (and in/out) arguments, in slot order.
// Each list entry: Y(name, (Begin_ signature), (its names), (Finish_ signature), (its names)).
#define QVRPS_ASYNC_IObjectContainer(Y) \
    Y(EnumObjects, (), (), (IEnumMoniker** a), (a)) \
    Y(GetItemObject, (IMoniker* a, REFIID b), (a, b), (void** c), (c)) \
    Y(GetContainerInterface, (REFIID a), (a), (void** b), (b)) \
    Y(GetContainerMoniker, (), (), (IMoniker** a), (a))
// GetConfigInterface's out pointer b sits between in arguments in the synchronous signature, so
// Begin_ takes a, c, d and Finish_ takes b. The letters are kept from the synchronous form to show
// which argument is meant.
#define QVRPS_ASYNC_IMediaServerObject(Y) \
    Y(GetConfigInterface, (REFIID a, LONG c, const BYTE* d), (a, c, d), (void** b), (b)) \
    Y(GetServerTexts, (), (), (LPOLESTR* a, LPOLESTR* b, LPOLESTR* c), (a, b, c))
#define QVRPS_ASYNC_IObjectCreator(Y) \
    Y(CreateObject, (IMoniker* a, REFIID b), (a, b), (void** c), (c)) \
    Y(CreateObjectEx, (IMoniker* a, REFIID b), (a, b), (void** c), (c)) \
    Y(ReleaseObject, (IMoniker* a), (a), (), ())
// A method without out arguments still needs its Finish_ half, with empty lists: it is where the
// caller collects the HRESULT of the call.
#define QVRPS_ASYNC_IAuthenticationInfo(Y) \
    Y(SetAuthenticationInfo, (ULONG a, const BYTE* b), (a, b), (), ()) \
    Y(GetAuthenticationInfo, (), (), (ULONG* a, BYTE** b), (a, b))
#define QVRPS_ASYNC_IServerVersion(Y) Y(GetVersion, (), (), (LPOLESTR* a), (a))
// Order has to follow QVRPS_IServerSearchConfig, because the method number sent is taken from the
// position here. SetPort is entry 1 in both lists. Its halves occupy slots 5 and 6 of the
// asynchronous interface, since each entry takes two slots starting at 3.
#define QVRPS_ASYNC_IServerSearchConfig(Y) \
    Y(GetPort, (), (), (LONG* a), (a)) Y(SetPort, (LONG a), (a), (), ()) \
    Y(GetRanges, (), (), (LONG* a, DWORD** b), (a, b)) Y(SetRanges, (LONG a, const DWORD* b), (a, b), (), ()) \
    Y(GetTimeouts, (), (), (LONG* a, LONG* b), (a, b)) Y(SetTimeouts, (LONG a, LONG b), (a, b), (), ()) \
    Y(GetHistory, (REFGUID a), (a), (IEnumString** b), (b)) Y(AddHistory, (REFGUID a, LPCOLESTR b), (a, b), (), ()) \
    Y(RemoveHistory, (REFGUID a, LPCOLESTR b), (a, b), (), ())
#define QVRPS_ASYNC_IResourcesProvider(Y) \
    Y(GetResources, (LONG a), (a), (IEnumMoniker** b), (b)) \
    Y(GetResourcesAsync, (LONG a), (a), (IAsyncEnumMoniker** b), (b))
// Thirteen entries make 26 methods, which with IUnknown gives 29 slots, against 16 in the
// synchronous interface.
#define QVRPS_ASYNC_ITrusteeManager(Y) \
    Y(AddUser, (LPCOLESTR a), (a), (ULONGLONG* b), (b)) Y(AddGroup, (LPCOLESTR a), (a), (ULONGLONG* b), (b)) \
    Y(RemoveUser, (ULONGLONG a), (a), (), ()) Y(RemoveGroup, (ULONGLONG a), (a), (), ()) \
    Y(SetUser, (ULONGLONG a, ULONGLONG b, LPCOLESTR c, LPCOLESTR d), (a, b, c, d), (), ()) \
    Y(SetUserEx, (ULONGLONG a, ULONGLONG b, LPCOLESTR c, LPCOLESTR d, LPCOLESTR e), (a, b, c, d, e), (), ()) \
    Y(GetUser, (ULONGLONG a), (a), (ULONGLONG* b, LPOLESTR* c, LPOLESTR* d), (b, c, d)) \
    Y(GetUserEx, (ULONGLONG a), (a), (ULONGLONG* b, LPOLESTR* c, LPOLESTR* d, LPOLESTR* e), (b, c, d, e)) \
    Y(AddMember, (ULONGLONG a, ULONGLONG b), (a, b), (), ()) Y(RemoveMember, (ULONGLONG a, ULONGLONG b), (a, b), (), ()) \
    Y(IsMember, (ULONGLONG a, ULONGLONG b), (a, b), (), ()) \
    Y(EnumMembers, (ULONGLONG a), (a), (IEnumSECID** b), (b)) Y(EnumGroups, (ULONGLONG a), (a), (IEnumSECID** b), (b))
#define QVRPS_ASYNC__IResourceManager(Y) \
    Y(AddResource, (ULONGLONG a, LPCOLESTR b, LPCOLESTR c, ULONGLONG d), (a, b, c, d), (ULONGLONG* e), (e)) \
    Y(FindResource, (LPCOLESTR a), (a), (ULONGLONG* b), (b)) \
    Y(GetResourceNames, (ULONGLONG a), (a), (LPOLESTR* b, LPOLESTR* c), (b, c)) \
    Y(GetParent, (ULONGLONG a), (a), (ULONGLONG* b), (b)) Y(RemoveResource, (ULONGLONG a), (a), (), ()) \
    Y(SetResourceNames, (ULONGLONG a, LPCOLESTR b, LPCOLESTR c), (a, b, c), (), ()) \
    Y(GetResourceTexts, (ULONGLONG a), (a), (LPOLESTR* b, LPOLESTR* c), (b, c)) \
    Y(EnumResources, (), (), (IEnumSECID** a), (a)) \
    Y(MoveResource, (ULONGLONG a, ULONGLONG b, ULONGLONG c, LPCOLESTR d, LPCOLESTR e), (a, b, c, d, e), (), ()) \
    Y(CopyResource, (ULONGLONG a, ULONGLONG b), (a, b), (ULONGLONG* c, LPOLESTR* d, LPOLESTR* e), (c, d, e))
#define QVRPS_ASYNC_IAccessControlManager(Y) \
    Y(Grant, (ULONGLONG a, ULONGLONG b, ULONGLONG c, LONG d), (a, b, c, d), (), ()) \
    Y(Revoke, (ULONGLONG a, ULONGLONG b, ULONGLONG c, LONG d), (a, b, c, d), (), ())
#define QVRPS_ASYNC__IAccessControl(Y) \
    Y(CheckToken, (LONG a, const BYTE* b), (a, b), (ULONGLONG* c), (c)) \
    Y(CheckAccess, (ULONGLONG a, ULONGLONG b, ULONGLONG c), (a, b, c), (ULONGLONG* d), (d))
// The in/out VARIANT of Read appears in both halves under the same name b: Begin_Read sends its
// initial value and Finish_Read receives the result. Write's VARIANT is in only, so it is absent
// from Finish_Write.
#define QVRPS_ASYNC__IPropertyBag(Y) \
    Y(Read, (LPCOLESTR a, VARIANT* b), (a, b), (VARIANT* b), (b)) \
    Y(Write, (LPCOLESTR a, VARIANT* b), (a, b), (), ())

// Every asynchronous interface: Y(synchronous name, asynchronous name, IID).
#define QVRPS_ALL_ASYNC(Y)                                                                       \
    Y(IObjectContainer, AsyncIObjectContainer, QVRPS_GUID("6A0"))                                \
    Y(IMediaServerObject, AsyncIMediaServerObject, QVRPS_GUID("6A1"))                            \
    Y(IObjectCreator, AsyncIObjectCreator, QVRPS_GUID("6A5"))                                    \
    Y(IAuthenticationInfo, AsyncIAuthenticationInfo, QVRPS_GUID("6AA"))                          \
    Y(IServerVersion, AsyncIServerVersion, QVRPS_GUID("639"))                                    \
    Y(IServerSearchConfig, AsyncIServerSearchConfig, QVRPS_GUID("6A3"))                          \
    Y(IResourcesProvider, AsyncIResourcesProvider, QVRPS_GUID("6A4"))                            \
    Y(ITrusteeManager, AsyncITrusteeManager, QVRPS_GUID("6B6"))                                  \
    Y(_IResourceManager, Async_IResourceManager, QVRPS_GUID("6B8"))                              \
    Y(IAccessControlManager, AsyncIAccessControlManager, QVRPS_GUID("6BA"))                      \
    Y(_IAccessControl, Async_IAccessControl, QVRPS_GUID("6BC"))                                  \
    Y(_IPropertyBag, Async_IPropertyBag, QVRPS_GUID("5EF"))

// Declares the two halves next to each other, so entry k (from 0) has Begin_ at slot 3 + 2k and
// Finish_ at slot 4 + 2k.
#define QVRPS_DECLARE_ASYNC_METHOD(N, BS, BA, FS, FA) STDMETHOD(Begin_##N) BS = 0; STDMETHOD(Finish_##N) FS = 0;
// Looks the list up by the synchronous name but names the struct with the asynchronous one. The
// semicolon after PTZ_DECLARE_IID is part of the macro because QVRPS_ALL_ASYNC puts nothing
// between its entries.
#define QVRPS_DECLARE_ASYNC(Sync, Async, guid) \
    struct Async : IUnknown {                  \
        QVRPS_ASYNC_##Sync(QVRPS_DECLARE_ASYNC_METHOD) \
    };                                         \
    PTZ_DECLARE_IID(Async, guid);
// Declares the asynchronous structs in one expansion. It has to come after the synchronous
// declarations, whose types such as IEnumSECID appear in the signatures.
QVRPS_ALL_ASYNC(QVRPS_DECLARE_ASYNC)
