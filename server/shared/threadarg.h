#pragma once
// Per-thread named arguments: a table of 100 slots in each thread's own storage, through
// which a caller can hand the tree binding a policy or an event sink without changing the
// signatures in between. Used slots are contiguous from the first; the first slot with an
// empty name ends the table. Neither program pushes anything, so the binding takes its
// defaults; tests push with ScopedThreadArg.
//
// The binding reads:
//   "CXmlConfigTree::CPolicy::value"  bit 0 set: update lists by position, not by merging
//   "CXmlConfigTree::ITagEvent"       a CXmlConfigTree::ITagEvent* for item events (4, 8)
// A value is pointer-sized, so it can carry the sink's address.

#include <cstdint>

namespace XmlConfig {

inline constexpr char kPolicyArgument[] = "CXmlConfigTree::CPolicy::value";
inline constexpr char kTagEventArgument[] = "CXmlConfigTree::ITagEvent";

struct CThreadArg {
    static constexpr int kSlots = 100;
    static constexpr int kNameBytes = 100;   // a zero-terminated name of at most 99 bytes

    char name[kNameBytes];
    std::intptr_t value;

    // The last used slot whose name equals name byte for byte, or null. A null name gives
    // null; the empty name gives the first free slot (null when the table is full).
    static CThreadArg* Find(const char* name);

    // Appends a slot; false when the name is empty, too long or the table is full.
    static bool Push(const char* name, std::intptr_t value);
    // Clears the last used slot.
    static void Pop();
};

// Pushes one argument for its lifetime on this thread.
class ScopedThreadArg {
public:
    ScopedThreadArg(const char* name, std::intptr_t value) : m_pushed(CThreadArg::Push(name, value)) {}
    ~ScopedThreadArg()
    {
        if (m_pushed)
            CThreadArg::Pop();
    }
    ScopedThreadArg(const ScopedThreadArg&) = delete;
    ScopedThreadArg& operator=(const ScopedThreadArg&) = delete;
    bool Pushed() const { return m_pushed; }

private:
    bool m_pushed;
};

}   // namespace XmlConfig
