/*
 * Carries lists of program records to and from "item" elements under a named list element.
 * BindList opens one node per list and either writes the attributes and items or reads them,
 * merging the file into the records through UpdateList. Merging renders the current records into a
 * scratch document and compares elements, so record code is called just for items that differ or
 * are new. An enabled stack kept in the root node switches whole branches off; each BindList
 * pushes one entry that a PopEnabled must take off. Outcomes are left in the node's result.
 */
#include "server/shared/xmlconfigtree.h"

#include <algorithm>
#include <new>
#include <optional>

#include "trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "server/shared/threadarg.h"
#include "server/shared/xpathliteral.h"

namespace XmlConfig {
namespace {

constexpr char16_t kItem[] = u"item";

// The elements among what `xpath` selects, in document order.
HRESULT SelectElements(IConfigElement* parent, const char16_t* xpath, std::vector<ComPtr<IConfigElement>>& elements)
{
    elements.clear();
    std::vector<ComPtr<IUnknown>> items;
    if (HRESULT hr = SelectAll(parent, xpath, items); FAILED(hr))
        return hr;
    for (auto& item : items) {
        ComPtr<IConfigElement> element;
        // Selected objects that are not elements are dropped without an error.
        if (SUCCEEDED(item.QueryInterface(&element)) && element)
            elements.push_back(std::move(element));
    }
    return S_OK;
}

// The item sink a caller may have pushed for this thread, when it wants `event`.
CXmlConfigTreeBase::ITagEvent* ItemEvents(int event)
{
    const CThreadArg* arg = CThreadArg::Find(kTagEventArgument);
    auto* sink = arg ? reinterpret_cast<CXmlConfigTreeBase::ITagEvent*>(arg->value) : nullptr;
    // Null also when the sink's mask lacks the event, so callers need a single test.
    return sink && (sink->GetMask() & event) ? sink : nullptr;
}

bool HasAttribute(IConfigElement* element, const char16_t* name)
{
    CComBSTR ignored;
    // A missing attribute and a failed read both count as absent.
    return GetAttributeValue(element, name, ignored) == S_OK;
}

// Record exchanges are the owner's code; whatever they throw stays inside the binding.
template <typename Call>
HRESULT Guarded(Call&& call) noexcept
{
    // The function is noexcept, so an exception that got past these handlers would end the
    // program.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}   // namespace

CXmlConfigTreeNode::CXmlConfigTreeNode(bool writeTree, IConfigElement* nodeElement, CXmlConfigTreeNode* parentNode,
                                       bool appendLists)
    : element(nodeElement), write(writeTree), append(appendLists), parent(parentNode)
{
}

// Follows plain parent pointers, so a node's ancestors must outlive it.
CXmlConfigTreeNode* CXmlConfigTreeNode::GetRoot()
{
    CXmlConfigTreeNode* node = this;
    while (node->parent)
        node = node->parent;
    return node;
}

void CXmlConfigTreeNode::PopEnabled()
{
    std::deque<bool>& stack = GetRoot()->enabled;
    if (!stack.empty())
        stack.pop_back();
}

// Returns a node on every path, even for a disabled, missing or failed list, so the caller can go
// on binding nested lists beneath it. A failure shows in the child's result and the trace, not as
// a null return.
std::unique_ptr<CXmlConfigTreeNode> CXmlConfigTreeNode::BindList(CXmlConfigTreeBase& binding)
{
    std::deque<bool>& stack = GetRoot()->enabled;
    // An entry is on when the enclosing one is on and the binding is enabled; an empty stack
    // counts as on. Under a disabled outer list, an enabled inner one gets false && true, which is
    // false.
    const bool on = (stack.empty() || stack.back()) && binding.enabled;
    stack.push_back(on);

    bool listAppend = append || binding.append;
    if (!listAppend && element)
        listAppend = HasAttribute(element, u"lookup") || HasAttribute(element, u"appendtags");

    // The null element makes nested BindList calls under this node end here as well.
    if (!element || !on)
        return std::make_unique<CXmlConfigTreeNode>(write, nullptr, this, listAppend);

    const std::string listName = ToUtf8(binding.name);
    if (write) {
        // Appending makes a new list element on each write; otherwise an existing one of that name
        // is reused.
        ComPtr<IConfigElement> list =
            listAppend ? CreateElementPath(element, binding.name) : GetChildElement(element, binding.name, true);
        auto child = std::make_unique<CXmlConfigTreeNode>(true, list, this, listAppend);
        HRESULT hr = list ? binding.ExchangeAttributes(true, list) : E_FAIL;
        if (SUCCEEDED(hr))
            hr = binding.WriteItems(list);
        child->result = hr;
        if (FAILED(hr))
            TRACE_MESSAGE("error", "list %s: writing failed (0x%08X)\n", listName.c_str(), static_cast<unsigned>(hr));
        return child;
    }

    // Looked up without creating, so reading adds nothing to the document.
    ComPtr<IConfigElement> list = GetChildElement(element, binding.name, false);
    if (!list) {
        if (binding.events && (binding.events->GetMask() & CXmlConfigTreeBase::kEventMissing))
            binding.events->Notify(CXmlConfigTreeBase::kEventMissing, binding.List(), nullptr);
        return std::make_unique<CXmlConfigTreeNode>(false, nullptr, this, append);
    }
    auto child = std::make_unique<CXmlConfigTreeNode>(false, list, this, listAppend);
    HRESULT hr = binding.ExchangeAttributes(false, list);
    // Sent between the two steps: the attribute holders are already filled, the records not yet
    // merged.
    if (binding.events && (binding.events->GetMask() & CXmlConfigTreeBase::kEventFound))
        binding.events->Notify(CXmlConfigTreeBase::kEventFound, binding.List(), list);
    if (SUCCEEDED(hr))
        hr = binding.UpdateList(list);
    child->result = hr;
    if (FAILED(hr))
        TRACE_MESSAGE("error", "list %s: reading failed (0x%08X)\n", listName.c_str(), static_cast<unsigned>(hr));
    else if (hr == S_FALSE)
        TRACE_MESSAGE("warning", "list %s: some items were skipped\n", listName.c_str());
    return child;
}

// Appends one item per record in index order; UpdateList depends on item i standing for record i.
// A failure stops the loop and leaves the items made so far, including the one that failed.
HRESULT CXmlConfigTreeBase::WriteItems(IConfigElement* element)
{
    HRESULT hr = S_OK;
    for (std::size_t i = 0; i < Count(); ++i) {
        ComPtr<IConfigElement> item = CreateElementPath(element, kItem);
        if (!item)
            return TRACE_FAILED_CHECK(item, E_FAIL);
        hr = Guarded([&] { return WriteRecord(i, item); });
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
    }
    return hr;
}

HRESULT CXmlConfigTreeBase::ExchangeAttributes(bool write, IConfigElement* element)
{
    for (auto& [attributeName, holder] : attributes) {
        if (!holder)
            continue;
        if (write) {
            HRESULT hr = SetAttributeValue(element, attributeName.c_str(), holder->View());
            if (FAILED(hr))
                return TRACE_FAILED_HR(hr);
        } else {
            // Emptied first, so a missing attribute reads as empty text and not as the previous
            // value. The read's result is dropped, and this direction reports S_OK.
            holder->Empty();
            (void)GetAttributeValue(element, attributeName.c_str(), *holder);
        }
    }
    return S_OK;
}

// Merges in three steps: each record is matched with a file item and that item struck from a
// clone, unmatched records are erased, and what remains in the clone is appended as new. With
// records A, B and items A, C and no key, A stays, B goes and C is added. S_FALSE means that some
// item could not be read.
HRESULT CXmlConfigTreeBase::UpdateList(IConfigElement* target)
{
    if (!target)
        return TRACE_FAILED_CHECK(target, E_POINTER);
    const std::string listName = ToUtf8(name);

    // The records' own written form, item i for record i, is what the file is compared with.
    // An empty list has none, and needs no scratch document (nested lists start empty:
    // one per record of the outer list).
    HRESULT hr = S_OK;
    std::optional<CXmlConfig> scratch;
    std::vector<ComPtr<IConfigElement>> written;
    if (Count() > 0) {
        CComBSTR emptyText(kEmptyConfigText);
        scratch.emplace(nullptr, emptyText);
        if (!scratch->m_spRootElement)
            return TRACE_FAILED_CHECK(scratch->m_spRootElement, E_FAIL);
        if (FAILED(hr = WriteItems(scratch->m_spRootElement)))
            return hr;
        if (FAILED(hr = SelectElements(scratch->m_spRootElement, kItem, written)))
            return TRACE_FAILED_HR(hr);
        // The loops below use one index for elements and records, so the counts have to agree.
        if (written.size() != Count())
            return TRACE_FAILED_CHECK(written.size() == Count(), E_UNEXPECTED);
    }

    const CThreadArg* policy = CThreadArg::Find(kPolicyArgument);
    if (policy && (policy->value & 1)) {
        if (scratch)
            return UpdateByPosition(scratch->m_spRootElement, target);
        // No record to read into: only the file's items are looked at.
        std::vector<ComPtr<IConfigElement>> file;
        if (FAILED(hr = SelectElements(target, kItem, file)))
            return TRACE_FAILED_HR(hr);
        return S_OK;
    }

    // The target stays as it is; matched items are struck from a copy.
    ComPtr<IConfigElement> clone;
    if (FAILED(hr = target->Clone(&clone)) || !clone)
        return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_FAIL);
    CComBSTR key;
    // With a key, a changed item updates its record in place. Without one, only a fully equal item
    // matches, so a change shows up as a removal plus an addition.
    const bool hasKey = GetAttributeValue(target, u"KeyXPath", key) == S_OK;

    bool skipped = false;
    std::vector<std::size_t> removals;
    for (std::size_t i = 0; i < written.size(); ++i) {
        IConfigElement* own = written[i];
        bool remove = false;
        if (hasKey) {
            CComBSTR value;
            if (FAILED(hr = GetValueText(own, key.View(), value)))
                return TRACE_FAILED_HR(hr);
            // The key goes in as an XPath literal, never through XML escaping: XPath does not
            // decode entities, and a quote in the value must not end the literal.
            const std::u16string query = std::u16string(kItem) + u"[" + std::u16string(key.View()) + u"=" +
                                         XPathStringLiteral(value.View()) + u"]";
            // Key @id and value 7 select item[@id=...] with 7 as a quoted literal.
            CComBSTR queryText(query);
            ComPtr<IUnknown> found;
            ComPtr<IConfigElement> match;
            if (SUCCEEDED(clone->SelectSingle(queryText, &found)) && found)
                (void)found.QueryInterface(&match);
            if (!match) {
                remove = true;
            } else {
                // The record's element goes first because attributes present only on the second
                // are not compared. A failed comparison is also nonzero and leads to a read.
                if (CompareElements(own, match, true) != 0) {
                    hr = Guarded([&] { return ReadRecord(i, match); });
                    if (FAILED(hr)) {
                        TRACE_MESSAGE("warning", "list %s: item of record %u does not read (0x%08X); skipped\n",
                                      listName.c_str(), static_cast<unsigned>(i), static_cast<unsigned>(hr));
                        skipped = true;
                        // A failed read may have changed part of the record, so the record is
                        // dropped.
                        remove = true;
                    }
                }
                // Struck so that it can neither match another record nor count as new below. Two
                // records sharing a key need two items; with one, the second record is removed.
                if (FAILED(hr = match->Remove()))
                    return TRACE_FAILED_HR(hr);
            }
        } else {
            std::vector<ComPtr<IConfigElement>> candidates;
            // Selected afresh for each record, since earlier rounds have struck items from the
            // clone.
            if (FAILED(hr = SelectElements(clone, kItem, candidates)))
                return TRACE_FAILED_HR(hr);
            remove = true;
            for (const auto& candidate : candidates) {
                if (CompareElements(own, candidate, true) == 0) {
                    if (FAILED(hr = candidate->Remove()))
                        return TRACE_FAILED_HR(hr);
                    remove = false;
                    // One item per record: of two equal records facing a single equal item, the
                    // first stays and the second is removed.
                    break;
                }
            }
        }
        if (remove) {
            removals.push_back(i);
            // Nothing is erased until the loop ends, so the sink still finds the record in the
            // list.
            if (ITagEvent* sink = ItemEvents(kEventRemoving))
                sink->Notify(kEventRemoving, List(), own);
        }
    }

    // Erases from the highest index down so that the stored lower ones stay valid: for 1 and 3,
    // erasing 1 first would move record 3 to index 2.
    for (auto it = removals.rbegin(); it != removals.rend(); ++it)
        EraseRecord(*it);

    std::vector<ComPtr<IConfigElement>> fresh;
    if (FAILED(hr = SelectElements(clone, kItem, fresh)))
        return TRACE_FAILED_HR(hr);
    // The number traced on failure counts among the new items, not among all items of the file.
    for (std::size_t n = 0; n < fresh.size(); ++n) {
        hr = Guarded([&] { return AppendRecord(fresh[n]); });
        if (FAILED(hr)) {
            // One bad item must not cost the ones after it: a later save would drop them.
            TRACE_MESSAGE("warning", "list %s: new item %u does not read (0x%08X); skipped\n", listName.c_str(),
                          static_cast<unsigned>(n + 1), static_cast<unsigned>(hr));
            skipped = true;
            continue;
        }
        if (ITagEvent* sink = ItemEvents(kEventAppended))
            sink->Notify(kEventAppended, List(), fresh[n]);
    }
    return skipped ? S_FALSE : S_OK;
}

// Reads file item i into record i where the two differ. It neither adds nor erases records and
// notifies no sink.
HRESULT CXmlConfigTreeBase::UpdateByPosition(IConfigElement* scratch, IConfigElement* target)
{
    if (!scratch || !target)
        return E_POINTER;
    std::vector<ComPtr<IConfigElement>> own;
    std::vector<ComPtr<IConfigElement>> file;
    HRESULT hr = SelectElements(scratch, kItem, own);
    if (FAILED(hr) || FAILED(hr = SelectElements(target, kItem, file)))
        return TRACE_FAILED_HR(hr);
    bool skipped = false;
    // The shortest length bounds all three indexes: with 3 records and 5 file items, the last two
    // items are ignored.
    const std::size_t pairs = std::min({own.size(), file.size(), Count()});
    for (std::size_t i = 0; i < pairs; ++i) {
        if (CompareElements(own[i], file[i], true) == 0)
            continue;
        hr = Guarded([&] { return ReadRecord(i, file[i]); });
        // Unlike in the merge, a record whose item does not read stays in the list.
        if (FAILED(hr)) {
            const std::string listName = ToUtf8(name);
            TRACE_MESSAGE("warning", "list %s: item %u does not read (0x%08X); skipped\n", listName.c_str(),
                          static_cast<unsigned>(i + 1), static_cast<unsigned>(hr));
            skipped = true;
        }
    }
    return skipped ? S_FALSE : S_OK;
}

}   // namespace XmlConfig
