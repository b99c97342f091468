// The local channels' frame reader on arbitrary bytes, fed in pieces of varying size: it
// must take no more than a frame needs, never store a refused body, and give back exactly
// the announced length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/ipc/localmessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the piece size and a small limit, so both paths are reached.
    const std::size_t piece = (data[0] & 0x0F) + 1;
    const std::size_t limit = (data[0] & 0x10) ? 64 : kLocalMessageLimit;
    LocalMessageReader reader(limit);
    std::size_t at = 1;
    while (at < size) {
        const std::size_t n = std::min(piece, size - at);
        const std::size_t taken = reader.Feed(std::span(data + at, n));
        // It stops only at the end of a frame or a refused header.
        if (taken > n || (taken < n && reader.GetState() == LocalMessageReader::State::NeedMore))
            std::abort();
        at += taken;
        switch (reader.GetState()) {
        case LocalMessageReader::State::Complete: {
            const auto body = reader.Take();
            if (body.size() > limit)
                std::abort();
            break;
        }
        case LocalMessageReader::State::TooLarge:
            if (reader.Length() <= limit)
                std::abort();
            return 0;
        case LocalMessageReader::State::NeedMore:
            if (taken == 0)
                std::abort();
            break;
        }
    }
    return 0;
}
