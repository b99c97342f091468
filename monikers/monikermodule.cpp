/*
 * Serves the module's COM classes from one table of rows, which lookup, registration and
 * unregistration all walk. GetClassObject finds a row by class id, creates its class object on
 * first demand and keeps it in the cache slot with the same index, while MonikerClassEntries turns
 * a row into registry entries. The plain class factory hands creation requests to the function it
 * was built with.
 */
#include "monikers/monikermodule.h"

#include "monikers/bindinfoholder.h"
#include "monikers/bindthreadkeeper.h"
#include "monikers/compositemoniker.h"
#include "monikers/enummoniker.h"
#include "monikers/itemmoniker.h"
#include "monikers/monikerfactory.h"
#include "monikers/netmoniker.h"
#include "platform/base/textconv.h"
#include "platform/com/module.h"

namespace monikermodule_detail {

// The table's creation column takes only the out pointer, so this wrapper supplies the function
// the plain factory will call.
HRESULT CreateHolderFactory(IUnknown** out)
{
    return CPlainClassFactory::Create(&CreateBindInfoHolder, out);
}

HRESULT CreateEnumFactory(IUnknown** out)
{
    return CPlainClassFactory::Create(&CreateEnumMonikerObject, out);
}

// m_cache uses the same indexes. The array size and the rows must change together: an unfilled row
// would have a null clsid, which the lookup dereferences.
const std::array<MonikerClassRow, kMonikerClassCount> kRows{{
    {&CLSID_NetMoniker, u"NetMoniker", u"NetMoniker Class", &CMonikerFactory<CNetMoniker>::Create},
    {&CLSID_ItemMoniker, u"ItemMoniker", u"ItemMoniker Class", &CMonikerFactory<CItemMoniker>::Create},
    {&CLSID_ComMoniker, u"ComMoniker", u"ComMoniker Class", &CMonikerFactory<CCompositeMoniker>::Create},
    {&CLSID_QVEnumMoniker, nullptr, u"QVEnumMoniker Class", &CreateEnumFactory},
    {&CLSID_BindInfoHolder, nullptr, u"BindInfoHolder Class", &CreateHolderFactory},
}};

}   // namespace monikermodule_detail

const std::array<MonikerClassRow, kMonikerClassCount>& MonikerClassTable()
{
    return monikermodule_detail::kRows;
}

// NetMoniker yields 11 entries, five of them under NetMoniker and NetMoniker.1; a row without a
// ProgID yields 4.
std::vector<RegEntry> MonikerClassEntries(const MonikerClassRow& row)
{
    const std::u16string id = ToLowerAscii(GuidToString16(*row.clsid));
    const std::u16string classKey = u"CLSID\\" + id;
    const std::u16string description = row.description;
    std::vector<RegEntry> e;
    if (row.progId) {
        const std::u16string progId = row.progId;
        const std::u16string versioned = progId + u".1";
        e.push_back(RegDefault(versioned, description));
        e.push_back(RegDefault(versioned + u"\\CLSID", id));
        e.push_back(RegDefault(progId, description));
        e.push_back(RegDefault(progId + u"\\CLSID", id));
        e.push_back(RegDefault(progId + u"\\CurVer", versioned));
    }
    e.push_back(RegKey(u"CLSID", kRegNoRemove));
    // Replaced whole, so it has to come before the subkeys below, or they would be lost.
    e.push_back(RegDefault(classKey, description, kRegForceRemove));
    if (row.progId) {
        e.push_back(RegDefault(classKey + u"\\ProgID", std::u16string(row.progId) + u".1"));
        e.push_back(RegDefault(classKey + u"\\VersionIndependentProgID", row.progId));
    }
    e.push_back(RegDefault(classKey + u"\\InprocServer32", u"%MODULE%"));
    e.push_back(RegValue(classKey + u"\\InprocServer32", u"ThreadingModel", u"Both"));
    return e;
}

CMonikerModule::~CMonikerModule()
{
    for (IUnknown*& object : m_cache) {
        // The slot is emptied before Release runs. An object that outside callers still hold
        // survives this and is deleted by their last Release.
        if (object)
            std::exchange(object, nullptr)->Release();
    }
}

HRESULT CMonikerModule::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    const auto& rows = MonikerClassTable();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (*rows[i].clsid != clsid)
            continue;
        if (!rows[i].createClassObject)
            return CLASS_E_CLASSNOTAVAILABLE;
        IUnknown* object = nullptr;
        {
            // Held across the creation so that two first callers can't both fill the slot. A
            // failed creation leaves it null, and the next call tries again.
            std::lock_guard lock(m_lock);
            if (!m_cache[i]) {
                const HRESULT hr = rows[i].createClassObject(&m_cache[i]);
                if (FAILED(hr))
                    return hr;
            }
            object = m_cache[i];
        }
        // The cache keeps its reference until process detach, so the object outlives the lock.
        return object->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CMonikerModule::CanUnloadNow() const
{
    // Bind threads handed to the keeper still run this module's code until joined.
    JoinKeptBindThreads();
    // Read after the join, so the count reflects what those threads did while finishing.
    return ModuleCanUnloadNow();
}

HRESULT CMonikerModule::RegisterServer(const RegReplacements& replacements)
{
    for (const MonikerClassRow& row : MonikerClassTable()) {
        const HRESULT hr = RegisterEntries(MonikerClassEntries(row), replacements);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CMonikerModule::UnregisterServer(const RegReplacements& replacements)
{
    for (const MonikerClassRow& row : MonikerClassTable()) {
        const HRESULT hr = UnregisterEntries(MonikerClassEntries(row), replacements);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

CMonikerModule& TheMonikerModule()
{
    static CMonikerModule module;
    return module;
}

HRESULT CPlainClassFactory::Create(CreateFn create, IUnknown** out)
{
    return com_detail::Guard([&] {
        auto* factory = new CPlainClassFactory(create);
        factory->m_refs.AddRefCached();
        *out = factory;
        return S_OK;
    });
}

STDMETHODIMP CPlainClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IClassFactory*>(this);
    m_refs.AddRefCached();
    return S_OK;
}

STDMETHODIMP_(ULONG) CPlainClassFactory::Release()
{
    bool destroy = false;
    // ReleaseCached can't delete the factory it is a part of, so it reports through destroy; n is
    // a local because no member may be read after the delete.
    const ULONG n = m_refs.ReleaseCached(destroy);
    if (destroy)
        delete this;
    return n;
}

STDMETHODIMP CPlainClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // An outer object must ask for IUnknown, because it needs the inner object's own IUnknown to
    // control its lifetime. Whether the class can be aggregated at all is left to m_create.
    if (outer && riid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    return m_create(outer, riid, ppv);
}

STDMETHODIMP CPlainClassFactory::LockServer(BOOL lock)
{
    // Each TRUE needs a matching FALSE, or the module stays locked.
    if (lock)
        ModuleLock();
    else
        ModuleUnlock();
    return S_OK;
}
