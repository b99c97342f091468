#pragma once
// Class ids, interfaces and shared constants of the moniker server qvmk.
//
// The information interfaces (IMonikerInfo, IMachineInfo, IBindInfo) are answered by the
// network moniker; the holder interfaces (IBindProtocolInfo, IAuthenticationInfo,
// ICloneable) by the bind-info holder. Every out string is a new CoTaskMem block that the
// caller frees.

#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/com/moniker.h"
#include "platform/com/unknwn.h"

inline constexpr CLSID CLSID_NetMoniker = MakeGuid("{0B3EF769-295D-11D8-823E-0008C7B3416D}");
inline constexpr CLSID CLSID_ItemMoniker = MakeGuid("{0B3EF76A-295D-11D8-823E-0008C7B3416D}");
inline constexpr CLSID CLSID_ComMoniker = MakeGuid("{0B3EF76B-295D-11D8-823E-0008C7B3416D}");
inline constexpr CLSID CLSID_QVEnumMoniker = MakeGuid("{0B3EF76D-295D-11D8-823E-0008C7B3416D}");
inline constexpr CLSID CLSID_BindInfoHolder = MakeGuid("{0B3EF76C-295D-11D8-823E-0008C7B3416D}");

// The server kind that GetResourcesProviderMoniker names.
inline constexpr CLSID CLSID_ResourcesProvider = MakeGuid("{0B3EF773-295D-11D8-823E-0008C7B3416D}");

// Bind-context object parameters.
inline constexpr char16_t kBindInfoHolderKey[] = u"_MHBI_Holder_";
inline constexpr char16_t kBindStatusCallbackKey[] = u"_BSCB_Holder_";

// Marshalled monikers (network, item, composite) carry at most this many bytes of display
// name; a larger, odd, empty or unterminated count is refused with kBadMarshalledMoniker.
inline constexpr ULONG kMaxMarshalledMonikerBytes = 65536;
inline constexpr HRESULT kBadMarshalledMoniker = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Composites nested deeper than this in one display name are refused with MK_E_SYNTAX.
inline constexpr int kMaxDisplayNameNesting = 16;

struct IMonikerInfo : IUnknown {
    STDMETHOD(GetHostName)(LPOLESTR* pszHost) = 0;                 // 3: host of the bind text, may be ""
    STDMETHOD(GetObjectClsid)(CLSID* pClsid) = 0;                  // 4: the public class id
    STDMETHOD(GetResourcesProviderMoniker)(IMoniker** ppmk) = 0;   // 5
    STDMETHOD(IsLocal)() = 0;                                      // 6: S_OK or S_FALSE
};
PTZ_DECLARE_IID(IMonikerInfo, "{0B3EF696-295D-11D8-823E-0008C7B3416D}");
inline constexpr GUID IID_IMonikerInfo = IIDOf<IMonikerInfo>();

struct IMachineInfo : IUnknown {
    STDMETHOD(GetMachineId)(LPOLESTR* pszId) = 0;       // 3
    STDMETHOD(IsMachine)(LPCOLESTR szId) = 0;           // 4: null reads as ""; S_OK or S_FALSE
};
PTZ_DECLARE_IID(IMachineInfo, "{0B3EF69F-295D-11D8-823E-0008C7B3416D}");
inline constexpr GUID IID_IMachineInfo = IIDOf<IMachineInfo>();

struct IBindInfo : IUnknown {
    STDMETHOD(SetBindInfo)(LPCOLESTR szBindText) = 0;   // 3: E_INVALIDARG for null
    STDMETHOD(GetBindInfo)(LPOLESTR* pszBindText) = 0;  // 4
};
PTZ_DECLARE_IID(IBindInfo, "{0B3EF692-295D-11D8-823E-0008C7B3416D}");
inline constexpr GUID IID_IBindInfo = IIDOf<IBindInfo>();

struct IBindProtocolInfo : IUnknown {
    STDMETHOD(put_LocalProtocol)(LPCOLESTR text) = 0;    // 3
    STDMETHOD(get_LocalProtocol)(LPOLESTR* text) = 0;    // 4
    STDMETHOD(put_RemoteProtocol)(LPCOLESTR text) = 0;   // 5
    STDMETHOD(get_RemoteProtocol)(LPOLESTR* text) = 0;   // 6
    STDMETHOD(put_ExtraProtocol)(LPCOLESTR text) = 0;    // 7
    STDMETHOD(get_ExtraProtocol)(LPOLESTR* text) = 0;    // 8
};
PTZ_DECLARE_IID(IBindProtocolInfo, "{0B3EF69E-295D-11D8-823E-0008C7B3416D}");
inline constexpr GUID IID_IBindProtocolInfo = IIDOf<IBindProtocolInfo>();

struct IAuthenticationInfo : IUnknown {
    STDMETHOD(SetAuthenticationInfo)(ULONG cb, const BYTE* pb) = 0;     // 3
    STDMETHOD(GetAuthenticationInfo)(ULONG* pcb, BYTE** ppb) = 0;       // 4: CoTaskMem block
};
PTZ_DECLARE_IID(IAuthenticationInfo, "{0B3EF697-295D-11D8-823E-0008C7B3416D}");
inline constexpr GUID IID_IAuthenticationInfo = IIDOf<IAuthenticationInfo>();

struct ICloneable : IUnknown {
    STDMETHOD(Clone)(IUnknown** ppClone) = 0;   // 3
};
PTZ_DECLARE_IID(ICloneable, "{507766F0-81F2-49E8-A66D-11A72E9B36E9}");
inline constexpr GUID IID_ICloneable = IIDOf<ICloneable>();
