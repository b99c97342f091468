// The built client against the built server on loopback, driven as a user drives it: the
// controller qvveyractl selects a camera once the server has listed it, and a forwarded
// -exit ends the client with its settings written.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "client/settings/settingsfile.h"
#include "platform/com/moduleregister.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "server/protocol/serveridentity.h"
#include "testsupport/ptypair.h"
#include "testsupport/scopedenv.h"
#include "testsupport/waitfor.h"

#if defined(QVVEYRA_PATH) && defined(QVVEYRACTL_PATH) && defined(QVVEYRASRV_PATH)

namespace {

struct SRun {
    int status = -1;
    std::string out;
    std::string err;
};

SRun RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    ServerProcess process(program, args);
    SRun run;
    const std::optional<int> status = process.WaitExit(60000);
    if (status && WIFEXITED(*status))
        run.status = WEXITSTATUS(*status);
    run.out = process.Stdout();
    run.err = process.Stderr();
    return run;
}

ino_t Inode(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class ClientProgramAgainstServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_env.MapComPort(1, m_pty.SlavePath());
        std::string error;
        ASSERT_TRUE(RegisterComponentModule(std::string(PTZ_COMPONENT_DIR) + "/mhcfg.so", error)) << error;
        std::ofstream(m_env.DataFolder() + "/QVVeyraSrvCfg.xml")
            << "<?xml version='1.0' encoding='utf-8'?>\n<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n <cams>\n"
               "  <item type='cam' camType='13' connection='6' name='Gate' comm='1' commSpeed='9600' addr485='1'"
               " userPass='' adminPass='' iNetUser='' iNetPass='' releaseTime='30' offTime='1000'/>\n"
               " </cams>\n <net>\n  <item type='interface' address='127.0.0.1' port='0'/>\n </net>\n</config>\n";
    }

    ServerEnvironment m_env;
    ScopedEnv m_appData{"QV_APPDATA", m_env.Path() + "/appdata"};
    ScopedEnv m_platform{"QT_QPA_PLATFORM", "offscreen"};
    PtyPair m_pty;
};

TEST_F(ClientProgramAgainstServer, ControllerSelectsTheListedCameraAndAForwardedExitSaves)
{
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    const int port = server.WaitListening();
    ASSERT_NE(port, 0) << server.Stderr();

    const std::string config = m_env.Path() + "/client.xml";
    CClientSettings settings;
    settings.net.bindings.clear();
    settings.net.servers = {"127.0.0.1:" + std::to_string(port)};
    ASSERT_TRUE(SerializeConfig(settings, TRUE, SettingsLocation::Default(config)));
    const ino_t before = Inode(config);

    // Without a client the controller finds nobody.
    EXPECT_EQ(RunProgram(QVVEYRACTL_PATH, {"Select", "Gate"}).status, 1);

    ServerProcess client(QVVEYRA_PATH, {"-config", config});
    ASSERT_TRUE(client.Started());
    // The first start registers the components into the temporary registry (slow under the
    // sanitizers); then the camera is listed once the server has answered.
    const std::string label = "Gate by " + LocalComputerName();
    SRun selected;
    const bool listed = WaitFor(
        [&] {
            if (client.WaitExit(0))
                return true;
            selected = RunProgram(QVVEYRACTL_PATH, {"Select", label});
            return selected.status == 0;
        },
        200000);
    ASSERT_TRUE(listed) << selected.err << client.Stderr();
    EXPECT_EQ(selected.status, 0) << selected.err << client.Stderr();
    EXPECT_EQ(selected.out, "TRUE\n");

    // Unknown labels and programs answer FALSE; every call of one run uses one object.
    const SRun unknown = RunProgram(QVVEYRACTL_PATH, {"Select", "Yard by NOWHERE", "RunProg", "Absent", "StopProg"});
    EXPECT_EQ(unknown.status, 2) << unknown.err;
    EXPECT_EQ(unknown.out, "FALSE\nFALSE\n");
    EXPECT_EQ(RunProgram(QVVEYRACTL_PATH, {"Frobnicate"}).status, 64);

    const SRun forwarded = RunProgram(QVVEYRA_PATH, {"-exit"});
    EXPECT_EQ(forwarded.status, 0) << forwarded.err;
    const std::optional<int> status = client.WaitExit(30000);
    ASSERT_TRUE(status.has_value()) << client.Stderr();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << client.Stderr();
    EXPECT_NE(Inode(config), before);
    EXPECT_EQ(RunProgram(QVVEYRACTL_PATH, {"StopProg"}).status, 1);
}

}  // namespace

#endif
