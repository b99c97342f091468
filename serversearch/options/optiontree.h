#pragma once
// The search settings tree: named nodes, each with a VARIANT value and ordered children,
// addressed from the root by paths such as "NetworkOptions/ConnectionPort". A lookup creates
// the nodes of a path the first time it is used, so a setting never written reads as an
// empty value and each reader supplies its default (searchsettings.h).
//
// Names are 8-bit text (UTF-8), compared byte for byte. Paths: "/" separates names; an empty
// head ends the walk at the current node (so "/x" names the node itself); "." is the node,
// ".." its parent (none at the root).
//
// Storage form (CGenericOptionTree::SaveToStorage / LoadFromStorage): each node's storage
// holds a stream "Node" whose property bag has "Name" (VT_BSTR), "Value" (the VARIANT) and
// "Subnodes" (each child's name followed by ";"), and one sub-storage per child named
// "<child name>|subnode". The root's storage is the caller's. Loading into a tree that has
// nodes updates those of the same names and appends the others. Loading stops descending
// at kMaxLoadDepth levels, whatever the storage nests.
//
// No lock: the tree belongs to one thread at a time (the wizard's, or the engine's caller).

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"

struct IStorage;

struct SGenericOption {
    CComVariant m_value;
    // Fields the component sets to fixed contents and never reads.
    LONG m_reserved1 = 0;
    std::string m_location = "./";
    LONG m_reserved2 = 0;
    std::u16string m_description;
    LONG m_reserved3 = 0;
    LONG m_reserved4 = 0;
};

namespace OptionTree {

template <class TOption>
class CAppOptionTreeT {
public:
    using Children = std::list<std::unique_ptr<CAppOptionTreeT>>;

    explicit CAppOptionTreeT(std::string name = {}, CAppOptionTreeT* parent = nullptr)
        : m_name(std::move(name)), m_parent(parent)
    {
    }
    // Frees the subtree without recursion, so no depth of nodes can exhaust the stack.
    ~CAppOptionTreeT()
    {
        std::vector<std::unique_ptr<CAppOptionTreeT>> pending;
        for (auto& child : m_children)
            pending.push_back(std::move(child));
        m_children.clear();
        while (!pending.empty()) {
            std::unique_ptr<CAppOptionTreeT> node = std::move(pending.back());
            pending.pop_back();
            for (auto& child : node->m_children)
                pending.push_back(std::move(child));
            node->m_children.clear();
        }
    }
    CAppOptionTreeT(const CAppOptionTreeT&) = delete;
    CAppOptionTreeT& operator=(const CAppOptionTreeT&) = delete;

    // The node at path; with mustExist, null when a named node is missing (otherwise it is
    // created). Null when the path walks above the root.
    CAppOptionTreeT* FindNode(std::string_view path, bool mustExist);
    // The first child of that name, appended when there is none.
    CAppOptionTreeT& GetChild(std::string_view name);
    CAppOptionTreeT* FindChild(std::string_view name) const;
    bool HasChild(std::string_view name) const { return FindChild(name) != nullptr; }
    // Removes the child (IPList ranges, the oldest computer name); false when not a child.
    bool RemoveChild(const CAppOptionTreeT* child);
    void RemoveChildren() { m_children.clear(); }
    // Makes this node's option and children a copy of other's (this node keeps its name and
    // parent), without recursion. other must not lie inside this node's subtree.
    void CopyFrom(const CAppOptionTreeT& other);

    // The provider operations: the option at path (created when absent); false only when the
    // path cannot be followed.
    bool GetOption(std::string_view path, TOption** option);
    bool SetOption(std::string_view path, const TOption& option);
    // No file patterns are registered for this tree: every file is accepted.
    bool AcceptFile(std::string_view, DWORD, DWORD) const { return true; }

    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    TOption& Option() { return m_option; }
    const TOption& Option() const { return m_option; }
    VARIANT& Value() { return m_option.m_value; }
    CAppOptionTreeT* Parent() const { return m_parent; }
    const Children& GetChildren() const { return m_children; }
    bool HasChildren() const { return m_hasChildren; }

private:
    TOption m_option;
    std::string m_name;
    bool m_hasChildren = false;   // set by the first append, never cleared
    CAppOptionTreeT* m_parent;
    Children m_children;
};

extern template class CAppOptionTreeT<SGenericOption>;

}   // namespace OptionTree

using COptionNode = OptionTree::CAppOptionTreeT<SGenericOption>;

class CGenericOptionTree {
public:
    static constexpr int kMaxLoadDepth = 32;

    COptionNode& Root() { return m_root; }
    // Every node and value becomes other's (a copy taken before a dialog, given back when
    // it is cancelled).
    void CopyFrom(const CGenericOptionTree& other) { m_root.CopyFrom(other.m_root); }
    COptionNode* FindNode(std::string_view path, bool mustExist = false) { return m_root.FindNode(path, mustExist); }

    // True when every part was written; a failing part does not stop the others. The storage
    // is not committed here.
    bool SaveToStorage(IStorage* storage);
    // True when every part was read.
    bool LoadFromStorage(IStorage* storage);

private:
    static bool SaveNode(COptionNode& node, IStorage* storage);
    static bool LoadNode(COptionNode& node, IStorage* storage, int depth);

    COptionNode m_root;
};
