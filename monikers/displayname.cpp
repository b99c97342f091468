/*
 * Reads moniker display names into fields or parts and prints them back. The network and item
 * parsers only cut text, while the composite parser hands each half to ParsePartByProgId, which
 * finds the half's parser through the registry. That parser may lead back into the composite
 * parser on the same thread, so depth and restriction live in t_scope and are kept in step by
 * ScopeEntry objects on the stack. The count each parser reports tells the composite parser where
 * the next part begins.
 */
#include "monikers/displayname.h"

#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/comobject.h"
#include "platform/com/taskmem.h"
#include "monikers/monikerids.h"

namespace displayname_detail {

// Nesting state of the parse running on this thread: composite parts reach the composite
// parser again through the registry and the class objects, so the depth and the peer
// restriction travel with the thread rather than through the calls.
struct ParseScope {
    int depth = 0;
    bool restricted = false;
};
thread_local ParseScope t_scope;

// Saves the thread's whole parse state and puts it back on destruction, so every return path
// undoes the entry. Restriction can only be added: an entry made with false under a restricted
// parse stays restricted.
class ScopeEntry {
public:
    ScopeEntry(bool restricted, bool nests) : m_saved(t_scope)
    {
        // Composites pass nests as true and ParsePartByProgId passes false, so a composite inside
        // a composite adds one level, not two.
        if (nests)
            ++t_scope.depth;
        t_scope.restricted = t_scope.restricted || restricted;
    }
    ~ScopeEntry() { t_scope = m_saved; }
    ScopeEntry(const ScopeEntry&) = delete;
    ScopeEntry& operator=(const ScopeEntry&) = delete;
    // Reads the live thread state, already raised by the constructor: a depth equal to
    // kMaxDisplayNameNesting still passes, one more does not.
    bool TooDeep() const { return t_scope.depth > kMaxDisplayNameNesting; }

private:
    ParseScope m_saved;
};

void SetEaten(ULONG* pchEaten, std::size_t count)
{
    if (pchEaten)
        *pchEaten = static_cast<ULONG>(count);
}

}   // namespace displayname_detail

bool IsMonikerServerProgId(std::u16string_view progId)
{
    for (std::u16string_view name : kMonikerServerProgIds) {
        if (EqualsNoCase(progId, name))
            return true;
        // The length test must come first, because substr throws when its start lies past the end.
        // "ItemMoniker.1" has 11 + 2 characters and matches; "ItemMoniker.2" passes the length
        // test but fails on the suffix.
        if (progId.size() == name.size() + 2 && EqualsNoCase(progId.substr(0, name.size()), name) &&
            progId.substr(name.size()) == u".1")
            return true;
    }
    return false;
}

HRESULT ParseNetMonikerDisplayName(NetMonikerFields& out, LPCOLESTR text, ULONG* pchEaten)
{
    displayname_detail::SetEaten(pchEaten, 0);
    if (!text)
        return E_POINTER;
    return com_detail::Guard([&]() -> HRESULT {
        const std::u16string_view s = WideView(text);
        const std::size_t first = s.find(u':');
        if (first == std::u16string_view::npos)
            return MK_E_SYNTAX;
        const std::size_t protoBegin = first + 1;
        const std::size_t second = s.find(u':', protoBegin);
        if (second == std::u16string_view::npos)
            return MK_E_SYNTAX;
        const std::size_t idBegin = second + 1;
        // The text may end right after the second colon, so the bound is checked before the index.
        // The brace is required here because CLSIDFromString would also accept a ProgID.
        if (idBegin >= s.size() || s[idBegin] != u'{')
            return MK_E_SYNTAX;
        const std::size_t idClose = s.find(u'}', idBegin);
        if (idClose == std::u16string_view::npos)
            return MK_E_SYNTAX;
        // Collected locally so that an allocation that throws half way leaves out untouched.
        NetMonikerFields fields;
        // CLSIDFromString needs a terminated string, which a slice of the view is not; the + 1
        // keeps the closing brace.
        const std::u16string idText(s.substr(idBegin, idClose - idBegin + 1));
        const HRESULT hr = CLSIDFromString(idText.c_str(), &fields.clsid);
        if (FAILED(hr))
            return hr;
        const std::size_t afterId = idClose + 1;
        if (afterId >= s.size() || s[afterId] != u':')
            return MK_E_SYNTAX;
        const std::size_t machineBegin = afterId + 1;
        std::size_t machineEnd = s.find(u':', machineBegin);
        std::size_t eaten = 0;
        // Without a fourth colon the machine id runs to the end of the text. A "~" ends only a
        // bind text, so a network name used as a left part needs its fourth colon even when the
        // bind text is empty.
        if (machineEnd == std::u16string_view::npos) {
            machineEnd = s.size();
            eaten = s.size();
        } else {
            const std::size_t bindBegin = machineEnd + 1;
            std::size_t bindEnd = s.find(u'~', bindBegin);
            if (bindEnd == std::u16string_view::npos)
                bindEnd = s.size();
            fields.bindText.assign(s.substr(bindBegin, bindEnd - bindBegin));
            eaten = bindEnd;
        }
        fields.protocols.assign(s.substr(protoBegin, second - protoBegin));
        fields.machineId.assign(s.substr(machineBegin, machineEnd - machineBegin));
        out = std::move(fields);
        displayname_detail::SetEaten(pchEaten, eaten);
        return S_OK;
    });
}

HRESULT ParseItemMonikerDisplayName(std::u16string& item, LPCOLESTR text, ULONG* pchEaten)
{
    displayname_detail::SetEaten(pchEaten, 0);
    if (!text)
        return E_POINTER;
    return com_detail::Guard([&]() -> HRESULT {
        const std::u16string_view s = WideView(text);
        const std::size_t colon = s.find(u':');
        if (colon == std::u16string_view::npos)
            return MK_E_SYNTAX;
        // For "ItemMoniker:abc~x" the colon is at 11 and the "~" at 15, so the item is "abc" and
        // the count 15, which excludes the "~". "ItemMoniker:" alone gives an empty item.
        std::size_t end = s.find(u'~', colon + 1);
        if (end == std::u16string_view::npos)
            end = s.size();
        std::u16string name(s.substr(colon + 1, end - colon - 1));
        item = std::move(name);
        displayname_detail::SetEaten(pchEaten, end);
        return S_OK;
    });
}

HRESULT ParsePartByProgId(IBindCtx* pbc, LPCOLESTR text, ULONG* pchEaten, IMoniker** ppmk, bool restricted)
{
    displayname_detail::SetEaten(pchEaten, 0);
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    if (!text)
        return E_POINTER;
    return com_detail::Guard([&]() -> HRESULT {
        const std::u16string_view s = WideView(text);
        const std::size_t colon = s.find(u':');
        if (colon == std::u16string_view::npos)
            return MK_E_SYNTAX;
        const std::u16string progId(s.substr(0, colon));
        // Checked before any registry lookup, so a refused ProgID loads nothing. The thread's flag
        // matters because the composite parser calls this without passing its own restriction.
        if ((restricted || displayname_detail::t_scope.restricted) && !IsMonikerServerProgId(progId))
            return MK_E_SYNTAX;
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
        if (FAILED(hr))
            return hr;
        ComPtr<IParseDisplayName> parser;
        hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IParseDisplayName,
                              reinterpret_cast<void**>(&parser));
        if (FAILED(hr))
            return hr;
        if (!parser)
            return E_UNEXPECTED;
        // Must be in place before the parser runs, since a nested composite learns of the
        // restriction only from the thread state.
        displayname_detail::ScopeEntry scope(restricted, false);
        // The parser's signature takes a writable string; no parser writes through it.
        hr = parser->ParseDisplayName(pbc, const_cast<LPOLESTR>(text), pchEaten, ppmk);
        // A parser that fails may still have stored a moniker; it is released here so that a
        // failure leaves *ppmk null.
        if (FAILED(hr) && *ppmk) {
            (*ppmk)->Release();
            *ppmk = nullptr;
        }
        return hr;
    });
}

// Parses the left part, expects "~" exactly where it stopped, then parses the right part. In
// "ComMoniker:ItemMoniker:a~ItemMoniker:b" the left part starts at 11 and reads 13, the "~" is at
// 24, the right part starts at 25 and reads 13, and the total is 38.
HRESULT ParseComMonikerDisplayName(ComMonikerParts& out, LPCOLESTR text, ULONG* pchEaten, bool restricted)
{
    displayname_detail::SetEaten(pchEaten, 0);
    if (!text)
        return E_POINTER;
    // Lives until the function returns, so both parts are parsed one level deeper. It must precede
    // the depth test, which counts this composite too.
    displayname_detail::ScopeEntry scope(restricted, true);
    if (scope.TooDeep())
        return MK_E_SYNTAX;
    return com_detail::Guard([&]() -> HRESULT {
        const std::u16string_view s = WideView(text);
        const std::size_t colon = s.find(u':');
        if (colon == std::u16string_view::npos)
            return MK_E_SYNTAX;
        ComPtr<IBindCtx> bindCtx;
        HRESULT hr = CreateBindCtx(0, &bindCtx);
        if (FAILED(hr))
            return hr;
        const std::size_t leftBegin = colon + 1;
        ComPtr<IMoniker> left;
        ULONG leftEaten = 0;
        hr = ParsePartByProgId(bindCtx, text + leftBegin, &leftEaten, &left);
        if (FAILED(hr))
            return hr;
        // A part's parser reports its own count; one past the text would be a broken parser.
        const std::size_t tilde = leftBegin + leftEaten;
        // The count is tested by subtraction, which cannot wrap, before tilde is used as an index.
        // A tilde equal to s.size() means the left part took all the text.
        if (leftEaten > s.size() - leftBegin || tilde >= s.size() || s[tilde] != u'~')
            return MK_E_SYNTAX;
        const std::size_t rightBegin = tilde + 1;
        ComPtr<IMoniker> right;
        ULONG rightEaten = 0;
        hr = ParsePartByProgId(bindCtx, text + rightBegin, &rightEaten, &right);
        if (FAILED(hr))
            return hr;
        // Reading less than the remaining text is allowed: an inner composite on the left stops at
        // the "~" that belongs to the outer one.
        if (rightEaten > s.size() - rightBegin)
            return MK_E_SYNTAX;
        out.left = std::move(left);
        out.right = std::move(right);
        displayname_detail::SetEaten(pchEaten, rightBegin + rightEaten);
        return S_OK;
    });
}

// Nothing is escaped, so the text reads back to the same fields only if protocols and machineId
// hold no ":" and bindText no "~". The last colon is written even for an empty bindText, as a
// following "~" relies on it.
std::u16string FormatNetMonikerDisplayName(const NetMonikerFields& fields)
{
    std::u16string text = u"NetMoniker:";
    text += fields.protocols;
    text += u':';
    text += GuidToString16(fields.clsid);
    text += u':';
    text += fields.machineId;
    text += u':';
    text += fields.bindText;
    return text;
}

std::u16string FormatItemMonikerDisplayName(std::u16string_view item)
{
    std::u16string text = u"ItemMoniker:";
    text += item;
    return text;
}

LPOLESTR TaskMemCopy(std::u16string_view text)
{
    return CoTaskMemStrDup(text);
}
