/*
 * Supplies method lists for interfaces declared in other headers, so that the table code can treat
 * them like those of qvrpsitfs.h. As the structs are not generated from these lists, each list
 * must repeat the real declaration's names, signatures and order. The generated proxies override
 * by name and signature, which catches a mismatch there, but two swapped entries would still
 * compile and send the wrong method number. QVRPS_ALL_SYNC pairs each interface with its slot
 * count, which is the number of entries plus the three of IUnknown.
 */
#pragma once
// Private to qvrps and its tests: the method lists of the interfaces whose declarations live
// elsewhere (the moniker server's and the host system's), in the form of qvrpsitfs.h.
// Lists of every synchronous interface are QVRPS_<name>(X).

#include "monikers/monikerids.h"
#include "platform/host/hostobjects.h"
#include "proxystub/qvrpsitfs.h"

#define QVRPS_IObjectContainer(X) \
    X(EnumObjects, "oI", &IIDOf<IEnumMoniker>(), (IEnumMoniker** a), (a)) \
    X(GetItemObject, "I G oP#1", &IIDOf<IMoniker>(), (IMoniker* a, REFIID b, void** c), (a, b, c)) \
    X(GetContainerInterface, "G oP#0", nullptr, (REFIID a, void** b), (a, b)) \
    X(GetContainerMoniker, "oI", &IIDOf<IMoniker>(), (IMoniker** a), (a))
// The out pointer b comes second, yet its description and the block's still count in signature
// order: #0 is the IID a, and #2 is the length c of block d.
#define QVRPS_IMediaServerObject(X) \
    X(GetConfigInterface, "G oP#0 L B#2", nullptr, (REFIID a, void** b, LONG c, const BYTE* d), (a, b, c, d)) \
    X(GetServerTexts, "oS oS oS", nullptr, (LPOLESTR* a, LPOLESTR* b, LPOLESTR* c), (a, b, c))
#define QVRPS_IBindInfo(X) \
    X(SetBindInfo, "S", nullptr, (LPCOLESTR a), (a)) X(GetBindInfo, "oS", nullptr, (LPOLESTR* a), (a))
// IsLocal has no arguments, so its answer is the HRESULT itself.
#define QVRPS_IMonikerInfo(X) \
    X(GetHostName, "oS", nullptr, (LPOLESTR* a), (a)) X(GetObjectClsid, "oG", nullptr, (CLSID* a), (a)) \
    X(GetResourcesProviderMoniker, "oI", &IIDOf<IMoniker>(), (IMoniker** a), (a)) X(IsLocal, "", nullptr, (), ())
// Both blocks take their length from argument 0, passed by value when setting and returned through
// a pointer when getting.
#define QVRPS_IAuthenticationInfo(X) \
    X(SetAuthenticationInfo, "L B#0", nullptr, (ULONG a, const BYTE* b), (a, b)) \
    X(GetAuthenticationInfo, "oL oB#0", nullptr, (ULONG* a, BYTE** b), (a, b))
#define QVRPS_IBindProtocolInfo(X) \
    X(put_LocalProtocol, "S", nullptr, (LPCOLESTR a), (a)) X(get_LocalProtocol, "oS", nullptr, (LPOLESTR* a), (a)) \
    X(put_RemoteProtocol, "S", nullptr, (LPCOLESTR a), (a)) X(get_RemoteProtocol, "oS", nullptr, (LPOLESTR* a), (a)) \
    X(put_ExtraProtocol, "S", nullptr, (LPCOLESTR a), (a)) X(get_ExtraProtocol, "oS", nullptr, (LPOLESTR* a), (a))
#define QVRPS_IMachineInfo(X) \
    X(GetMachineId, "oS", nullptr, (LPOLESTR* a), (a)) X(IsMachine, "uS", nullptr, (LPCOLESTR a), (a))
// The result is marshalled as IUnknown whatever was cloned, so a caller wanting another interface
// has to query for it.
#define QVRPS_ICloneable(X) X(Clone, "oI", &IID_IUnknown, (IUnknown** a), (a))

// Every synchronous interface with its slot count.
#define QVRPS_ALL_SYNC(Y)                                                                         \
    Y(IObjectContainer, 7) Y(IMediaServerObject, 5) Y(IObjectCreator, 6) Y(IBindInfo, 5)          \
    Y(IMonikerInfo, 7) Y(IAuthenticationInfo, 5) Y(IServerInfo, 6) Y(IBindProtocolInfo, 9)        \
    Y(IMachineInfo, 5) Y(ICloneable, 4) Y(IAuthInfoParser, 4) Y(IMonikersHelper2, 5)              \
    Y(ILocalServerObjectCreator, 4) Y(IServerVersion, 4) Y(IServerSearchConfig, 12)               \
    Y(IResourcesProvider, 5) Y(IAsyncEnumMoniker, 5) Y(IAsyncEnumMonikerEvents, 6)                \
    Y(IAsyncEnumMonikerEvents2, 7) Y(IEnumSECID, 7) Y(ITrusteeManager, 16) Y(_IResourceManager, 13) \
    Y(IAccessControlManager, 5) Y(_IAccessControl, 5) Y(_IPropertyBag, 5)
