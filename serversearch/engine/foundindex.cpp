#include "serversearch/engine/foundindex.h"

#include <algorithm>

#include "serversearch/engine/monikerkey.h"

namespace NSServerSearch {

namespace {

// The key, or none also when the moniker's calls fail: such a moniker is compared with
// IsEqual, which reports the same failure as no match.
std::optional<std::u16string> KeyOrNone(IMoniker* moniker)
{
    std::optional<std::u16string> key;
    if (!moniker || FAILED(MonikerKey(moniker, key)))
        return std::nullopt;
    return key;
}

}   // namespace

bool CFoundObjectIndex::Add(SFoundObject object)
{
    if (!object.moniker)
        return false;
    std::optional<std::u16string> ident = KeyOrNone(object.moniker);
    if (ident ? m_byIdent.count(*ident) != 0 : Find(object.moniker) != nullptr)
        return false;   // a duplicate goes with its info object
    SRecord r;
    r.key = object.moniker;
    r.type = object.type;
    r.info = std::move(object.info);
    r.parent = std::move(object.parent);
    r.name = std::move(object.name);
    r.xml = std::move(object.xml);
    r.ident = std::move(ident);
    if (r.parent)
        r.parentIdent = KeyOrNone(r.parent);
    const std::size_t at = m_records.size();
    if (r.ident)
        m_byIdent.emplace(*r.ident, at);
    else
        m_keyless.push_back(at);
    if (r.parentIdent)
        m_childrenOf[*r.parentIdent].push_back(at);
    else if (r.parent)
        m_keylessParent.push_back(at);
    m_records.push_back(std::move(r));
    return true;
}

CFoundObjectIndex::SRecord* CFoundObjectIndex::Find(IMoniker* moniker)
{
    if (!moniker)
        return nullptr;
    if (const std::optional<std::u16string> ident = KeyOrNone(moniker)) {
        const auto it = m_byIdent.find(*ident);
        if (it != m_byIdent.end())
            return &m_records[it->second];
    }
    // Records without a key, newest first, as the list is walked.
    for (auto it = m_keyless.rbegin(); it != m_keyless.rend(); ++it) {
        SRecord& r = m_records[*it];
        if (r.key.Get() == moniker || r.key->IsEqual(moniker) == S_OK)
            return &r;
    }
    return nullptr;
}

HRESULT CFoundObjectIndex::Children(IMoniker* parent, std::vector<SRecord*>& out)
{
    out.clear();
    if (!parent)
        return S_OK;
    std::optional<std::u16string> ident;
    const HRESULT hr = MonikerKey(parent, ident);
    if (FAILED(hr))
        return hr;
    std::vector<std::size_t> found;
    if (ident) {
        const auto it = m_childrenOf.find(*ident);
        if (it != m_childrenOf.end())
            found = it->second;
    }
    for (std::size_t at : m_keylessParent) {
        const HRESULT same = m_records[at].parent->IsEqual(parent);
        if (FAILED(same))
            return same;
        if (same == S_OK)
            found.push_back(at);
    }
    std::sort(found.begin(), found.end(), std::greater<>());   // newest first
    out.reserve(found.size());
    for (std::size_t at : found)
        out.push_back(&m_records[at]);
    return S_OK;
}

void CFoundObjectIndex::ForEach(const std::function<void(SRecord&)>& f)
{
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
        f(*it);
}

void CFoundObjectIndex::Clear()
{
    m_byIdent.clear();
    m_childrenOf.clear();
    m_keyless.clear();
    m_keylessParent.clear();
    m_records.clear();
}

}   // namespace NSServerSearch
