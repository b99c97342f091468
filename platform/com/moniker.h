#pragma once
// Monikers and bind contexts: IMoniker, IBindCtx, IParseDisplayName, IROTData,
// IEnumMoniker, IEnumString, IBindStatusCallback and IBinding, with CreateBindCtx and
// the display-name parser.
//
// There is no running-object table: IBindCtx::GetRunningObjectTable answers E_NOTIMPL.
// Every object here is free-threaded.

#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/com/objidl.h"

struct IMoniker;
struct IBindCtx;
struct IEnumMoniker;
struct IRunningObjectTable;   // declared for the signatures only; never served
struct BINDINFO;              // only passed through by pointer
struct FORMATETC;
struct STGMEDIUM;

inline constexpr HRESULT MK_S_REDUCED_TO_SELF = HR(0x000401E2);
inline constexpr HRESULT MK_S_ME = HR(0x000401E4);
inline constexpr HRESULT MK_S_HIM = HR(0x000401E5);
inline constexpr HRESULT MK_S_US = HR(0x000401E6);
inline constexpr HRESULT MK_E_NEEDGENERIC = HR(0x800401E2);
inline constexpr HRESULT MK_E_INTERMEDIATEINTERFACENOTSUPPORTED = HR(0x800401E7);
inline constexpr HRESULT MK_E_NOINVERSE = HR(0x800401EC);
inline constexpr HRESULT MK_E_NOPREFIX = HR(0x800401EE);
inline constexpr HRESULT MK_E_NOTBOUND = HR(0x800401E9);

enum MKSYS : DWORD {
    MKSYS_NONE = 0,
    MKSYS_GENERICCOMPOSITE = 1,
    MKSYS_FILEMONIKER = 2,
    MKSYS_ANTIMONIKER = 3,
    MKSYS_ITEMMONIKER = 4,
    MKSYS_POINTERMONIKER = 5,
    MKSYS_CLASSMONIKER = 7,
    MKSYS_OBJREFMONIKER = 8,
    MKSYS_SESSIONMONIKER = 9,
    MKSYS_LUAMONIKER = 10,
};

enum MKRREDUCE : DWORD {
    MKRREDUCE_ONE = 3 << 16,
    MKRREDUCE_TOUSER = 2 << 16,
    MKRREDUCE_THROUGHUSER = 1 << 16,
    MKRREDUCE_ALL = 0,
};

enum BIND_FLAGS : DWORD {
    BIND_MAYBOTHERUSER = 1,
    BIND_JUSTTESTEXISTENCE = 2,
};

struct BIND_OPTS {
    DWORD cbStruct;   // sizeof(BIND_OPTS); larger callers' structures are filled up to this size
    DWORD grfFlags;
    DWORD grfMode;
    DWORD dwTickCountDeadline;
};

struct IEnumString : IUnknown {
    // Each string comes from the task allocator; the caller frees it.
    STDMETHOD(Next)(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumString** ppenum) = 0;
};
PTZ_DECLARE_IID(IEnumString, "{00000101-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IEnumString = IIDOf<IEnumString>();

struct IEnumMoniker : IUnknown {
    STDMETHOD(Next)(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumMoniker** ppenum) = 0;
};
PTZ_DECLARE_IID(IEnumMoniker, "{00000102-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IEnumMoniker = IIDOf<IEnumMoniker>();

struct IBindCtx : IUnknown {
    STDMETHOD(RegisterObjectBound)(IUnknown* punk) = 0;
    STDMETHOD(RevokeObjectBound)(IUnknown* punk) = 0;
    STDMETHOD(ReleaseBoundObjects)() = 0;
    STDMETHOD(SetBindOptions)(BIND_OPTS* pbindopts) = 0;
    STDMETHOD(GetBindOptions)(BIND_OPTS* pbindopts) = 0;
    STDMETHOD(GetRunningObjectTable)(IRunningObjectTable** pprot) = 0;
    STDMETHOD(RegisterObjectParam)(LPOLESTR pszKey, IUnknown* punk) = 0;
    STDMETHOD(GetObjectParam)(LPOLESTR pszKey, IUnknown** ppunk) = 0;
    STDMETHOD(EnumObjectParam)(IEnumString** ppenum) = 0;
    STDMETHOD(RevokeObjectParam)(LPOLESTR pszKey) = 0;
};
PTZ_DECLARE_IID(IBindCtx, "{0000000E-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IBindCtx = IIDOf<IBindCtx>();
using LPBC = IBindCtx*;

// Slots 3 to 22: IPersist (3), IPersistStream (4 to 7), then the moniker's own methods.
struct IMoniker : IPersistStream {
    STDMETHOD(BindToObject)(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) = 0;   // 8
    STDMETHOD(BindToStorage)(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) = 0;           // 9
    STDMETHOD(Reduce)(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) = 0;
    STDMETHOD(ComposeWith)(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) = 0;      // 11
    STDMETHOD(Enum)(BOOL fForward, IEnumMoniker** ppenumMoniker) = 0;                                      // 12
    STDMETHOD(IsEqual)(IMoniker* pmkOtherMoniker) = 0;                                                     // 13
    STDMETHOD(Hash)(DWORD* pdwHash) = 0;                                                                   // 14
    STDMETHOD(IsRunning)(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) = 0;               // 15
    STDMETHOD(GetTimeOfLastChange)(IBindCtx* pbc, IMoniker* pmkToLeft, FILETIME* pFileTime) = 0;           // 16
    STDMETHOD(Inverse)(IMoniker** ppmk) = 0;                                                               // 17
    STDMETHOD(CommonPrefixWith)(IMoniker* pmkOther, IMoniker** ppmkPrefix) = 0;                            // 18
    STDMETHOD(RelativePathTo)(IMoniker* pmkOther, IMoniker** ppmkRelPath) = 0;                             // 19
    STDMETHOD(GetDisplayName)(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) = 0;          // 20
    STDMETHOD(ParseDisplayName)(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR pszDisplayName, ULONG* pchEaten,
                                IMoniker** ppmkOut) = 0;                                                   // 21
    STDMETHOD(IsSystemMoniker)(DWORD* pdwMksys) = 0;                                                       // 22
};
PTZ_DECLARE_IID(IMoniker, "{0000000F-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IMoniker = IIDOf<IMoniker>();
using LPMONIKER = IMoniker*;

struct IParseDisplayName : IUnknown {
    STDMETHOD(ParseDisplayName)(IBindCtx* pbc, LPOLESTR pszDisplayName, ULONG* pchEaten, IMoniker** ppmkOut) = 0;
};
PTZ_DECLARE_IID(IParseDisplayName, "{0000011A-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IParseDisplayName = IIDOf<IParseDisplayName>();

struct IROTData : IUnknown {
    STDMETHOD(GetComparisonData)(BYTE* pbData, ULONG cbMax, ULONG* pcbData) = 0;
};
PTZ_DECLARE_IID(IROTData, "{F29F6BC0-5021-11CE-AA15-00006901293F}");
inline constexpr GUID IID_IROTData = IIDOf<IROTData>();

struct IBinding : IUnknown {
    STDMETHOD(Abort)() = 0;
    STDMETHOD(Suspend)() = 0;
    STDMETHOD(Resume)() = 0;
    STDMETHOD(SetPriority)(LONG nPriority) = 0;
    STDMETHOD(GetPriority)(LONG* pnPriority) = 0;
    STDMETHOD(GetBindResult)(CLSID* pclsidProtocol, DWORD* pdwResult, LPOLESTR* pszResult, DWORD* pdwReserved) = 0;
};
PTZ_DECLARE_IID(IBinding, "{79EAC9C0-BAF9-11CE-8C82-00AA004BA90B}");
inline constexpr GUID IID_IBinding = IIDOf<IBinding>();

struct IBindStatusCallback : IUnknown {
    STDMETHOD(OnStartBinding)(DWORD dwReserved, IBinding* pib) = 0;
    STDMETHOD(GetPriority)(LONG* pnPriority) = 0;
    STDMETHOD(OnLowResource)(DWORD reserved) = 0;
    STDMETHOD(OnProgress)(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode, LPCOLESTR szStatusText) = 0;
    STDMETHOD(OnStopBinding)(HRESULT hresult, LPCOLESTR szError) = 0;
    STDMETHOD(GetBindInfo)(DWORD* grfBINDF, BINDINFO* pbindinfo) = 0;
    STDMETHOD(OnDataAvailable)(DWORD grfBSCF, DWORD dwSize, FORMATETC* pformatetc, STGMEDIUM* pstgmed) = 0;
    STDMETHOD(OnObjectAvailable)(REFIID riid, IUnknown* punk) = 0;
};
PTZ_DECLARE_IID(IBindStatusCallback, "{79EAC9C1-BAF9-11CE-8C82-00AA004BA90B}");
inline constexpr GUID IID_IBindStatusCallback = IIDOf<IBindStatusCallback>();

// A new, empty bind context (reserved must be 0, else E_INVALIDARG). Its options start as
// cbStruct = sizeof(BIND_OPTS), grfFlags 0, grfMode STGM_READWRITE, no deadline.
// Object parameters are named case-sensitively; GetObjectParam and RevokeObjectParam of
// a name that is not registered answer E_FAIL. Registering a name again replaces the
// object. The context holds one reference on every registered and every bound object
// until it is revoked, released (ReleaseBoundObjects) or the context dies.
HRESULT CreateBindCtx(DWORD reserved, IBindCtx** ppbc);

// The system's display-name parser for the "ProgID:" form: the ProgID is the text up to
// the first colon; CLSIDFromProgID finds its class, whose in-process class object's
// IParseDisplayName parses the whole text (ProgID included); its result and count are
// returned unchanged. Results of the parser itself:
// - E_INVALIDARG for a null bind context, text or out pointer (*ppmk is cleared first,
//   *pchEaten set to 0 when given);
// - MK_E_SYNTAX when the text has no colon, the ProgID is empty or not registered, or
//   the class object does not parse display names (E_NOINTERFACE);
// - other failures of CoGetClassObject (a module that does not load) as they come.
// Any registered class can be reached this way and its module is loaded: text that a
// peer sent goes through MkParseDisplayNameRestricted instead.
HRESULT MkParseDisplayName(IBindCtx* pbc, LPCOLESTR szUserName, ULONG* pchEaten, IMoniker** ppmk);

// As MkParseDisplayName, but a ProgID that is not one of allowedProgIds (compared
// without regard to ASCII case) is refused with MK_E_SYNTAX before the registry is
// read, so peer text cannot load any other module.
HRESULT MkParseDisplayNameRestricted(IBindCtx* pbc, LPCOLESTR szUserName,
                                     std::initializer_list<std::u16string_view> allowedProgIds,
                                     ULONG* pchEaten, IMoniker** ppmk);

// The ProgIDs of the moniker server's three moniker classes: the only ones that display
// names coming from peers (replies, marshalled monikers) may name.
inline constexpr std::u16string_view kMonikerServerProgIds[] = {u"NetMoniker", u"ItemMoniker", u"ComMoniker"};
HRESULT MkParsePeerDisplayName(IBindCtx* pbc, LPCOLESTR szUserName, ULONG* pchEaten, IMoniker** ppmk);

// An enumerator over a private copy of the given monikers (each AddRef'd; null entries
// stay null). owner, when given, is held as long as the enumerator or any clone lives.
// Next: E_POINTER for a null array, or for a null fetched count when celt is not 1;
// S_OK when celt monikers came, else S_FALSE with the count. Skip: S_FALSE when the end
// came first. Clone: same sequence, same position, independent from then on, and it keeps
// the sequence alive on its own.
HRESULT CreateEnumMonikerOnCopy(const std::vector<IMoniker*>& monikers, IUnknown* owner, IEnumMoniker** ppenum);
