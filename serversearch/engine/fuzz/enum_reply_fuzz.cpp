// The enumeration reply reader on arbitrary bodies (UTF-8 as a server sends them). Every body
// the shape scan lets through is also parsed here on its own, and the parser's deepest level
// and largest attribute set must be exactly the scan's: a scan that counted too low would
// let a deeper or wider reply reach the parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/textconv.h"
#include "serversearch/engine/enumreply.h"
#include "serversearch/engine/replyshape.h"
#include "serversearch/engine/searchbudget.h"
#include "serversearch/engine/tests/parsershape.h"

namespace {

class DiscardingTarget : public NSServerSearch::IReplyTarget {
public:
    void StoreFoundObject(NSServerSearch::SFoundObject) override {}
    void ServerFound(NSServerSearch::SServerInfo) override {}
    void Message(int, std::u16string) override {}
};

}   // namespace

// The seed nested 50,000 levels deep (half a megabyte) would make libFuzzer mutate inputs of
// that size, at a fifth of the speed. Cut to 64 KiB it still nests far past the bound (the
// unit tests read it whole), so that is the length unless the command line gives one.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static char maxLen[] = "-max_len=65536";
    static std::vector<char*> args;
    for (int i = 1; i < *argc; ++i)
        if (std::string_view((*argv)[i]).starts_with("-max_len="))
            return 0;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, maxLen);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::u16string body = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
    const std::string text = Utf16ToUtf8(body);   // what the reader hands the parser
    const NSServerSearch::SReplyShape scanned =
        NSServerSearch::ScanReplyShape(text, NSServerSearch::kMaxReplyNesting, NSServerSearch::kMaxReplyAttributes);
    if (scanned.depth <= NSServerSearch::kMaxReplyNesting && scanned.attributes <= NSServerSearch::kMaxReplyAttributes) {
        const NSServerSearch::SReplyShape parsed = ParserReplyShape(text);
        if (parsed.depth != scanned.depth || parsed.attributes != scanned.attributes)
            __builtin_trap();
    }

    // Small bounds, so inputs of the fuzzer's length reach the budget's every refusal.
    DiscardingTarget target;
    NSServerSearch::CSearchBudget budget(64, 200, 64 * 1024);
    budget.Reset();
    NSServerSearch::SReplyContext context{0x3F, u"1", nullptr, &target};
    context.budget = &budget;
    NSServerSearch::SProbeResult result{u"127.0.0.1", u"host{http://127.0.0.1:3107}", u"127.0.0.1", body};
    (void)NSServerSearch::ReadEnumerationReply(result, context);
    return 0;
}
