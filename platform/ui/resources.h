#pragma once
// Per-module resource tables, in place of the resources a Windows image carries: strings,
// dialog texts, menus, icons, bitmaps and other data, each filed under a type and a name
// (a number or a text) in one or more languages.
//
// A module (a program or a component) registers its table by name at its first use and
// keeps the handle. Every module that links this library has a registry of its own (a
// component's copy is private to it), so a handle means something only to the code of the
// module that registered it. Handles stay valid until that copy of the library goes.
//
// Language. Each module has a chosen language, none at first; the localisation helper
// (configuration/localize) sets it. A lookup takes the first of these that the item exists
// in: the chosen language, the language the caller asks for (when not 0), English (1033),
// and finally the lowest language identifier the item has. A resource carried in one
// language only therefore resolves to that language whatever is chosen.
//
// Threads: any thread may register, add, look up and choose the language. The data handed
// out is immutable and shared; it stays valid for as long as the caller holds it.

#include <compare>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"
#include "platform/ui/langid.h"

// A module's resource table. Opaque: only this library looks inside.
struct ResourceModule;
using HMODULE = ResourceModule*;
using HINSTANCE = HMODULE;

// A resource type or name: a 16-bit number or a text. Texts sort before numbers; numbers
// compare by value, texts by their UTF-16 code units.
class ResourceId {
public:
    ResourceId(WORD number) : m_number(number) {}
    ResourceId(std::u16string_view name) : m_named(true), m_name(name) {}
    ResourceId(const char16_t* name) : ResourceId(std::u16string_view(name)) {}

    bool IsNamed() const { return m_named; }
    WORD Number() const { return m_number; }              // 0 for a named id
    const std::u16string& Name() const { return m_name; } // empty for a number

    friend bool operator==(const ResourceId&, const ResourceId&) = default;
    friend std::strong_ordering operator<=>(const ResourceId& a, const ResourceId& b);

private:
    bool m_named = false;
    WORD m_number = 0;
    std::u16string m_name;
};

// Resource types, with the numbers the system's resource types have.
inline constexpr WORD RT_BITMAP = 2;
inline constexpr WORD RT_ICON = 3;
inline constexpr WORD RT_MENU = 4;
inline constexpr WORD RT_DIALOG = 5;
inline constexpr WORD RT_STRING = 6;   // one item per string identifier
inline constexpr WORD RT_RCDATA = 10;
inline constexpr WORD RT_VERSION = 16;
inline constexpr WORD RT_MANIFEST = 24;

// The texts of a dialog template; the Qt helpers build the widgets.
struct DialogItemText {
    int id = 0;
    std::u16string text;
    friend bool operator==(const DialogItemText&, const DialogItemText&) = default;
};
struct DialogResource {
    std::u16string caption;
    int width = 0;    // dialog units; 0 when the template gives none
    int height = 0;
    std::vector<DialogItemText> items;
    friend bool operator==(const DialogResource&, const DialogResource&) = default;
};

// A menu: popups hold their entries; a separator has neither identifier nor text.
struct MenuResourceItem {
    UINT id = 0;
    std::u16string text;
    bool separator = false;
    std::vector<MenuResourceItem> popup;
    friend bool operator==(const MenuResourceItem&, const MenuResourceItem&) = default;
};
struct MenuResource {
    std::vector<MenuResourceItem> items;
    friend bool operator==(const MenuResource&, const MenuResource&) = default;
};

// An icon or bitmap as its encoded file (PNG, BMP, ICO); the Qt helpers decode it.
struct ImageResource {
    std::vector<BYTE> bytes;
    friend bool operator==(const ImageResource&, const ImageResource&) = default;
};

// Strings, dialogs, menus, images, or plain bytes (version block, manifest, other data).
using ResourceData = std::variant<std::u16string, DialogResource, MenuResource, ImageResource, std::vector<BYTE>>;

struct ResourceItem {
    ResourceId type;
    ResourceId name;
    LANGID language = 0;
    ResourceData data;
};

// Shorthands for tables.
ResourceItem MakeStringItem(WORD id, LANGID language, std::u16string text);
ResourceItem MakeDialogItem(WORD id, LANGID language, DialogResource dialog);
ResourceItem MakeMenuItem(WORD id, LANGID language, MenuResource menu);
ResourceItem MakeBitmapItem(WORD id, LANGID language, std::vector<BYTE> bytes);
ResourceItem MakeIconItem(WORD id, LANGID language, std::vector<BYTE> bytes);

// ---- the registry of modules --------------------------------------------------------------

// Registers the module `name` (compared exactly) with its file path and items, or, when it is
// registered already, adds the items to it (the file path stays). Never null.
HMODULE RegisterResourceModule(std::u16string_view name, std::u16string_view fileName,
                               std::vector<ResourceItem> items = {});
// Adds items to a module. An item whose type, name and language the module has already is
// dropped: the first one stays. False for a handle this registry does not know.
bool AddResourceItems(HMODULE module, std::vector<ResourceItem> items);
// The module registered under `name`, or null.
HMODULE FindResourceModule(std::u16string_view name);
// True for a handle this registry gave out; null and foreign handles are false.
bool IsResourceModule(HMODULE module);
// Empty for an unknown handle.
std::u16string ResourceModuleName(HMODULE module);
std::u16string ResourceModuleFileName(HMODULE module);

// The module this copy of the library looks in when a caller names none: the first one
// registered, unless set otherwise (null before any registration).
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);

// ---- language -----------------------------------------------------------------------------

// Sets the module's chosen language (0: none). False for an unknown handle.
bool SetResourceLanguage(HMODULE module, LANGID language);
// The chosen language; 0 when none is chosen or the handle is unknown.
LANGID GetResourceLanguage(HMODULE module);

// ---- enumeration and lookup ---------------------------------------------------------------

struct ResourceKey {
    ResourceId type;
    ResourceId name;
    LANGID language = 0;
    friend bool operator==(const ResourceKey&, const ResourceKey&) = default;
};
// Every item of the module, ordered by type, name and language. E_HANDLE for an unknown
// handle (keys is then empty).
HRESULT EnumResourceKeys(HMODULE module, std::vector<ResourceKey>& keys);

struct FoundResource {
    std::shared_ptr<const ResourceData> data;   // null when not found
    LANGID language = 0;                        // the language it resolved to
};
// The item in the language the rules above give; requested 0 asks for none in particular.
FoundResource FindResourceData(HMODULE module, const ResourceId& type, const ResourceId& name,
                               LANGID requested = 0);

// Typed lookups; nothing when the item is missing or holds another kind of data.
std::optional<std::u16string> LoadResourceString(HMODULE module, UINT id, LANGID requested = 0);
std::shared_ptr<const DialogResource> LoadDialogResource(HMODULE module, UINT id, LANGID requested = 0);
std::shared_ptr<const MenuResource> LoadMenuResource(HMODULE module, UINT id, LANGID requested = 0);
std::shared_ptr<const ImageResource> LoadBitmapResource(HMODULE module, UINT id, LANGID requested = 0);
std::shared_ptr<const ImageResource> LoadIconResource(HMODULE module, UINT id, LANGID requested = 0);
