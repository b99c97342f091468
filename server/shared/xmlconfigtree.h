#pragma once
// The XmlConfig tree binding: lists of program records bound to "item" elements of a
// configuration document, one direction at a time.
//
// Writing: each record becomes one new "item" below the list's element; the record's own
// exchange function writes the item's attributes.
// Reading: the file's items are merged into the list the program holds. A record whose item
// is still there stays in place (read again when its item changed); a record whose item
// is gone is removed; an item that matches no record becomes a new record at the end.
// Items match by the key XPath in the list element's attribute "KeyXPath", or, without
// one, by comparing whole elements. An item that fails to read is skipped and traced; the
// items after it are still read.
//
// Usage, one exchange:
//     CXmlConfigTreeNode root(write, config.m_spRootElement, nullptr, true);
//     CXmlConfigTree<CCamConfig> cams(u"cams", records, ExchangeCamera);
//     auto child = root.BindList(cams);     // child->result: the list operation's result
//     root.PopEnabled();
//
// Ownership: a node holds a reference to its element; a binding points at the caller's
// list, which must outlive it, and owns its list-level event sink. Threads: a document and
// its binding tree belong to one thread at a time; per-thread arguments (threadarg.h)
// steer the policy and item events.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "configuration/configinterfaces.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "server/shared/xmlconfighelpers.h"

namespace XmlConfig {

class CXmlConfigTreeBase;

// One node of the binding tree.
class CXmlConfigTreeNode {
public:
    CXmlConfigTreeNode(bool write, IConfigElement* element, CXmlConfigTreeNode* parent, bool append);
    CXmlConfigTreeNode(const CXmlConfigTreeNode&) = delete;
    CXmlConfigTreeNode& operator=(const CXmlConfigTreeNode&) = delete;

    CXmlConfigTreeNode* GetRoot();

    // Binds one list below this node's element and runs its operation (writing the records,
    // or merging the file's items into them). Returns the child node for the list element;
    // the child's result carries the list operation's outcome, also traced when it failed.
    // Afterwards the caller calls PopEnabled on this node (or any node of the tree).
    std::unique_ptr<CXmlConfigTreeNode> BindList(CXmlConfigTreeBase& binding);
    // Drops the top entry of the root's enabled stack, so sibling lists are judged against
    // their parent's entry again.
    void PopEnabled();

    ComPtr<IConfigElement> element;    // null: no such element (reading) or the level is off
    bool write;                         // direction of the whole tree
    bool append;                        // writing appends new list elements; inherited
    CXmlConfigTreeNode* parent;         // null for the root
    std::deque<bool> enabled;           // only the root's is used
    HRESULT result = S_OK;              // the list operation that made this node
};

// A list binding without its record type: what the merge needs of a record list.
class CXmlConfigTreeBase {
public:
    // List-level notifications (events 1 and 2) through the binding's `events`, item-level
    // ones (4 and 8) through the per-thread argument kTagEventArgument.
    class ITagEvent {
    public:
        virtual void Notify(int event, void* list, IConfigElement* element) = 0;
        virtual int GetMask() = 0;
        virtual ~ITagEvent() = default;
    };
    static constexpr int kEventFound = 1;     // the list element was found, before the merge
    static constexpr int kEventMissing = 2;   // the list element is missing
    static constexpr int kEventAppended = 4;  // an item became a new record at the end
    static constexpr int kEventRemoving = 8;  // a record is about to be removed

    explicit CXmlConfigTreeBase(std::u16string listName) : name(std::move(listName)) {}
    virtual ~CXmlConfigTreeBase() = default;
    CXmlConfigTreeBase(const CXmlConfigTreeBase&) = delete;
    CXmlConfigTreeBase& operator=(const CXmlConfigTreeBase&) = delete;

    // Writes every record as a new "item" below element. The first failing record ends the
    // writing and its result is returned (the caller must not save a partial list).
    [[nodiscard]] HRESULT WriteItems(IConfigElement* element);
    // Merges target's items into the list (see the top of this file); target is not changed.
    // S_OK when every item was taken; S_FALSE when some item was skipped (traced); a
    // failure before the merge changed anything.
    [[nodiscard]] HRESULT UpdateList(IConfigElement* target);
    // Reads each target item into the record at the same position when the two differ;
    // nothing is removed or appended. S_FALSE when some item was skipped (traced).
    [[nodiscard]] HRESULT UpdateByPosition(IConfigElement* scratch, IConfigElement* target);
    // Moves `attributes` to or from the list element.
    [[nodiscard]] HRESULT ExchangeAttributes(bool write, IConfigElement* element);
    // The caller's list, as the event sinks receive it.
    virtual void* List() = 0;

    std::u16string name;                                         // list element below the node
    std::unique_ptr<ITagEvent> events;                           // may be null
    bool enabled = true;
    bool append = false;
    std::vector<std::pair<std::u16string, CComBSTR*>> attributes;   // of the list element

protected:
    virtual std::size_t Count() const = 0;
    virtual HRESULT ReadRecord(std::size_t index, IConfigElement* element) = 0;
    virtual HRESULT WriteRecord(std::size_t index, IConfigElement* element) = 0;
    // Reads element into a default record and appends it only when the read succeeded.
    virtual HRESULT AppendRecord(IConfigElement* element) = 0;
    virtual void EraseRecord(std::size_t index) = 0;
};

// The binding of one record type. exchange moves one record to or from one item
// (CXmlExchange::write says which) and returns S_OK on success.
template <class Record>
class CXmlConfigTree : public CXmlConfigTreeBase {
public:
    using Exchange = std::function<HRESULT(CXmlExchange&, Record&)>;

    CXmlConfigTree(std::u16string listName, std::vector<Record>& records, Exchange exchange)
        : CXmlConfigTreeBase(std::move(listName)), m_list(records), m_exchange(std::move(exchange))
    {
    }

protected:
    std::size_t Count() const override { return m_list.size(); }
    HRESULT ReadRecord(std::size_t index, IConfigElement* element) override
    {
        CXmlExchange exchange{0, element};
        return m_exchange(exchange, m_list[index]);
    }
    HRESULT WriteRecord(std::size_t index, IConfigElement* element) override
    {
        CXmlExchange exchange{1, element};
        return m_exchange(exchange, m_list[index]);
    }
    HRESULT AppendRecord(IConfigElement* element) override
    {
        Record record{};
        CXmlExchange exchange{0, element};
        HRESULT hr = m_exchange(exchange, record);
        if (SUCCEEDED(hr))
            m_list.push_back(std::move(record));
        return hr;
    }
    void EraseRecord(std::size_t index) override { m_list.erase(m_list.begin() + std::ptrdiff_t(index)); }

public:
    void* List() override { return &m_list; }

private:
    std::vector<Record>& m_list;
    Exchange m_exchange;
};

}   // namespace XmlConfig
