/*
 * Walks, grows, copies and stores a tree of named option nodes. Path lookups take one name at a
 * time through FindChild or GetChild, and GetOption and SetOption use that walk in its creating
 * mode. Saving writes a node's children before its own property bag, because the Subnodes list in
 * the bag names just the children that got a storage. Loading goes the other way: it reads the bag
 * first and follows that list into the sub-storages.
 */
#include "serversearch/options/optiontree.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/propbag.h"
#include "platform/com/storage.h"
#include "connectionbar/searchtext.h"

namespace OptionTree {

// With creation on, "a/../b" makes a, steps back through m_parent and returns b, so a remains as
// an empty node. A trailing slash makes no difference: "a/" leaves rest empty and returns a.
template <class TOption>
CAppOptionTreeT<TOption>* CAppOptionTreeT<TOption>::FindNode(std::string_view path, bool mustExist)
{
    // Walks iteratively, so a long path cannot exhaust the stack.
    CAppOptionTreeT* node = this;
    for (;;) {
        const std::size_t slash = path.find('/');
        const std::string_view head = path.substr(0, slash);
        const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (head.empty())
            return node;
        CAppOptionTreeT* next = nullptr;
        if (head == ".")
            next = node;
        else if (head == "..")
            next = node->m_parent;
        else if (mustExist)
            next = node->FindChild(head);
        else
            next = &node->GetChild(head);
        if (rest.empty() || !next)
            return next;
        node = next;
        path = rest;
    }
}

// Scans in insertion order, so the first of two siblings with the same name wins; SetName does not
// check for duplicates.
template <class TOption>
CAppOptionTreeT<TOption>* CAppOptionTreeT<TOption>::FindChild(std::string_view name) const
{
    for (const auto& child : m_children)
        if (child->m_name == name)
            return child.get();
    return nullptr;
}

template <class TOption>
CAppOptionTreeT<TOption>& CAppOptionTreeT<TOption>::GetChild(std::string_view name)
{
    if (CAppOptionTreeT* found = FindChild(name))
        return *found;
    // Children keep a raw pointer to their parent, and callers keep references to nodes. Holding
    // each node by unique_ptr keeps its address fixed while siblings come and go.
    m_children.push_back(std::make_unique<CAppOptionTreeT>(std::string(name), this));
    m_hasChildren = true;
    return *m_children.back();
}

// Matches by address, not by name. Erasing destroys the child's whole subtree, so pointers into it
// are invalid after a true result.
template <class TOption>
bool CAppOptionTreeT<TOption>::RemoveChild(const CAppOptionTreeT* child)
{
    const auto it = std::find_if(m_children.begin(), m_children.end(), [child](const auto& c) { return c.get() == child; });
    if (it == m_children.end())
        return false;
    m_children.erase(it);
    return true;
}

template <class TOption>
void CAppOptionTreeT<TOption>::CopyFrom(const CAppOptionTreeT& other)
{
    if (&other == this)
        return;
    std::vector<std::pair<CAppOptionTreeT*, const CAppOptionTreeT*>> pending{{this, &other}};
    while (!pending.empty()) {
        const auto [to, from] = pending.back();
        pending.pop_back();
        to->m_option = from->m_option;
        to->m_hasChildren = from->m_hasChildren;
        // The old children are destroyed before the source's children are read; a source lying
        // among them would be gone by then.
        to->m_children.clear();
        for (const auto& child : from->m_children) {
            // Each child is appended in source order now and filled when its pair is popped, so
            // the stack's last-in order does not disturb the order of siblings.
            to->m_children.push_back(std::make_unique<CAppOptionTreeT>(child->m_name, to));
            pending.emplace_back(to->m_children.back().get(), child.get());
        }
    }
}

// The pointer handed out is to the node's own option and lasts as long as the node. A null option
// yields false, but the nodes of the path have been created by then.
template <class TOption>
bool CAppOptionTreeT<TOption>::GetOption(std::string_view path, TOption** option)
{
    CAppOptionTreeT* node = FindNode(path, false);
    if (!node || !option)
        return false;
    *option = &node->m_option;
    return true;
}

template <class TOption>
bool CAppOptionTreeT<TOption>::SetOption(std::string_view path, const TOption& option)
{
    CAppOptionTreeT* node = FindNode(path, false);
    if (!node)
        return false;
    node->m_option = option;
    return true;
}

// The header declares this instantiation extern, so the members defined above are generated here;
// another option type would need its own line.
template class CAppOptionTreeT<SGenericOption>;

}   // namespace OptionTree

namespace {

constexpr DWORD kOpenMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;                 // 0x12
constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE; // 0x1012
constexpr char16_t kNodeStream[] = u"Node";

std::u16string SubStorageName(const std::string& childName)
{
    return Utf8ToUtf16(childName + "|subnode");
}

// A bag property read as text; false when missing or not convertible.
bool ReadTextProperty(IPropertyBag* bag, const char16_t* name, std::string& text)
{
    CComVariant value;
    if (FAILED(bag->Read(name, &value, nullptr)))
        return false;
    if (value.vt != VT_BSTR && FAILED(value.ChangeType(VT_BSTR)))
        return false;
    // A VT_BSTR with a null pointer counts as an empty string in COM, so it reads as present but
    // empty.
    text = Utf16ToUtf8(value.bstrVal ? std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)) : std::u16string_view());
    return true;
}

}   // namespace

bool CGenericOptionTree::SaveToStorage(IStorage* storage)
{
    return storage && SaveNode(m_root, storage);
}

bool CGenericOptionTree::LoadFromStorage(IStorage* storage)
{
    return storage && LoadNode(m_root, storage, 0);
}

bool CGenericOptionTree::SaveNode(COptionNode& node, IStorage* storage)
{
    bool result = true;
    std::string subnodes;
    for (const auto& child : node.GetChildren()) {
        const std::u16string name = SubStorageName(child->Name());
        ComPtr<IStorage> sub;
        // Opening comes before creating, so a repeated save updates the storage in place. The
        // storage of a child removed since then is not deleted, but it drops out of Subnodes and
        // LoadNode no longer visits it.
        if (FAILED(storage->OpenStorage(name.c_str(), nullptr, kOpenMode, nullptr, 0, &sub))) {
            sub = nullptr;
            if (FAILED(storage->CreateStorage(name.c_str(), kCreateMode, 0, 0, &sub)))
                sub = nullptr;
        }
        if (!sub) {
            result = false;
            continue;
        }
        subnodes += child->Name() + ";";
        // The call stands left of the && so that it still runs after an earlier child has failed.
        result = SaveNode(*child, sub) && result;
    }

    ComPtr<IStream> stream;
    if (storage->OpenStream(kNodeStream, nullptr, kOpenMode, 0, &stream) != S_OK) {
        stream = nullptr;
        if (FAILED(storage->CreateStream(kNodeStream, kCreateMode, 0, 0, &stream)))
            return false;
    }
    ComPtr<IPropertyBag> bag;
    if (FAILED(stream.QueryInterface(&bag)))
        return false;
    CComVariant name(std::u16string_view(Utf8ToUtf16(node.Name())));
    CComVariant list(std::u16string_view(Utf8ToUtf16(subnodes)));
    result = SUCCEEDED(bag->Write(u"Name", &name)) && result;
    result = SUCCEEDED(bag->Write(u"Value", &node.Value())) && result;
    result = SUCCEEDED(bag->Write(u"Subnodes", &list)) && result;
    return result;
}

bool CGenericOptionTree::LoadNode(COptionNode& node, IStorage* storage, int depth)
{
    // The root has depth 0, so a node at depth 32 still loads and one at depth 33 is refused,
    // which makes the whole result false.
    if (depth > kMaxLoadDepth)
        return false;
    ComPtr<IStream> stream;
    if (FAILED(storage->OpenStream(kNodeStream, nullptr, kOpenMode, 0, &stream)))
        return false;
    ComPtr<IPropertyBag> bag;
    if (FAILED(stream.QueryInterface(&bag)))
        return false;
    std::string name;
    if (!ReadTextProperty(bag, u"Name", name))
        return false;
    // The node's current type is the wanted one; a new node (VT_EMPTY) takes the stored type.
    if (FAILED(bag->Read(u"Value", &node.Value(), nullptr)))
        return false;
    node.SetName(std::move(name));

    std::string subnodes;
    // A bag without a readable list is taken as a leaf, not as an error.
    if (!ReadTextProperty(bag, u"Subnodes", subnodes))
        return true;
    bool result = true;
    for (const std::string& piece : NSServerSearch::SplitLines<char>(subnodes, ";")) {
        if (piece.empty())
            continue;
        ComPtr<IStorage> sub;
        if (FAILED(storage->OpenStorage(SubStorageName(piece).c_str(), nullptr, kOpenMode, nullptr, 0, &sub)))
            continue;
        // A child of this name that already exists is updated. If its load fails, the node stays
        // in the tree and the remaining children are still read.
        result = LoadNode(node.GetChild(piece), sub, depth + 1) && result;
    }
    return result;
}
