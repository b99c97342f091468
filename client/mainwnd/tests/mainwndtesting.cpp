/*
 * Builds the surroundings in which a test runs a main window: a program folder of linked or copied
 * components, a settings file and a window whose hooks append to a log. The fixture's constructor
 * makes the folder, and WriteSettings registers mhcfg from it before it saves. Window() then
 * constructs the dialog over the fixture's clock, tray and config path but does not call Create(),
 * so a test can still replace hooks first.
 */
#include "client/mainwnd/tests/mainwndtesting.h"

#include <algorithm>
#include <filesystem>

#include "platform/base/paths.h"
#include "platform/com/moduleregister.h"

#ifndef PTZ_COMPONENT_DIR
#error "PTZ_COMPONENT_DIR must name the built components' folder"
#endif

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

void MakeProgramFolder(const std::string& folder, std::initializer_list<const char*> components, bool copy)
{
    const std::string mh = JoinPath(folder, "mh");
    ASSERT_TRUE(EnsureFolder(mh));
    for (const char* component : components) {
        const std::string built = JoinPath(PTZ_COMPONENT_DIR, component);
        std::error_code error;
        // Both branches report an error when the name already exists in mh/, so a second call on
        // the same folder must name other components.
        if (copy)
            std::filesystem::copy_file(built, JoinPath(mh, component), error);
        else
            std::filesystem::create_symlink(built, JoinPath(mh, component), error);
        ASSERT_FALSE(error) << component << ": " << error.message();
    }
}

void RecordHooks(SMainWndHooks& hooks, std::vector<std::string>& log)
{
// The hook's own name becomes the logged text, so a hook added to PTZ_MAINWND_HOOKS is recorded
// with no change here. The lambdas keep a reference to log, which must outlive the hooks.
#define PTZ_RECORD_HOOK(name) hooks.name = [&log] { log.push_back(#name); };
    PTZ_MAINWND_HOOKS(PTZ_RECORD_HOOK)
#undef PTZ_RECORD_HOOK
    hooks.RunProgram = [&log](const std::string& name) { log.push_back("RunProgram:" + name); };
    hooks.StartMove = [&log](int code) { log.push_back("StartMove:" + std::to_string(code)); };
    hooks.StopMove = [&log](int code) { log.push_back("StopMove:" + std::to_string(code)); };
}

std::vector<std::string> From(const std::vector<std::string>& log, const std::string& first)
{
    const auto at = std::find(log.begin(), log.end(), first);
    return std::vector<std::string>(at == log.end() ? log.begin() : at, log.end());
}

MainWndTest::MainWndTest() : m_program(Temp().File("program"))
{
    MakeProgramFolder(m_program, {"mhcfg.so"});
}

MainWndTest::~MainWndTest()
{
    // The window was given pointers to m_clock and m_tray, and its hooks refer to log, so it goes
    // while all of them still exist.
    m_window.reset();
}

void MainWndTest::WriteSettings(const CClientSettings& settings)
{
    std::string error;
    ASSERT_TRUE(RegisterComponentModule(JoinPath(JoinPath(m_program, "mh"), "mhcfg.so"), error)) << error;
    // SerializeConfig serves loading too and takes its settings by non-const reference; the copy
    // also keeps the cleared bindings away from the caller.
    CClientSettings copy = settings;
    // Tests bind nothing beyond loopback: the default binding listens on every address.
    if (copy.net.bindings == SNetworkSettings().bindings)
        copy.net.bindings.clear();
    SettingsFileResult result;
    ASSERT_TRUE(SerializeConfig(copy, TRUE, SettingsLocation::Default(ConfigPath()), &result)) << result.message;
}

CClientSettings MainWndTest::ReadSettings()
{
    CClientSettings settings;
    SettingsFileResult result;
    EXPECT_TRUE(SerializeConfig(settings, FALSE, SettingsLocation::Default(ConfigPath()), &result));
    return settings;
}

CTolvaneCliDlg& MainWndTest::Window(SStartupOptions options, ITrayIcon* tray)
{
    SMainWndEnvironment environment;
    environment.clock = &m_clock;
    environment.programFolder = m_program;
    environment.tray = tray ? tray : &m_tray;
    // On a second call the new window is built before the old one is destroyed; references
    // returned earlier then dangle, and log keeps its old entries.
    m_window = std::make_unique<CTolvaneCliDlg>(environment);
    RecordHooks(m_window->Hooks(), log);
    if (options.config.empty())
        options.config = ConfigPath();
    m_window->SetStartupOptions(options);
    return *m_window;
}
