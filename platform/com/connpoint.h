#pragma once
// Connection point interfaces: a source object lists its outgoing (event) interfaces as
// connection points; a sink connects to one with Advise and gets a cookie back.
// Implementations are in platform/com/connpointimpl.h.

#include "platform/com/unknwn.h"

struct IConnectionPointContainer;
struct IEnumConnections;

struct CONNECTDATA {
    IUnknown* pUnk;   // the sink as it was advised; Next hands it out with a reference
    DWORD dwCookie;
};
using LPCONNECTDATA = CONNECTDATA*;

struct IConnectionPoint : IUnknown {
    STDMETHOD(GetConnectionInterface)(IID* pIID) = 0;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) = 0;
    STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    STDMETHOD(Unadvise)(DWORD dwCookie) = 0;
    STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) = 0;
};
PTZ_DECLARE_IID(IConnectionPoint, "{B196B286-BAB4-101A-B69C-00AA00341D07}");
inline constexpr GUID IID_IConnectionPoint = IIDOf<IConnectionPoint>();
using LPCONNECTIONPOINT = IConnectionPoint*;

struct IEnumConnections : IUnknown {
    STDMETHOD(Next)(ULONG cConnections, LPCONNECTDATA rgcd, ULONG* pcFetched) = 0;
    STDMETHOD(Skip)(ULONG cConnections) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumConnections** ppEnum) = 0;
};
PTZ_DECLARE_IID(IEnumConnections, "{B196B287-BAB4-101A-B69C-00AA00341D07}");
inline constexpr GUID IID_IEnumConnections = IIDOf<IEnumConnections>();

struct IEnumConnectionPoints : IUnknown {
    STDMETHOD(Next)(ULONG cConnections, LPCONNECTIONPOINT* ppCP, ULONG* pcFetched) = 0;
    STDMETHOD(Skip)(ULONG cConnections) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumConnectionPoints** ppEnum) = 0;
};
PTZ_DECLARE_IID(IEnumConnectionPoints, "{B196B285-BAB4-101A-B69C-00AA00341D07}");
inline constexpr GUID IID_IEnumConnectionPoints = IIDOf<IEnumConnectionPoints>();

struct IConnectionPointContainer : IUnknown {
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) = 0;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) = 0;
};
PTZ_DECLARE_IID(IConnectionPointContainer, "{B196B284-BAB4-101A-B69C-00AA00341D07}");
inline constexpr GUID IID_IConnectionPointContainer = IIDOf<IConnectionPointContainer>();
