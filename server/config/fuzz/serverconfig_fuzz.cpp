// Arbitrary bytes as the server's configuration file: loaded (with the check of every
// record), then saved and loaded again. A crash, a leak, a hang, a save of a loaded
// configuration that fails, or a reload that differs is a finding. The store's classes run
// in this process; the files live in a private folder that is removed at exit.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "configuration/module/classes.h"
#include "configuration/module/staticclassfactory.h"
#include "platform/com/activation.h"
#include "server/config/serverconfigfile.h"

namespace {

std::string g_fuzzFolder;

void RemoveFuzzFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_fuzzFolder, ignored);
}

bool SetUpOnce()
{
    char pattern[] = "/tmp/serverconfigfuzz.XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    g_fuzzFolder = pattern;
    std::atexit(RemoveFuzzFolder);
    std::error_code error;
    std::filesystem::create_directories(g_fuzzFolder + "/data", error);
    DWORD cookie = 0;
    return !error && SUCCEEDED(RegisterStaticClass<CreateConfigRoot>(CLSID_ConfigRoot, &cookie));
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = SetUpOnce();
    if (!ready)
        std::abort();
    const ServerConfigLocation where{g_fuzzFolder, g_fuzzFolder + "/data"};
    const std::string file = where.dataFolder + "/" + kServerConfigFileName;
    ::unlink(file.c_str());
    // Leftover copies of unreadable inputs would pile up; they are not under test here.
    ::unlink((file + ".bad").c_str());
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, out);
        std::fclose(out);
    }

    std::vector<CCamConfig> cams;
    std::vector<CInterfaceConfig> interfaces;
    (void)LoadServerConfig(where, cams, interfaces);
    // Whatever was loaded must save and read back the same.
    if (!SaveServerConfig(where, cams, interfaces))
        std::abort();
    std::vector<CCamConfig> camsAgain;
    std::vector<CInterfaceConfig> interfacesAgain;
    if (!LoadServerConfig(where, camsAgain, interfacesAgain) || camsAgain != cams || interfacesAgain != interfaces)
        std::abort();
    return 0;
}
