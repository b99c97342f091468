/*
 * Serves the registry calls from handles that hold a root, a path and an id but no pointer into a
 * tree. A call that works on a key copies its handle out of a shared table, gets the root's tree
 * through ReadRegRoot or ModifyRegRoot, and finds the key in it afresh. Changes are made in a
 * callback that ModifyRegRoot runs under the root's exclusive file lock; an error code, or
 * `changed` left false, means nothing is written. The table's mutex covers only the handle lookup,
 * so slow file work does not hold up other threads. A handle from RegOpenKeyEx or RegCreateKeyEx
 * lives until RegCloseKey takes it out of the table.
 */
#include "platform/registry/registry.h"

#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_set>

#include "platform/base/textconv.h"
#include "platform/registry/regdata.h"
#include "platform/registry/reglist.h"
#include "platform/registry/regstore.h"
#include "platform/registry/regtree.h"

// A handle names its key by root and path and remembers the key's id, so a key deleted
// (and perhaps created again) behind its back is told apart from the one it opened.
// The data is fixed once the handle exists; calls copy it out under the table's lock.
struct RegKeyHandle {
    RegRootId root;
    // One name per level from the root down, spelled as stored in the tree; empty for the root
    // itself.
    std::vector<std::u16string> path;
    std::uint64_t id;
    // Tested by RegCreateKeyEx when a key is missing, and by the calls that set or delete; opening
    // does not check it.
    REGSAM sam;
};

namespace {

constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;

// Gives all the returns of a lambda below the one type LONG; without it, return type deduction
// would fail where codes and call results mix.
constexpr LONG Code(DWORD code)
{
    return static_cast<LONG>(code);
}

RegKeyHandle* PredefinedRoot(RegRootId root)
{
    // Function-local, so the roots exist even for callers in other static initialisers.
    static RegKeyHandle classes{RegRootId::Classes, {}, kRootKeyId, KEY_ALL_ACCESS};
    static RegKeyHandle machine{RegRootId::LocalMachine, {}, kRootKeyId, KEY_ALL_ACCESS};
    static RegKeyHandle user{RegRootId::CurrentUser, {}, kRootKeyId, KEY_ALL_ACCESS};
    switch (root) {
    case RegRootId::Classes: return &classes;
    case RegRootId::LocalMachine: return &machine;
    case RegRootId::CurrentUser: return &user;
    }
    return nullptr;
}

// Compares addresses only, so a closed or foreign pointer can be passed here without being read.
bool IsPredefined(HKEY key)
{
    return key == PredefinedRoot(RegRootId::Classes) || key == PredefinedRoot(RegRootId::LocalMachine) ||
           key == PredefinedRoot(RegRootId::CurrentUser);
}

// Opened handles. Looking a handle up here first turns a closed or foreign pointer into
// ERROR_INVALID_HANDLE instead of a use after free.
struct HandleTable {
    std::mutex mutex;
    std::unordered_set<RegKeyHandle*> handles;
};

HandleTable& Handles()
{
    static HandleTable table;
    return table;
}

// Returns a copy, so the caller goes on without the table's lock. The predefined roots are never
// in the table and never change, so they are copied without locking.
std::optional<RegKeyHandle> Snapshot(HKEY key)
{
    if (!key)
        return std::nullopt;
    if (IsPredefined(key))
        return *key;
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    if (!table.handles.contains(key))
        return std::nullopt;
    return *key;
}

// The handle is entered in the table before it is returned; one that is not there would be refused
// by Snapshot and RegCloseKey.
HKEY NewHandle(RegRootId root, std::vector<std::u16string> path, std::uint64_t id, REGSAM sam)
{
    auto* handle = new RegKeyHandle{root, std::move(path), id, sam};
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    table.handles.insert(handle);
    return handle;
}

// The handle's key in a freshly read tree; nullptr when it was deleted.
RegNode* HandleKey(RegTree& tree, const RegKeyHandle& h)
{
    RegNode* node = FindPath(tree.root, h.path);
    // The path alone is not enough. If key 5 is deleted and the same path is created again, the
    // new key takes its id from nextId, say 6, and the old handle still holding 5 gets nullptr.
    return node && node->Id() == h.id ? node : nullptr;
}

const RegNode* HandleKey(const RegTree& tree, const RegKeyHandle& h)
{
    const RegNode* node = FindPath(tree.root, h.path);
    return node && node->Id() == h.id ? node : nullptr;
}

// The limit is per level, not for the whole path: a name of 255 units passes and one of 256 fails.
// Only RegCreateKeyEx asks, since no other call adds keys.
bool ValidKeyNames(const std::vector<std::u16string>& names)
{
    for (const auto& n : names) {
        if (n.size() > kMaxKeyNameLength)
            return false;
    }
    return true;
}

// Either right is enough to delete keys, while creating one needs KEY_CREATE_SUB_KEY itself.
// KEY_WRITE (0x20006) has both bits of the mask 0x0006; KEY_READ (0x20019) has neither and is
// refused.
bool MayChangeKeys(const RegKeyHandle& h)
{
    return (h.sam & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
}

// Runs a registry call; nothing thrown inside may reach the caller.
template <class F>
LONG Guard(F&& f)
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return Code(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        return Code(ERROR_GEN_FAILURE);
    }
}

// Reads the key a handle names from its root's file and passes it to f(node, written);
// the common start of every call that only reads.
template <class F>
LONG ReadKey(HKEY key, F&& f)
{
    return Guard([&] {
        const auto h = Snapshot(key);
        if (!h)
            return Code(ERROR_INVALID_HANDLE);
        // Keeps the tree alive while f runs. The node passed to f points into it, so f must copy
        // out what it needs and keep no reference.
        std::shared_ptr<const RegTree> tree;
        FILETIME written{};
        if (LONG rc = ReadRegRoot(h->root, tree, &written); rc != Code(ERROR_SUCCESS))
            return rc;
        const RegNode* node = HandleKey(*tree, *h);
        if (!node)
            return Code(ERROR_KEY_DELETED);
        return f(*node, written);
    });
}

// Copies value data out as RegQueryValueEx and RegEnumValue do.
LONG CopyData(const RegValue& v, DWORD* type, BYTE* data, DWORD* size)
{
    // Set before the size check, so the caller learns the type even when the buffer is too small.
    if (type)
        *type = v.type;
    const auto needed = static_cast<DWORD>(v.data.size());
    if (data) {
        // The callers have already refused data without size, so size may be read here. For a
        // 6-byte value and a 4-byte buffer, *size becomes 6 and no byte is copied.
        if (*size < needed) {
            *size = needed;
            return Code(ERROR_MORE_DATA);
        }
        // An empty vector may return a null data(), which memcpy must not be given even for zero
        // bytes.
        if (needed > 0)
            std::memcpy(data, v.data.data(), needed);
    }
    if (size)
        *size = needed;
    return Code(ERROR_SUCCESS);
}

// Copies a name into a caller's buffer of *len characters (terminator included);
// on return *len is the name's length without the terminator.
LONG CopyName(const std::u16string& name, char16_t* buffer, DWORD* len)
{
    // For "abc" a *len of 4 is enough. With 3 nothing is copied and *len is set to 3, so a caller
    // has to add one for the terminator before trying again.
    if (*len < name.size() + 1) {
        *len = static_cast<DWORD>(name.size());
        return Code(ERROR_MORE_DATA);
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = u'\0';
    *len = static_cast<DWORD>(name.size());
    return Code(ERROR_SUCCESS);
}

// Finds the parent of the key that a delete addresses, and the key's name below it.
// With no names the handle's own key is meant.
LONG FindDeleteTarget(RegTree& tree, const RegKeyHandle& h, const std::vector<std::u16string>& names,
                      RegNode*& parent, RegNode*& target)
{
    RegNode* base = HandleKey(tree, h);
    if (!base)
        return Code(ERROR_KEY_DELETED);
    if (names.empty()) {
        // Needs a handle below the root, as end() - 1 on an empty path is undefined. RegDeleteKey
        // refuses that case first, and RegDeleteTree does not come here without names.
        const std::vector<std::u16string> parentPath(h.path.begin(), h.path.end() - 1);
        parent = FindPath(tree.root, parentPath);
        target = base;
        return parent ? Code(ERROR_SUCCESS) : Code(ERROR_KEY_DELETED);
    }
    const std::vector<std::u16string> parentNames(names.begin(), names.end() - 1);
    parent = FindPath(*base, parentNames);
    target = parent ? parent->FindChild(names.back()) : nullptr;
    return target ? Code(ERROR_SUCCESS) : Code(ERROR_FILE_NOT_FOUND);
}

}   // namespace

HKEY RegRootClasses()
{
    return PredefinedRoot(RegRootId::Classes);
}

HKEY RegRootLocalMachine()
{
    return PredefinedRoot(RegRootId::LocalMachine);
}

HKEY RegRootCurrentUser()
{
    return PredefinedRoot(RegRootId::CurrentUser);
}

LONG RegOpenKeyEx(HKEY key, const char16_t* subKey, DWORD, REGSAM sam, HKEY* result)
{
    if (!result)
        return Code(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    return Guard([&] {
        const auto h = Snapshot(key);
        if (!h)
            return Code(ERROR_INVALID_HANDLE);
        const auto names = SplitKeyPath(WideView(subKey));
        std::shared_ptr<const RegTree> tree;
        if (LONG rc = ReadRegRoot(h->root, tree); rc != Code(ERROR_SUCCESS))
            return rc;
        const RegNode* node = HandleKey(*tree, *h);
        if (!node)
            return Code(ERROR_KEY_DELETED);
        std::vector<std::u16string> path = h->path;
        // Walks one level at a time to collect each name as the tree spells it, whatever case the
        // caller used. With no names the loop is skipped and the result is a second handle to the
        // same key.
        for (const auto& name : names) {
            node = node->FindChild(name);
            if (!node)
                return Code(ERROR_FILE_NOT_FOUND);
            path.push_back(node->Name());
        }
        *result = NewHandle(h->root, std::move(path), node->Id(), sam);
        return Code(ERROR_SUCCESS);
    });
}

LONG RegCreateKeyEx(HKEY key, const char16_t* subKey, DWORD, char16_t*, DWORD, REGSAM sam, void*, HKEY* result,
                    DWORD* disposition)
{
    if (!result)
        return Code(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    return Guard([&] {
        const auto h = Snapshot(key);
        if (!h)
            return Code(ERROR_INVALID_HANDLE);
        const auto names = SplitKeyPath(WideView(subKey));
        if (!ValidKeyNames(names))
            return Code(ERROR_INVALID_PARAMETER);

        // An existing key opens without the exclusive lock and without write access,
        // so a read-only user can still "create" what is already there.
        std::shared_ptr<const RegTree> tree;
        if (LONG rc = ReadRegRoot(h->root, tree); rc != Code(ERROR_SUCCESS))
            return rc;
        const RegNode* base = HandleKey(*tree, *h);
        if (!base)
            return Code(ERROR_KEY_DELETED);
        std::vector<std::u16string> path = h->path;
        std::uint64_t id = 0;
        bool created = false;
        if (const RegNode* existing = FindPath(*base, names)) {
            for (const RegNode* n = base; const auto& name : names) {
                // Cannot be null: FindPath has just found every level in this same read-only tree.
                n = n->FindChild(name);
                path.push_back(n->Name());
            }
            id = existing->Id();
        } else {
            // The right is tested on the handle passed in, not on the sam asked for the new one.
            if ((h->sam & KEY_CREATE_SUB_KEY) == 0)
                return Code(ERROR_ACCESS_DENIED);
            // The shared lock was dropped after the first read, so another process may have
            // created some or all of the levels by now. The walk starts again in the locked tree
            // and adds only what is missing; if nothing is, `created` stays false and the key
            // counts as opened.
            const LONG rc = ModifyRegRoot(h->root, [&](RegTree& t, bool& changed) {
                RegNode* node = HandleKey(t, *h);
                if (!node)
                    return Code(ERROR_KEY_DELETED);
                path = h->path;
                for (const auto& name : names) {
                    RegNode* child = node->FindChild(name);
                    if (!child) {
                        // Each new level takes the next id and moves the counter on. With nextId 5
                        // and two levels missing, they get 5 and 6, and 7 is saved with the tree.
                        child = &node->AddChild(name, t.nextId++);
                        changed = created = true;
                    }
                    path.push_back(child->Name());
                    node = child;
                }
                id = node->Id();
                return Code(ERROR_SUCCESS);
            });
            if (rc != Code(ERROR_SUCCESS))
                return rc;
        }
        *result = NewHandle(h->root, std::move(path), id, sam);
        if (disposition)
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return Code(ERROR_SUCCESS);
    });
}

LONG RegCloseKey(HKEY key)
{
    if (!key)
        return Code(ERROR_INVALID_HANDLE);
    // The roots are static objects and must never reach the delete below.
    if (IsPredefined(key))
        return Code(ERROR_SUCCESS);
    HandleTable& table = Handles();
    {
        std::lock_guard lock(table.mutex);
        // Erasing looks only at the pointer's value. If a handle is closed twice, just one call
        // gets 1 back and goes on to delete; the other reports an invalid handle.
        if (table.handles.erase(key) == 0)
            return Code(ERROR_INVALID_HANDLE);
    }
    delete key;
    return Code(ERROR_SUCCESS);
}

LONG RegQueryValueEx(HKEY key, const char16_t* name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    if (data && !size)
        return Code(ERROR_INVALID_PARAMETER);
    return ReadKey(key, [&](const RegNode& node, const FILETIME&) {
        const RegValue* v = node.FindValue(WideView(name));
        if (!v)
            return Code(ERROR_FILE_NOT_FOUND);
        return CopyData(*v, type, data, size);
    });
}

LONG RegSetValueEx(HKEY key, const char16_t* name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    // Null data is accepted with size 0, which stores an empty value. These checks come before the
    // handle lookup, so bad arguments are reported first even when the handle is closed.
    if ((!data && size != 0) || (type == REG_DWORD && size != sizeof(DWORD)) ||
        (type == REG_QWORD && size != sizeof(ULONGLONG)) || WideLength(name) > kMaxValueNameLength)
        return Code(ERROR_INVALID_PARAMETER);
    return Guard([&] {
        const auto h = Snapshot(key);
        if (!h)
            return Code(ERROR_INVALID_HANDLE);
        if ((h->sam & KEY_SET_VALUE) == 0)
            return Code(ERROR_ACCESS_DENIED);
        // Done before ModifyRegRoot, so the exclusive lock is not held for it and running out of
        // memory here leaves the root untouched.
        std::vector<BYTE> stored = NormaliseValueData(type, data, size);
        return ModifyRegRoot(h->root, [&](RegTree& tree, bool& changed) {
            RegNode* node = HandleKey(tree, *h);
            if (!node)
                return Code(ERROR_KEY_DELETED);
            // Moving from `stored` relies on ModifyRegRoot running the callback at most once. When
            // SetValue returns false the call still succeeds, without rewriting the file.
            changed = node->SetValue(WideView(name), type, std::move(stored));
            return Code(ERROR_SUCCESS);
        });
    });
}

LONG RegDeleteValue(HKEY key, const char16_t* name)
{
    return Guard([&] {
        const auto h = Snapshot(key);
        if (!h)
            return Code(ERROR_INVALID_HANDLE);
        if ((h->sam & KEY_SET_VALUE) == 0)
            return Code(ERROR_ACCESS_DENIED);
        return ModifyRegRoot(h->root, [&](RegTree& tree, bool& changed) {
            RegNode* node = HandleKey(tree, *h);
            if (!node)
                return Code(ERROR_KEY_DELETED);
            changed = node->RemoveValue(WideView(name));
            return changed ? Code(ERROR_SUCCESS) : Code(ERROR_FILE_NOT_FOUND);
        });
    });
}

LONG RegDeleteKey(HKEY key, const char16_t* subKey)
{
    return Guard([&] {
        const auto h = Snapshot(key);
        if (!h)
            return Code(ERROR_INVALID_HANDLE);
        const auto names = SplitKeyPath(WideView(subKey));
        // A root has no parent to be removed from, so it cannot be deleted, whatever the rights.
        if (!MayChangeKeys(*h) || (names.empty() && h->path.empty()))
            return Code(ERROR_ACCESS_DENIED);
        return ModifyRegRoot(h->root, [&](RegTree& tree, bool& changed) {
            RegNode* parent = nullptr;
            RegNode* target = nullptr;
            if (LONG rc = FindDeleteTarget(tree, *h, names, parent, target); rc != Code(ERROR_SUCCESS))
                return rc;
            // Checked under the exclusive lock, so no other process can add a subkey between this
            // test and the removal. Values do not prevent deletion.
            if (!target->Children().empty())
                return Code(ERROR_ACCESS_DENIED);
            changed = parent->RemoveChild(target->Name());
            return Code(ERROR_SUCCESS);
        });
    });
}

LONG RegDeleteTree(HKEY key, const char16_t* subKey)
{
    return Guard([&] {
        const auto h = Snapshot(key);
        if (!h)
            return Code(ERROR_INVALID_HANDLE);
        if (!MayChangeKeys(*h))
            return Code(ERROR_ACCESS_DENIED);
        const auto names = SplitKeyPath(WideView(subKey));
        return ModifyRegRoot(h->root, [&](RegTree& tree, bool& changed) {
            // Without names the key itself stays and only its contents go, which is why this is
            // allowed on a root too.
            if (names.empty()) {
                RegNode* node = HandleKey(tree, *h);
                if (!node)
                    return Code(ERROR_KEY_DELETED);
                // Must be worked out before Clear, after which there would be nothing left to
                // tell; an already empty key causes no write.
                changed = !node->Children().empty() || !node->Values().empty();
                node->Clear();
                return Code(ERROR_SUCCESS);
            }
            RegNode* parent = nullptr;
            RegNode* target = nullptr;
            if (LONG rc = FindDeleteTarget(tree, *h, names, parent, target); rc != Code(ERROR_SUCCESS))
                return rc;
            // Unlike RegDeleteKey this does not look at the target's children; they go with it.
            changed = parent->RemoveChild(target->Name());
            return Code(ERROR_SUCCESS);
        });
    });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* nameLen, DWORD*, char16_t* cls, DWORD* clsLen,
                  FILETIME* lastWrite)
{
    if (!name || !nameLen)
        return Code(ERROR_INVALID_PARAMETER);
    return ReadKey(key, [&](const RegNode& node, const FILETIME& written) {
        // Each call reads the root again, so an index holds only while the key is unchanged. After
        // deleting the subkey at index 0, the former index 1 is the new 0, and a loop that counts
        // up would skip it. RegListNames takes all names from one read instead.
        if (index >= node.Children().size())
            return Code(ERROR_NO_MORE_ITEMS);
        if (LONG rc = CopyName(node.Children()[index]->Name(), name, nameLen); rc != Code(ERROR_SUCCESS))
            return rc;
        // Keys carry no class; the last write time is the root file's.
        if (cls && clsLen && *clsLen > 0)
            cls[0] = u'\0';
        if (clsLen)
            *clsLen = 0;
        // Inside a RegBatch that has already loaded this root, ReadRegRoot reports a zero time.
        if (lastWrite)
            *lastWrite = written;
        return Code(ERROR_SUCCESS);
    });
}

LONG RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLen, DWORD*, DWORD* type, BYTE* data,
                  DWORD* dataSize)
{
    if (!name || !nameLen || (data && !dataSize))
        return Code(ERROR_INVALID_PARAMETER);
    return ReadKey(key, [&](const RegNode& node, const FILETIME&) {
        if (index >= node.Values().size())
            return Code(ERROR_NO_MORE_ITEMS);
        const RegValue& v = node.Values()[index];
        // When the name does not fit, the data size is reported as well, so the caller can enlarge
        // both buffers before one retry.
        if (LONG rc = CopyName(v.name, name, nameLen); rc != Code(ERROR_SUCCESS)) {
            if (dataSize)
                *dataSize = static_cast<DWORD>(v.data.size());
            return rc;
        }
        // If only the data is too big, the name has been copied and *nameLen changed. For "Path"
        // it is now 4, and a retry needs at least 5, so the caller must set it to the buffer's
        // size again.
        return CopyData(v, type, data, dataSize);
    });
}

LONG RegListNames(HKEY key, bool subKeys, std::vector<std::u16string>& names)
{
    // Cleared before the handle is checked, so a failed lookup leaves an empty list and not the
    // names of an earlier call.
    names.clear();
    return ReadKey(key, [&](const RegNode& node, const FILETIME&) {
        if (subKeys) {
            for (const auto& child : node.Children())
                names.push_back(child->Name());
        } else {
            for (const auto& v : node.Values())
                names.push_back(v.name);
        }
        return Code(ERROR_SUCCESS);
    });
}
