/*
 * Runs the modal search dialogs, keeps the records they bring in and answers a client's questions
 * about them. A dialog call empties the list, then the runner works while records arrive through
 * AddFoundObject; on OK the chosen servers and what lies below them are marked as selected. The
 * enumerator gives out marked records, while type, info, name and XML are looked up by moniker,
 * marked or not. Settings take a path of their own, from the option tree to a storage or back.
 */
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

// Gives the caller a reference of its own, so a runner that is replaced while its dialog is open
// lives until that call returns.
std::shared_ptr<ISearchDialogRunner> CurrentRunner()
{
    std::lock_guard lock(g_runnerLock);
    return g_runner;
}

// The client frees the copy with CoTaskMemFree. A text of 3 units allocates 4, and an empty one
// gives a string holding just the terminator, not null.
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
        // S_FALSE still passes SUCCEEDED, so SaveConfigurationFile goes on to commit and then
        // returns it; a caller must compare with S_OK to notice.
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

// Opens the file through its class object, then lays a storage over it through a second one. A
// failure before the last call leaves *storage null.
HRESULT CServerHostSearchEngine::OpenConfigurationFile(LPCOLESTR path, bool deleteFirst, IStorage** storage)
{
    *storage = nullptr;
    if (!path || !*path)
        return E_INVALIDARG;
    // Saving starts without the old file, so none of its contents remain. The result is ignored
    // because a first save has nothing to delete.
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
    // Tested and set under one lock, so of two threads one gets in. The refusal comes before the
    // blob and list change, which keeps the running dialog's data.
    if (m_dialogRunning)
        return TRACE_FAILED_CHECK(!m_dialogRunning, E_UNEXPECTED);
    m_dialogRunning = true;
    m_blob.assign(blob, blob + size);
    m_records.Clear();
    return S_OK;
}

// Pairs with a BeginDialog that succeeded; after a refused one it would free the engine while the
// other dialog still runs. The list and blob stay for later questions.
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
        // No lock is held here, or AddFoundObject on another thread would wait until the dialog
        // closes.
        hr = runner->RunWizard(*this, flgServerTypes, hwndParent, chosen);
        // Not SUCCEEDED: a cancelled dialog answers S_FALSE, which also counts as success.
        if (hr == S_OK) {
            // Held over the whole loop, so a reader sees the choice complete or not at all.
            // SelectObject locks again, which needs the recursive mutex.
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
        // Marks something only if the run stored a record for this moniker, since BeginDialog
        // emptied the list.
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

void CServerHostSearchEngine::AddFoundObject(SFoundObject object)
{
    std::lock_guard lock(m_lock);
    (void)m_records.Add(std::move(object));
}

// Goes depth first, the direct children being depth 1. Stopping after kMaxCollectDepth levels ends
// a walk round monikers that form a cycle; a failed lookup counts as no children.
void CServerHostSearchEngine::MarkDescendants(IMoniker* moniker, UINT depth)
{
    if (depth > kMaxCollectDepth)
        return;
    std::vector<SRecord*> children;
    if (FAILED(m_records.Children(moniker, children)))
        return;
    for (SRecord* r : children) {
        r->selected = true;
        MarkDescendants(r->key, depth + 1);
    }
}

void CServerHostSearchEngine::SelectObject(IMoniker* moniker)
{
    std::lock_guard lock(m_lock);
    SRecord* record = m_records.Find(moniker);
    if (!record)
        return;
    record->selected = true;
    MarkDescendants(record->key, 1);
}

void CServerHostSearchEngine::ClearFoundObjects()
{
    std::lock_guard lock(m_lock);
    m_records.Clear();
}

// Depth 0 takes the whole list and ignores the root; depth 1 takes the root's children; more goes
// down a generation per call and outputs just the last. With server S, child D and grandchild T,
// depth 2 from S finds D, then the call for D with depth 1 tests T. D need not be marked itself.
HRESULT CServerHostSearchEngine::CollectObjects(DWORD mask, IMoniker* root, UINT depth, std::vector<IMoniker*>& out,
                                                UINT level)
{
    // Counted apart from depth, which the client chooses and may be huge. S_OK keeps what was
    // gathered.
    if (level > kMaxCollectDepth)
        return S_OK;
    std::vector<SRecord*> candidates;
    if (depth >= 1 && root) {
        const HRESULT hr = m_records.Children(root, candidates);
        if (FAILED(hr))
            return hr;
    } else {
        m_records.ForEach([&](SRecord& r) { candidates.push_back(&r); });
    }
    for (SRecord* r : candidates) {
        if (depth <= 1) {
            if ((r->type & mask) && r->selected)
                out.push_back(r->key);
        } else {
            const HRESULT hr = CollectObjects(mask, r->key, depth - 1, out, level + 1);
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
        // The pointers in found hold no reference, so the lock must last until the enumerator has
        // been made from them.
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
        SRecord* r = m_records.Find(pmnkObject);
        if (!pmnkObject || !r)
            return E_INVALIDARG;
        if (pdwType)
            *pdwType = r->type;
        // A record without an info object still answers S_OK, with a null pointer the client has
        // to test for.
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
        SRecord* r = m_records.Find(pmnkObject);
        // Level 0 is the object's own name, 1 its parent's. Stepping above the top, or to a parent
        // that is not in the list, makes r null and the answer E_INVALIDARG.
        for (UINT step = 0; r && step < uiNameLevel; ++step)
            r = r->parent ? m_records.Find(r->parent) : nullptr;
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
        SRecord* r = m_records.Find(pmnkObject);
        if (!pmnkObject || !r)
            return E_INVALIDARG;
        return CopyText(r->xml, ppszXML);
    });
}

}   // namespace NSServerSearch
