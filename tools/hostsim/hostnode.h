#pragma once
// The objects a host video system server serves, as one tree of nodes: the server object
// is the root, its items (units) and their items (cameras, keys) are nodes too. Every node
// answers IMediaServerObject (GetConfigInterface checks the credential blob against the
// login list and then hands out riid of the node: its IObjectContainer, or IHostKey for a
// key) and IObjectContainer (items by the item moniker's name). A key node also answers
// IHostKey with the state the simulator's control input sets. Free-threaded: one lock per
// tree guards children and states.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/host/hostkey.h"
#include "platform/host/hostobjects.h"

namespace hostsim {

struct Login {
    std::u16string name;
    std::u16string password;
};

// What every node of one server shares.
struct ServerShared {
    std::mutex lock;
    std::vector<Login> logins;
    // Failure knobs: how many of the next key handouts (GetConfigInterface) and key reads
    // fail; the user name of the last login checked.
    int failBinds = 0;
    int failReads = 0;
    std::u16string lastUser;
};

class CHostNode : public ComObjectRoot, public IMediaServerObject, public IObjectContainer, public IHostKey {
public:
    BEGIN_COM_MAP(CHostNode)
        COM_INTERFACE_ENTRY(IMediaServerObject)
        COM_INTERFACE_ENTRY(IObjectContainer)
        COM_INTERFACE_ENTRY_FUNC(IIDOf<IHostKey>(), KeyOnly)
    END_COM_MAP()

    void Init(std::shared_ptr<ServerShared> shared, std::u16string name, bool key);
    // The child of that name, made (as a unit or a key) when missing.
    CHostNode* Child(const std::u16string& name, bool key);
    // Sets the state of the key at path "unit/key" (or "key"); false when there is none.
    bool SetKeyState(const std::u16string& path, LONG state);
    // Takes the key at that path out of the tree: its item is no longer found and a holder
    // of it reads a lost connection. False when there is none.
    bool RemoveKey(const std::u16string& path);

    // IMediaServerObject
    STDMETHODIMP GetConfigInterface(REFIID riid, void** ppv, LONG cbBlob, const BYTE* pbBlob) override;
    STDMETHODIMP GetServerTexts(LPOLESTR* pszFirst, LPOLESTR* pszSecond, LPOLESTR* pszThird) override;
    // IObjectContainer
    STDMETHODIMP EnumObjects(IEnumMoniker** ppEnum) override;
    STDMETHODIMP GetItemObject(IMoniker* pmkItem, REFIID riid, void** ppv) override;
    STDMETHODIMP GetContainerInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP GetContainerMoniker(IMoniker** ppmk) override;
    // IHostKey
    STDMETHODIMP GetState(LONG* state) override;

    void FinalRelease();

private:
    HRESULT KeyOnly(REFIID riid, void** ppv);
    bool CheckLogin(LONG cbBlob, const BYTE* pbBlob) const;

    std::shared_ptr<ServerShared> m_shared;
    std::u16string m_name;
    bool m_key = false;
    LONG m_state = kHostKeyReleased;
    bool m_gone = false;
    std::map<std::u16string, CHostNode*> m_children;   // each holds one reference
};

// A new root node (the server object) with one reference.
[[nodiscard]] HRESULT CreateServerNode(std::shared_ptr<ServerShared> shared, CHostNode** node);

}   // namespace hostsim
