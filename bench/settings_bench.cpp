// The client's settings file at the size of a large installation (500 programs, 1,000
// preset names, 20 tracked domes with full masks): one load and one save through the
// configuration store, against libxml2 alone parsing and writing the same file. The load
// and the save are also measured alone: a save first checks that the file it replaces
// loads (so a file that does not is kept aside), which costs one more parse.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "client/settings/settingsfile.h"
#include "configuration/module/classes.h"
#include "configuration/module/staticclassfactory.h"
#include "platform/com/activation.h"

namespace {

// Builds the same settings on each call, with no random input, so runs can be compared. The volume
// comes from nesting: 500 programs of 6 commands give 3,000 commands, and 20 domes with 2 wide
// cameras of 300 rows in 2 masks give 24,000 mask runs.
CClientSettings LargeSettings()
{
    CClientSettings s;
    for (int p = 0; p < 500; ++p) {
        SProgram program;
        program.name = "Program " + std::to_string(p);
        for (int k = 0; k < 6; ++k)
            program.commands.push_back(SProgramCommand{"Dome " + std::to_string(k), "Preset", 0, k + 1, 5, 50});
        s.programs.programs.push_back(std::move(program));
    }
    // The dome names cycle through the same 20 names that the dome loop below creates. The pair of
    // dome and number repeats after 320 entries (entries 0 and 320 both have Dome 0 and 0), while
    // the name text differs in each entry.
    for (int n = 0; n < 1000; ++n)
        s.presetNames.push_back(SPresetName{"Dome " + std::to_string(n % 20), n % 64, "Name " + std::to_string(n)});
    for (int d = 0; d < 20; ++d) {
        SControlledCamera dome;
        dome.device = "Dome " + std::to_string(d);
        for (int r = 0; r < 20; ++r)
            dome.detectionMask.push_back(SMaskRect{r * 1500, -2000, r * 1500 + 700, 4000});
        for (int c = 0; c < 2; ++c) {
            SControllingCamera wide;
            wide.name = "Wide " + std::to_string(c);
            wide.controlType = c;
            // Every other row half masked: 300 runs per mask.
            for (int row = 0; row < 300; ++row) {
                // For row 1 this adds {400, 200} and then {600, 100}: the low priority run starts
                // at 400 + 200, where the detection run's numbers end, so the two masks hold
                // different data.
                wide.detectionMask.push_back(SMaskRun{row * 400, 200});
                wide.lowPriorityMask.push_back(SMaskRun{row * 400 + 200, 100});
            }
            dome.controlling.push_back(std::move(wide));
        }
        s.vesk.cams.push_back(std::move(dome));
    }
    return s;
}

class LargeFile {
public:
    LargeFile()
    {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/settingsbench.XXXXXX";
        if (::mkdtemp(pattern))
            m_folder = pattern;
        // The class is registered ahead of the first SerializeConfig call. The benchmarks reach
        // the store through this object, so they need no registration of their own.
        DWORD cookie = 0;
        (void)RegisterStaticClass<CreateConfigRoot>(CLSID_ConfigRoot, &cookie);
        CClientSettings settings = LargeSettings();
        SettingsLocation where = Where("large.xml");
        // A mode of 1 saves and 0 loads. With no folder the && stops before the save, so nothing
        // is written outside the temporary folder.
        m_ready = !m_folder.empty() && SerializeConfig(settings, 1, where) == 1;
    }
    ~LargeFile()
    {
        // The error_code overload reports a failed removal through its argument instead of
        // throwing, which matters in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    SettingsLocation Where(const std::string& name) const
    {
        SettingsLocation where;
        where.programFolder = m_folder;
        where.configPath = m_folder + "/" + name;
        return where;
    }
    bool Ready() const { return m_ready; }

private:
    std::string m_folder;
    bool m_ready = false;
};

LargeFile& TheLargeFile()
{
    // Built on the first call and shared by the benchmarks, which ask for it ahead of their timed
    // loops, so making the file is not measured.
    static LargeFile file;
    return file;
}

void BM_SettingsLoadAndSave(benchmark::State& state)
{
    LargeFile& file = TheLargeFile();
    if (!file.Ready()) {
        state.SkipWithError("the large settings file could not be made");
        return;
    }
    const SettingsLocation source = file.Where("large.xml");
    // Saving to a second file leaves large.xml unchanged, so each iteration loads the same input.
    const SettingsLocation target = file.Where("saved.xml");
    for (auto _ : state) {
        // A fresh object per iteration keeps one load from adding to the last one's data. Its
        // destruction falls within the measured time.
        CClientSettings settings;
        if (!SerializeConfig(settings, 0, source) || !SerializeConfig(settings, 1, target)) {
            state.SkipWithError("load or save failed");
            return;
        }
    }
}
BENCHMARK(BM_SettingsLoadAndSave)->Unit(benchmark::kMillisecond);

void BM_SettingsLoadOnly(benchmark::State& state)
{
    LargeFile& file = TheLargeFile();
    const SettingsLocation source = file.Where("large.xml");
    for (auto _ : state) {
        CClientSettings settings;
        (void)SerializeConfig(settings, 0, source);
    }
}
BENCHMARK(BM_SettingsLoadOnly)->Unit(benchmark::kMillisecond);

void BM_SettingsSaveOnly(benchmark::State& state)
{
    LargeFile& file = TheLargeFile();
    // Loaded once, outside the loop, so only the save is timed.
    CClientSettings settings;
    (void)SerializeConfig(settings, 0, file.Where("large.xml"));
    const SettingsLocation target = file.Where("saved.xml");
    for (auto _ : state)
        (void)SerializeConfig(settings, 1, target);
}
BENCHMARK(BM_SettingsSaveOnly)->Unit(benchmark::kMillisecond);

void BM_Libxml2ParseAndWrite(benchmark::State& state)
{
    LargeFile& file = TheLargeFile();
    if (!file.Ready()) {
        state.SkipWithError("the large settings file could not be made");
        return;
    }
    const std::string source = file.Where("large.xml").configPath;
    const std::string target = file.Where("plain.xml").configPath;
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadFile(source.c_str(), nullptr, XML_PARSE_NONET);
        if (!doc || xmlSaveFile(target.c_str(), doc) < 0) {
            // Reached with a null doc when the parse failed and with a real one when the write
            // failed; xmlFreeDoc accepts both.
            xmlFreeDoc(doc);
            state.SkipWithError("libxml2 failed");
            return;
        }
        xmlFreeDoc(doc);
    }
}
BENCHMARK(BM_Libxml2ParseAndWrite)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
