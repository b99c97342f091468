/*
 * Turns a declared list of keys and values into changes under HKEY_CLASSES_ROOT, and builds such
 * lists for classes, AppIDs, interfaces and type libraries. RegisterEntries and UnregisterEntries
 * first pass the list through ExpandAll, which fills placeholders, trims paths and marks shared
 * roots, so a bad path, placeholder or value type stops the work before any key is changed. The
 * expanded list then goes to RegisterExpanded or UnregisterExpanded within a RegBatch. The builder
 * functions touch no registry: they return entries whose flags and %MODULE% text take effect when
 * the list is processed.
 */
#include "platform/com/comreg.h"

#include <charconv>
#include <optional>

#include "platform/base/textconv.h"
#include "platform/com/module.h"
#include "platform/registry/registry.h"
#include "platform/registry/regbatch.h"

namespace {

constexpr std::u16string_view kSharedRoots[] = {u"CLSID", u"Interface", u"TypeLib", u"AppID",
                                               u"Component Categories", u"FileType"};

// Strips backslashes from both ends, so that "\CLSID\" becomes "CLSID" and is still recognised as
// a shared root. A path of backslashes alone becomes empty, which ExpandAll refuses.
std::u16string Normalise(std::u16string_view key)
{
    while (!key.empty() && key.front() == u'\\')
        key.remove_prefix(1);
    while (!key.empty() && key.back() == u'\\')
        key.remove_suffix(1);
    return std::u16string(key);
}

// Compares the whole path without regard to case: "clsid" matches, but "CLSID\{...}" does not, so
// keys below a shared root can still be replaced and deleted.
bool IsSharedRoot(std::u16string_view key)
{
    for (std::u16string_view root : kSharedRoots)
        if (EqualsNoCase(key, root))
            return true;
    return false;
}

// Copies the text up to each '%', then resolves the name up to the next one; nullopt means an
// unclosed or unknown placeholder. "a%%b" gives "a%b", while "50%" fails because its '%' has no
// partner. Inserted text is not scanned again, so a replacement value may contain '%' itself.
std::optional<std::u16string> Expand(std::u16string_view text, const RegReplacements& replacements)
{
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t pct = text.find(u'%', i);
        if (pct == std::u16string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, pct - i));
        const std::size_t end = text.find(u'%', pct + 1);
        if (end == std::u16string_view::npos)
            return std::nullopt;
        const std::u16string_view name = text.substr(pct + 1, end - pct - 1);
        if (name.empty()) {
            out += u'%';
        } else {
            bool found = false;
            for (const auto& [key, value] : replacements) {
                if (key == name) {
                    out += value;
                    found = true;
                    break;
                }
            }
            // Consulted after the caller's list, so a replacement named MODULE overrides the
            // module's own path.
            if (!found && name == u"MODULE") {
                out += Utf8ToUtf16(CurrentModulePath());
                found = true;
            }
            if (!found)
                return std::nullopt;
        }
        i = end + 1;
    }
    return out;
}

// An entry with its placeholders filled in, plus the shared-root verdict taken on the final path,
// which both passes rely on instead of testing again.
struct Expanded {
    RegEntry entry;
    bool shared = false;
};

HRESULT ExpandAll(const std::vector<RegEntry>& entries, const RegReplacements& replacements,
                  std::vector<Expanded>& out)
{
    for (const RegEntry& e : entries) {
        auto key = Expand(e.key, replacements);
        auto name = Expand(e.valueName, replacements);
        auto value = Expand(e.value, replacements);
        if (!key || !name || !value)
            return E_INVALIDARG;
        Expanded x{e, false};
        // Trimming and the root test must follow the expansion, since a replacement can itself
        // supply the backslashes or the root's name.
        x.entry.key = Normalise(*key);
        x.entry.valueName = *name;
        x.entry.value = *value;
        if (x.entry.key.empty())
            return E_INVALIDARG;
        // The type matters only when there is a value to write; key-only entries pass with any
        // type.
        if (e.hasValue && e.type != REG_SZ && e.type != REG_DWORD)
            return E_INVALIDARG;
        x.shared = IsSharedRoot(x.entry.key);
        out.push_back(std::move(x));
    }
    return S_OK;
}

// Writes one value to an open key. REG_DWORD text must be a plain decimal number that fits 32
// bits: "12" is stored as 12, while "", "-1", "0x10" and "4294967296" give E_INVALIDARG.
HRESULT SetValue(CRegKey& key, const RegEntry& e)
{
    LONG rc;
    if (e.type == REG_DWORD) {
        const std::string digits = Utf16ToUtf8(e.value);
        DWORD v = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // Parsing stops at the first character that is not a digit, so the end position has to be
        // checked too; "0x10" would otherwise be stored as 0.
        if (ec != std::errc() || end != digits.data() + digits.size())
            return E_INVALIDARG;
        rc = key.SetDWORDValue(e.valueName.c_str(), v);
    } else {
        rc = key.SetStringValue(e.valueName.c_str(), e.value);
    }
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

// Treats a missing key or value as success. Deletion depends on this, because removing a listed
// parent also removes children that are listed later.
bool Gone(LONG rc)
{
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

}   // namespace

RegEntry RegKey(std::u16string key, DWORD flags)
{
    RegEntry e;
    e.key = std::move(key);
    e.flags = flags;
    return e;
}

// The type stays at its default, REG_SZ; for a number the caller sets type to REG_DWORD on the
// returned entry.
RegEntry RegValue(std::u16string key, std::u16string valueName, std::u16string value, DWORD flags)
{
    RegEntry e;
    e.key = std::move(key);
    e.hasValue = true;
    e.valueName = std::move(valueName);
    e.value = std::move(value);
    e.flags = flags;
    return e;
}

RegEntry RegDefault(std::u16string key, std::u16string value, DWORD flags)
{
    return RegValue(std::move(key), u"", std::move(value), flags);
}

// Registers an expanded list (RegisterEntries without the batch around it).
static HRESULT RegisterExpanded(const std::vector<Expanded>& list)
{
    // Replacing keys first, so a replaced key's listed children survive whatever order
    // the list has.
    for (const Expanded& x : list) {
        if ((x.entry.flags & kRegForceRemove) && !x.shared) {
            const LONG rc = RegDeleteTree(HKEY_CLASSES_ROOT, x.entry.key.c_str());
            if (!Gone(rc))
                return HRESULT_FROM_WIN32(rc);
        }
    }
    // Second pass: creates and fills the keys in list order. Several entries may name one key,
    // each adding a different value; for the same value the last entry wins.
    for (const Expanded& x : list) {
        CRegKey key;
        const LONG rc = key.Create(HKEY_CLASSES_ROOT, x.entry.key);
        if (rc != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(rc);
        if (x.entry.hasValue) {
            const HRESULT hr = SetValue(key, x.entry);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT RegisterEntries(const std::vector<RegEntry>& entries, const RegReplacements& replacements)
{
    std::vector<Expanded> list;
    HRESULT hr = ExpandAll(entries, replacements, list);
    if (FAILED(hr))
        return hr;
    // The whole list is one write of the registry file.
    RegBatch batch;
    // Commit runs even when an entry failed, and the entry's error takes precedence over an error
    // from the commit.
    hr = RegisterExpanded(list);
    const LONG committed = batch.Commit();
    if (SUCCEEDED(hr) && committed != ERROR_SUCCESS)
        hr = HRESULT_FROM_WIN32(committed);
    return hr;
}

static HRESULT UnregisterExpanded(const std::vector<Expanded>& list);

HRESULT UnregisterEntries(const std::vector<RegEntry>& entries, const RegReplacements& replacements)
{
    std::vector<Expanded> list;
    HRESULT hr = ExpandAll(entries, replacements, list);
    if (FAILED(hr))
        return hr;
    RegBatch batch;
    hr = UnregisterExpanded(list);
    const LONG committed = batch.Commit();
    if (SUCCEEDED(hr) && committed != ERROR_SUCCESS)
        hr = HRESULT_FROM_WIN32(committed);
    return hr;
}

static HRESULT UnregisterExpanded(const std::vector<Expanded>& list)
{
    for (const Expanded& x : list) {
        // Protected keys lose just their listed value. A protected entry without a value has
        // nothing to undo, and a key that cannot be found is skipped.
        if ((x.entry.flags & kRegNoRemove) || x.shared) {
            if (!x.entry.hasValue)
                continue;
            CRegKey key;
            LONG rc = key.Open(HKEY_CLASSES_ROOT, x.entry.key, KEY_READ | KEY_WRITE);
            if (rc == ERROR_FILE_NOT_FOUND)
                continue;
            if (rc == ERROR_SUCCESS)
                rc = key.DeleteValue(x.entry.valueName.c_str());
            if (!Gone(rc))
                return HRESULT_FROM_WIN32(rc);
            continue;
        }
        // Takes the whole subtree, including subkeys and values that the list does not mention.
        const LONG rc = RegDeleteTree(HKEY_CLASSES_ROOT, x.entry.key.c_str());
        if (!Gone(rc))
            return HRESULT_FROM_WIN32(rc);
    }
    return S_OK;
}

// Builds the list for one class; empty names and unset options leave out their entries. All texts
// later pass through Expand, so a literal '%' in the description must be written "%%" or the whole
// list is refused.
std::vector<RegEntry> ClassRegistrationEntries(const ClassRegistration& reg)
{
    const std::u16string clsid = GuidToString16(reg.clsid);
    const std::u16string clsKey = u"CLSID\\" + clsid;
    std::vector<RegEntry> e;
    if (!reg.progId.empty()) {
        e.push_back(RegDefault(reg.progId, reg.description));
        e.push_back(RegDefault(reg.progId + u"\\CLSID", clsid));
    }
    if (!reg.versionIndependentProgId.empty()) {
        e.push_back(RegDefault(reg.versionIndependentProgId, reg.description));
        e.push_back(RegDefault(reg.versionIndependentProgId + u"\\CLSID", clsid));
        // CurVer points to the versioned name, so it is written only when there is one.
        if (!reg.progId.empty())
            e.push_back(RegDefault(reg.versionIndependentProgId + u"\\CurVer", reg.progId));
    }
    e.push_back(RegKey(u"CLSID", kRegNoRemove));
    // The replacement happens in the first pass of registration, before the subkeys below are
    // written, so it clears leftovers of an earlier registration and not these entries.
    e.push_back(RegDefault(clsKey, reg.description, kRegForceRemove));
    if (!reg.progId.empty())
        e.push_back(RegDefault(clsKey + u"\\ProgID", reg.progId));
    if (!reg.versionIndependentProgId.empty())
        e.push_back(RegDefault(clsKey + u"\\VersionIndependentProgID", reg.versionIndependentProgId));
    e.push_back(RegDefault(clsKey + u"\\InprocServer32", u"%MODULE%"));
    // The same key as the entry before, now with a named value; at unregistration both find it
    // gone with the class key.
    if (!reg.threadingModel.empty())
        e.push_back(RegValue(clsKey + u"\\InprocServer32", u"ThreadingModel", reg.threadingModel));
    if (reg.hasAppId)
        e.push_back(RegValue(clsKey, u"AppID", reg.appId));
    if (reg.hasTypeLib)
        e.push_back(RegDefault(clsKey + u"\\TypeLib", GuidToString16(reg.typeLib)));
    return e;
}

// The file name key maps a module to its AppID and is left out when no file name is given. Neither
// key is replaced whole, so values already there that are not listed survive registration.
std::vector<RegEntry> AppIdRegistrationEntries(const GUID& appId, std::u16string name, std::u16string moduleFileName)
{
    const std::u16string id = GuidToString16(appId);
    std::vector<RegEntry> e;
    e.push_back(RegKey(u"AppID", kRegNoRemove));
    e.push_back(RegDefault(u"AppID\\" + id, std::move(name)));
    if (!moduleFileName.empty())
        e.push_back(RegValue(u"AppID\\" + moduleFileName, u"AppID", id));
    return e;
}

// The interface key is replaced whole, so subkeys from an earlier registration disappear. The
// method count is stored as decimal text, not as a REG_DWORD.
std::vector<RegEntry> InterfaceRegistrationEntries(const IID& iid, std::u16string name, int numMethods,
                                                   const CLSID& proxyStub)
{
    const std::u16string key = u"Interface\\" + GuidToString16(iid);
    std::vector<RegEntry> e;
    e.push_back(RegKey(u"Interface", kRegNoRemove));
    e.push_back(RegDefault(key, std::move(name), kRegForceRemove));
    e.push_back(RegDefault(key + u"\\NumMethods", Utf8ToUtf16(std::to_string(numMethods))));
    e.push_back(RegDefault(key + u"\\ProxyStubClsid32", GuidToString16(proxyStub)));
    return e;
}

// For version "1.0" the module path goes to TypeLib\{libid}\1.0\0\win32. The version key is not
// marked for replacement, so registering one version leaves the others in place.
std::vector<RegEntry> TypeLibRegistrationEntries(const GUID& libId, std::u16string version,
                                                 std::u16string description)
{
    const std::u16string key = u"TypeLib\\" + GuidToString16(libId);
    const std::u16string ver = key + u"\\" + version;
    std::vector<RegEntry> e;
    e.push_back(RegKey(u"TypeLib", kRegNoRemove));
    e.push_back(RegDefault(ver, std::move(description)));
    e.push_back(RegDefault(ver + u"\\0\\win32", u"%MODULE%"));
    e.push_back(RegDefault(ver + u"\\FLAGS", u"0"));
    e.push_back(RegDefault(ver + u"\\HELPDIR", u""));
    // The library key goes at unregistration, with every version below it.
    e.push_back(RegKey(key));
    return e;
}
