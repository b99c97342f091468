#pragma once
// PeerMonikerParser: parses the display names of a host's reply with the moniker server's
// own classes only (as MkParsePeerDisplayName does), looking each ProgID's class object up
// once per parser: a reply of thousands of entries would otherwise read the registry for
// every one. One parser per reply.
//
// Threads: one at a time (the searcher manager's thread).

#include <map>
#include <string>

#include "platform/com/comptr.h"
#include "platform/com/moniker.h"

namespace NSServerSearch {

class PeerMonikerParser {
public:
    // The moniker, or null for any text the moniker server's classes do not parse.
    ComPtr<IMoniker> Parse(const std::u16string& text);

private:
    std::map<std::u16string, ComPtr<IParseDisplayName>> m_parsers;
};

}   // namespace NSServerSearch
