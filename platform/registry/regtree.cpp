/*
 * Keeps keys as a tree in which each node owns its subkeys and values, and finds them by
 * case-folded name. Subkeys are held sorted by FoldedLess, which FindChild's binary search depends
 * on and AddChild preserves; values stay in insertion order and are searched one by one.
 * SplitKeyPath turns a path into the list of names that FindPath then follows downwards.
 */
#include "platform/registry/regtree.h"

#include <algorithm>

#include "platform/registry/casefold.h"

namespace {

// Compares folded code units, and on a common prefix the shorter name comes first, so "Ab"
// precedes "abc". The order must agree with EqualsFolded, or FindChild would miss existing keys.
bool FoldedLess(std::u16string_view a, std::u16string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t fa = FoldCase(a[i]);
        const char16_t fb = FoldCase(b[i]);
        if (fa != fb)
            return fa < fb;
    }
    return a.size() < b.size();
}

}   // namespace

RegNode* RegNode::FindChild(std::u16string_view name) const
{
    auto it = std::lower_bound(m_children.begin(), m_children.end(), name,
                               [](const std::unique_ptr<RegNode>& c, std::u16string_view n) {
                                   return FoldedLess(c->Name(), n);
                               });
    // lower_bound gives the first subkey not below the name, which may be a different, later key.
    if (it != m_children.end() && EqualsFolded((*it)->Name(), name))
        return it->get();
    return nullptr;
}

// Does not look for a duplicate; the caller must have checked. Nodes are held by pointer, so
// references to siblings stay valid when the vector grows.
RegNode& RegNode::AddChild(std::u16string name, std::uint64_t id)
{
    auto it = std::lower_bound(m_children.begin(), m_children.end(), name,
                               [](const std::unique_ptr<RegNode>& c, std::u16string_view n) {
                                   return FoldedLess(c->Name(), n);
                               });
    it = m_children.insert(it, std::make_unique<RegNode>(std::move(name), id));
    return **it;
}

bool RegNode::RemoveChild(std::u16string_view name)
{
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [&](const std::unique_ptr<RegNode>& c) { return EqualsFolded(c->Name(), name); });
    if (it == m_children.end())
        return false;
    // Destroys the whole subtree below the subkey as well.
    m_children.erase(it);
    return true;
}

void RegNode::Clear()
{
    m_children.clear();
    m_values.clear();
}

// The pointer goes into the vector, so adding or removing a value can invalidate it.
const RegValue* RegNode::FindValue(std::u16string_view name) const
{
    for (const RegValue& v : m_values) {
        if (EqualsFolded(v.name, name))
            return &v;
    }
    return nullptr;
}

bool RegNode::SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data)
{
    for (RegValue& v : m_values) {
        if (EqualsFolded(v.name, name)) {
            if (v.type == type && v.data == data)
                return false;
            v.type = type;
            v.data = std::move(data);
            return true;
        }
    }
    m_values.push_back(RegValue{std::u16string(name), type, std::move(data)});
    return true;
}

bool RegNode::RemoveValue(std::u16string_view name)
{
    auto it = std::find_if(m_values.begin(), m_values.end(),
                           [&](const RegValue& v) { return EqualsFolded(v.name, name); });
    if (it == m_values.end())
        return false;
    m_values.erase(it);
    return true;
}

std::vector<std::u16string> SplitKeyPath(std::u16string_view path)
{
    std::vector<std::u16string> names;
    std::size_t start = 0;
    // For "a\\b" with a doubled backslash the pieces are "a", an empty one that is skipped, and
    // "b". An empty path gives no names, and FindPath then returns its starting key.
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = path.size();
        if (end > start)
            names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

RegNode* FindPath(RegNode& from, const std::vector<std::u16string>& names)
{
    // The cast to const selects the other overload; without it this function would call itself
    // forever.
    return const_cast<RegNode*>(FindPath(static_cast<const RegNode&>(from), names));
}

const RegNode* FindPath(const RegNode& from, const std::vector<std::u16string>& names)
{
    const RegNode* node = &from;
    for (const auto& name : names) {
        node = node->FindChild(name);
        if (!node)
            return nullptr;
    }
    return node;
}
