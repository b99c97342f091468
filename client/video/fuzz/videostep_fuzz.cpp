// The multipart step parser as a camera server's answer feeds it: the first line is the
// answer's Content-Type, the rest the body. The first byte picks the options.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/video/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t knobs = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto eol = rest.find('\n');
    const std::string_view contentType = eol == std::string_view::npos ? rest : rest.substr(0, eol);
    const std::string_view body = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);

    SStepOptions options;
    options.boundary = BoundaryFromContentType(contentType);
    options.infoOnly = knobs & 1;
    options.frameFormat = knobs & 2;
    MemoryByteSource source(body, (knobs >> 2) & 15);
    CPartStream stream(source);
    for (int i = 0; i < 64; ++i) {
        const SStep step = ReadStep(stream, options);
        if (step.result != StepResult::Ok)
            break;
        if (!step.info || step.info->empty() || step.info->back() != 0)
            __builtin_trap();
        if (!options.infoOnly && (!step.picture || step.picture->empty()))
            __builtin_trap();
        if (step.picture) {
            int w = 0, h = 0;
            ReadSjltSize(*step.picture, w, h);
        }
    }
    return 0;
}
