#pragma once
// Test kit of the main window: a temporary program folder whose mh/ holds the chosen
// built components (copies of bin/mh), a hook set that records every call in order, and
// a fixture with a manual clock and a settings file of its own.

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "client/mainwnd/tolvaneclidlg.h"
#include "platform/base/clock.h"
#include "testsupport/offscreen.h"
#include "platform/ui/qt/trayicon.h"

// Makes <folder>/mh with the named files of the built components: links to them (the
// registry then names the built file, which each process loads once), or copies, so a
// test may take one away while the registry still names it.
void MakeProgramFolder(const std::string& folder, std::initializer_list<const char*> components, bool copy = false);

// Every plain hook appends its name; RunProgram appends "RunProgram:<name>", the options
// sheet "ShowOptionsSheet".
void RecordHooks(SMainWndHooks& hooks, std::vector<std::string>& log);

// The calls of `log` from `first` on (the whole log when first does not occur).
std::vector<std::string> From(const std::vector<std::string>& log, const std::string& first);

class MainWndTest : public OffscreenTest {
protected:
    MainWndTest();
    ~MainWndTest() override;

    // The program folder with mhcfg.so (and the others given), created on first use.
    const std::string& Program() const { return m_program; }
    std::string ConfigPath() const { return Temp().File("client.xml"); }
    // Writes the settings file the window will load (registering mhcfg first).
    void WriteSettings(const CClientSettings& settings);
    CClientSettings ReadSettings();

    // A window on the manual clock, its hooks recorded into log, with -config ConfigPath,
    // and that tray (null: the fixture's m_tray, a desktop with a notification area).
    CTolvaneCliDlg& Window(SStartupOptions options = {}, ITrayIcon* tray = nullptr);

    ManualClock m_clock;
    CFakeTrayIcon m_tray;
    std::vector<std::string> log;
    std::unique_ptr<CTolvaneCliDlg> m_window;

private:
    std::string m_program;
};
