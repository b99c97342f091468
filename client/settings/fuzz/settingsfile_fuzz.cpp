// Arbitrary bytes as the client's settings file: loaded into the settings, which are then
// saved and loaded again. A crash, a leak, a hang or a save of loaded settings that fails is
// a finding. The store's classes run in this process; the files live in a private folder
// that is removed at exit.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/settings/settingsfile.h"
#include "configuration/module/classes.h"
#include "configuration/module/staticclassfactory.h"
#include "platform/com/activation.h"

namespace {

std::string g_fuzzFolder;

void RemoveFuzzFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_fuzzFolder, ignored);
}

bool SetUpOnce()
{
    char pattern[] = "/tmp/settingsfuzz.XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    g_fuzzFolder = pattern;
    std::atexit(RemoveFuzzFolder);
    DWORD cookie = 0;
    return SUCCEEDED(RegisterStaticClass<CreateConfigRoot>(CLSID_ConfigRoot, &cookie));
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = SetUpOnce();
    if (!ready)
        std::abort();
    const std::string input = g_fuzzFolder + "/input.xml";
    const std::string output = g_fuzzFolder + "/output.xml";
    if (FILE* file = std::fopen(input.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    ::unlink(output.c_str());
    // Leftover copies of unreadable inputs would pile up; they are not under test here.
    ::unlink((input + ".bad").c_str());

    SettingsLocation where;
    where.programFolder = g_fuzzFolder;
    where.configPath = input;
    CClientSettings settings;
    if (!SerializeConfig(settings, 0, where))
        std::abort();
    where.configPath = output;
    // Whatever was loaded must save (passwords read from a file fit the format).
    if (!SerializeConfig(settings, 1, where))
        std::abort();
    CClientSettings again;
    if (!SerializeConfig(again, 0, where))
        std::abort();
    return 0;
}
