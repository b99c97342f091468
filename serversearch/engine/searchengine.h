#pragma once
// CServerHostSearchEngine (class ServerHostSearchEngine): the search component's public
// face. It runs the search wizard or the actualizer through a dialog runner, keeps what the
// last search found (newest first), hands out monikers by type and depth with names, info
// objects and XML, and owns the search settings (saved to and loaded from a storage).
//
// Found records are keyed by moniker (IsEqual's identity, through the keyed index of
// foundindex.h), so storing, finding and walking a parent's children cost the same however
// many records a search found. A refused duplicate is simply dropped with its info object. Info objects have their own reference count: a
// client that holds one after the list was cleared keeps a working object (each live object
// holds the module, not the engine, so no cycle keeps the engine alive).
//
// Dialogs: the wizard and the actualizer are Qt dialogs of the GUI side; they reach the
// engine through an ISearchDialogRunner installed by that side (SetSearchDialogRunner).
// Without one, ShowModalWizard and ShowModalActualizer answer E_UNEXPECTED with a trace.
// One dialog per engine at a time: a second call while one runs is refused (E_UNEXPECTED).
// The credential blob is copied when a dialog starts; searchers take their own copy.
//
// Depth: CollectObjects follows at most kMaxCollectDepth parent steps, so a reply whose
// monikers form a cycle cannot make it recurse without end.
//
// Threads: every method from any thread; one recursive lock guards the list.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/moniker.h"
#include "platform/com/storage.h"
#include "serversearch/engine/foundindex.h"
#include "serversearch/engine/searchobjects.h"
#include "serversearch/options/optiontree.h"

class QWidget;
using HWND = QWidget*;

namespace NSServerSearch {

inline constexpr CLSID CLSID_ServerHostSearchEngine = MakeGuid("{BB5CD418-C167-4E3F-AE88-840DD2CFB672}");

struct IServerHostSearchEngine : IUnknown {
    STDMETHOD(SaveConfiguration)(IStorage* pStorage) = 0;                                             // 3
    STDMETHOD(LoadConfiguration)(IStorage* pStorage) = 0;                                             // 4
    STDMETHOD(SaveConfigurationFile)(LPOLESTR pszPath) = 0;                                           // 5
    STDMETHOD(LoadConfigurationFile)(LPOLESTR pszPath) = 0;                                           // 6
    STDMETHOD(ShowModalWizard)(DWORD flgServerTypes, HWND hwndParent, BYTE* pbAuthInfo, DWORD sizeAuthInfo) = 0;
    STDMETHOD(ShowModalActualizer)(HWND hwndParent, IMoniker* pmnkServer, BYTE* pbAuthInfo, DWORD sizeAuthInfo) = 0;
    STDMETHOD(GetObjectMonikerEnumerator)(DWORD flgObjectTypes, IMoniker* pmnkRoot, UINT uiSublevel,
                                          IEnumMoniker** ppEnumerator) = 0;                           // 9
    STDMETHOD(GetObjectInfo)(IMoniker* pmnkObject, DWORD* pdwType, IUnknown** ppunkInfo) = 0;        // 10
    STDMETHOD(GetObjectName)(IMoniker* pmnkObject, UINT uiNameLevel, LPOLESTR* ppszName) = 0;         // 11
    STDMETHOD(GetObjectXML)(IMoniker* pmnkObject, LPOLESTR* ppszXML) = 0;                            // 12
};
PTZ_DECLARE_IID(IServerHostSearchEngine, "{3269EA11-60BC-48CE-83B5-08E61D9161D7}");

class CServerHostSearchEngine;

// Runs the modal dialogs for an engine (on the GUI thread; the runner moves the call there).
class ISearchDialogRunner {
public:
    virtual ~ISearchDialogRunner() = default;
    // S_OK when the user finished with OK (chosen: the servers ticked), S_FALSE when cancelled.
    virtual HRESULT RunWizard(CServerHostSearchEngine& engine, DWORD mask, HWND parent,
                              std::vector<ComPtr<IMoniker>>& chosen) = 0;
    virtual HRESULT RunActualizer(CServerHostSearchEngine& engine, IMoniker* server, HWND parent) = 0;
};
// Process-wide (the component's copy); null removes it.
void SetSearchDialogRunner(std::shared_ptr<ISearchDialogRunner> runner);

class CServerHostSearchEngine : public ComObjectRoot, public IServerHostSearchEngine {
public:
    BEGIN_COM_MAP(CServerHostSearchEngine)
        COM_INTERFACE_ENTRY(IServerHostSearchEngine)
    END_COM_MAP()

    static constexpr UINT kMaxCollectDepth = 64;

    void FinalRelease();

    STDMETHODIMP SaveConfiguration(IStorage* pStorage) override;
    STDMETHODIMP LoadConfiguration(IStorage* pStorage) override;
    STDMETHODIMP SaveConfigurationFile(LPOLESTR pszPath) override;
    STDMETHODIMP LoadConfigurationFile(LPOLESTR pszPath) override;
    STDMETHODIMP ShowModalWizard(DWORD flgServerTypes, HWND hwndParent, BYTE* pbAuthInfo, DWORD sizeAuthInfo) override;
    STDMETHODIMP ShowModalActualizer(HWND hwndParent, IMoniker* pmnkServer, BYTE* pbAuthInfo, DWORD sizeAuthInfo) override;
    STDMETHODIMP GetObjectMonikerEnumerator(DWORD flgObjectTypes, IMoniker* pmnkRoot, UINT uiSublevel,
                                            IEnumMoniker** ppEnumerator) override;
    STDMETHODIMP GetObjectInfo(IMoniker* pmnkObject, DWORD* pdwType, IUnknown** ppunkInfo) override;
    STDMETHODIMP GetObjectName(IMoniker* pmnkObject, UINT uiNameLevel, LPOLESTR* ppszName) override;
    STDMETHODIMP GetObjectXML(IMoniker* pmnkObject, LPOLESTR* ppszXML) override;

    // For the rest of the component.
    void AddFoundObject(SFoundObject object);
    void SelectObject(IMoniker* moniker);
    void ClearFoundObjects();
    CGenericOptionTree& GetOptionTree() { return m_options; }
    std::vector<BYTE> GetAuthInfo() const;

    // The settings file through the host system's storage classes.
    static HRESULT OpenConfigurationFile(LPCOLESTR path, bool deleteFirst, IStorage** storage);

private:
    using SRecord = CFoundObjectIndex::SRecord;
    void MarkDescendants(IMoniker* moniker, UINT depth);
    HRESULT CollectObjects(DWORD mask, IMoniker* root, UINT depth, std::vector<IMoniker*>& out, UINT level);
    HRESULT BeginDialog(const BYTE* blob, DWORD size);
    void EndDialog();

    mutable std::recursive_mutex m_lock;   // guards the list and the blob
    CFoundObjectIndex m_records;           // newest first
    std::vector<BYTE> m_blob;
    bool m_dialogRunning = false;
    CGenericOptionTree m_options;
};

}   // namespace NSServerSearch
