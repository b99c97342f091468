/*
 * Finds a class by linear search through the module's entries, creates its class object on first
 * request and answers later requests from the kept reference.
 */
#include "platform/com/classfactory.h"

ClassObjectTable::ClassObjectTable(std::initializer_list<ClassObjectEntry> entries)
{
    m_slots.reserve(entries.size());
    for (const ClassObjectEntry& e : entries)
        m_slots.push_back(Slot{e, nullptr});
}

ClassObjectTable::~ClassObjectTable() = default;

bool ClassObjectTable::Contains(REFCLSID clsid) const
{
    for (const Slot& s : m_slots)
        if (*s.entry.clsid == clsid)
            return true;
    return false;
}

HRESULT ClassObjectTable::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (Slot& s : m_slots) {
        if (*s.entry.clsid != clsid)
            continue;
        // The search needs no lock because the slot list is fixed after construction; only the
        // object inside a slot changes.
        std::lock_guard lock(m_lock);
        if (!s.object) {
            IUnknown* created = nullptr;
            HRESULT hr = s.entry.createClassObject(&created);
            // The slot stays empty on failure, so the next request tries again.
            if (FAILED(hr))
                return hr;
            s.object.Attach(created);
        }
        return s.object->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}
