#include "configuration/localize/localizeex.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "trace/trace.h"
#include "platform/base/textconv.h"
#include "platform/registry/registry.h"

namespace {

// The module file name written into the "already localized" message is cut to this many
// characters.
constexpr std::size_t kModuleNameLength = 1024;

// This copy's state. The mutex serialises every call, so a module that starts on two
// threads at once is localised by one of them only.
std::mutex g_lock;
LANGID g_languageId = 0;
bool g_languageCached = false;
DWORD g_lang = 0;
DWORD g_sublang = 0;
bool g_moduleLocalized = false;

// A REG_DWORD value; any other type counts as missing, so a text or binary value can never
// be taken for a language number.
bool ReadDword(HKEY key, const char16_t* name, DWORD& value)
{
    DWORD type = REG_NONE;
    DWORD data = 0;
    DWORD size = sizeof data;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (rc != LONG(ERROR_SUCCESS) || type != REG_DWORD || size != sizeof data)
        return false;
    value = data;
    return true;
}

LANGID GetLanguageIdLocked()
{
    if (g_languageCached)
        return g_languageId;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMarnholtRegistryKey, 0, KEY_QUERY_VALUE, &key) != LONG(ERROR_SUCCESS))
        return 0;
    DWORD lang = 0;
    DWORD sublang = 0;
    const bool read = ReadDword(key, u"lang", lang) && ReadDword(key, u"sublang", sublang);
    RegCloseKey(key);
    if (!read)
        return 0;
    g_lang = lang;
    g_sublang = sublang;
    g_languageId = LANGID((lang & 0xFFFF) | ((sublang & 0xFFFF) << 10));
    g_languageCached = true;
    return g_languageId;
}

std::string ModuleNameForTrace(HMODULE hModule)
{
    std::u16string name = ResourceModuleFileName(hModule);
    if (name.size() > kModuleNameLength) {
        std::size_t cut = kModuleNameLength;
        if (name[cut - 1] >= 0xD800 && name[cut - 1] <= 0xDBFF)   // keep a surrogate pair whole
            --cut;
        name.resize(cut);
    }
    return Utf16ToUtf8(name);
}

}   // namespace

LANGID CLocalizeEx::GetLanguageId()
{
    std::lock_guard lock(g_lock);
    return GetLanguageIdLocked();
}

bool CLocalizeEx::LocalizeModule(HMODULE hModule)
{
    std::lock_guard lock(g_lock);
    const LANGID langId = GetLanguageIdLocked();
    if (langId == 0)
        return false;
    if (g_moduleLocalized) {
        const std::string name = ModuleNameForTrace(hModule);
        TRACE_MESSAGE("error", "module %s is already localized!\n", name.c_str());
        return false;
    }
    CResourceScanner scanner;
    if (FAILED(scanner.Scan(hModule)))
        scanner.Clear();
    scanner.RemoveSingleLanguage();
    const bool bModuleLocalized = scanner.ApplyLanguage(langId);
    g_moduleLocalized = bModuleLocalized;
    if (bModuleLocalized)
        return true;
    (void)TRACE_FAILED_CHECK(bModuleLocalized && "cannot localize the module!", E_FAIL);
    return false;
}

void CLocalizeEx::ResetForTesting()
{
    std::lock_guard lock(g_lock);
    g_languageId = 0;
    g_languageCached = false;
    g_lang = 0;
    g_sublang = 0;
    g_moduleLocalized = false;
}

HRESULT CLocalizeEx::CResourceScanner::OnResource(const ResourceKey& key)
{
    m_map[{key.type, key.name}].insert(key.language);
    return S_OK;
}

void CLocalizeEx::CResourceScanner::RemoveSingleLanguage()
{
    std::erase_if(m_map, [](const auto& entry) { return entry.second.size() < 2; });
}

bool CLocalizeEx::CResourceScanner::ApplyLanguage(LANGID language)
{
    // Every resource is checked before anything changes, so a language that one resource
    // lacks never leaves the module half in one language and half in another.
    const bool complete = std::all_of(m_map.begin(), m_map.end(),
                                      [language](const auto& entry) { return entry.second.contains(language); });
    if (!complete)
        return false;
    const bool chosen = SetResourceLanguage(Module(), language);
    return chosen || m_map.empty();
}
