/*
 * Maps random handles to this process's objects and settles who holds the reference on each. Enter
 * puts an object in, Find and Take give it out by handle and kind, and AddStub and ReleaseStub
 * pass an exported object's reference on to its stubs and end the entry after the last of them.
 * The methods share one mutex. What they have to release moves into locals declared before the
 * lock guard, so it goes after the unlock.
 */
#include "transport/qvdc/referencetable.h"

#include <random>

#include "trace/trace.h"
#include "transport/qvdc/exportquota.h"

namespace qvdc {

CReferenceTable& CReferenceTable::Instance()
{
    // Never destroyed: stubs and call objects may still end while statics go away.
    static CReferenceTable* table = new CReferenceTable;
    return *table;
}

// The caller holds m_lock until the handle is entered, or another thread could enter the same
// value in between. With at most 65536 entries among some four billion values, a second draw is
// rare.
DWORD CReferenceTable::NewHandleLocked() const
{
    thread_local std::mt19937 random{std::random_device{}()};
    for (;;) {
        const DWORD handle = static_cast<DWORD>(random());
        if (handle != 0 && !m_entries.count(handle))
            return handle;
    }
}

void CReferenceTable::GiveBack(SEntry& entry, std::shared_ptr<CExportQuota>& out)
{
    if (!entry.quota)
        return;
    // The move empties entry.quota, so a later GiveBack on the same entry stops at the check
    // above: AddStub returns the place at the first connect, and ReleaseStub then finds nothing to
    // return.
    entry.quota->Give();
    out = std::move(entry.quota);
}

HRESULT CReferenceTable::Enter(ReferenceKind kind, IUnknown* object, DWORD* handle, std::shared_ptr<CExportQuota> quota)
{
    if (!object || !handle)
        return TRACE_FAILED_CHECK(pUnk && pHandle, E_POINTER);
    *handle = 0;
    std::lock_guard guard(m_lock);
    // With 65535 entries one more fits, with 65536 the call fails. The test comes before the quota
    // is touched, so this refusal has no place to give back.
    if (m_entries.size() >= kMaxReferences)
        return TRACE_FAILED_CHECK(m_entries.size() < kMaxReferences, E_OUTOFMEMORY);
    if (kind != ReferenceKind::Exported)
        quota = nullptr;
    if (quota && FAILED(quota->Take()))
        return kExportQuotaExceeded;
    const DWORD h = NewHandleLocked();
    SEntry entry{kind, nullptr, object, 0, std::move(quota)};
    if (kind != ReferenceKind::CreatedStub)
        entry.held = object;
    m_entries.emplace(h, std::move(entry));
    *handle = h;
    return S_OK;
}

HRESULT CReferenceTable::Find(DWORD handle, ReferenceKind kind, IUnknown** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Lookup and AddRef share one lock, so a concurrent Remove cannot let the object go between
    // them.
    std::lock_guard guard(m_lock);
    auto it = m_entries.find(handle);
    if (handle == 0 || it == m_entries.end() || it->second.kind != kind || !it->second.object)
        return E_INVALIDARG;
    *object = it->second.object;
    (*object)->AddRef();
    return S_OK;
}

HRESULT CReferenceTable::Take(DWORD handle, ReferenceKind kind, IUnknown** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    std::shared_ptr<CExportQuota> quota;
    std::lock_guard guard(m_lock);
    auto it = m_entries.find(handle);
    if (handle == 0 || it == m_entries.end() || it->second.kind != kind || !it->second.object)
        return E_INVALIDARG;
    // A reference the entry owns is handed over uncounted; an entry without one adds a new one.
    // The caller owns exactly one either way.
    if (it->second.held) {
        *object = it->second.held.Detach();
    } else {
        *object = it->second.object;
        (*object)->AddRef();
    }
    GiveBack(it->second, quota);
    m_entries.erase(it);
    return S_OK;
}

void CReferenceTable::Remove(DWORD handle)
{
    std::shared_ptr<CExportQuota> quota;
    // Locals die in reverse order: the guard unlocks first, then the object's Release runs. That
    // Release may call back into this table, whose mutex is not recursive.
    ComPtr<IUnknown> released;
    std::lock_guard guard(m_lock);
    auto it = m_entries.find(handle);
    if (it == m_entries.end())
        return;
    GiveBack(it->second, quota);
    released = std::move(it->second.held);
    m_entries.erase(it);
}

bool CReferenceTable::RemoveIfSame(DWORD handle, ReferenceKind kind, IUnknown* object)
{
    std::shared_ptr<CExportQuota> quota;
    ComPtr<IUnknown> released;
    std::lock_guard guard(m_lock);
    auto it = m_entries.find(handle);
    if (it == m_entries.end() || it->second.kind != kind || it->second.object != object)
        return false;
    GiveBack(it->second, quota);
    released = std::move(it->second.held);
    m_entries.erase(it);
    return true;
}

bool CReferenceTable::RemoveIfUnconnected(DWORD handle, IUnknown* object)
{
    std::shared_ptr<CExportQuota> quota;
    ComPtr<IUnknown> released;
    std::lock_guard guard(m_lock);
    auto it = m_entries.find(handle);
    // Test and erase share one lock: either a connecting stub is counted first and the entry
    // stays, or its AddStub finds the entry gone and answers false.
    if (it == m_entries.end() || it->second.kind != ReferenceKind::Exported || it->second.object != object ||
        !it->second.held || it->second.stubs != 0)
        return false;
    GiveBack(it->second, quota);
    released = std::move(it->second.held);
    m_entries.erase(it);
    return true;
}

bool CReferenceTable::IsUnconnected(DWORD handle, IUnknown* object) const
{
    std::lock_guard guard(m_lock);
    auto it = m_entries.find(handle);
    return it != m_entries.end() && it->second.kind == ReferenceKind::Exported && it->second.object == object &&
           it->second.held && it->second.stubs == 0;
}

bool CReferenceTable::AddStub(DWORD handle)
{
    std::shared_ptr<CExportQuota> quota;
    ComPtr<IUnknown> released;
    std::lock_guard guard(m_lock);
    auto it = m_entries.find(handle);
    if (it == m_entries.end() || it->second.kind != ReferenceKind::Exported)
        return false;
    GiveBack(it->second, quota);
    ++it->second.stubs;
    released = std::move(it->second.held);
    return true;
}

void CReferenceTable::ReleaseStub(DWORD handle)
{
    std::shared_ptr<CExportQuota> quota;
    std::lock_guard guard(m_lock);
    auto it = m_entries.find(handle);
    if (it == m_entries.end() || it->second.kind != ReferenceKind::Exported)
        return;
    // With two stubs, the first call takes the count from 2 to 1 and the handle stays connectable;
    // the second reaches 0 and, as AddStub emptied held, erases it.
    if (--it->second.stubs <= 0 && !it->second.held) {
        GiveBack(it->second, quota);
        m_entries.erase(it);
    }
}

std::size_t CReferenceTable::Count() const
{
    std::lock_guard guard(m_lock);
    return m_entries.size();
}

}  // namespace qvdc
