#pragma once
// CReferenceTable: the process's table of the handles that travel on the wire in place of
// object addresses. A handle is a random non-zero 32-bit value, never reused while its entry
// lives, so a peer can neither guess another's handles nor walk the table. Its lock is a
// leaf: nothing else is taken while it is held, and no object is released under it.
//
// Kinds of entry:
//   Exported        an object of this process named in an object reference (one reference
//                   until the first successful connect, and a count of the stubs serving it)
//   CreatedStub     a stub made by a create request: no reference; the stub removes the
//                   entry before it lets its object go, and a connect naming the handle is
//                   served with that object
//   PreUnmarshalled a proxy a receiving call object made for a reply (one reference, taken
//                   by the in-process unmarshal)
// The table holds at most kMaxReferences entries; Enter answers E_OUTOFMEMORY beyond.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "platform/com/comptr.h"
#include "platform/com/unknwn.h"
#include "transport/qvdc/referencelimit.h"

namespace qvdc {

class CExportQuota;

enum class ReferenceKind { Exported, CreatedStub, PreUnmarshalled };

class CReferenceTable {
public:
    static CReferenceTable& Instance();

    // A new entry for `object`, holding one reference on it unless the kind is CreatedStub.
    // An exported entry with a quota takes one of its places while it waits for its first
    // connect (kExportQuotaExceeded when none is left) and gives it back once, when its
    // first stub comes or the entry goes.
    HRESULT Enter(ReferenceKind kind, IUnknown* object, DWORD* handle,
                  std::shared_ptr<CExportQuota> quota = nullptr);
    // The entry's object with a reference added; E_INVALIDARG for an unknown handle, another
    // kind or handle 0.
    HRESULT Find(DWORD handle, ReferenceKind kind, IUnknown** object);
    // Removes the entry and hands over its reference.
    HRESULT Take(DWORD handle, ReferenceKind kind, IUnknown** object);
    // Releases what the entry holds.
    void Remove(DWORD handle);
    // Removes the entry only while it is of `kind` and names `object`: a handle that its
    // holder no longer owns (taken, then drawn again for another entry) stays untouched.
    // True when an entry went.
    bool RemoveIfSame(DWORD handle, ReferenceKind kind, IUnknown* object);
    // Removes an exported entry of `object` that no connect has reached yet (it still holds
    // the rewrite's reference and no stub was made from it). True when it went.
    bool RemoveIfUnconnected(DWORD handle, IUnknown* object);
    // Whether such an entry still waits for its first connect.
    bool IsUnconnected(DWORD handle, IUnknown* object) const;
    // An exported entry got a stub: the first one takes over the entry's reference (the
    // stubs hold the object from then on). False when the entry is gone.
    bool AddStub(DWORD handle);
    // A stub of an exported entry went; the entry ends once it holds nothing.
    void ReleaseStub(DWORD handle);
    std::size_t Count() const;

private:
    struct SEntry {
        ReferenceKind kind;
        ComPtr<IUnknown> held;       // the entry's own reference, if it still has one
        IUnknown* object = nullptr;  // alive while held or while a stub of the entry lives
        int stubs = 0;
        std::shared_ptr<CExportQuota> quota;  // the place it holds while unconnected
    };
    // Gives the entry's quota place back; the quota itself goes into `out`, to be let go
    // after the lock.
    static void GiveBack(SEntry& entry, std::shared_ptr<CExportQuota>& out);
    DWORD NewHandleLocked() const;

    mutable std::mutex m_lock;
    std::map<DWORD, SEntry> m_entries;
};

}  // namespace qvdc
