// The options sheet behind the main window's options procedure: OK saves the settings
// file, Cancel leaves it byte for byte, and both restart what the procedure stopped.
#include <QLineEdit>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "client/mainwnd/tests/mainwndtesting.h"
#include "client/settings/options/generalpages.h"
#include "client/settings/options/optionsresources.h"
#include "client/settings/options/optionssheet.h"

namespace {

// Reads in binary mode so that the comparison is truly byte for byte. A file that cannot be opened
// gives an empty string, which is why the test first asserts that there is content.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using OptionsProcedure = MainWndTest;

TEST_F(OptionsProcedure, OkSavesTheFileCancelLeavesItAndBothRestart)
{
    CClientSettings settings;
    settings.speed.speed[SSpeedSettings::VCS] = 60;
    // The file is written before the window is created, so the window starts with 60, a value the
    // sheet can be seen to show.
    WriteSettings(settings);
    CTolvaneCliDlg& window = Window();
    ASSERT_TRUE(window.Create());
    window.Hooks().ShowOptionsSheet = [&](CClientSettings& copy) { return RunOptionsSheet(&window, copy, nullptr); };

    const std::string before = FileBytes(ConfigPath());
    ASSERT_FALSE(before.empty());
    WhenModal<COptionsSheet>([](COptionsSheet* sheet) {
        ASSERT_TRUE(sheet->SetActivePage(1));
        auto* field = dynamic_cast<QLineEdit*>(sheet->Speed().Control(IDC_SPEED_FIRST + SSpeedSettings::VCS));
        EXPECT_EQ(field->text(), "60");
        // A real change is typed before the cancel; without it, an unchanged file would prove
        // nothing.
        field->setText("35");
        sheet->reject();
    });
    // Entries from creating the window would satisfy the checks below, so the log is emptied right
    // before each command.
    log.clear();
    window.OnCommand(ID_SETTINGS);
    EXPECT_EQ(FileBytes(ConfigPath()), before);
    EXPECT_EQ(window.Settings().speed.speed[SSpeedSettings::VCS], 60);
    EXPECT_NE(std::find(log.begin(), log.end(), "RegisterHotKeys"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "OpenInputDevices"), log.end());

    // The same change, now confirmed, has to reach both the window's settings and the file.
    WhenModal<COptionsSheet>([](COptionsSheet* sheet) {
        ASSERT_TRUE(sheet->SetActivePage(1));
        dynamic_cast<QLineEdit*>(sheet->Speed().Control(IDC_SPEED_FIRST + SSpeedSettings::VCS))->setText("35");
        sheet->accept();
    });
    log.clear();
    window.OnCommand(ID_SETTINGS);
    EXPECT_EQ(window.Settings().speed.speed[SSpeedSettings::VCS], 35);
    EXPECT_EQ(ReadSettings().speed.speed[SSpeedSettings::VCS], 35);
    EXPECT_NE(FileBytes(ConfigPath()), before);
    EXPECT_NE(std::find(log.begin(), log.end(), "RegisterHotKeys"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "OpenInputDevices"), log.end());
}

}  // namespace
