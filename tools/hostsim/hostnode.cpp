/*
 * Simulates a media server as a tree of COM nodes, some of which are keys with a readable state.
 * The test side builds and changes the tree through CreateServerNode, Child, SetKeyState and
 * RemoveKey. A client gets in through GetConfigInterface with a credential blob, lists children as
 * item monikers with EnumObjects, and turns a moniker back into a node with GetItemObject. The
 * nodes of a tree share one ServerShared, whose single lock guards child maps, key states,
 * accepted logins and the failure counters. Since that lock is common to parent and child, it is
 * released before a call goes down to a child.
 */
#include "tools/hostsim/hostnode.h"

#include "monikers/bindhost.h"
#include "monikers/enummoniker.h"
#include "monikers/monikerids.h"
#include "monikers/monikermodule.h"
#include "platform/base/textconv.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "securityhelper/blobreader.h"
#include "securityhelper/credentialblob.h"

namespace hostsim {

namespace {

// The item's name: the display name after "ItemMoniker:" (the whole name otherwise).
HRESULT ItemName(IMoniker* item, std::u16string& name)
{
    LPOLESTR text = nullptr;
    const HRESULT hr = item->GetDisplayName(nullptr, nullptr, &text);
    if (FAILED(hr))
        return hr;
    // The text is copied before it is freed; GetDisplayName leaves the caller owning a block from
    // the COM task allocator.
    std::u16string display(WideView(text));
    CoTaskMemFree(text);
    constexpr std::u16string_view prefix = u"ItemMoniker:";
    if (display.compare(0, prefix.size(), prefix) == 0)
        display.erase(0, prefix.size());
    name = std::move(display);
    return S_OK;
}

}   // namespace

// Has to run right after creation, before the node is shared, because the methods that touch the
// tree lock through m_shared.
void CHostNode::Init(std::shared_ptr<ServerShared> shared, std::u16string name, bool key)
{
    m_shared = std::move(shared);
    m_name = std::move(name);
    m_key = key;
}

// Finds or creates a direct child. An existing child is returned as it is, and key is then
// ignored. The returned pointer is borrowed: the reference from creation belongs to the tree, and
// RemoveKey or FinalRelease gives it back.
CHostNode* CHostNode::Child(const std::u16string& name, bool key)
{
    std::lock_guard lock(m_shared->lock);
    auto found = m_children.find(name);
    if (found != m_children.end())
        return found->second;
    ComObject<CHostNode>* child = nullptr;
    if (FAILED(CreateComObject(&child)))
        return nullptr;
    child->Init(m_shared, name, key);
    m_children.emplace(name, child);
    return child;
}

// Walks one level per call: "a/b/c" looks up "a" here and passes "b/c" on to it. False means that
// a step is missing or that the last node is not a key.
bool CHostNode::SetKeyState(const std::u16string& path, LONG state)
{
    const std::size_t slash = path.find(u'/');
    CHostNode* node = nullptr;
    {
        std::lock_guard lock(m_shared->lock);
        // Without a slash the position is npos, and substr then returns the whole path.
        auto found = m_children.find(path.substr(0, slash));
        if (found == m_children.end())
            return false;
        node = found->second;
        if (slash == std::u16string::npos) {
            if (!node->m_key)
                return false;
            node->m_state = state;
            return true;
        }
    }
    // Called outside the locked block, because the child takes the same shared lock.
    return node->SetKeyState(path.substr(slash + 1), state);
}

// Takes the same walk as SetKeyState, but detaches the last node. Only a key can be removed;
// anything else gives false and leaves the tree alone.
bool CHostNode::RemoveKey(const std::u16string& path)
{
    const std::size_t slash = path.find(u'/');
    CHostNode* node = nullptr;
    {
        std::lock_guard lock(m_shared->lock);
        auto found = m_children.find(path.substr(0, slash));
        if (found == m_children.end())
            return false;
        node = found->second;
        if (slash == std::u16string::npos) {
            if (!node->m_key)
                return false;
            // A client may still hold the node after it has left the tree. The mark makes its next
            // GetState report a disconnect.
            node->m_gone = true;
            m_children.erase(found);
        }
    }
    if (slash == std::u16string::npos) {
        // Done after unlocking, since this may be the last reference, and FinalRelease takes the
        // shared lock itself.
        static_cast<IMediaServerObject*>(node)->Release();   // the tree's reference
        return true;
    }
    return node->RemoveKey(path.substr(slash + 1));
}

// Accepts a blob of exactly the expected size that decodes to one of the listed name and password
// pairs.
bool CHostNode::CheckLogin(LONG cbBlob, const BYTE* pbBlob) const
{
    if (cbBlob != static_cast<LONG>(kCredentialBlobSize) || !pbBlob)
        return false;
    std::u16string name, password;
    if (FAILED(ReadAuthenticationBlob(pbBlob, static_cast<DWORD>(cbBlob), name, password)))
        return false;
    bool accepted = false;
    {
        std::lock_guard lock(m_shared->lock);
        // Noted before the comparison, so a test sees the name of a refused login too. A blob that
        // cannot be decoded leaves the previous name.
        m_shared->lastUser = name;
        for (const Login& login : m_shared->logins) {
            if (login.name == name && login.password == password)
                accepted = true;
        }
    }
    // Clears the decoded password from memory once it has been compared; the size is in bytes, two
    // per character.
    WipeSecret(password.data(), password.size() * sizeof(char16_t));
    return accepted;
}

STDMETHODIMP CHostNode::GetConfigInterface(REFIID riid, void** ppv, LONG cbBlob, const BYTE* pbBlob)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!CheckLogin(cbBlob, pbBlob))
        return E_ACCESSDENIED;
    {
        std::lock_guard lock(m_shared->lock);
        // Checked after the login, so a refused login does not use up one of the planned failures.
        if (m_shared->failBinds > 0) {
            --m_shared->failBinds;
            return E_FAIL;
        }
    }
    return static_cast<IMediaServerObject*>(this)->QueryInterface(riid, ppv);
}

// The three texts are separate task allocator blocks that the caller frees. m_name is read without
// the lock, which relies on Init having finished before the node is shared.
STDMETHODIMP CHostNode::GetServerTexts(LPOLESTR* pszFirst, LPOLESTR* pszSecond, LPOLESTR* pszThird)
{
    if (!pszFirst || !pszSecond || !pszThird)
        return E_POINTER;
    *pszFirst = CoTaskMemStrDup(m_name);
    *pszSecond = CoTaskMemStrDup(u"hostsim");
    *pszThird = CoTaskMemStrDup(u"");
    return S_OK;
}

STDMETHODIMP CHostNode::EnumObjects(IEnumMoniker** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    // Only the names are copied under the lock, so the moniker calls below run without holding it.
    // The list is a snapshot: a child added or removed later does not change it.
    std::vector<std::u16string> names;
    {
        std::lock_guard lock(m_shared->lock);
        for (const auto& [name, child] : m_children)
            names.push_back(name);
    }
    // Item monikers of the moniker server's own class, parsed as a client would.
    ComPtr<IParseDisplayName> parser;
    HRESULT hr = TheMonikerModule().GetClassObject(CLSID_ItemMoniker, IIDOf<IParseDisplayName>(),
                                                   reinterpret_cast<void**>(&parser));
    ComPtr<IBindCtx> context;
    if (SUCCEEDED(hr))
        hr = CreateBindCtx(0, &context);
    std::vector<ComPtr<IMoniker>> items;
    for (const std::u16string& name : names) {
        // Stops at the first failure, including one from getting the parser or the bind context.
        // The check after the loop catches a failure on the last name, or any earlier one when
        // there are no children.
        if (FAILED(hr))
            return hr;
        const std::u16string text = u"ItemMoniker:" + name;
        ULONG eaten = 0;
        ComPtr<IMoniker> item;
        hr = parser->ParseDisplayName(context, const_cast<LPOLESTR>(text.c_str()), &eaten, &item);
        items.push_back(item);
    }
    if (FAILED(hr))
        return hr;
    // The moniker server's enumerator: passed to another process it arrives as a snapshot.
    ComObject<CEnumMoniker>* enumerator = nullptr;
    hr = CreateComObject(&enumerator);
    if (FAILED(hr))
        return hr;
    // Plain pointers borrowed from items, which has to outlive the InitCopy call.
    std::vector<IMoniker*> raw;
    for (const ComPtr<IMoniker>& item : items)
        raw.push_back(item.Get());
    hr = enumerator->InitCopy(raw.data(), raw.data() + raw.size());
    if (SUCCEEDED(hr))
        hr = enumerator->QueryInterface(IID_IEnumMoniker, reinterpret_cast<void**>(ppEnum));
    // Drops the creation reference. After success the caller's reference keeps the enumerator
    // alive; after a failure this destroys it.
    enumerator->Release();
    return hr;
}

// Looks the name up among direct children only, so deeper nodes are reached one level at a time.
STDMETHODIMP CHostNode::GetItemObject(IMoniker* pmkItem, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!pmkItem)
        return E_INVALIDARG;
    std::u16string name;
    HRESULT hr = ItemName(pmkItem, name);
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> child;
    {
        std::lock_guard lock(m_shared->lock);
        auto found = m_children.find(name);
        if (found == m_children.end())
            return MK_E_NOOBJECT;
        // Takes a reference while the lock is held, so a RemoveKey at the same moment cannot
        // destroy the node before the QueryInterface below, which runs unlocked.
        child = static_cast<IMediaServerObject*>(found->second);
    }
    return child->QueryInterface(riid, ppv);
}

// The node acts as its own container, so the request goes to its own QueryInterface.
STDMETHODIMP CHostNode::GetContainerInterface(REFIID riid, void** ppv)
{
    return static_cast<IMediaServerObject*>(this)->QueryInterface(riid, ppv);
}

STDMETHODIMP CHostNode::GetContainerMoniker(IMoniker** ppmk)
{
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CHostNode::GetState(LONG* state)
{
    if (!state)
        return E_POINTER;
    std::lock_guard lock(m_shared->lock);
    // Tested before the failure counter, so reading a removed key does not use up a planned
    // failure. Both cases give the same code and leave *state untouched.
    if (m_gone)
        return RPC_E_DISCONNECTED;
    if (m_shared->failReads > 0) {
        --m_shared->failReads;
        return RPC_E_DISCONNECTED;
    }
    *state = m_state;
    return S_OK;
}

// Offers IHostKey on key nodes only; others answer E_NOINTERFACE, so a client can tell the two
// kinds apart by asking. The reference added here belongs to the caller.
HRESULT CHostNode::KeyOnly(REFIID, void** ppv)
{
    if (!m_key) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IHostKey*>(this);
    static_cast<IMediaServerObject*>(this)->AddRef();
    return S_OK;
}

void CHostNode::FinalRelease()
{
    std::map<std::u16string, CHostNode*> children;
    {
        std::lock_guard lock(m_shared->lock);
        // Empties the map under the lock and releases the children after it, because a child's
        // last release runs its own FinalRelease, which takes the same lock. A whole subtree comes
        // down this way, except for nodes a client still holds.
        children.swap(m_children);
    }
    for (auto& [name, child] : children)
        static_cast<IMediaServerObject*>(child)->Release();
}

// The creation reference passes to the caller, who must release it to take the tree down. The root
// is not a key, and *node is set only on success.
HRESULT CreateServerNode(std::shared_ptr<ServerShared> shared, CHostNode** node)
{
    ComObject<CHostNode>* root = nullptr;
    const HRESULT hr = CreateComObject(&root);
    if (FAILED(hr))
        return hr;
    root->Init(std::move(shared), u"server", false);
    *node = root;
    return S_OK;
}

}   // namespace hostsim
