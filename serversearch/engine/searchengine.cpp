#include "serversearch/engine/searchengine.h"

#include <unistd.h>

#include <algorithm>

#include "trace/trace.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/taskmem.h"
#include "platform/host/hoststorage.h"

namespace NSServerSearch {

namespace {

std::mutex g_runnerLock;
std::shared_ptr<ISearchDialogRunner> g_runner;

std::shared_ptr<ISearchDialogRunner> CurrentRunner()
{
    std::lock_guard lock(g_runnerLock);
    return g_runner;
}

bool SameMoniker(IMoniker* a, IMoniker* b)
{
    return a == b || (a && b && a->IsEqual(b) == S_OK);
}

HRESULT CopyText(const std::u16string& text, LPOLESTR* out)
{
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!*out)
        return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), *out);
    (*out)[text.size()] = 0;
    return S_OK;
}

constexpr char16_t kConfigurationRootName[] = u"MarnholtSondrel";

}   // namespace

void SetSearchDialogRunner(std::shared_ptr<ISearchDialogRunner> runner)
{
    std::lock_guard lock(g_runnerLock);
    g_runner = std::move(runner);
}

void CServerHostSearchEngine::FinalRelease()
{
    ClearFoundObjects();
}

// ---- settings ---------------------------------------------------------------------------

STDMETHODIMP CServerHostSearchEngine::SaveConfiguration(IStorage* pStorage)
{
    return com_detail::Guard([&] {
        if (!pStorage)
            return E_POINTER;
        return m_options.SaveToStorage(pStorage) ? S_OK : S_FALSE;
    });
}

STDMETHODIMP CServerHostSearchEngine::LoadConfiguration(IStorage* pStorage)
{
    return com_detail::Guard([&] {
        if (!pStorage)
            return E_POINTER;
        return m_options.LoadFromStorage(pStorage) ? S_OK : S_FALSE;
    });
}

HRESULT CServerHostSearchEngine::OpenConfigurationFile(LPCOLESTR path, bool deleteFirst, IStorage** storage)
{
    *storage = nullptr;
    if (!path || !*path)
        return E_INVALIDARG;
    if (deleteFirst)
        (void)::unlink(Utf16ToUtf8(path).c_str());
    ComPtr<IHostStorageFileClass> fileClass;
    HRESULT hr = CoGetClassObject(CLSID_HostStorageFile, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, nullptr,
                                  IIDOf<IHostStorageFileClass>(), reinterpret_cast<void**>(&fileClass));
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> file;
    hr = fileClass->OpenFile(path, 0, IIDOf<IHostStorageFile>(), reinterpret_cast<void**>(&file));
    if (FAILED(hr))
        return hr;
    ComPtr<IHostStorageClass> storageClass;
    hr = CoGetClassObject(CLSID_HostStorage, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, nullptr,
                          IIDOf<IHostStorageClass>(), reinterpret_cast<void**>(&storageClass));
    if (FAILED(hr))
        return hr;
    return storageClass->OpenStorage(file, 0, kConfigurationRootName, IID_IStorage, reinterpret_cast<void**>(storage));
}

STDMETHODIMP CServerHostSearchEngine::SaveConfigurationFile(LPOLESTR pszPath)
{
    return com_detail::Guard([&] {
        ComPtr<IStorage> storage;
        HRESULT hr = OpenConfigurationFile(pszPath, true, &storage);
        if (FAILED(hr))
            return hr;
        hr = SaveConfiguration(storage);
        // Written now, so a failure of the file itself is reported rather than lost at release.
        if (SUCCEEDED(hr)) {
            const HRESULT commit = storage->Commit(0);
            if (FAILED(commit))
                return commit;
        }
        return hr;
    });
}

STDMETHODIMP CServerHostSearchEngine::LoadConfigurationFile(LPOLESTR pszPath)
{
    return com_detail::Guard([&] {
        ComPtr<IStorage> storage;
        const HRESULT hr = OpenConfigurationFile(pszPath, false, &storage);
        return FAILED(hr) ? hr : LoadConfiguration(storage);
    });
}

// ---- dialogs ----------------------------------------------------------------------------

HRESULT CServerHostSearchEngine::BeginDialog(const BYTE* blob, DWORD size)
{
    if (!blob && size != 0)
        return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (m_dialogRunning)
        return TRACE_FAILED_CHECK(!m_dialogRunning, E_UNEXPECTED);
    m_dialogRunning = true;
    m_blob.assign(blob, blob + size);
    m_records.clear();
    return S_OK;
}

void CServerHostSearchEngine::EndDialog()
{
    std::lock_guard lock(m_lock);
    m_dialogRunning = false;
}

STDMETHODIMP CServerHostSearchEngine::ShowModalWizard(DWORD flgServerTypes, HWND hwndParent, BYTE* pbAuthInfo,
                                                      DWORD sizeAuthInfo)
{
    return com_detail::Guard([&] {
        const std::shared_ptr<ISearchDialogRunner> runner = CurrentRunner();
        if (!runner)
            return TRACE_FAILED_CHECK(runner != nullptr, E_UNEXPECTED);
        HRESULT hr = BeginDialog(pbAuthInfo, sizeAuthInfo);
        if (FAILED(hr))
            return hr;
        std::vector<ComPtr<IMoniker>> chosen;
        hr = runner->RunWizard(*this, flgServerTypes, hwndParent, chosen);
        if (hr == S_OK) {
            std::lock_guard lock(m_lock);
            for (const auto& m : chosen)
                SelectObject(m);
        }
        EndDialog();
        return hr;
    });
}

STDMETHODIMP CServerHostSearchEngine::ShowModalActualizer(HWND hwndParent, IMoniker* pmnkServer, BYTE* pbAuthInfo,
                                                          DWORD sizeAuthInfo)
{
    return com_detail::Guard([&] {
        const std::shared_ptr<ISearchDialogRunner> runner = CurrentRunner();
        if (!runner)
            return TRACE_FAILED_CHECK(runner != nullptr, E_UNEXPECTED);
        HRESULT hr = BeginDialog(pbAuthInfo, sizeAuthInfo);
        if (FAILED(hr))
            return hr;
        hr = runner->RunActualizer(*this, pmnkServer, hwndParent);
        if (hr == S_OK)
            SelectObject(pmnkServer);
        EndDialog();
        return hr;
    });
}

std::vector<BYTE> CServerHostSearchEngine::GetAuthInfo() const
{
    std::lock_guard lock(m_lock);
    return m_blob;
}

// ---- the found-object list ----------------------------------------------------------------

CServerHostSearchEngine::SRecord* CServerHostSearchEngine::FindObject(IMoniker* moniker)
{
    for (SRecord& r : m_records)
        if (SameMoniker(r.key, moniker))
            return &r;
    return nullptr;
}

void CServerHostSearchEngine::AddFoundObject(SFoundObject object)
{
    std::lock_guard lock(m_lock);
    if (!object.moniker || FindObject(object.moniker))
        return;   // a duplicate goes with its info object
    SRecord r;
    r.key = object.moniker;
    r.type = object.type;
    r.info = std::move(object.info);
    r.parent = std::move(object.parent);
    r.name = std::move(object.name);
    r.xml = std::move(object.xml);
    m_records.push_front(std::move(r));
}

void CServerHostSearchEngine::MarkDescendants(IMoniker* moniker, UINT depth)
{
    if (depth > kMaxCollectDepth)
        return;
    for (SRecord& r : m_records) {
        if (r.parent && SameMoniker(moniker, r.parent)) {
            r.selected = true;
            MarkDescendants(r.key, depth + 1);
        }
    }
}

void CServerHostSearchEngine::SelectObject(IMoniker* moniker)
{
    std::lock_guard lock(m_lock);
    SRecord* record = FindObject(moniker);
    if (!record)
        return;
    record->selected = true;
    MarkDescendants(record->key, 1);
}

void CServerHostSearchEngine::ClearFoundObjects()
{
    std::lock_guard lock(m_lock);
    m_records.clear();
}

HRESULT CServerHostSearchEngine::CollectObjects(DWORD mask, IMoniker* root, UINT depth, std::vector<IMoniker*>& out,
                                                UINT level)
{
    if (level > kMaxCollectDepth)
        return S_OK;
    for (SRecord& r : m_records) {
        if (depth >= 1 && root) {
            if (!r.parent)
                continue;
            const HRESULT same = root->IsEqual(r.parent);
            if (FAILED(same))
                return same;
            if (same != S_OK)
                continue;
        }
        if (depth <= 1) {
            if ((r.type & mask) && r.selected)
                out.push_back(r.key);
        } else {
            const HRESULT hr = CollectObjects(mask, r.key, depth - 1, out, level + 1);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

STDMETHODIMP CServerHostSearchEngine::GetObjectMonikerEnumerator(DWORD flgObjectTypes, IMoniker* pmnkRoot,
                                                                 UINT uiSublevel, IEnumMoniker** ppEnumerator)
{
    return com_detail::Guard([&] {
        if (!ppEnumerator)
            return E_POINTER;
        *ppEnumerator = nullptr;
        std::vector<IMoniker*> found;
        std::lock_guard lock(m_lock);
        (void)CollectObjects(flgObjectTypes, pmnkRoot, uiSublevel, found, 0);
        // The list is newest first: reversed, the enumerator gives the storing order.
        std::reverse(found.begin(), found.end());
        return CreateEnumMonikerOnCopy(found, nullptr, ppEnumerator);
    });
}

STDMETHODIMP CServerHostSearchEngine::GetObjectInfo(IMoniker* pmnkObject, DWORD* pdwType, IUnknown** ppunkInfo)
{
    return com_detail::Guard([&] {
        std::lock_guard lock(m_lock);
        SRecord* r = FindObject(pmnkObject);
        if (!pmnkObject || !r)
            return E_INVALIDARG;
        if (pdwType)
            *pdwType = r->type;
        if (ppunkInfo) {
            *ppunkInfo = nullptr;
            if (r->info)
                return r->info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppunkInfo));
        }
        return S_OK;
    });
}

STDMETHODIMP CServerHostSearchEngine::GetObjectName(IMoniker* pmnkObject, UINT uiNameLevel, LPOLESTR* ppszName)
{
    return com_detail::Guard([&] {
        if (!ppszName || !pmnkObject)
            return E_INVALIDARG;
        *ppszName = nullptr;
        std::lock_guard lock(m_lock);
        SRecord* r = FindObject(pmnkObject);
        for (UINT step = 0; r && step < uiNameLevel; ++step)
            r = r->parent ? FindObject(r->parent) : nullptr;
        if (!r)
            return E_INVALIDARG;
        return CopyText(r->name, ppszName);
    });
}

STDMETHODIMP CServerHostSearchEngine::GetObjectXML(IMoniker* pmnkObject, LPOLESTR* ppszXML)
{
    return com_detail::Guard([&] {
        if (!ppszXML)
            return E_POINTER;
        *ppszXML = nullptr;
        std::lock_guard lock(m_lock);
        SRecord* r = FindObject(pmnkObject);
        if (!pmnkObject || !r)
            return E_INVALIDARG;
        return CopyText(r->xml, ppszXML);
    });
}

}   // namespace NSServerSearch
