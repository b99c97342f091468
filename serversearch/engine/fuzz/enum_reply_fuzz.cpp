// The enumeration reply reader on arbitrary bodies (UTF-8 as a server sends them). Every body
// the nesting scan lets through is also parsed here on its own, and the parser's deepest
// level must be exactly the scan's: a scan that counted too low would let a deeper reply
// reach the recursive parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/textconv.h"
#include "serversearch/engine/enumreply.h"
#include "serversearch/engine/replydepth.h"
#include "serversearch/engine/tests/parserdepth.h"

namespace {

class DiscardingTarget : public NSServerSearch::IReplyTarget {
public:
    void StoreFoundObject(NSServerSearch::SFoundObject) override {}
    void ServerFound(NSServerSearch::SServerInfo) override {}
    void Message(int, std::u16string) override {}
};

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::u16string body = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
    const std::string text = Utf16ToUtf8(body);   // what the reader hands the parser
    const int scanned = NSServerSearch::ReplyNestingDepth(text, NSServerSearch::kMaxReplyNesting);
    if (scanned <= NSServerSearch::kMaxReplyNesting && ParserNestingDepth(text) != scanned)
        __builtin_trap();

    DiscardingTarget target;
    NSServerSearch::SProbeResult result{u"127.0.0.1", u"host{http://127.0.0.1:3107}", u"127.0.0.1", body};
    (void)NSServerSearch::ReadEnumerationReply(result, NSServerSearch::SReplyContext{0x3F, u"1", nullptr, &target});
    return 0;
}
