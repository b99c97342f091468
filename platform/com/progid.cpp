// Class identifiers as text: GUID strings and ProgIDs from the registry.
#include "platform/com/activation.h"

#include <cstring>
#include <string>

#include "platform/base/textconv.h"
#include "platform/com/taskmem.h"
#include "platform/registry/registry.h"

namespace {

// A ProgID names a key directly under HKEY_CLASSES_ROOT; anything that would reach
// elsewhere is refused.
bool IsPlausibleProgId(std::u16string_view id)
{
    // 255 characters pass and 256 do not. The backslash test keeps the lookup to one key level,
    // because callers append "\CLSID" or "\CurVer" to the text. A leading brace marks GUID text,
    // which CLSIDFromString parses itself.
    return !id.empty() && id.size() <= 255 && id.find(u'\\') == std::u16string_view::npos && id.front() != u'{';
}

bool ReadDefault(const std::u16string& path, std::u16string& value)
{
    CRegKey key;
    if (key.Open(HKEY_CLASSES_ROOT, path, KEY_READ) != ERROR_SUCCESS)
        return false;
    // The null value name selects the key's default value, where class registrations keep their
    // text.
    return key.QueryStringValue(nullptr, value) == ERROR_SUCCESS;
}

HRESULT ClsidOfProgId(std::u16string_view id, CLSID* clsid)
{
    if (!IsPlausibleProgId(id))
        return CO_E_CLASSSTRING;
    std::u16string text;
    std::u16string curVer;
    // A version-independent ProgID is followed one step: if "App.Doc" has the CurVer "App.Doc.2",
    // the class comes from "App.Doc.2\CLSID". The CurVer text is registry data, so it must pass
    // the same test as the caller's text. If a step fails, the lookup falls back to the CLSID key
    // of the ProgID itself.
    if (ReadDefault(std::u16string(id) + u"\\CurVer", curVer) && IsPlausibleProgId(curVer) &&
        ReadDefault(curVer + u"\\CLSID", text)) {
        if (auto g = GuidFromString16(text)) {
            *clsid = *g;
            return S_OK;
        }
    }
    if (!ReadDefault(std::u16string(id) + u"\\CLSID", text))
        return CO_E_CLASSSTRING;
    auto g = GuidFromString16(text);
    if (!g)
        return CO_E_CLASSSTRING;
    *clsid = *g;
    return S_OK;
}

HRESULT TaskString(const GUID& g, LPOLESTR* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = CoTaskMemStrDup(GuidToString16(g));
    return *out ? S_OK : E_OUTOFMEMORY;
}

}   // namespace

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid)
{
    if (!progId || !clsid)
        return E_INVALIDARG;
    *clsid = CLSID_NULL;
    return ClsidOfProgId(WideView(progId), clsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId)
{
    if (!progId)
        return E_INVALIDARG;
    *progId = nullptr;
    std::u16string text;
    // A ProgID key with an empty default value counts as no registration.
    if (!ReadDefault(u"CLSID\\" + GuidToString16(clsid) + u"\\ProgID", text) || text.empty())
        return REGDB_E_CLASSNOTREG;
    *progId = CoTaskMemStrDup(text);
    return *progId ? S_OK : E_OUTOFMEMORY;
}

// Text with a leading brace is parsed only as a GUID, so a malformed one fails without a registry
// lookup. Other text is taken as a ProgID.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid)
{
    if (!clsid)
        return E_INVALIDARG;
    *clsid = CLSID_NULL;
    if (!text)
        return S_OK;   // a null text names the null class
    const std::u16string_view view = WideView(text);
    if (!view.empty() && view.front() == u'{') {
        auto g = GuidFromString16(view);
        if (!g)
            return CO_E_CLASSSTRING;
        *clsid = *g;
        return S_OK;
    }
    return ClsidOfProgId(view, clsid);
}

// Only GUID text is accepted here: no ProgID lookup takes place, and malformed text gives
// E_INVALIDARG instead of CO_E_CLASSSTRING.
HRESULT IIDFromString(LPCOLESTR text, IID* iid)
{
    if (!iid)
        return E_INVALIDARG;
    *iid = IID_NULL;
    if (!text)
        return S_OK;
    auto g = GuidFromString16(WideView(text));
    if (!g)
        return E_INVALIDARG;
    *iid = *g;
    return S_OK;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text)
{
    return TaskString(clsid, text);
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text)
{
    return TaskString(iid, text);
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax)
{
    const std::u16string text = GuidToString16(guid);
    // cchMax counts characters including the terminator: a text of 38 characters needs 39, and 39
    // is returned. A smaller buffer is left untouched.
    if (!buffer || cchMax < static_cast<int>(text.size()) + 1)
        return 0;
    std::memcpy(buffer, text.data(), text.size() * sizeof(OLECHAR));
    buffer[text.size()] = 0;
    return static_cast<int>(text.size()) + 1;
}

HRESULT CoCreateGuid(GUID* guid)
{
    if (!guid)
        return E_INVALIDARG;
    *guid = NewGuid();
    return S_OK;
}
