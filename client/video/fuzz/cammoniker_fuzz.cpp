// Camera moniker texts from settings files and the search wizard: host and port, the
// camera identifier, and the request URL made from them.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/video/camerautil.h"
#include "client/video/camreader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string host;
    const int port = ParseCameraMoniker(text, host);
    const std::string id = MakeCameraId(text);
    if (id.empty() || id.size() > 8)
        __builtin_trap();
    if (port == 0)
        return 0;
    if (port < 1 || port > 65535 || host.empty())
        __builtin_trap();
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.')
            __builtin_trap();
    SMHReaderKey key;
    key.host = host;
    key.port = port;
    key.cameraId = id;
    key.user = text.substr(0, size / 2);
    key.password = text.substr(size / 2);
    SUrlState state;
    state.combinedFlags = size;
    const std::string url = BuildUrl(key, state, size & 1, nullptr);
    // Nothing of the credentials may end the query or start a fragment.
    const auto auth = url.find("&authentication(");
    if (auth != std::string::npos && url.find_first_of("#& \r\n", auth + 1) != std::string::npos)
        __builtin_trap();
    return 0;
}
