// QVVeyraSrv --options without its window: the edit refused while a server holds the lock,
// and a camera password typed into the real Options sheet (offscreen) saved to the file
// that the next start loads.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTreeWidget>
#include <fstream>

#include "platform/ipc/singleinstance.h"
#include "platform/base/paths.h"
#include "server/app/configstore.h"
#include "server/app/optionsedit.h"
#include "server/app/serverapp.h"
#include "server/app/tests/apptesting.h"
#include "server/config/serverconfigfile.h"
#include "server/options/optionsresources.h"
#include "server/options/qt/camsheet.h"
#include "server/options/qt/camspage.h"
#include "server/options/qt/optionssheet.h"
#include "server/options/qt/runoptionssheet.h"
#include "server/options/tests/widgettesting.h"

namespace {

// Each test gets a fresh data folder holding one camera and one interface. The Qt application is
// made once for the suite, because a process can have only one.
class OptionsCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }

    OptionsCommand()
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test reads it. All passwords start empty: one found after the edit
        // can only come from the sheet.
        std::ofstream(m_env.DataFolder() + "/QVVeyraSrvCfg.xml")
            << "<?xml version='1.0' encoding='utf-8'?>\n<config><cams>"
               "<item type='cam' camType='12' connection='2' name='Roof' addrINet='127.0.0.1:1' iNetUser='admin' "
               "userPass='' adminPass='' iNetPass=''/></cams>"
               "<net><item type='interface' address='127.0.0.1' port='0'/></net></config>\n";
    }

    ServerConfigLocation Where() const { return ServerConfigLocation{m_env.Path(), m_env.DataFolder()}; }

    ServerEnvironment m_env;
    // Both sides of the exclusion must use this same name; with two names each would get its own
    // lock and nothing would be refused.
    const std::string m_lock = "QVVeyraSrvOptionsTest";
};

TEST_F(OptionsCommand, APasswordTypedIntoTheSheetIsWhatTheNextStartLoads)
{
    ServerConfigStore store(JoinPath(m_env.Path(), "QVVeyraSrv.ini"), Where());
    const auto lock = TakeOptionsLock(m_lock);
    ASSERT_TRUE(lock);
    // Registered before EditConfiguration, since the sheet blocks in its own modal loop and the
    // test can act on it only from inside that loop.
    WhenModal<COptionsSheet>([](COptionsSheet* sheet) {
        QTreeWidget* list = sheet->CamsPage()->List();
        ASSERT_EQ(list->topLevelItemCount(), 1);
        list->topLevelItem(0)->setSelected(true);
        // NoUpdate makes the row current without touching the selection set on the line before.
        list->setCurrentItem(list->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
        // The same pattern one level deeper: OnEdit below does not return until the camera sheet
        // closes, so its handler has to be in place first, and the outer accept runs after the
        // inner one.
        WhenModal<CCamSheet>([](CCamSheet* camSheet) {
            // The colon and the Cyrillic letters must survive the whole way through the sheet, the
            // saved file and the load.
            Ctl<QLineEdit>(camSheet->Pages()[0], IDC_INET_PASS)->setText("s3cret:Пароль");
            camSheet->accept();
        });
        sheet->CamsPage()->OnEdit();
        sheet->accept();
    });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(EditConfiguration(store, [](std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces) {
                  return RunOptionsSheet(nullptr, cams, interfaces);
              }),
              0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("QVVeyraSrv: --options: the configuration is saved to " + m_env.DataFolder() +
                        "/QVVeyraSrvCfg.xml; the next start uses it\n"),
              std::string::npos)
        << said;
    // The message about the save must not carry the password to the error output.
    EXPECT_EQ(said.find("s3cret"), std::string::npos) << said;

    std::vector<CCamConfig> cams;
    std::vector<CInterfaceConfig> interfaces;
    // Reads the file again into empty lists, so the checks see what was stored and not what the
    // sheet left in memory.
    ASSERT_TRUE(LoadServerConfig(Where(), cams, interfaces));
    ASSERT_EQ(cams.size(), 1u);
    EXPECT_EQ(cams[0].iNetPass, "s3cret:Пароль");
    EXPECT_EQ(cams[0].iNetUser, "admin");
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].address, "127.0.0.1");
}

TEST_F(OptionsCommand, CancelLeavesTheFileAsItIs)
{
    const std::string file = m_env.DataFolder() + "/QVVeyraSrvCfg.xml";
    std::ifstream before(file);
    // Stream buffer iterators copy every character, white space included, so the comparison below
    // notices even a rewrite that only changes the layout.
    const std::string text((std::istreambuf_iterator<char>(before)), {});
    ServerConfigStore store(JoinPath(m_env.Path(), "QVVeyraSrv.ini"), Where());
    WhenModal<COptionsSheet>([](COptionsSheet* sheet) { sheet->reject(); });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(EditConfiguration(store, [](std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces) {
                  return RunOptionsSheet(nullptr, cams, interfaces);
              }),
              0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("--options: cancelled"), std::string::npos);
    std::ifstream after(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), text);
}

// While a server runs it holds the lock; the edit is refused in one line, and a server
// that starts while the sheet is open finds the lock taken.
TEST_F(OptionsCommand, TheEditAndAServerExcludeEachOther)
{
    {
        // The inner block ends this lock's life; without that the edit below could not take it.
        SingleInstanceLock server(m_lock, SingleInstanceLock::Scope::Machine);
        ASSERT_TRUE(server.Acquired());
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(TakeOptionsLock(m_lock));
        // Compared as a whole, so any further output would fail the test as well.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "QVVeyraSrv: --options: a server is running, and its next save would undo the change; stop it, "
                  "edit, and start it again\n");
    }
    const auto edit = TakeOptionsLock(m_lock);
    ASSERT_TRUE(edit);
    SingleInstanceLock server(m_lock, SingleInstanceLock::Scope::Machine);
    // The reverse order: the edit was first, and edit must stay alive up to here to keep the lock
    // held.
    EXPECT_EQ(server.GetState(), SingleInstanceLock::State::HeldElsewhere);
}

}   // namespace
