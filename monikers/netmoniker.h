#pragma once
// CNetMoniker (class NetMoniker): names one object of a host-system server by its public
// class id, the computer that hosts it (machine id), the transports that may carry the call
// (protocol list) and how to reach the server (bind text, a connection bar).
//
// Put together from NetMonikerImpl (the moniker and its information interfaces) and
// MonikerMarshalImpl (marshalling by display name). QueryInterface answers, in order,
// IMoniker, IROTData, IMarshal, IMonikerInfo, IMachineInfo, IBindInfo; not IPersistStream.
//
// State: class id, protocol list and machine id are set once (parser, unmarshal, Reduce,
// GetResourcesProviderMoniker); the bind text may change later (SetBindInfo). One lock per
// moniker guards every field; readers copy under it and work on the copy.
//
// - IsEqual compares class id and machine id (case matters) and nothing else; the
//   comparison data is the 16 bytes of the class id.
// - IsLocal: S_OK with an empty bind text or an empty local machine id, else S_OK only when
//   the machine id is the local one.
// - GetHostName: the host of the bind text's "host" URL, empty when there is none.
// - SetBindInfo refuses only a null text: whether a non-null pointer is readable cannot be
//   probed here.
// - A display name longer than the marshalled bound (kMaxMarshalledMonikerBytes) is not
//   marshalled (kBadMarshalledMoniker): the receiver would refuse it.
// - BindToObject (E_INVALIDARG without a bind context, E_POINTER without an out pointer,
//   the left moniker ignored) binds on the caller's thread (netbind.h), or on a thread of
//   its own through CBindObject when the bind context holds a status callback.
// - ComposeWith follows the composition rule of monikercompose.h.
// Only the bind's creation failures are traced (netbind.h).

#include <mutex>
#include <string>

#include "monikers/displayname.h"
#include "monikers/monikerids.h"
#include "monikers/monikermarshal.h"
#include "platform/com/comobject.h"

template <class T>
class NetMonikerImpl : public IMoniker, public IROTData, public IMonikerInfo, public IMachineInfo, public IBindInfo {
public:
    // IPersist / IPersistStream
    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    STDMETHODIMP IsDirty() override { return E_NOTIMPL; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    // IMoniker
    STDMETHODIMP BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) override;
    STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP Reduce(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) override;
    STDMETHODIMP ComposeWith(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) override;
    STDMETHODIMP Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP IsEqual(IMoniker* pmkOtherMoniker) override;
    STDMETHODIMP Hash(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP Inverse(IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) override;
    STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP IsSystemMoniker(DWORD* pdwMksys) override;
    // IROTData
    STDMETHODIMP GetComparisonData(BYTE* pbData, ULONG cbMax, ULONG* pcbData) override;
    // IMonikerInfo
    STDMETHODIMP GetHostName(LPOLESTR* pszHost) override;
    STDMETHODIMP GetObjectClsid(CLSID* pClsid) override;
    STDMETHODIMP GetResourcesProviderMoniker(IMoniker** ppmk) override;
    STDMETHODIMP IsLocal() override;
    // IMachineInfo
    STDMETHODIMP GetMachineId(LPOLESTR* pszId) override;
    STDMETHODIMP IsMachine(LPCOLESTR szId) override;
    // IBindInfo
    STDMETHODIMP SetBindInfo(LPCOLESTR szBindText) override;
    STDMETHODIMP GetBindInfo(LPOLESTR* pszBindText) override;

    // The fill step: all four fields at once.
    void Fill(NetMonikerFields fields);
    NetMonikerFields Fields();
    // Parses a display name into this moniker; unchanged on failure.
    HRESULT ParseDisplayNameInto(LPCOLESTR text, ULONG* pchEaten);
    HRESULT ParseMarshalledText(LPCOLESTR text) { return ParseDisplayNameInto(text, nullptr); }
    HRESULT GetDisplayNameText(std::u16string& text);
    // The synchronous bind of netbind.h with this moniker's fields; also the body of the
    // asynchronous bind's thread.
    HRESULT BindSynchronously(IBindCtx* pbc, REFIID riid, void** ppv);

protected:
    NetMonikerImpl() = default;
    ~NetMonikerImpl() = default;

private:
    std::mutex m_lock;
    NetMonikerFields m_fields;
};

class CNetMoniker : public ComObjectRoot,
                    public CComCoClass<CNetMoniker, &CLSID_NetMoniker>,
                    public NetMonikerImpl<CNetMoniker>,
                    public MonikerMarshalImpl<CNetMoniker> {
public:
    DECLARE_NOT_AGGREGATABLE(CNetMoniker)
    BEGIN_COM_MAP(CNetMoniker)
        COM_INTERFACE_ENTRY(IMoniker)
        COM_INTERFACE_ENTRY(IROTData)
        COM_INTERFACE_ENTRY(IMarshal)
        COM_INTERFACE_ENTRY(IMonikerInfo)
        COM_INTERFACE_ENTRY(IMachineInfo)
        COM_INTERFACE_ENTRY(IBindInfo)
    END_COM_MAP()
};

extern template class NetMonikerImpl<CNetMoniker>;

// A new network moniker holding fields, with one reference in *ppmk.
[[nodiscard]] HRESULT CreateNetMoniker(NetMonikerFields fields, IMoniker** ppmk);
