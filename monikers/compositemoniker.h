#pragma once
// CCompositeMoniker (class ComMoniker): a left part and a right part joined into one name,
// "ComMoniker:<left display name>~<right display name>". The left part names a server
// object (a network moniker or an inner composite), the right part an item in it (an item
// moniker or a composite).
//
// Put together from CompositeMonikerImpl (the moniker, and the information interfaces it
// passes to its left part) and MonikerMarshalImpl (marshalling by display name; the
// receiver parses the text restricted to the moniker server's own classes). QueryInterface
// answers, in order, IMoniker, IROTData, IMarshal, IMonikerInfo, IMachineInfo, IBindInfo.
//
// The parts are set together when the composite is filled (parser, Init, unmarshalling) and
// read under a small lock. A composite that was never filled answers E_UNEXPECTED wherever
// a part is needed.
//
// - BindToObject: asynchronous (CBindObject, bindobject.h) when the bind context holds a
//   status callback under "_BSCB_Holder_"; *ppv is then not written and the object comes
//   through the callback. Otherwise the right part binds with the left part on its left,
//   on the caller's thread, its result unchanged.
// - IsEqual asks another composite for Enum and compares part by part; any other class is
//   S_FALSE without further calls. CommonPrefixWith: MK_S_HIM with the other moniker when
//   the left part equals it, else the left part's answer.
// - GetComparisonData: the left part's data followed by the right part's; on any failure
//   the first byte (when there is one) is 0. A left part that claims more than the buffer
//   fails with E_OUTOFMEMORY.
// - Reduce reduces both parts and composes the results into a new composite (S_OK).
// No failure of this class is traced.

#include <mutex>
#include <string>

#include "monikers/displayname.h"
#include "monikers/monikerids.h"
#include "monikers/monikermarshal.h"
#include "platform/com/comobject.h"

template <class T>
class CompositeMonikerImpl : public IMoniker, public IROTData, public IMonikerInfo, public IMachineInfo,
                             public IBindInfo {
public:
    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    STDMETHODIMP IsDirty() override { return E_NOTIMPL; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) override;
    STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP Reduce(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) override;
    STDMETHODIMP ComposeWith(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) override;
    STDMETHODIMP Enum(BOOL fForward, IEnumMoniker** ppenumMoniker) override;
    STDMETHODIMP IsEqual(IMoniker* pmkOtherMoniker) override;
    STDMETHODIMP Hash(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP Inverse(IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP CommonPrefixWith(IMoniker* pmkOther, IMoniker** ppmkPrefix) override;
    STDMETHODIMP RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) override;
    STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP IsSystemMoniker(DWORD* pdwMksys) override;
    // IROTData
    STDMETHODIMP GetComparisonData(BYTE* pbData, ULONG cbMax, ULONG* pcbData) override;
    // IMonikerInfo, IMachineInfo, IBindInfo: those of the left part
    STDMETHODIMP GetHostName(LPOLESTR* pszHost) override;
    STDMETHODIMP GetObjectClsid(CLSID* pClsid) override;
    STDMETHODIMP GetResourcesProviderMoniker(IMoniker** ppmk) override;
    STDMETHODIMP IsLocal() override;
    STDMETHODIMP GetMachineId(LPOLESTR* pszId) override;
    STDMETHODIMP IsMachine(LPCOLESTR szId) override;
    STDMETHODIMP SetBindInfo(LPCOLESTR szBindText) override;
    STDMETHODIMP GetBindInfo(LPOLESTR* pszBindText) override;

    // Fills this composite from two monikers: the left one a network or composite moniker,
    // the right one an item or composite moniker (else E_INVALIDARG). A composite on the
    // right that already starts with left is copied; any other is rebuilt from display
    // names. GetClassID errors of the parts and parse errors come back unchanged.
    HRESULT Init(IMoniker* left, IMoniker* right);
    // Fills this composite with the two parts as they are (no class rule).
    HRESULT SetParts(IMoniker* left, IMoniker* right);
    // Both parts, or E_UNEXPECTED while the composite is not filled.
    HRESULT GetParts(ComPtr<IMoniker>& left, ComPtr<IMoniker>& right);

    HRESULT ParseDisplayNameInto(LPCOLESTR text, ULONG* pchEaten);
    HRESULT ParseMarshalledText(LPCOLESTR text);
    HRESULT GetDisplayNameText(std::u16string& text);
    // The synchronous bind, also the work of an asynchronous bind's thread.
    HRESULT BindSynchronously(IBindCtx* pbc, REFIID riid, void** ppv);

protected:
    CompositeMonikerImpl() = default;
    ~CompositeMonikerImpl() = default;

private:
    template <class Itf, class Call>
    HRESULT ForwardToLeft(Call&& call);
    HRESULT FillFromText(LPCOLESTR text, ULONG* pchEaten, bool restricted);

    std::mutex m_lock;
    ComPtr<IMoniker> m_left;
    ComPtr<IMoniker> m_right;
};

class CCompositeMoniker : public ComObjectRoot,
                          public CComCoClass<CCompositeMoniker, &CLSID_ComMoniker>,
                          public CompositeMonikerImpl<CCompositeMoniker>,
                          public MonikerMarshalImpl<CCompositeMoniker> {
public:
    DECLARE_NOT_AGGREGATABLE(CCompositeMoniker)
    BEGIN_COM_MAP(CCompositeMoniker)
        COM_INTERFACE_ENTRY(IMoniker)
        COM_INTERFACE_ENTRY(IROTData)
        COM_INTERFACE_ENTRY(IMarshal)
        COM_INTERFACE_ENTRY(IMonikerInfo)
        COM_INTERFACE_ENTRY(IMachineInfo)
        COM_INTERFACE_ENTRY(IBindInfo)
    END_COM_MAP()
};

extern template class CompositeMonikerImpl<CCompositeMoniker>;

// "ComMoniker:" left "~" right, each part printed on a fresh bind context; the parts'
// errors unchanged.
[[nodiscard]] HRESULT BuildComMonikerDisplayName(IMoniker* left, IMoniker* right, std::u16string& text);
// E_POINTER for a null out pointer; null texts print as empty; E_OUTOFMEMORY.
[[nodiscard]] HRESULT FormatComMonikerDisplayName(LPCOLESTR left, LPCOLESTR right, LPOLESTR* ppszText);

// A new composite filled by Init(left, right), with one reference in *ppmk.
[[nodiscard]] HRESULT CreateCompositeMoniker(IMoniker* left, IMoniker* right, IMoniker** ppmk);
