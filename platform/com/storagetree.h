#pragma once
// Private to ptz_com: the element tree behind the storage objects and its file format.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/storagedef.h"

namespace storage_detail {

struct Node {
    bool isStorage = true;
    bool removed = false;   // destroyed while an object still held it
    ULONG depth = 0;        // storages below the root; the root is 0
    std::u16string name;
    FILETIME ctime{};
    FILETIME mtime{};
    FILETIME atime{};
    CLSID clsid{};                                          // storages
    DWORD stateBits = 0;                                    // storages
    std::map<std::u16string, std::shared_ptr<Node>> children;   // storages
    std::vector<BYTE> data;                                 // streams
};

// One hierarchy: every storage and stream object of it holds the tree.
class Tree {
public:
    Tree(std::shared_ptr<Node> root, std::string path, bool writable);
    // Writes the file when changes are not committed yet (the last object went).
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    std::recursive_mutex lock;
    const std::shared_ptr<Node> root;
    const std::string path;   // UTF-8; empty for a storage in memory
    const bool writable;
    bool dirty = false;
    ULONG elements = 0;   // in the hierarchy, the root included

    // Writes the file (under the lock); S_OK without a file or without changes.
    HRESULT CommitLocked();
};

// The file image of a tree, and back. Parse checks everything against the bytes.
HRESULT SerializeTree(const Node& root, std::vector<BYTE>& image);
HRESULT ParseTree(const BYTE* data, std::size_t size, std::shared_ptr<Node>& root);
HRESULT ReadTreeFile(const std::string& path, std::shared_ptr<Node>& root);
HRESULT WriteTreeFile(const std::string& path, const Node& root);

std::shared_ptr<Node> NewNode(bool isStorage, std::u16string name, ULONG depth);
void MarkRemoved(Node& node);
ULONG CountElements(const Node& node);

// What a stream or storage reports about itself; copied, so an enumerator never reaches
// into the tree.
struct ElementStat {
    std::u16string name;
    DWORD type = STGTY_STORAGE;
    ULONGLONG size = 0;
    FILETIME ctime{}, mtime{}, atime{};
    CLSID clsid{};
    DWORD stateBits = 0;
};
ElementStat StatOf(const Node& node);
// Fills a STATSTG; its name (unless STATFLAG_NONAME) comes from the task allocator.
HRESULT FillStat(const ElementStat& s, DWORD mode, DWORD flag, STATSTG* out);

inline bool ModeWrites(DWORD mode) { return (mode & 3) != STGM_READ; }

// What storage and stream objects share: the tree, the element and the open mode.
class ElementObject {
protected:
    void InitElement(std::shared_ptr<Tree> tree, std::shared_ptr<Node> node, DWORD mode)
    {
        m_tree = std::move(tree);
        m_node = std::move(node);
        m_mode = mode;
    }
    // Under the tree's lock.
    HRESULT CheckAlive() const { return m_node->removed ? STG_E_REVERTED : S_OK; }
    HRESULT CheckWrite() const
    {
        if (m_node->removed)
            return STG_E_REVERTED;
        return ModeWrites(m_mode) && m_tree->writable ? S_OK : STG_E_ACCESSDENIED;
    }
    // Under the tree's lock: the element changed; the file needs writing.
    void Changed(Node& node);

    std::shared_ptr<Tree> m_tree;
    std::shared_ptr<Node> m_node;
    DWORD m_mode = STGM_READ;
};

// A stream object on a stream element, at position pos.
HRESULT CreateStorageStream(std::shared_ptr<Tree> tree, std::shared_ptr<Node> node, DWORD mode, ULONGLONG pos,
                            IStream** out);

// The root storage object of a tree.
HRESULT CreateRootStorage(std::shared_ptr<Tree> tree, DWORD grfMode, IStorage** ppstg);

}   // namespace storage_detail
