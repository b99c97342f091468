/*
 * Turns a display name into a moniker: the ProgID before the first colon is checked against a
 * fixed list, then that ProgID's class object, kept in the map between calls, parses the whole
 * text. A failure at any step gives null.
 */
#include "serversearch/engine/peermonikerparser.h"

#include "monikers/monikerids.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"

namespace NSServerSearch {

ComPtr<IMoniker> PeerMonikerParser::Parse(const std::u16string& text)
{
    const std::size_t colon = text.find(u':');
    if (colon == std::u16string::npos || colon == 0)
        return nullptr;
    // In lower case, "Abc:1" and "abc:2" share one map entry, so the class object is looked up
    // once for both.
    const std::u16string progId = ToLowerAscii(std::u16string_view(text).substr(0, colon));
    bool allowed = false;
    for (std::u16string_view name : kMonikerServerProgIds)
        allowed = allowed || EqualsNoCase(name, progId);
    if (!allowed)
        return nullptr;
    auto it = m_parsers.find(progId);
    if (it == m_parsers.end()) {
        ComPtr<IParseDisplayName> parser;
        CLSID clsid{};
        if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid)) ||
            FAILED(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IParseDisplayName,
                                    reinterpret_cast<void**>(&parser))))
            parser = nullptr;
        // A failed lookup is stored too, as null, so later texts with that ProgID return without
        // repeating it.
        it = m_parsers.emplace(progId, parser).first;
    }
    if (!it->second)
        return nullptr;
    ComPtr<IBindCtx> bindContext;
    if (FAILED(CreateBindCtx(0, &bindContext)))
        return nullptr;
    ULONG eaten = 0;
    ComPtr<IMoniker> moniker;
    if (FAILED(it->second->ParseDisplayName(bindContext, const_cast<LPOLESTR>(text.c_str()), &eaten, &moniker)))
        return nullptr;
    return moniker;
}

}   // namespace NSServerSearch
