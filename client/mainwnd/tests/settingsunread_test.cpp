// A settings file that did not load at start is not written over at exit, unless the
// operator saves the settings; then it is the operator's file again and every later exit
// writes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <fstream>
#include <functional>
#include <sstream>

#include "client/mainwnd/tests/mainwndtesting.h"
#include "client/settings/settingsfile.h"
#include "platform/com/moduleregister.h"
#include "platform/base/paths.h"

namespace settingsunreadtest {

std::string ReadWhole(const std::string& path)
{
    // Binary mode keeps the bytes as they are, so the comparisons below are exact. A file that
    // cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SettingsUnread : public MainWndTest {
protected:
    void SetUp() override
    {
        // The base fixture registers mhcfg only inside WriteSettings, which the broken file does
        // not go through.
        std::string error;
        ASSERT_TRUE(RegisterComponentModule(JoinPath(JoinPath(Program(), "mh"), "mhcfg.so"), error)) << error;
    }
};

TEST_F(SettingsUnread, AFileThatDidNotLoadIsKeptAtExitUntilTheOperatorSaves)
{
    // The net tag has no closing bracket, so the parser meets the next tag inside it and the file
    // is not well-formed XML.
    const std::string broken = "<?xml version='1.0' encoding='utf-8'?>\n<config>\n <net type='net'\n</config>\n";
    // Each case is something done between start and exit; written tells whether the broken text
    // must be gone afterwards.
    const struct {
        const char* what;
        std::function<void(CTolvaneCliDlg&)> meanwhile;
        bool written;
    } cases[] = {
        {"nothing saved", [](CTolvaneCliDlg&) {}, false},
        {"the options sheet's OK",
         [](CTolvaneCliDlg& window) {
             // Replaces the recording hook that Window() installed. Returning true stands for OK,
             // and false, as in the Cancel case, must leave the file unsaved.
             window.Hooks().ShowOptionsSheet = [](CClientSettings& copy) {
                 copy.caption = 0;
                 return true;
             };
             window.OnSettings();
         },
         true},
        {"the options sheet's Cancel",
         [](CTolvaneCliDlg& window) {
             window.Hooks().ShowOptionsSheet = [](CClientSettings&) { return false; };
             window.OnSettings();
         },
         false},
        {"a save of the tracking sheet or a calibration", [](CTolvaneCliDlg& window) { window.SaveSettings(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, because a case that saves leaves a valid file behind.
        std::ofstream(ConfigPath(), std::ios::binary | std::ios::trunc) << broken;
        CTolvaneCliDlg& window = Window();
        ASSERT_TRUE(window.Create());
        QApplication::processEvents();
        EXPECT_TRUE(window.KeepsUnreadSettingsFile());
        c.meanwhile(window);
        window.ForceClose();
        // The window is destroyed before the file is read, so a write made during its destruction
        // would be noticed too.
        m_window.reset();
        QApplication::processEvents();
        if (c.written) {
            EXPECT_NE(ReadWhole(ConfigPath()), broken);
            // Differing from the broken text is not enough: what was written must load again as
            // settings.
            CClientSettings back;
            SettingsFileResult loaded;
            ASSERT_EQ(SerializeConfig(back, FALSE, SettingsLocation::Default(ConfigPath()), &loaded), TRUE);
            EXPECT_FALSE(loaded.unreadable);
        } else {
            EXPECT_EQ(ReadWhole(ConfigPath()), broken);
        }
        // Whether or not the settings were saved, the unread text survives byte for byte in the
        // .bad file.
        EXPECT_EQ(ReadWhole(ConfigPath() + ".bad"), broken);
        // Removed so that the next case cannot pass on the copy left by this one.
        std::remove((ConfigPath() + ".bad").c_str());
    }
    // A file that loads is written at every exit, as before.
    CTolvaneCliDlg& window = Window();
    // The last case above saved, so the file on disk now loads and the window has nothing to keep.
    ASSERT_TRUE(window.Create());
    EXPECT_FALSE(window.KeepsUnreadSettingsFile());
    window.Settings().caption = 0;
    window.ForceClose();
    m_window.reset();
    EXPECT_EQ(ReadSettings().caption, 0);
}

}   // namespace settingsunreadtest
