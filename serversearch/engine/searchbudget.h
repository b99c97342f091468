#pragma once
// CSearchBudget: how much of what the hosts of one search describe is read and kept. Any host
// a search reaches may answer anything, and one reply of the HTTP client's 16 MiB can name
// some hundred thousand objects; each object read costs a moniker parse, and each one kept
// stays in the engine until the next search. So every object a reply describes counts (a
// server, its children and its grandchildren alike, kept or not), against two bounds:
// - kMaxReplyObjects per reply;
// - kMaxSearchObjects and kMaxSearchTextBytes (the names and XML descriptions kept) for the
//   whole search, which bounds the engine's memory whatever many hosts answer.
// The reader asks for a place before it reads an object and stops reading the reply at the
// first refusal; a server takes its own place, and its text, before its children, so a
// server read is always kept with the children read before the budget ran out.
//
// Threads: the searcher manager's thread only.

#include <cstddef>
#include <utility>

namespace NSServerSearch {

inline constexpr std::size_t kMaxReplyObjects = 4096;
inline constexpr std::size_t kMaxSearchObjects = 65536;
inline constexpr std::size_t kMaxSearchTextBytes = 64u * 1024 * 1024;

class CSearchBudget {
public:
    enum class ESpent { kNone, kReply, kSearch };

    explicit CSearchBudget(std::size_t replyObjects = kMaxReplyObjects, std::size_t searchObjects = kMaxSearchObjects,
                           std::size_t searchTextBytes = kMaxSearchTextBytes)
        : m_replyLimit(replyObjects), m_searchLimit(searchObjects), m_textLimit(searchTextBytes)
    {
    }

    // A new search: everything is free again.
    void Reset()
    {
        m_searchObjects = 0;
        m_text = 0;
        m_searchReported = false;
        BeginReply();
    }
    // A new reply of the same search.
    void BeginReply() { m_replyObjects = 0; }

    // One object's place; kNone when taken, otherwise which bound refused it (nothing taken).
    ESpent TakeObject()
    {
        if (m_searchObjects >= m_searchLimit)
            return ESpent::kSearch;
        if (m_replyObjects >= m_replyLimit)
            return ESpent::kReply;
        ++m_searchObjects;
        ++m_replyObjects;
        return ESpent::kNone;
    }
    // Room for `bytes` of kept text; kSearch (nothing taken) when it does not fit.
    ESpent TakeText(std::size_t bytes)
    {
        if (bytes > m_textLimit - m_text)
            return ESpent::kSearch;
        m_text += bytes;
        return ESpent::kNone;
    }
    // True the first time the search's own bound refuses (so that is reported once).
    bool FirstSearchRefusal() { return !std::exchange(m_searchReported, true); }

    std::size_t ReplyObjects() const { return m_replyObjects; }
    std::size_t SearchObjects() const { return m_searchObjects; }
    std::size_t TextBytes() const { return m_text; }
    std::size_t ReplyLimit() const { return m_replyLimit; }
    std::size_t SearchLimit() const { return m_searchLimit; }
    std::size_t TextLimit() const { return m_textLimit; }

private:
    const std::size_t m_replyLimit;
    const std::size_t m_searchLimit;
    const std::size_t m_textLimit;
    std::size_t m_replyObjects = 0;
    std::size_t m_searchObjects = 0;
    std::size_t m_text = 0;
    bool m_searchReported = false;
};

}   // namespace NSServerSearch
