#pragma once
// CItemMoniker (class ItemMoniker): names one object inside a host-system server object by
// its item name. It stands on the right of a network (or composite) moniker; binding it
// binds the left moniker to the server object, opens the server's item container with the
// caller's credential blob and asks the container for the item.
//
// Put together from ItemMonikerImpl (the moniker) and MonikerMarshalImpl (marshalling by
// display name "ItemMoniker:<item>"). QueryInterface answers IMoniker, IROTData, IMarshal.
// The item name is set once by the parser (or unmarshalling) and read without a lock.
//
// - IsEqual: another ItemMoniker whose display name is equal code unit for code unit.
// - Reduce gives the moniker itself with MK_S_REDUCED_TO_SELF; ComposeWith is always
//   E_INVALIDARG once its arguments pass the null checks.
// - The comparison data is the item name's UTF-16LE bytes without terminator.
//
// BindToObject(bind context, left moniker, riid, out), on the caller's thread:
//   E_INVALIDARG without a left moniker or bind context and E_POINTER without an out
//   pointer, touching nothing; otherwise *ppv is cleared, the left moniker is bound for
//   IUnknown (its error returned; success without an object, as from a left bind gone
//   asynchronous, is traced and gives E_UNEXPECTED), asked for IMediaServerObject, the blob
//   is read from the holder under "_MHBI_Holder_" (failure traced), the server's
//   IObjectContainer is fetched with the blob (failure traced) and the container's
//   GetItemObject result is returned. Every interface taken on the way is released, and
//   every copy of the blob is overwritten before it is freed; the blob is never traced.

#include <string>
#include <vector>

#include "monikers/displayname.h"
#include "monikers/monikerids.h"
#include "monikers/monikermarshal.h"
#include "platform/com/comobject.h"

template <class T>
class ItemMonikerImpl : public IMoniker, public IROTData {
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
    STDMETHODIMP GetComparisonData(BYTE* pbData, ULONG cbMax, ULONG* pcbData) override;

    HRESULT ParseDisplayNameInto(LPCOLESTR text, ULONG* pchEaten);
    HRESULT ParseMarshalledText(LPCOLESTR text) { return ParseDisplayNameInto(text, nullptr); }
    HRESULT GetDisplayNameText(std::u16string& text);
    const std::u16string& Item() const { return m_item; }

protected:
    ItemMonikerImpl() = default;
    ~ItemMonikerImpl() = default;

private:
    std::u16string m_item;
};

class CItemMoniker : public ComObjectRoot,
                     public CComCoClass<CItemMoniker, &CLSID_ItemMoniker>,
                     public ItemMonikerImpl<CItemMoniker>,
                     public MonikerMarshalImpl<CItemMoniker> {
public:
    DECLARE_NOT_AGGREGATABLE(CItemMoniker)
    BEGIN_COM_MAP(CItemMoniker)
        COM_INTERFACE_ENTRY(IMoniker)
        COM_INTERFACE_ENTRY(IROTData)
        COM_INTERFACE_ENTRY(IMarshal)
    END_COM_MAP()
};

extern template class ItemMonikerImpl<CItemMoniker>;

// Copies the credential blob of the holder registered under "_MHBI_Holder_" into blob (an
// empty holder gives an empty blob). Errors of GetObjectParam (E_FAIL when nothing is
// registered), of the holder's QueryInterface and of GetAuthenticationInfo come back
// unchanged; the holder's block is overwritten before it is freed. The caller wipes blob.
[[nodiscard]] HRESULT ExtractAuthenticationInfo(IBindCtx* pbc, std::vector<BYTE>& blob);
