#pragma once
// Moniker enumerators. Two kinds share one item logic (EnumMonikerImpl):
//
// - the plain enumerator: IEnumMoniker only; made by Clone and by the composite's Enum;
// - CEnumMoniker (class QVEnumMoniker): IEnumMoniker and IMarshal. It is the unmarshal class
//   of enumerators sent between processes: marshalled, it writes the standard marshal data
//   of itself (the receiver first gets a proxy); unmarshalled, a fresh CEnumMoniker drains
//   the sender's enumerator once into a snapshot and enumerates locally from then on.
//
// Items: an array of moniker references with a position. An enumerator initialised with
// copy owns its array (one reference per moniker); a clone shares its source's array and
// keeps the owner (its keeper) alive instead, so a clone outlives its source. An
// enumerator is initialised once; before that Next, Skip and Clone answer E_FAIL.
//
// Next: the fetched count is set to 0 first; count 0 is E_INVALIDARG; a null array, or a
// count above 1 without a fetched pointer, E_POINTER; S_OK when count items came, else
// S_FALSE. Skip: count 0 is E_INVALIDARG; S_FALSE when the end came first. Reset: S_OK.
// Clone: E_POINTER, E_OUTOFMEMORY; same items, same position, moving on its own.
//
// UnmarshalInterface of CEnumMoniker: CoUnmarshalInterface of the standard data (its error
// unchanged), IEnumMoniker of the result, then Next(1) until S_FALSE. A failure of the
// sender's Next fails the unmarshal with that code, an S_OK without a moniker with
// E_UNEXPECTED, and more than kMaxEnumSnapshotItems items with E_OUTOFMEMORY; the
// enumerator then stays uninitialised.
//
// Calls on one enumerator come from one thread at a time (the caller serialises a shared
// one); clones are independent. Reference counts are atomic.

#include <memory>

#include "monikers/monikerids.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/marshal.h"

inline constexpr ULONG kMaxEnumSnapshotItems = 65536;

template <class T>
class EnumMonikerImpl : public IEnumMoniker {
public:
    STDMETHODIMP Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override;
    STDMETHODIMP Skip(ULONG celt) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMoniker** ppenum) override;

    // Copies the monikers (null entries stay null); E_OUTOFMEMORY, E_UNEXPECTED when this
    // enumerator is already initialised.
    HRESULT InitCopy(IMoniker* const* begin, IMoniker* const* end);
    // Shares items owned by keeper, starting at position.
    HRESULT InitShared(IMoniker** items, std::size_t count, std::size_t position, IUnknown* keeper);

    // Gives back the items (when owned) and the keeper; the classes call it as they die.
    void ReleaseItems();

protected:
    EnumMonikerImpl() = default;
    ~EnumMonikerImpl() = default;

private:
    bool m_initialised = false;
    IMoniker** m_items = nullptr;
    std::size_t m_count = 0;
    std::size_t m_position = 0;
    bool m_ownsItems = false;
    ComPtr<IUnknown> m_keeper;
};

class CPlainEnumMoniker : public ComObjectRoot, public EnumMonikerImpl<CPlainEnumMoniker> {
public:
    DECLARE_NOT_AGGREGATABLE(CPlainEnumMoniker)
    BEGIN_COM_MAP(CPlainEnumMoniker)
        COM_INTERFACE_ENTRY(IEnumMoniker)
    END_COM_MAP()
    void FinalRelease() { ReleaseItems(); }
};

class CEnumMoniker : public ComObjectRoot,
                     public CComCoClass<CEnumMoniker, &CLSID_QVEnumMoniker>,
                     public EnumMonikerImpl<CEnumMoniker>,
                     public IMarshal {
public:
    DECLARE_NOT_AGGREGATABLE(CEnumMoniker)
    BEGIN_COM_MAP(CEnumMoniker)
        COM_INTERFACE_ENTRY(IEnumMoniker)
        COM_INTERFACE_ENTRY(IMarshal)
    END_COM_MAP()
    void FinalRelease() { ReleaseItems(); }

    STDMETHODIMP GetUnmarshalClass(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                                   CLSID* pCid) override;
    STDMETHODIMP GetMarshalSizeMax(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                                   DWORD* pSize) override;
    STDMETHODIMP MarshalInterface(IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                  DWORD mshlflags) override;
    STDMETHODIMP UnmarshalInterface(IStream* pStm, REFIID riid, void** ppv) override;
    STDMETHODIMP ReleaseMarshalData(IStream*) override { return S_OK; }
    STDMETHODIMP DisconnectObject(DWORD) override { return S_OK; }

private:
    HRESULT StandardMarshaler(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                              ComPtr<IMarshal>& marshal);
};

extern template class EnumMonikerImpl<CPlainEnumMoniker>;
extern template class EnumMonikerImpl<CEnumMoniker>;

// A plain enumerator over a copy of [begin, end), in *ppenum with one reference.
[[nodiscard]] HRESULT CreatePlainEnumMoniker(IMoniker* const* begin, IMoniker* const* end, IEnumMoniker** ppenum);

// The class factory's creation function of QVEnumMoniker: any outer unknown is refused.
HRESULT CreateEnumMonikerObject(IUnknown* outer, REFIID riid, void** ppv);
