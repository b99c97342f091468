// The process's export table (exporttable.h). Built as a shared library of its own so
// that it exists once per process.
#include "platform/com/exporttable.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/marshal.h"

namespace {

// Takes the first eight of the sixteen bytes of a new GUID; memcpy does this without breaking the
// aliasing rules.
ULONGLONG RandomU64()
{
    const GUID g = NewGuid();
    ULONGLONG v = 0;
    std::memcpy(&v, &g, sizeof v);
    return v;
}

struct ExportEntry {
    // Drawn anew by each Add, so two entries for one object have different oids.
    ULONGLONG oid = 0;
    IID iid{};
    DWORD mshlflags = MSHLFLAGS_NORMAL;
    ComPtr<IUnknown> itf;     // the interface pointer for iid, one reference
    IUnknown* identity = nullptr;   // for DisconnectObject; kept alive by itf
};

class ExportTable {
public:
    static ExportTable& Instance()
    {
        // Never destroyed: entries may be withdrawn during static destruction.
        static ExportTable* table = new ExportTable;
        return *table;
    }

    ULONGLONG Oxid() const { return m_oxid; }

    HRESULT Add(REFIID iid, IUnknown* itf, IUnknown* identity, DWORD mshlflags, GUID& ipid, ULONGLONG& oid)
    {
        return com_detail::Guard([&] {
            ExportEntry e;
            e.oid = RandomU64();
            e.iid = iid;
            e.mshlflags = mshlflags;
            e.itf = itf;
            e.identity = identity;
            std::lock_guard lock(m_lock);
            // emplace would leave an existing entry in place and drop the new one, so a free key
            // is found first, and the lock stays held from this check to the insertion.
            GUID key = NewGuid();
            while (m_entries.count(key))
                key = NewGuid();
            ipid = key;
            oid = e.oid;
            m_entries.emplace(key, std::move(e));
            return S_OK;
        });
    }

    // The entry's interface, AddRef'd; a normal entry is consumed by this.
    HRESULT Take(ULONGLONG oxid, ULONGLONG oid, const GUID& ipid, REFIID iid, ComPtr<IUnknown>& itf)
    {
        // Declared before the lock and so destroyed after it is released: dropping a reference can
        // run the object's own code, which could call into this table, and m_lock is not
        // recursive.
        ComPtr<IUnknown> consumed;
        std::lock_guard lock(m_lock);
        auto it = Find(oxid, oid, ipid, iid);
        if (it == m_entries.end())
            return CO_E_OBJNOTCONNECTED;
        itf = it->second.itf;
        // MSHLFLAGS_NORMAL is zero and cannot be tested as a bit, so an entry is normal when
        // neither table bit is set. A table entry stays and can be taken again until it is
        // removed.
        if ((it->second.mshlflags & (MSHLFLAGS_TABLESTRONG | MSHLFLAGS_TABLEWEAK)) == 0) {
            consumed = std::move(it->second.itf);
            m_entries.erase(it);
        }
        return S_OK;
    }

    HRESULT Remove(ULONGLONG oxid, ULONGLONG oid, const GUID& ipid, REFIID iid)
    {
        ComPtr<IUnknown> released;
        std::lock_guard lock(m_lock);
        auto it = Find(oxid, oid, ipid, iid);
        if (it == m_entries.end())
            return CO_E_OBJNOTCONNECTED;
        // This may hold the object's last reference; moving it out delays the Release until the
        // lock is gone, as in Take.
        released = std::move(it->second.itf);
        m_entries.erase(it);
        return S_OK;
    }

    void RemoveAllOf(IUnknown* identity)
    {
        // Collects the references of all matching entries, to be dropped together after the
        // unlock.
        std::vector<ComPtr<IUnknown>> released;
        std::lock_guard lock(m_lock);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->second.identity == identity) {
                released.push_back(std::move(it->second.itf));
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }

    ULONG Size()
    {
        std::lock_guard lock(m_lock);
        return ULONG(m_entries.size());
    }

private:
    ExportTable() : m_oxid(RandomU64()) {}

    using Map = std::map<GUID, ExportEntry>;
    // The caller must hold m_lock, also while it uses the iterator. All four values must match: a
    // known ipid with a wrong oid or iid is treated like an unknown one.
    Map::iterator Find(ULONGLONG oxid, ULONGLONG oid, const GUID& ipid, REFIID iid)
    {
        if (oxid != m_oxid)
            return m_entries.end();
        auto it = m_entries.find(ipid);
        if (it == m_entries.end() || it->second.oid != oid || it->second.iid != iid)
            return m_entries.end();
        return it;
    }

    // Set once in the constructor, which is why Oxid() reads it without the lock.
    const ULONGLONG m_oxid;
    std::mutex m_lock;
    Map m_entries;
};

}   // namespace

namespace com_exports {

ULONGLONG Oxid()
{
    return ExportTable::Instance().Oxid();
}

HRESULT Add(REFIID iid, IUnknown* itf, IUnknown* identity, DWORD mshlflags, GUID& ipid, ULONGLONG& oid)
{
    return ExportTable::Instance().Add(iid, itf, identity, mshlflags, ipid, oid);
}

HRESULT Take(ULONGLONG oxid, ULONGLONG oid, const GUID& ipid, REFIID iid, IUnknown** itf)
{
    if (!itf)
        return E_POINTER;
    *itf = nullptr;
    ComPtr<IUnknown> found;
    const HRESULT hr = ExportTable::Instance().Take(oxid, oid, ipid, iid, found);
    // The reference held by found passes to the caller; on failure *itf stays null.
    if (SUCCEEDED(hr))
        *itf = found.Detach();
    return hr;
}

HRESULT Remove(ULONGLONG oxid, ULONGLONG oid, const GUID& ipid, REFIID iid)
{
    return ExportTable::Instance().Remove(oxid, oid, ipid, iid);
}

void RemoveAllOf(IUnknown* identity)
{
    ExportTable::Instance().RemoveAllOf(identity);
}

ULONG Size()
{
    return ExportTable::Instance().Size();
}

}   // namespace com_exports
