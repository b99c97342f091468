/*
 * Holds the registered modules with their resource tables and answers lookups in them.
 * Registration files each item under type and name, then language; a lookup finds the type and
 * name first and then picks a language, and the typed loaders narrow the result to the kind of
 * data they want. One registry with one reader-writer lock serves all of this: calls that change
 * tables or the current module take it exclusively, the others share it. A handle is the address
 * of a module entry and is checked against the registry before it is followed.
 */
#include "platform/ui/resources.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

struct ResourceModule {
    std::u16string name;
    std::u16string fileName;
    // Atomic because SetResourceLanguage writes it while holding the lock only in shared mode,
    // alongside readers.
    std::atomic<LANGID> language{0};
    // (type, name) -> language -> data; guarded by the registry's lock.
    std::map<std::pair<ResourceId, ResourceId>, std::map<LANGID, std::shared_ptr<const ResourceData>>> items;
};

namespace {

struct Registry {
    std::shared_mutex lock;
    // Held by pointer so that a module keeps its address, which is its handle, when the vector
    // grows.
    std::vector<std::unique_ptr<ResourceModule>> modules;
    HMODULE current = nullptr;
};

// Built at first use, so a module may register during static initialisation, whatever order the
// source files are initialised in.
Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

// Callers hold the registry's lock.
bool KnownLocked(const Registry& r, HMODULE module)
{
    // Compares addresses without following the handle, so a foreign or stale pointer is merely not
    // found.
    return module && std::any_of(r.modules.begin(), r.modules.end(),
                                 [module](const auto& m) { return m.get() == module; });
}

// The caller holds the lock exclusively. Data is moved out of items, so the caller's vector is
// used up afterwards.
void AddLocked(ResourceModule& module, std::vector<ResourceItem>& items)
{
    for (ResourceItem& item : items) {
        auto& languages = module.items[{item.type, item.name}];
        // Checked before the data is moved, so a duplicate leaves both the stored item and its own
        // data untouched. The stored object is const and shared, which lets readers keep it after
        // the lock is released.
        if (!languages.contains(item.language))
            languages.emplace(item.language, std::make_shared<const ResourceData>(std::move(item.data)));
    }
}

ResourceItem MakeItem(WORD type, WORD id, LANGID language, ResourceData data)
{
    return ResourceItem{ResourceId(type), ResourceId(id), language, std::move(data)};
}

// Narrows a found resource to T: null when nothing was found, and also when the variant holds
// another alternative, since get_if then gives null.
template <class T>
std::shared_ptr<const T> As(const FoundResource& found)
{
    if (!found.data)
        return nullptr;
    const T* p = std::get_if<T>(found.data.get());
    // The aliasing constructor points at the T inside the variant but shares ownership of the
    // whole variant, so nothing is copied and the data lives as long as the result.
    return p ? std::shared_ptr<const T>(found.data, p) : nullptr;
}

}   // namespace

// Orders the keys of the item maps and so the output of EnumResourceKeys. For example, the text
// "ZZZ" comes before number 1, and number 2 before number 10. It has to agree with the defaulted
// equality, which compares all three fields.
std::strong_ordering operator<=>(const ResourceId& a, const ResourceId& b)
{
    if (a.m_named != b.m_named)
        return a.m_named ? std::strong_ordering::less : std::strong_ordering::greater;
    if (!a.m_named)
        return a.m_number <=> b.m_number;
    return a.m_name.compare(b.m_name) <=> 0;
}

ResourceItem MakeStringItem(WORD id, LANGID language, std::u16string text)
{
    return MakeItem(RT_STRING, id, language, std::move(text));
}

ResourceItem MakeDialogItem(WORD id, LANGID language, DialogResource dialog)
{
    return MakeItem(RT_DIALOG, id, language, std::move(dialog));
}

ResourceItem MakeMenuItem(WORD id, LANGID language, MenuResource menu)
{
    return MakeItem(RT_MENU, id, language, std::move(menu));
}

ResourceItem MakeBitmapItem(WORD id, LANGID language, std::vector<BYTE> bytes)
{
    // The wrapper matters: a bare byte vector would select the variant's plain-bytes alternative,
    // and LoadBitmapResource would then return null.
    return MakeItem(RT_BITMAP, id, language, ImageResource{std::move(bytes)});
}

ResourceItem MakeIconItem(WORD id, LANGID language, std::vector<BYTE> bytes)
{
    return MakeItem(RT_ICON, id, language, ImageResource{std::move(bytes)});
}

// Search and insertion happen under one exclusive lock, so two threads registering the same name
// at once get the same handle.
HMODULE RegisterResourceModule(std::u16string_view name, std::u16string_view fileName, std::vector<ResourceItem> items)
{
    Registry& r = TheRegistry();
    std::unique_lock lock(r.lock);
    ResourceModule* module = nullptr;
    for (const auto& m : r.modules) {
        if (m->name == name) {
            module = m.get();
            break;
        }
    }
    if (!module) {
        auto created = std::make_unique<ResourceModule>();
        created->name = name;
        created->fileName = fileName;
        module = created.get();
        r.modules.push_back(std::move(created));
        // Runs for a newly created module only. If the current handle was set back to null, the
        // next new module takes the place.
        if (!r.current)
            r.current = module;
    }
    AddLocked(*module, items);
    return module;
}

bool AddResourceItems(HMODULE module, std::vector<ResourceItem> items)
{
    Registry& r = TheRegistry();
    std::unique_lock lock(r.lock);
    if (!KnownLocked(r, module))
        return false;
    AddLocked(*module, items);
    return true;
}

HMODULE FindResourceModule(std::u16string_view name)
{
    Registry& r = TheRegistry();
    std::shared_lock lock(r.lock);
    for (const auto& m : r.modules)
        if (m->name == name)
            return m.get();
    return nullptr;
}

bool IsResourceModule(HMODULE module)
{
    Registry& r = TheRegistry();
    std::shared_lock lock(r.lock);
    return KnownLocked(r, module);
}

std::u16string ResourceModuleName(HMODULE module)
{
    Registry& r = TheRegistry();
    std::shared_lock lock(r.lock);
    return KnownLocked(r, module) ? module->name : std::u16string();
}

std::u16string ResourceModuleFileName(HMODULE module)
{
    Registry& r = TheRegistry();
    std::shared_lock lock(r.lock);
    return KnownLocked(r, module) ? module->fileName : std::u16string();
}

HINSTANCE AfxGetResourceHandle()
{
    Registry& r = TheRegistry();
    std::shared_lock lock(r.lock);
    return r.current;
}

void AfxSetResourceHandle(HINSTANCE module)
{
    Registry& r = TheRegistry();
    std::unique_lock lock(r.lock);
    // Stored without a check; a null or unknown handle is caught later by the lookup that uses it.
    r.current = module;
}

bool SetResourceLanguage(HMODULE module, LANGID language)
{
    Registry& r = TheRegistry();
    // A shared lock is enough: it keeps the module list steady, and the language itself is atomic.
    std::shared_lock lock(r.lock);
    if (!KnownLocked(r, module))
        return false;
    module->language.store(language);
    return true;
}

LANGID GetResourceLanguage(HMODULE module)
{
    Registry& r = TheRegistry();
    std::shared_lock lock(r.lock);
    return KnownLocked(r, module) ? module->language.load() : LANGID(0);
}

HRESULT EnumResourceKeys(HMODULE module, std::vector<ResourceKey>& keys)
{
    // Cleared before the handle is checked, so a failed call leaves no old keys behind.
    keys.clear();
    Registry& r = TheRegistry();
    std::shared_lock lock(r.lock);
    if (!KnownLocked(r, module))
        return E_HANDLE;
    // Both maps are sorted, so walking them gives the documented order without a sort.
    for (const auto& [typeName, languages] : module->items)
        for (const auto& entry : languages)
            keys.push_back(ResourceKey{typeName.first, typeName.second, entry.first});
    return S_OK;
}

FoundResource FindResourceData(HMODULE module, const ResourceId& type, const ResourceId& name, LANGID requested)
{
    Registry& r = TheRegistry();
    std::shared_lock lock(r.lock);
    if (!KnownLocked(r, module))
        return {};
    const auto it = module->items.find({type, name});
    if (it == module->items.end() || it->second.empty())
        return {};
    const auto& languages = it->second;
    // With an item in German and English, Russian chosen and German requested, Russian is missing
    // and German is returned. A 0 means no wish at that step and is skipped, so it cannot match an
    // item filed under language 0.
    for (LANGID lang : {module->language.load(), requested, kLangEnglish}) {
        if (lang == 0)
            continue;
        if (const auto found = languages.find(lang); found != languages.end())
            return {found->second, lang};
    }
    // The map is sorted by language, so its first entry has the lowest identifier; the emptiness
    // check above makes begin() valid.
    return {languages.begin()->second, languages.begin()->first};
}

std::optional<std::u16string> LoadResourceString(HMODULE module, UINT id, LANGID requested)
{
    // Refused before the cast to WORD, which would cut 0x1012C down to 0x012C and return string
    // 300 instead. The other typed loaders do the same.
    if (id > 0xFFFF)
        return std::nullopt;
    auto text = As<std::u16string>(FindResourceData(module, RT_STRING, WORD(id), requested));
    if (!text)
        return std::nullopt;
    return *text;
}

std::shared_ptr<const DialogResource> LoadDialogResource(HMODULE module, UINT id, LANGID requested)
{
    return id > 0xFFFF ? nullptr : As<DialogResource>(FindResourceData(module, RT_DIALOG, WORD(id), requested));
}

std::shared_ptr<const MenuResource> LoadMenuResource(HMODULE module, UINT id, LANGID requested)
{
    return id > 0xFFFF ? nullptr : As<MenuResource>(FindResourceData(module, RT_MENU, WORD(id), requested));
}

std::shared_ptr<const ImageResource> LoadBitmapResource(HMODULE module, UINT id, LANGID requested)
{
    return id > 0xFFFF ? nullptr : As<ImageResource>(FindResourceData(module, RT_BITMAP, WORD(id), requested));
}

std::shared_ptr<const ImageResource> LoadIconResource(HMODULE module, UINT id, LANGID requested)
{
    return id > 0xFFFF ? nullptr : As<ImageResource>(FindResourceData(module, RT_ICON, WORD(id), requested));
}
