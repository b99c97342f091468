#pragma once
// The proxy/stub tables of qvrps: one description per synchronous interface, the
// registration list of all 37 interfaces, and the halves of IEnumSECID's Next.

#include <span>

#include "platform/com/psframework.h"
#include "proxystub/qvrpsitfs.h"

// The proxy/stub class: the IID of IObjectContainer.
inline constexpr CLSID CLSID_QvrpsProxyStub = MakeGuid(QVRPS_GUID("68C"));

// Interfaces with proxies and stubs (the synchronous ones).
std::span<const InterfaceDesc* const> QvrpsInterfaces();

struct QvrpsRegistration {
    IID iid;
    const char16_t* name;
    int slots;
    IID pair;   // the synchronous interface of an Async one, the asynchronous of a synchronous one, or null
};
// All 37 interfaces, in the order of their proxy files.
std::span<const QvrpsRegistration> QvrpsRegistrations();

// IEnumSECID's Next: E_INVALIDARG without a call when pceltFetched is null and celt is not 1.
HRESULT IEnumSECID_Next_Proxy(IEnumSECID* This, ULONG celt, ULONGLONG* rgelt, ULONG* pceltFetched);
// The server half: the object's Next with the received arguments.
HRESULT IEnumSECID_Next_Stub(IEnumSECID* This, ULONG celt, ULONGLONG* rgelt, ULONG* pceltFetched);
