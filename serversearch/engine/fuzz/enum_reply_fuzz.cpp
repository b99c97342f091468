// The enumeration reply reader on arbitrary bodies (UTF-8 as a server sends them).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/textconv.h"
#include "serversearch/engine/enumreply.h"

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
    DiscardingTarget target;
    NSServerSearch::SProbeResult result{u"127.0.0.1", u"host{http://127.0.0.1:3107}", u"127.0.0.1",
                                        Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size))};
    (void)NSServerSearch::ReadEnumerationReply(result, NSServerSearch::SReplyContext{0x3F, u"1", nullptr, &target});
    return 0;
}
