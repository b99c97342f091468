#pragma once
// The wire types of the configuration store's proxies and stubs, by their index in the
// tables' user-type list (the "Uk" tokens of psframework.h):
//
//   0 kWireBstr       BSTR: a referent (0 for null), the byte length, the bytes. The byte
//                     length is kept as it is (a BSTR may hold an odd number of bytes).
//   1 kWireHandle     a window, painter or bitmap handle: a referent only. A handle names an
//                     object of its own process, so only null crosses; marshalling a non-null
//                     handle fails with E_INVALIDARG, and a non-zero referent on the wire is
//                     RPC_X_BAD_STUB_DATA.
//   2 kWireRect       RECT*: a referent (0 for null), then left, top, right, bottom.
//   3 kWireEnum       IEnumUnknown* by value: a referent, the count of the entries left
//                     (at most kMaxWireEnumItems), then each entry as an interface pointer.
//                     The receiver enumerates a snapshot of its own (EnumSnapshot) over
//                     what came. Only a snapshot is marshalled: the stub's Select turns the
//                     served enumerator into one before its reply is written.
//   4 kWireConfigRoot IConfigRoot* as an interface pointer.
//   5 kWirePropertyBag2 IPropertyBag2* as an interface pointer.
//
// A reader checks every count against what is left and answers RPC_X_BAD_STUB_DATA for
// bytes that do not add up. Routines keep no state between calls; any thread may call.

#include <span>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/psframework.h"

inline constexpr int kWireBstr = 0;
inline constexpr int kWireHandle = 1;
inline constexpr int kWireRect = 2;
inline constexpr int kWireEnum = 3;
inline constexpr int kWireConfigRoot = 4;
inline constexpr int kWirePropertyBag2 = 5;

inline constexpr ULONG kMaxWireEnumItems = 65536;

inline constexpr IID IID_IPropertyBag2 = MakeGuid("{22F55882-280B-11D0-A8A9-00A0C90C2004}");

// The routines of the six wire types, in index order.
std::span<const UserMarshalRoutines> ConfigWireTypes();

// A fixed copy of an enumerator's entries with a position. Clone answers E_NOTIMPL, as the
// store's own enumerator does; Next, Skip and Reset follow IEnumUnknown (Next without a
// fetched pointer only for one entry: E_POINTER otherwise).
class EnumSnapshot : public ComObjectRoot, public IEnumUnknown {
public:
    BEGIN_COM_MAP(EnumSnapshot)
        COM_INTERFACE_ENTRY(IEnumUnknown)
    END_COM_MAP()

    STDMETHODIMP Next(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) override;
    STDMETHODIMP Skip(ULONG celt) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumUnknown** ppenum) override;

    // The entries from the current position on (the snapshot's own references).
    std::span<const ComPtr<IUnknown>> Remaining() const;
    // Takes the entries (one reference each is moved in).
    void Init(std::vector<ComPtr<IUnknown>> items) { m_items = std::move(items); }

private:
    std::vector<ComPtr<IUnknown>> m_items;
    std::size_t m_pos = 0;
};

// Drains source from its position into a new snapshot: E_OUTOFMEMORY past
// kMaxWireEnumItems entries, the source's failure as it is, E_UNEXPECTED for an S_OK
// without an entry. A null source gives a null snapshot and S_OK.
[[nodiscard]] HRESULT MakeEnumSnapshot(IEnumUnknown* source, IEnumUnknown** snapshot);
