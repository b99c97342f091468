// Storage objects over the element tree of platform/com/storagetree.h.

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/textconv.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/storagetree.h"
#include "platform/com/taskmem.h"

namespace storage_detail {

namespace {

// The low two bits hold the access mode: 0 read, 1 write, 2 read and write. 3 is no mode;
// STGM_CREATE | STGM_READWRITE, 0x1002, gives 2 and passes.
HRESULT CheckOpenMode(DWORD mode) { return (mode & 3) == 3 ? STG_E_INVALIDFLAG : S_OK; }

HRESULT CheckElementName(LPCOLESTR name, std::u16string& out)
{
    if (!name)
        return STG_E_INVALIDPOINTER;
    const std::u16string_view view = WideView(name);
    if (view.empty() || view.size() > kStorageMaxNameLength)
        return STG_E_INVALIDNAME;
    out.assign(view);
    return S_OK;
}

using StatList = std::vector<ElementStat>;

// Walks a snapshot taken by EnumElements, so later changes to the storage do not show. Clones
// share the one constant list and differ just in position; m_lock guards the position.
class StatEnum : public ComObjectRoot, public IEnumSTATSTG {
public:
    BEGIN_COM_MAP(StatEnum)
        COM_INTERFACE_ENTRY(IEnumSTATSTG)
    END_COM_MAP()

    void Init(std::shared_ptr<const StatList> items, std::size_t pos)
    {
        m_items = std::move(items);
        m_pos = pos;
    }

    STDMETHODIMP Next(ULONG celt, STATSTG* rgelt, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (!rgelt || (!fetched && celt != 1))
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(m_lock);
        ULONG n = 0;
        while (n < celt && m_pos < m_items->size()) {
            if (HRESULT hr = FillStat((*m_items)[m_pos], 0, STATFLAG_DEFAULT, &rgelt[n]); FAILED(hr)) {
                // Undoes a batch that fails halfway: starting at m_pos 4 with the third element
                // failing, n is 2 and m_pos 6, so two names are freed and m_pos goes back to 4.
                // *fetched is still 0, and a retry starts at the same element.
                for (ULONG i = 0; i < n; ++i) {
                    CoTaskMemFree(rgelt[i].pwcsName);
                    rgelt[i].pwcsName = nullptr;
                }
                m_pos -= n;
                return hr;
            }
            ++n;
            ++m_pos;
        }
        if (fetched)
            *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG celt) override
    {
        std::lock_guard lock(m_lock);
        // The step is cut to what is left, so m_pos cannot pass the end: at 3 of 5, Skip(4) moves
        // to 5 and answers S_FALSE.
        const std::size_t left = m_items->size() - m_pos;
        m_pos += std::min<std::size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        std::lock_guard lock(m_lock);
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumSTATSTG** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        ComObject<StatEnum>* clone = nullptr;
        const HRESULT hr = CreateComObject(&clone);
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(m_lock);
        clone->Init(m_items, m_pos);
        *out = clone;
        return S_OK;
    }

private:
    std::mutex m_lock;
    std::shared_ptr<const StatList> m_items;
    std::size_t m_pos = 0;
};



// A handle on one storage node of a shared tree. The mode belongs to the handle, the contents to
// the node, so several handles may show the same element. Methods that touch the node check their
// arguments first, then take the tree's lock and check the state under it, since another thread
// may have changed the tree.
class StorageObject : public ComObjectRoot, public ElementObject, public IStorage {
public:
    BEGIN_COM_MAP(StorageObject)
        COM_INTERFACE_ENTRY(IStorage)
    END_COM_MAP()

    void Init(std::shared_ptr<Tree> tree, std::shared_ptr<Node> node, DWORD mode)
    {
        InitElement(std::move(tree), std::move(node), mode);
    }

    STDMETHODIMP CreateStream(LPCOLESTR name, DWORD mode, DWORD r1, DWORD r2, IStream** out) override
    {
        return Create(false, name, mode, r1 || r2, reinterpret_cast<void**>(out));
    }
    STDMETHODIMP OpenStream(LPCOLESTR name, void* r1, DWORD mode, DWORD r2, IStream** out) override
    {
        return Open(false, name, mode, r1 || r2, reinterpret_cast<void**>(out));
    }
    STDMETHODIMP CreateStorage(LPCOLESTR name, DWORD mode, DWORD r1, DWORD r2, IStorage** out) override
    {
        return Create(true, name, mode, r1 || r2, reinterpret_cast<void**>(out));
    }
    STDMETHODIMP OpenStorage(LPCOLESTR name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                             IStorage** out) override
    {
        return Open(true, name, mode, priority || exclude || reserved, reinterpret_cast<void**>(out));
    }
    STDMETHODIMP CopyTo(DWORD, const IID*, SNB, IStorage*) override { return STG_E_UNIMPLEMENTEDFUNCTION; }
    STDMETHODIMP MoveElementTo(LPCOLESTR, IStorage*, LPCOLESTR, DWORD) override
    {
        return STG_E_UNIMPLEMENTEDFUNCTION;
    }
    STDMETHODIMP Commit(DWORD) override
    {
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckAlive(); FAILED(hr))
            return hr;
        return m_tree->CommitLocked();
    }
    // Changes go straight into the tree and the handle holds none back, so there is nothing to
    // drop.
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP EnumElements(DWORD r1, void* r2, DWORD r3, IEnumSTATSTG** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (r1 || r2 || r3)
            return STG_E_INVALIDPARAMETER;
        return com_detail::Guard([&] {
            // The elements are copied under the lock, and the enumerator is built once it is
            // released; enumerating then needs no tree lock.
            auto items = std::make_shared<StatList>();
            {
                std::lock_guard lock(m_tree->lock);
                if (HRESULT hr = CheckAlive(); FAILED(hr))
                    return hr;
                for (const auto& [key, child] : m_node->children)
                    items->push_back(StatOf(*child));
            }
            ComObject<StatEnum>* e = nullptr;
            if (HRESULT hr = CreateComObject(&e); FAILED(hr))
                return hr;
            e->Init(std::move(items), 0);
            *out = e;
            return S_OK;
        });
    }
    STDMETHODIMP DestroyElement(LPCOLESTR name) override
    {
        std::u16string key;
        if (HRESULT hr = CheckElementName(name, key); FAILED(hr))
            return hr;
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckWrite(); FAILED(hr))
            return hr;
        auto it = m_node->children.find(key);
        if (it == m_node->children.end())
            return STG_E_FILENOTFOUND;
        // Marking and counting must come before the erase, which may free the node. The count
        // covers the removed subtree, so that m_tree->elements stays in step with the 1 that
        // Create adds per element.
        MarkRemoved(*it->second);
        m_tree->elements -= CountElements(*it->second);
        m_node->children.erase(it);
        Changed(*m_node);
        return S_OK;
    }
    STDMETHODIMP RenameElement(LPCOLESTR oldName, LPCOLESTR newName) override
    {
        std::u16string from, to;
        if (HRESULT hr = CheckElementName(oldName, from); FAILED(hr))
            return hr;
        if (HRESULT hr = CheckElementName(newName, to); FAILED(hr))
            return hr;
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckWrite(); FAILED(hr))
            return hr;
        auto it = m_node->children.find(from);
        if (it == m_node->children.end())
            return STG_E_FILENOTFOUND;
        // Renaming an element to its own name ends here too, as the lookup finds the element
        // itself.
        if (m_node->children.count(to))
            return STG_E_FILEALREADYEXISTS;
        return com_detail::Guard([&] {
            // The local shared_ptr keeps the node alive across the erase. The new entry goes in
            // first: if emplace throws, the element still stands under its old name.
            auto node = it->second;
            m_node->children.emplace(to, node);
            m_node->children.erase(from);
            node->name = to;
            Changed(*m_node);
            return S_OK;
        });
    }
    STDMETHODIMP SetElementTimes(LPCOLESTR name, const FILETIME* ctime, const FILETIME* atime,
                                 const FILETIME* mtime) override
    {
        std::u16string key;
        if (name)
            if (HRESULT hr = CheckElementName(name, key); FAILED(hr))
                return hr;
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckWrite(); FAILED(hr))
            return hr;
        // Without a name the times go to this storage itself. A null time pointer leaves that time
        // as it is.
        Node* node = m_node.get();
        if (name) {
            auto it = m_node->children.find(key);
            if (it == m_node->children.end())
                return STG_E_FILENOTFOUND;
            node = it->second.get();
        }
        if (ctime)
            node->ctime = *ctime;
        if (atime)
            node->atime = *atime;
        if (mtime)
            node->mtime = *mtime;
        // Changed is not used here because it would overwrite an mtime just set on this storage.
        m_tree->dirty = true;
        return S_OK;
    }
    STDMETHODIMP SetClass(REFCLSID clsid) override
    {
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckWrite(); FAILED(hr))
            return hr;
        m_node->clsid = clsid;
        Changed(*m_node);
        return S_OK;
    }
    STDMETHODIMP SetStateBits(DWORD bits, DWORD mask) override
    {
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckWrite(); FAILED(hr))
            return hr;
        // Bits outside mask keep their value: state 0x30 with bits 0x05 and mask 0x11 gives 0x20 |
        // 0x01, so 0x21.
        m_node->stateBits = (m_node->stateBits & ~mask) | (bits & mask);
        Changed(*m_node);
        return S_OK;
    }
    STDMETHODIMP Stat(STATSTG* out, DWORD flag) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckAlive(); FAILED(hr))
            return hr;
        return com_detail::Guard([&] {
            ElementStat s = StatOf(*m_node);
            if (m_node == m_tree->root)
                s.name = Utf8ToUtf16(m_tree->path);   // a file's root is named by its path
            return FillStat(s, m_mode, flag, out);
        });
    }

private:
    // out is really an IStorage** or IStream** cast to void**, so exactly that interface pointer
    // must be stored. A StorageObject has several bases, and its own address may differ from that
    // of its IStorage part, hence the static_cast.
    HRESULT MakeObject(const std::shared_ptr<Node>& node, DWORD mode, void** out)
    {
        if (node->isStorage) {
            ComObject<StorageObject>* obj = nullptr;
            if (HRESULT hr = CreateComObject(&obj); FAILED(hr))
                return hr;
            obj->Init(m_tree, node, mode);
            *out = static_cast<IStorage*>(obj);
        } else {
            IStream* stream = nullptr;
            if (HRESULT hr = CreateStorageStream(m_tree, node, mode, 0, &stream); FAILED(hr))
                return hr;
            *out = stream;
        }
        return S_OK;
    }

    HRESULT Create(bool storage, LPCOLESTR name, DWORD mode, bool reservedSet, void** out)
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        std::u16string key;
        if (HRESULT hr = CheckElementName(name, key); FAILED(hr))
            return hr;
        if (HRESULT hr = CheckOpenMode(mode); FAILED(hr))
            return hr;
        if (reservedSet)
            return STG_E_INVALIDPARAMETER;
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckWrite(); FAILED(hr))
            return hr;
        // A stream takes its parent's depth and a storage one more, so the limit holds for
        // storages: in a storage at depth 2 a new storage gets 3, a new stream 2.
        const ULONG depth = m_node->depth + (storage ? 1 : 0);
        if (storage && depth > kStorageMaxDepth)
            return STG_E_INVALIDPARAMETER;
        auto it = m_node->children.find(key);
        if (it != m_node->children.end() && !(mode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
        // The replaced element leaves with its whole subtree, so the limit is tested on what
        // remains. In a full tree a new name is refused, while replacing one stream brings the
        // count one below the limit and passes.
        const ULONG replaced = it != m_node->children.end() ? CountElements(*it->second) : 0;
        if (m_tree->elements - replaced >= kStorageMaxElements)
            return STG_E_MEDIUMFULL;
        return com_detail::Guard([&] {
            // The node is made before the map is touched, so a failed allocation leaves the old
            // element in place. The iterator is still valid because the lock has been held since
            // the find. With STGM_CREATE an old element of either kind is replaced.
            auto node = NewNode(storage, key, depth);
            if (it != m_node->children.end()) {
                MarkRemoved(*it->second);
                it->second = node;
            } else {
                m_node->children.emplace(key, node);
            }
            m_tree->elements = m_tree->elements - replaced + 1;
            Changed(*m_node);
            return MakeObject(node, mode, out);
        });
    }

    HRESULT Open(bool storage, LPCOLESTR name, DWORD mode, bool reservedSet, void** out)
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        std::u16string key;
        if (HRESULT hr = CheckElementName(name, key); FAILED(hr))
            return hr;
        if (HRESULT hr = CheckOpenMode(mode); FAILED(hr))
            return hr;
        if (reservedSet)
            return STG_E_INVALIDPARAMETER;
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckAlive(); FAILED(hr))
            return hr;
        auto it = m_node->children.find(key);
        // An element of the other kind counts as not found: asking OpenStorage for a stream gives
        // STG_E_FILENOTFOUND.
        if (it == m_node->children.end() || it->second->isStorage != storage)
            return STG_E_FILENOTFOUND;
        // A child cannot get write access its parent handle lacks: STGM_READWRITE under a parent
        // opened with STGM_READ is refused, while opening for reading passes whatever the parent's
        // mode.
        if (ModeWrites(mode) && !(ModeWrites(m_mode) && m_tree->writable))
            return STG_E_ACCESSDENIED;
        return com_detail::Guard([&] { return MakeObject(it->second, mode, out); });
    }
};


}   // namespace

// Copies the values out of the node, name included, so the result can be used after the tree's
// lock is released. A storage reports size 0.
ElementStat StatOf(const Node& node)
{
    ElementStat s;
    s.name = node.name;
    s.type = node.isStorage ? STGTY_STORAGE : STGTY_STREAM;
    s.size = node.isStorage ? 0 : node.data.size();
    s.ctime = node.ctime;
    s.mtime = node.mtime;
    s.atime = node.atime;
    s.clsid = node.clsid;
    s.stateBits = node.stateBits;
    return s;
}

HRESULT FillStat(const ElementStat& s, DWORD mode, DWORD flag, STATSTG* out)
{
    // Clearing first leaves pwcsName null with STATFLAG_NONAME and after a failed allocation.
    // Otherwise the name is task memory, which the receiver frees with CoTaskMemFree.
    std::memset(out, 0, sizeof *out);
    if (!(flag & STATFLAG_NONAME)) {
        out->pwcsName = CoTaskMemStrDup(s.name);
        if (!out->pwcsName)
            return STG_E_INSUFFICIENTMEMORY;
    }
    out->type = s.type;
    out->cbSize.QuadPart = s.size;
    out->mtime = s.mtime;
    out->ctime = s.ctime;
    out->atime = s.atime;
    out->grfMode = mode;
    out->clsid = s.clsid;
    out->grfStateBits = s.stateBits;
    return S_OK;
}


// Stamps just the given node, not the storages above it. StorageObject calls it with the tree's
// lock held.
void ElementObject::Changed(Node& node)
{
    GetSystemTimeAsFileTime(&node.mtime);
    m_tree->dirty = true;
}

HRESULT CreateRootStorage(std::shared_ptr<Tree> tree, DWORD grfMode, IStorage** ppstg)
{
    ComObject<StorageObject>* obj = nullptr;
    if (HRESULT hr = CreateComObject(&obj); FAILED(hr))
        return hr;
    // Copied out first: within a single call, std::move(tree) could empty tree before tree->root
    // is read.
    auto root = tree->root;
    obj->Init(std::move(tree), std::move(root), grfMode);
    *ppstg = obj;
    return S_OK;
}

}   // namespace storage_detail

HRESULT StgCreateMemoryStorage(IStorage** ppstg)
{
    using namespace storage_detail;
    if (!ppstg)
        return STG_E_INVALIDPOINTER;
    *ppstg = nullptr;
    return com_detail::Guard([&] {
        // The local pointer is given up to the root handle, so the tree lives on through the
        // handles that share it. The root has depth 0, from which Create counts.
        auto tree = std::make_shared<Tree>(NewNode(true, u"", 0), std::string(), true);
        return CreateRootStorage(std::move(tree), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, ppstg);
    });
}
