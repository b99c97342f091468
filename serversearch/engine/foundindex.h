#pragma once
// CFoundObjectIndex: the engine's found-object list, newest first, with two keyed indexes
// (monikerkey.h): one from an object's moniker to its record and one from a parent's moniker
// to its children. Adding an object, finding one and finding a parent's children cost the
// same whether the list holds ten records or ten thousand, so a host whose reply names many
// objects cannot make the search slower with every object it adds.
//
// Identity is IMoniker::IsEqual's: a moniker of the moniker server's classes is found by its
// key. A moniker without a key (another class) is compared with IsEqual against the few
// records of that kind, and a record whose parent has no key is tested with IsEqual when its
// parent's children are asked for.
//
// Not locked: the engine holds its lock around every call.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "serversearch/engine/searchobjects.h"

namespace NSServerSearch {

class CFoundObjectIndex {
public:
    struct SRecord {
        ComPtr<IMoniker> key;
        DWORD type = 0;
        ComPtr<IUnknown> info;
        ComPtr<IMoniker> parent;
        bool selected = false;
        std::u16string name;
        std::u16string xml;
        std::optional<std::u16string> ident;         // the key's text
        std::optional<std::u16string> parentIdent;   // the parent's, when it has one
    };

    // Stores a copy at the front; false (nothing kept) without a moniker or when a record of
    // the same object exists (the first keeps its name, type and info object).
    bool Add(SFoundObject object);
    // The record of the object, or null.
    SRecord* Find(IMoniker* moniker);
    // The records whose parent is `parent`, in list order (newest first). A moniker that
    // fails its own calls gives their HRESULT and nothing.
    HRESULT Children(IMoniker* parent, std::vector<SRecord*>& out);
    // Every record, in list order.
    void ForEach(const std::function<void(SRecord&)>& f);
    std::size_t Size() const { return m_records.size(); }
    void Clear();

private:
    std::deque<SRecord> m_records;   // oldest first: the list order is the reverse
    std::unordered_map<std::u16string, std::size_t> m_byIdent;
    std::unordered_map<std::u16string, std::vector<std::size_t>> m_childrenOf;   // oldest first
    std::vector<std::size_t> m_keyless;         // records whose moniker has no key
    std::vector<std::size_t> m_keylessParent;   // records whose parent has no key
};

}   // namespace NSServerSearch
