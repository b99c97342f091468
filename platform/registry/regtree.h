#pragma once
// The in-memory form of one registry root: keys with their values and subkeys. Names
// compare case-insensitively (casefold.h) and keep the spelling they were created with.
// Each key carries an id that is never reused within its root, so a handle can tell its
// key from a later key of the same path. Not thread-safe; each call builds its own tree.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

inline constexpr std::uint64_t kRootKeyId = 1;

struct RegValue {
    std::u16string name;
    DWORD type = 0;
    // As the registry hands it out: strings are UTF-16 with their terminators.
    std::vector<BYTE> data;
};

class RegNode {
public:
    RegNode(std::u16string name, std::uint64_t id) : m_name(std::move(name)), m_id(id) {}

    const std::u16string& Name() const { return m_name; }
    std::uint64_t Id() const { return m_id; }

    // Subkeys in folded-name order, so enumeration is stable across calls and processes.
    const std::vector<std::unique_ptr<RegNode>>& Children() const { return m_children; }
    RegNode* FindChild(std::u16string_view name) const;
    // Adds a subkey that does not exist yet; returns it.
    RegNode& AddChild(std::u16string name, std::uint64_t id);
    bool RemoveChild(std::u16string_view name);
    void Clear();

    // Values in the order they were first set.
    const std::vector<RegValue>& Values() const { return m_values; }
    const RegValue* FindValue(std::u16string_view name) const;
    // Replaces an existing value's type and data (keeping its spelling) or appends one;
    // false when the value already held exactly this.
    bool SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(std::u16string_view name);

private:
    std::u16string m_name;
    std::uint64_t m_id;
    std::vector<std::unique_ptr<RegNode>> m_children;
    std::vector<RegValue> m_values;
};

struct RegTree {
    RegNode root{std::u16string(), kRootKeyId};
    std::uint64_t nextId = kRootKeyId + 1;
};

// Splits a backslash path into its names; empty pieces (doubled, leading or trailing
// backslashes) are skipped.
std::vector<std::u16string> SplitKeyPath(std::u16string_view path);
// Walks names below a key; nullptr when one is missing.
RegNode* FindPath(RegNode& from, const std::vector<std::u16string>& names);
const RegNode* FindPath(const RegNode& from, const std::vector<std::u16string>& names);
