/*
 * Turns a display name that starts with a ProgID and a colon into a moniker by handing the text to
 * the class the ProgID names. Every entry point takes one path: Begin clears the outputs and
 * checks the arguments, ProgIdOf cuts out the prefix, and ParseWithClass gets the class object and
 * lets it parse. The restricted variant puts its list check between the last two steps, and the
 * peer variant adds a fixed list to that.
 */
#include "platform/com/moniker.h"

#include <string>

#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"

namespace mkparse_detail {

// Splits off the ProgID (the text before the first colon); false when there is none.
bool ProgIdOf(std::u16string_view text, std::u16string_view& progId)
{
    // For "ItemMoniker:a" the colon is at 11 and progId becomes the first 11 characters. It is a
    // view into text, so it must not outlive the caller's string.
    const std::size_t colon = text.find(u':');
    if (colon == std::u16string_view::npos || colon == 0)
        return false;
    progId = text.substr(0, colon);
    return true;
}

HRESULT ParseWithClass(IBindCtx* pbc, LPCOLESTR text, std::u16string_view progId, ULONG* pchEaten, IMoniker** ppmk)
{
    CLSID clsid{};
    // The view has no terminator at the colon, so CLSIDFromProgID needs a terminated copy.
    HRESULT hr = com_detail::Guard([&] {
        const std::u16string name(progId);
        return CLSIDFromProgID(name.c_str(), &clsid);
    });
    if (FAILED(hr))
        return hr == E_OUTOFMEMORY ? hr : MK_E_SYNTAX;
    ComPtr<IParseDisplayName> parser;
    hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IParseDisplayName,
                          reinterpret_cast<void**>(&parser));
    if (hr == E_NOINTERFACE || hr == REGDB_E_CLASSNOTREG || hr == CLASS_E_CLASSNOTAVAILABLE)
        return MK_E_SYNTAX;
    if (FAILED(hr))
        return hr;
    if (!parser)
        return E_UNEXPECTED;
    // A local count gives the parser a valid pointer even when the caller passed none.
    ULONG eaten = 0;
    // The parser's signature takes a writable string; it never writes through it.
    hr = parser->ParseDisplayName(pbc, const_cast<LPOLESTR>(text), &eaten, ppmk);
    if (pchEaten)
        *pchEaten = eaten;
    // A moniker left behind by a failing parser is released here, so a caller that sees a failure
    // never owns one.
    if (FAILED(hr) && *ppmk) {
        (*ppmk)->Release();
        *ppmk = nullptr;
    }
    return hr;
}

HRESULT Begin(IBindCtx* pbc, LPCOLESTR text, ULONG* pchEaten, IMoniker** ppmk)
{
    if (pchEaten)
        *pchEaten = 0;
    if (!ppmk)
        return E_INVALIDARG;
    *ppmk = nullptr;
    if (!pbc || !text)
        return E_INVALIDARG;
    return S_OK;
}

}   // namespace mkparse_detail

HRESULT MkParseDisplayName(IBindCtx* pbc, LPCOLESTR szUserName, ULONG* pchEaten, IMoniker** ppmk)
{
    HRESULT hr = mkparse_detail::Begin(pbc, szUserName, pchEaten, ppmk);
    if (FAILED(hr))
        return hr;
    std::u16string_view progId;
    if (!mkparse_detail::ProgIdOf(WideView(szUserName), progId))
        return MK_E_SYNTAX;
    return mkparse_detail::ParseWithClass(pbc, szUserName, progId, pchEaten, ppmk);
}

HRESULT MkParseDisplayNameRestricted(IBindCtx* pbc, LPCOLESTR szUserName,
                                     std::initializer_list<std::u16string_view> allowedProgIds,
                                     ULONG* pchEaten, IMoniker** ppmk)
{
    HRESULT hr = mkparse_detail::Begin(pbc, szUserName, pchEaten, ppmk);
    if (FAILED(hr))
        return hr;
    std::u16string_view progId;
    if (!mkparse_detail::ProgIdOf(WideView(szUserName), progId))
        return MK_E_SYNTAX;
    // Stays false for an empty list, which therefore refuses every name.
    bool allowed = false;
    for (std::u16string_view name : allowedProgIds)
        allowed = allowed || EqualsNoCase(name, progId);
    if (!allowed)
        return MK_E_SYNTAX;
    return mkparse_detail::ParseWithClass(pbc, szUserName, progId, pchEaten, ppmk);
}

HRESULT MkParsePeerDisplayName(IBindCtx* pbc, LPCOLESTR szUserName, ULONG* pchEaten, IMoniker** ppmk)
{
    // An initializer_list cannot be made from an array, so the elements are spelled out; an entry
    // added to the array must be added here too.
    return MkParseDisplayNameRestricted(pbc, szUserName,
                                        {kMonikerServerProgIds[0], kMonikerServerProgIds[1], kMonikerServerProgIds[2]},
                                        pchEaten, ppmk);
}
